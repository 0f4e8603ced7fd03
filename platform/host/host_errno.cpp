// The one translation of errno into a DOS error code, and Decimal (host_errno.h).
#include "platform/host/host_errno.h"

#include <errno.h>
#include <stdio.h>

#include "platform/errors.h"

// Several errnos fold into one code and can't be told apart afterwards: EISDIR, ETXTBSY and EBUSY
// all become AccessDenied. An errno without a case, such as EIO or 0, gives back otherwise
// unchanged.
DosError DosErrorFor(int error, DosError otherwise) {
    switch (error) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosError::PathNotFound;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EROFS: return DosError::ReadOnlyFileSystem;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return DosError::AccessDenied;
    case EBADF: return DosError::InvalidHandle;
    case ENOMEM: return DosError::NotEnoughMemory;
    case EEXIST: return DosError::FileExists;
    case ENOSPC:
    case EDQUOT: return DosError::DiskFull;
    default: return otherwise;
    }
}

std::string Decimal(unsigned long value) {
    // The 20 digits of the largest 64-bit value and the final zero fit.
    char text[24];
    snprintf(text, sizeof text, "%lu", value);
    return text;
}
