// The error codes of the platform seam, shared by its two headers:
// platform/platform.h (program start, memory, environment, output, running a
// program) and platform/files.h (the file primitives).
//
// Results: each kind of code is a type of its own, None (0) for success. File
// services return DOS error codes (DosError); RunProgram returns the C
// runtime's spawn codes (RunError), which is what the command-line tools
// report. The values are the systems' own numbers.
#pragma once

#include <stdint.h>

enum class DosError : uint16_t {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotEnoughMemory = 8,
    InvalidDrive = 15,  // a drive DOS does not have
    WriteFault = 29,
    ReadFault = 30,
    SharingViolation = 32,  // also: another writer holds the writers' lock
    DiskFull = 39,          // no room (or, on the host, no inode) left
    FileExists = 80,
    // Met only inside the DOS layer:
    InvalidFunction = 1,  // the function is unknown to this DOS
    BadEnvironment = 10,  // EXEC: the environment block is over 32 KiB
    BadFormat = 11,       // EXEC: a damaged .EXE header
    NoMoreFiles = 18,     // a directory search found nothing (more)
    // Not a DOS code (DOS has no links): a symbolic link the host does not
    // follow, another user's link in a directory others may write to.
    LinkNotFollowed = 0x100,
    // Not a DOS code either: several names of a host directory that are one
    // name to DOS (MORVEK.INI and morvek.ini), none of which may be picked.
    NameNotUnique = 0x101,
    // Nor this: the new file took the old one's place, but the directory's
    // sync failed, so it may not survive a power loss.
    NotDurable = 0x102,
    // Nor this: the host's file system is mounted read-only (EROFS), which
    // DOS reports as a refused access.
    ReadOnlyFileSystem = 0x103,
    // Nor this: a part of a program's path (or of a file taken for what it
    // says) that a user besides the caller and root may replace or write.
    OthersControl = 0x104,
};

enum class RunError : uint16_t {
    None = 0,
    NoSuchFile = 2,         // ENOENT
    ArgumentsTooLong = 7,   // E2BIG
    ExecFormat = 8,         // ENOEXEC
    NoMemory = 12,          // ENOMEM
    AccessDenied = 13,      // EACCES
    Invalid = 22,           // EINVAL: a DOS error with no closer code
    OthersControl = 0x100,  // host: not run, another user may replace it (said already)
};

typedef int FileHandle;
