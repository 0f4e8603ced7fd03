// The error codes of the platform seam, shared by its two headers:
// platform/platform.h (program start, memory, environment, output, running a
// program) and platform/files.h (the file primitives).
//
// Results: each kind of code is a type of its own, None (0) for success. File
// services return DOS error codes (DosError); RunProgram returns the C
// runtime's spawn codes (RunError), which is what the command-line tools
// report; the crash-safe replacement returns ReplacementError. The values are
// the systems' own numbers. What stood in a failure's way is in the failure
// record (LastFailure), not in the code.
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

// The run error of a failed EXEC, as DOS's error maps to it: written once,
// for the DOS build and for the in-memory file system that stands in for DOS.
constexpr RunError RunErrorForDos(DosError dosError) {
    switch (dosError) {
    case DosError::FileNotFound:
    case DosError::PathNotFound: return RunError::NoSuchFile;
    case DosError::AccessDenied: return RunError::AccessDenied;
    case DosError::NotEnoughMemory: return RunError::NoMemory;
    case DosError::BadEnvironment: return RunError::ArgumentsTooLong;
    case DosError::BadFormat: return RunError::ExecFormat;
    default: return RunError::Invalid;
    }
}

// What a call of the crash-safe replacement (replace/replace.h) ends with:
// None; the DosError of the file primitive that failed, passed on with the
// same value (Passed); or a refusal of the replacement's own, from 0x180 on,
// where no DOS code lies. Kept here with the failure record, which the file
// layer and the replacement both fill.
enum class ReplacementError : uint16_t {
    None = 0,
    ForeignLock = 0x180,  // a lock file that holds no record of this program
    Directory = 0x181,    // a directory on a work file's name
    OnlyCopies = 0x182,   // (Recover, Begin) the file missing, its copy kept by such a lock file
    NotDosName = 0x183,   // a name that is not 8.3 once cut as DOS cuts it, or a "$$" extension
    // (Begin) the file's directory, or a directory on its way, is missing, is
    // a file, or (where a rename replaces the file) may not be written: the
    // directory or file meant is named in the cause.
    DirectoryMissing = 0x184,
    NotADirectory = 0x185,
    DirectoryNotWritable = 0x186,
    OnlyCopy = 0x187,  // (Begin) the file missing, a work file no record names beside it
};

// The result that passes a file primitive's code on.
constexpr ReplacementError Passed(DosError error) { return ReplacementError(int(error)); }

// ---- The failure record ------------------------------------------------------
// What stood in the way of the latest failure that could name it, set where
// that failure happens, with the code it was reported with: on the host the
// walk and the file layer (the names that are one name to DOS after
// NameNotUnique, the link or part and who may replace it after
// LinkNotFollowed and OthersControl, whose copy holds the writers' lock after
// SharingViolation); the replacement for its own refusals and a work name
// taken (FileExists), naming the file or directory in the way. The text
// stays valid until the next failure is recorded; DOS records nothing of its
// own.
struct FailureRecord {
    ReplacementError code;  // None: nothing recorded
    const char *inTheWay;
};

extern FailureRecord LastFailure;

// What the record says stood in the way of a failure with code: empty when it
// holds another failure's.
inline const char *InTheWayOf(ReplacementError code) {
    return LastFailure.code == code && LastFailure.inTheWay ? LastFailure.inTheWay : "";
}

typedef int FileHandle;
