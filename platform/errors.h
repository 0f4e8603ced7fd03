// The error codes of the platform seam, shared by its two headers:
// platform/platform.h (program start, memory, environment, output, running a
// program) and platform/files.h (the file primitives).
//
// Results: 0 means success; any other value is an error code. File services
// return DOS error codes (DosError); RunProgram returns the C runtime's spawn
// codes (RunError), which is what the command-line tools report.
#pragma once

#include <stdint.h>

namespace DosError {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NotEnoughMemory = 8;
constexpr int InvalidDrive = 15;  // a drive DOS does not have
constexpr int WriteFault = 29;
constexpr int ReadFault = 30;
constexpr int SharingViolation = 32;  // also: another writer holds the writers' lock
constexpr int DiskFull = 39;          // no room (or, on the host, no inode) left
constexpr int FileExists = 80;
// Not a DOS code (DOS has no links): a symbolic link the host does not follow,
// another user's link in a directory others may write to.
constexpr int LinkNotFollowed = 0x100;
// Not a DOS code either: several names of a host directory that are one
// name to DOS (MORVEK.INI and morvek.ini), none of which may be picked.
constexpr int NameNotUnique = 0x101;
// Nor this: the new file took the old one's place, but the directory's sync
// failed, so it may not survive a power loss.
constexpr int NotDurable = 0x102;
// Nor this: the host's file system is mounted read-only (EROFS), which DOS
// reports as a refused access.
constexpr int ReadOnlyFileSystem = 0x103;
// Nor this: a part of a program's path (or of a file taken for what it says)
// that a user besides the caller and root may replace or write.
constexpr int OthersControl = 0x104;
}  // namespace DosError

namespace RunError {
constexpr int NoSuchFile = 2;         // ENOENT
constexpr int ArgumentsTooLong = 7;   // E2BIG
constexpr int ExecFormat = 8;         // ENOEXEC
constexpr int NoMemory = 12;          // ENOMEM
constexpr int AccessDenied = 13;      // EACCES
constexpr int Invalid = 22;           // EINVAL: a DOS error with no closer code
constexpr int OthersControl = 0x100;  // host: not run, another user may replace it (said already)
}  // namespace RunError

typedef int FileHandle;
