// Host (POSIX) implementation of the memory, process-text and file services
// of platform.h, and of the crash-safe replacement of a whole file.
//
// Every system call goes through HostCall (host_faults.h) so that tests can
// make any step fail; standard output alone is written directly.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_faults.h"
#include "platform/host/host_path.h"
#include "platform/platform.h"

namespace {

// The one translation of errno into a DOS error code. otherwise is the code
// for failures DOS has no closer word for (I/O errors, a full disk).
int DosErrorFor(int error, int otherwise) {
    switch (error) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosError::PathNotFound;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return DosError::AccessDenied;
    case EBADF: return DosError::InvalidHandle;
    case ENOMEM: return DosError::NotEnoughMemory;
    case EEXIST: return DosError::FileExists;
    default: return otherwise;
    }
}

}  // namespace

// ---- Memory blocks -------------------------------------------------------------

void *AllocDosBlock(uint16_t bytes) {
    size_t paragraphs = size_t(bytes) / 16 + 1;
    return HostCall::Allocate(paragraphs * 16);
}

void FreeDosBlock(void *block) { free(block); }

// ---- Process services ----------------------------------------------------------

// DOS keeps no variable with an empty value (SET NAME= removes it), so an
// empty one reads as not set here too: an empty ETC must not turn into the
// root directory ("\morvek.ini", "\..\BIN\ravvel").
const char *GetEnvironment(const char *name) {
    const char *value = name ? getenv(name) : nullptr;
    return value && *value ? value : nullptr;
}

// Output to standard output is not a file service and is not fault-injected:
// a test counting writes counts the profile's, not the confirmation's.
void WriteOutput(const char *text, uint16_t length) {
    if (!text) return;
    uint16_t done = 0;
    while (done < length) {
        ssize_t r = write(1, text + done, length - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        done = uint16_t(done + r);
    }
}

// ---- Files ---------------------------------------------------------------------

int QueryFileSize(const char *path, uint32_t *size) {
    if (!path || !size) return DosError::FileNotFound;
    struct stat st;
    if (HostCall::Stat(HostPathFor(path).c_str(), &st) != 0) return DosErrorFor(errno, DosError::ReadFault);
    if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
    *size = uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
    return 0;
}

int OpenFileForRead(const char *path, FileHandle *handle) {
    if (!path || !handle) return DosError::FileNotFound;
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below,
    // and regular files ignore the flag.
    int fd = HostCall::Open(HostPathFor(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return DosErrorFor(errno, DosError::ReadFault);
    struct stat st;
    int error = 0;
    if (HostCall::FileStat(fd, &st) != 0)
        error = DosErrorFor(errno, DosError::ReadFault);
    else if (!S_ISREG(st.st_mode))
        error = DosError::AccessDenied;
    if (error) {
        HostCall::Close(fd);
        return error;
    }
    *handle = fd;
    return 0;
}

int ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    if (got) *got = 0;
    if (!buffer && count) return DosError::InvalidHandle;
    ssize_t r = HostCall::ReadFull(handle, buffer, count);
    if (r < 0) return DosErrorFor(errno, DosError::ReadFault);
    if (got) *got = uint16_t(r);
    return 0;
}

int CloseFile(FileHandle handle) {
    if (HostCall::Close(handle) != 0) return DosErrorFor(errno, DosError::InvalidHandle);
    return 0;
}

// ---- Crash-safe replacement ------------------------------------------------------
//
// The new copy is written beside the file as ".<name>.new-<pid>-<n>", made
// durable, and renamed over the file; rename is atomic, so a reader sees the
// old file or the new one whole. Writers of one directory are serialised by
// flock on the directory itself, which leaves nothing on disk and which the
// kernel drops when a writer dies. Holding the lock, a writer may remove every
// new copy of the same file: the writer that left it is gone.

namespace {

struct Replacement {
    bool active;
    int directoryFd;  // holds the writers' lock; also fsync'd after the rename
    int copyFd;       // the new copy, -1 once closed
    bool existed;
    struct stat old;
    std::string directory;
    std::string target;  // the file that is replaced (a link's final target)
    std::string copy;    // the new copy's path
};

Replacement Idle() { return Replacement{false, -1, -1, false, {}, {}, {}, {}}; }

Replacement Current = Idle();

constexpr int MaxLinkDepth = 40;
constexpr size_t MaxNameInCopy = 160;  // keeps the copy's name within NAME_MAX

void SplitHostPath(const std::string &path, std::string *directory, std::string *name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *directory = ".";
        *name = path;
    } else {
        *directory = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// Follows symbolic links from path to the file they finally name (which may
// not exist yet); relative links resolve against their own directory.
int ResolveLinks(std::string path, std::string *target) {
    for (int depth = 0; depth <= MaxLinkDepth; ++depth) {
        struct stat st;
        if (HostCall::LinkStat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return DosErrorFor(errno, DosError::AccessDenied);
            *target = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = path;
            return 0;
        }
        char link[PATH_MAX];
        ssize_t n = HostCall::ReadLink(path.c_str(), link, sizeof link);
        if (n < 0) return DosErrorFor(errno, DosError::AccessDenied);
        if (size_t(n) >= sizeof link) return DosError::PathNotFound;
        std::string next(link, size_t(n));
        if (next.empty()) return DosError::PathNotFound;
        if (next[0] != '/') {
            std::string directory, name;
            SplitHostPath(path, &directory, &name);
            next = directory + "/" + next;
        }
        path = next;
    }
    return DosError::PathNotFound;
}

// The new copy of a file has one fixed name beside it. Writers hold the
// directory's lock for as long as a copy of theirs exists, so a copy that a
// writer finds there is a dead writer's leftover and can go.
std::string CopyName(const std::string &name) { return "." + name.substr(0, MaxNameInCopy) + ".new"; }

void ReleaseLock() {
    // Closing the directory drops the flock; nothing to report if it fails.
    if (Current.directoryFd >= 0) close(Current.directoryFd);
    Current.directoryFd = -1;
}

// Ends a replacement that did not complete: the new copy goes, the lock is released.
void Discard() {
    if (Current.copyFd >= 0) HostCall::Close(Current.copyFd);
    Current.copyFd = -1;
    if (!Current.copy.empty()) HostCall::Unlink(Current.copy.c_str());
    ReleaseLock();
    Current = Idle();
}

// A failing step: discard, and report errno (read before Discard changes it).
int Fail(int otherwise) {
    int code = DosErrorFor(errno, otherwise);
    Discard();
    return code;
}

// Refuses a file that may not be written, before anything is created. The
// owner-write bit stands for the DOS read-only attribute, for root as well.
int CheckWritable() {
    if (HostCall::Stat(Current.target.c_str(), &Current.old) != 0) {
        if (errno == ENOENT) return 0;
        return DosErrorFor(errno, DosError::AccessDenied);
    }
    Current.existed = true;
    if (!S_ISREG(Current.old.st_mode)) return DosError::AccessDenied;
    if (!(Current.old.st_mode & S_IWUSR)) return DosError::AccessDenied;
    // Renaming over a file needs only the directory; without this, a user
    // could replace a file of someone else's that he may not write.
    if (access(Current.target.c_str(), W_OK) != 0) return DosError::AccessDenied;
    return 0;
}

int CreateCopy(const std::string &name) {
    std::string copy = Current.directory + "/" + CopyName(name);
    int fd = HostCall::Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (HostCall::Unlink(copy.c_str()) != 0) return DosErrorFor(errno, DosError::AccessDenied);
        fd = HostCall::Open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) return DosErrorFor(errno, DosError::AccessDenied);
    Current.copyFd = fd;
    Current.copy = copy;
    return 0;
}

// The new copy takes over the old file's permission bits (and, where the
// system lets us, its owner: chown first, since it clears set-id bits).
int KeepPermissions() {
    if (!Current.existed) return 0;
    if (Current.old.st_uid != geteuid() || Current.old.st_gid != getegid())
        (void)!fchown(Current.copyFd, Current.old.st_uid, Current.old.st_gid);
    if (HostCall::Fchmod(Current.copyFd, Current.old.st_mode & 07777) != 0)
        return DosErrorFor(errno, DosError::AccessDenied);
    return 0;
}

}  // namespace

int BeginFileReplacement(const char *path) {
    if (Current.active) return DosError::AccessDenied;
    if (!path || !*path) return DosError::FileNotFound;
    Current = Idle();
    int code = ResolveLinks(HostPathFor(path), &Current.target);
    if (code) return code;
    std::string name;
    SplitHostPath(Current.target, &Current.directory, &name);
    if (name.empty() || name == "." || name == "..") return DosError::AccessDenied;

    Current.directoryFd = HostCall::Open(Current.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Current.directoryFd < 0) {
        int error = errno;
        Current = Idle();
        return error == ENOENT ? DosError::PathNotFound : DosErrorFor(error, DosError::AccessDenied);
    }
    Current.active = true;
    if (HostCall::LockExclusive(Current.directoryFd) != 0) return Fail(DosError::AccessDenied);
    if ((code = CheckWritable()) != 0) {
        Discard();
        return code;
    }
    if ((code = CreateCopy(name)) != 0 || (code = KeepPermissions()) != 0) {
        Discard();
        return code;
    }
    return 0;
}

int WriteFileReplacement(const void *bytes, uint16_t length) {
    if (!Current.active || Current.copyFd < 0) return DosError::InvalidHandle;
    if (length == 0) return 0;
    if (!bytes) {
        Discard();
        return DosError::WriteFault;
    }
    if (HostCall::WriteFull(Current.copyFd, bytes, length) != ssize_t(length)) return Fail(DosError::WriteFault);
    return 0;
}

int CommitFileReplacement() {
    if (!Current.active || Current.copyFd < 0) return DosError::InvalidHandle;
    if (HostCall::Fsync(Current.copyFd) != 0) return Fail(DosError::WriteFault);
    int fd = Current.copyFd;
    Current.copyFd = -1;
    if (HostCall::Close(fd) != 0) return Fail(DosError::WriteFault);
    if (HostCall::Rename(Current.copy.c_str(), Current.target.c_str()) != 0) return Fail(DosError::WriteFault);
    // Past the rename the new file is in place; without the directory's fsync
    // it may not survive a power loss, so that is still reported as a failure.
    Current.copy.clear();
    int code = 0;
    if (HostCall::DirFsync(Current.directoryFd) != 0) code = DosErrorFor(errno, DosError::WriteFault);
    Discard();
    return code;
}

void AbandonFileReplacement() {
    if (Current.active) Discard();
}

// rename(2) replaces the file atomically: nothing is ever left half done.
void RecoverFileReplacement(const char *) {}
