// Host (POSIX) implementation of the memory, process-text and output
// services of platform/platform.h, and of the file primitives of
// platform/files.h that the crash-safe replacement (replace/replace.cpp)
// drives, as the table PosixFiles (host_files.h).
//
// Every system call goes through HostCall (host_faults.h) so that tests can
// make any step fail; standard output alone is written directly.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_files.h"
#include "platform/host/host_walk.h"
#include "platform/platform.h"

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
namespace {
int OutputHandle = 1;
}

void UseErrorOutput(bool error) { OutputHandle = error ? 2 : 1; }

bool OutputIsTerminal() { return isatty(1) == 1; }

DosError WriteOutput(const char *text, uint16_t length) {
    if (!text) return DosError::None;
    uint16_t done = 0;
    while (done < length) {
        ssize_t r = write(OutputHandle, text + done, length - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return DosErrorFor(errno, DosError::WriteFault);
        if (r == 0) return DosError::DiskFull;
        done = uint16_t(done + r);
    }
    return DosError::None;
}

// ---- Files ---------------------------------------------------------------------

namespace {

DosError PosixQuerySize(const char *path, uint32_t *size) {
    if (!path || !size) return DosError::FileNotFound;
    HostPlace place;
    if (DosError code = WalkHostPath(path, &place); code != DosError::None) return code;
    struct stat st;
    DosError code = DosError::None;
    if (place.name.empty())
        code = DosError::AccessDenied;
    else if (HostCall::StatAt(place.directory, place.name.c_str(), &st) != 0)
        code = DosErrorFor(errno, DosError::ReadFault);
    else if (!S_ISREG(st.st_mode))
        code = DosError::AccessDenied;
    else
        *size = uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
    CloseHostPlace(&place);
    return code;
}

// The size from the descriptor: the file that was opened, without a walk.
DosError PosixSizeOfOpen(FileHandle handle, const char *, uint32_t *size) {
    struct stat st;
    if (HostCall::FileStat(handle, &st) != 0) return DosErrorFor(errno, DosError::ReadFault);
    if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
    *size = uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
    return DosError::None;
}

// A descriptor opened for reading is kept only for a regular file.
DosError KeepRegular(int fd, FileHandle *handle) {
    struct stat st;
    DosError error = DosError::None;
    if (HostCall::FileStat(fd, &st) != 0)
        error = DosErrorFor(errno, DosError::ReadFault);
    else if (!S_ISREG(st.st_mode))
        error = DosError::AccessDenied;
    if (error != DosError::None) {
        HostCall::Close(fd);
        return error;
    }
    *handle = fd;
    return DosError::None;
}

// The file is opened relative to the directory the walk ended in, without
// following a link: another user's link planted in /tmp as a link to a
// private file is not read for him.
DosError PosixOpenForRead(const char *path, FileHandle *handle) {
    if (!path || !handle) return DosError::FileNotFound;
    HostPlace place;
    if (DosError code = WalkHostPath(path, &place); code != DosError::None) return code;
    if (place.name.empty()) {
        CloseHostPlace(&place);
        return DosError::AccessDenied;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below,
    // and regular files ignore the flag.
    int fd = HostCall::OpenAt(place.directory, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int error = errno;
    CloseHostPlace(&place);
    if (fd < 0) return DosErrorFor(error, DosError::ReadFault);
    return KeepRegular(fd, handle);
}

DosError PosixRead(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    if (got) *got = 0;
    if (!buffer && count) return DosError::InvalidHandle;
    ssize_t r = HostCall::ReadFull(handle, buffer, count);
    if (r < 0) return DosErrorFor(errno, DosError::ReadFault);
    if (got) *got = uint16_t(r);
    return DosError::None;
}

DosError PosixClose(FileHandle handle) {
    if (HostCall::Close(handle) != 0) return DosErrorFor(errno, DosError::InvalidHandle);
    return DosError::None;
}

// The walk ends in the directory, opened once; from then on every step works
// relative to its descriptor.
DosError PosixOpenDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
    directory->handle = -1;
    directory->text[0] = '\0';
    if (!path || !*path) return DosError::FileNotFound;
    HostPlace place;
    if (DosError code = WalkHostPath(path, &place, WalkFor::Replacement); code != DosError::None) return code;
    DosError code = DosError::None;
    if (place.name.empty() || place.name == "..")
        code = DosError::AccessDenied;
    else if (place.name.size() >= capacity)
        code = DosError::PathNotFound;
    if (code != DosError::None) {
        CloseHostPlace(&place);
        return code;
    }
    directory->handle = place.directory;
    memcpy(name, place.name.c_str(), place.name.size() + 1);
    return DosError::None;
}

// The writers' lock of the replacement under way (see PosixCreateNew), and
// the directory it was taken in: closing that directory drops it.
int WritersLock = -1;
int WritersLockDirectory = -1;

// Closing the directory also drops the writers' lock taken in it; nothing to
// report if it fails.
void PosixCloseDirectory(FileDirectory *directory) {
    if (directory->handle >= 0 && directory->handle == WritersLockDirectory) {
        HostCall::Release(WritersLock);
        WritersLock = WritersLockDirectory = -1;
    }
    if (directory->handle >= 0) HostCall::Release(directory->handle);
    directory->handle = -1;
}

// A writer waits this long at most for another writer's copy to go, polling.
constexpr int LockWaitMilliseconds = 5000;
constexpr int LockPollMilliseconds = 5;

// Creates name new (0600) with the writers' lock on it, which only one who
// may write the file can take: made unnamed first (O_TMPFILE), locked, and
// only then linked in, so that nobody sees it unlocked. Where the file system
// makes no unnamed files, it is created under its name and locked at once.
DosError CreateLocked(int directory, const char *name, int *fd) {
    *fd = HostCall::OpenAt(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    bool unnamed = *fd >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        *fd = HostCall::OpenAt(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd < 0) return DosErrorFor(errno, DosError::AccessDenied);
    DosError code = HostCall::LockForWriting(*fd) != 0 ? DosErrorFor(errno, DosError::AccessDenied) : DosError::None;
    if (code == DosError::None && unnamed && HostCall::LinkUnnamed(*fd, directory, name) != 0)
        code = DosErrorFor(errno, DosError::AccessDenied);
    if (code != DosError::None) {
        if (!unnamed) HostCall::UnlinkAt(directory, name);
        HostCall::Release(*fd);
        *fd = -1;
    }
    return code;
}

// What stands at a copy's name: a live writer's copy, a dead writer's one
// removed now, nothing any more, or something that is no writer's copy.
enum class InTheWay { Held, Removed, Gone, Other };

// Settles what stands at the copy's name. A live writer holds a lock for
// writing on its copy; a copy no writer holds is a dead writer's, and is
// removed under a lock for writing of its own (so that two writers never
// both remove it, the second then taking the first one's new copy for dead)
// while the name still is that file. What cannot be opened for writing is
// left to the replacement, which removes it where it may.
InTheWay SettleCopyInTheWay(int directory, const char *name, uid_t *owner) {
    bool writable = true;
    int fd = HostCall::OpenAt(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        writable = false;
        fd = HostCall::OpenAt(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return errno == ENOENT ? InTheWay::Gone : InTheWay::Other;
    struct stat st, now;
    InTheWay result = InTheWay::Other;
    if (HostCall::FileStat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        result = InTheWay::Other;
    else if (!writable)
        result = HostCall::WriterHolds(fd) > 0 ? InTheWay::Held : InTheWay::Other;
    else if (HostCall::LockForWriting(fd) != 0)
        result = errno == EAGAIN || errno == EACCES ? InTheWay::Held : InTheWay::Other;
    else if (HostCall::StatAt(directory, name, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
        result = InTheWay::Gone;
    else
        result = HostCall::UnlinkAt(directory, name) == 0 ? InTheWay::Removed : InTheWay::Other;
    *owner = st.st_uid;
    HostCall::Release(fd);
    return result;
}

// The writers' lock is the new copy itself (CreateLocked), kept until its
// directory is closed, past the rename, through a duplicate of its
// descriptor. A reader of the directory cannot create the copy, nor take a
// lock for writing on a copy she may read, so she holds up no writer. A name
// already taken is a live writer's copy while a writer holds it: the wait is
// bounded and its failure says whose copy it is. A dead writer's copy is
// removed (SettleCopyInTheWay); anything else there is FileExists, and the
// replacement removes it where it may.
DosError PosixCreateNew(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int fd = -1;
        DosError code = CreateLocked(directory.handle, name, &fd);
        uid_t owner = 0;
        InTheWay way =
            code == DosError::FileExists ? SettleCopyInTheWay(directory.handle, name, &owner) : InTheWay::Other;
        if (code == DosError::None) {
            int kept = HostCall::Duplicate(fd);
            if (kept < 0) {
                code = DosErrorFor(errno, DosError::AccessDenied);
                HostCall::UnlinkAt(directory.handle, name);
                HostCall::Release(fd);
                return code;
            }
            if (WritersLock >= 0) HostCall::Release(WritersLock);
            WritersLock = kept;
            WritersLockDirectory = directory.handle;
            *handle = fd;
            return DosError::None;
        }
        if (way == InTheWay::Other) return code;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= LockWaitMilliseconds) {
            return RecordRefusal(DosError::SharingViolation, "another program holds it: a writer of user " +
                                                                 Decimal(owner) + " has been writing its new copy " +
                                                                 name + " for " +
                                                                 Decimal((unsigned long)waited / 1000) + " s");
        }
        struct timespec pause = {0, LockPollMilliseconds * 1000000L};
        if (way == InTheWay::Held) nanosleep(&pause, nullptr);
    }
}

DosError PosixOpenIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle) {
    int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = HostCall::OpenAt(directory.handle, name, flags);
    if (fd < 0) return DosErrorFor(errno, DosError::ReadFault);
    return KeepRegular(fd, handle);
}

DosError PosixWrite(FileHandle handle, const void *bytes, uint16_t length) {
    if (length == 0) return DosError::None;
    if (!bytes) return DosError::WriteFault;
    // A short count (errno ENOSPC) is a full disk.
    if (HostCall::WriteFull(handle, bytes, length) != ssize_t(length)) return DosErrorFor(errno, DosError::WriteFault);
    return DosError::None;
}

DosError PosixCommit(FileHandle handle) {
    return HostCall::Fsync(handle) != 0 ? DosErrorFor(errno, DosError::WriteFault) : DosError::None;
}

// Only the copy this writer holds goes into place: where its name no longer
// is that file (another writer took it for a dead one and removed it), the
// rename is refused rather than put someone else's copy in place.
DosError PosixRename(const FileDirectory &directory, const char *from, const char *to) {
    if (WritersLock >= 0 && WritersLockDirectory == directory.handle) {
        struct stat held, named;
        if (HostCall::FileStat(WritersLock, &held) != 0 || HostCall::StatAt(directory.handle, from, &named) != 0)
            return DosErrorFor(errno, DosError::WriteFault);
        if (held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            return RecordRefusal(DosError::SharingViolation,
                                 "another program holds it: it took this writer's new copy for a dead writer's");
        }
    }
    return HostCall::RenameAt(directory.handle, from, to) != 0 ? DosErrorFor(errno, DosError::WriteFault)
                                                               : DosError::None;
}

DosError PosixDelete(const FileDirectory &directory, const char *name) {
    return HostCall::UnlinkAt(directory.handle, name) != 0 ? DosErrorFor(errno, DosError::AccessDenied)
                                                           : DosError::None;
}

// The owner-write bit stands for the DOS read-only attribute, for root as
// well; a file the caller may not write counts as read-only too (renaming
// over a file needs only the directory: without this, a user could replace a
// file of someone else's that he may not write).
DosError PosixGetAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes) {
    struct stat st;
    if (HostCall::StatAt(directory.handle, name, &st) != 0) return DosErrorFor(errno, DosError::AccessDenied);
    uint8_t bits = 0;
    if (!S_ISREG(st.st_mode))
        bits |= DosAttribute::Directory;
    else if (!(st.st_mode & S_IWUSR) || HostCall::Access(directory.handle, name, W_OK) != 0)
        bits |= DosAttribute::ReadOnly;
    *attributes = bits;
    return DosError::None;
}

DosError PosixSetAttributes(const FileDirectory &, const char *, uint8_t) { return DosError::None; }

DosError PosixFreeClusters(const FileDirectory &, uint16_t *clusters) {
    *clusters = 0xFFFF;
    return DosError::None;
}

// The writers' lock is taken with the new copy (PosixCreateNew).
DosError PosixLockDirectory(const FileDirectory &) { return DosError::None; }

// The permission bits a file created new may have at most (LimitNewFileMode).
mode_t NewFileModes = 07777;

// The access ACL of old goes to copy as it is; where old has none, the copy
// keeps none either (not one inherited from the directory's default ACL).
DosError KeepAccessAcl(FileHandle old, FileHandle copy) {
    ssize_t size = HostCall::GetAccessAcl(old, nullptr, 0);
    if (size < 0 && errno != ENODATA && errno != ENOTSUP) return DosErrorFor(errno, DosError::AccessDenied);
    if (size <= 0)
        return HostCall::RemoveAccessAcl(copy) != 0 ? DosErrorFor(errno, DosError::AccessDenied) : DosError::None;
    std::string acl(size_t(size), '\0');
    size = HostCall::GetAccessAcl(old, &acl[0], acl.size());
    if (size < 0 || HostCall::SetAccessAcl(copy, acl.data(), size_t(size)) != 0)
        return DosErrorFor(errno, DosError::AccessDenied);
    return DosError::None;
}

// The new copy, created 0600, takes over the old file's owner and group
// (whatever the directory's set-group-ID bit gave it), then its access ACL,
// then its permission bits (chown clears set-id bits, so it goes first). A
// caller who may not give the file away (not root) still keeps its group
// where he is a member, so that the group's other members keep their access.
// A file created new gets 0666 less the umask.
DosError PosixKeepOwnership(const FileHandle *old, FileHandle copy) {
    struct stat st;
    if (!old) {
        mode_t mask = umask(0);
        umask(mask);
        st.st_mode = 0666 & ~mask & NewFileModes;
    } else if (HostCall::FileStat(*old, &st) != 0) {
        return DosErrorFor(errno, DosError::AccessDenied);
    } else {
        if (HostCall::Chown(copy, st.st_uid, st.st_gid) != 0) {
            if (errno != EPERM) return DosErrorFor(errno, DosError::AccessDenied);
            (void)HostCall::Chown(copy, uid_t(-1), st.st_gid);
        }
        if (DosError code = KeepAccessAcl(*old, copy); code != DosError::None) return code;
    }
    if (HostCall::Fchmod(copy, st.st_mode & 07777) != 0) return DosErrorFor(errno, DosError::AccessDenied);
    return DosError::None;
}

// Some file systems cannot sync a directory and say so (EINVAL, ENOTSUP):
// there is nothing more to make durable.
DosError PosixSyncDirectory(const FileDirectory &directory) {
    if (HostCall::DirFsync(directory.handle) == 0) return DosError::None;
    if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return DosError::None;
    return DosErrorFor(errno, DosError::WriteFault);
}

const HostFileSystem *Active = &PosixFiles;

}  // namespace

const HostFileSystem PosixFiles = {
    true,
    PosixQuerySize,
    PosixOpenForRead,
    PosixSizeOfOpen,
    PosixRead,
    PosixClose,
    PosixOpenDirectory,
    PosixCloseDirectory,
    PosixCreateNew,
    PosixOpenIn,
    PosixWrite,
    PosixCommit,
    PosixRename,
    PosixDelete,
    PosixGetAttributes,
    PosixSetAttributes,
    PosixFreeClusters,
    PosixLockDirectory,
    PosixKeepOwnership,
    PosixSyncDirectory,
};

void UseFileSystem(const HostFileSystem *table) { Active = table ? table : &PosixFiles; }

// Any other table than the real file system keeps DOS rules, drives included.
bool DriveLettersExist() { return Active != &PosixFiles; }

DosError QueryFileSize(const char *path, uint32_t *size) { return Active->querySize(path, size); }
DosError OpenFileForRead(const char *path, FileHandle *handle) { return Active->openForRead(path, handle); }
DosError SizeOfOpenFile(FileHandle handle, const char *path, uint32_t *size) {
    return Active->sizeOfOpen(handle, path, size);
}
DosError ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    return Active->read(handle, buffer, count, got);
}
DosError CloseFile(FileHandle handle) { return Active->close(handle); }
DosError OpenFileDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
    return Active->openDirectory(path, directory, name, capacity);
}
void CloseFileDirectory(FileDirectory *directory) { Active->closeDirectory(directory); }
bool RenameReplaces() { return Active->renameReplaces; }
DosError CreateNewFile(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes) {
    return Active->createNew(directory, name, handle, attributes);
}
DosError OpenFileIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle) {
    return Active->openIn(directory, name, mode, handle);
}
DosError WriteFileBytes(FileHandle handle, const void *bytes, uint16_t length) {
    return Active->write(handle, bytes, length);
}
DosError CommitFile(FileHandle handle) { return Active->commit(handle); }
DosError RenameFile(const FileDirectory &directory, const char *from, const char *to) {
    return Active->rename(directory, from, to);
}
DosError DeleteFile(const FileDirectory &directory, const char *name) { return Active->remove(directory, name); }
DosError GetFileAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes) {
    return Active->getAttributes(directory, name, attributes);
}
DosError SetFileAttributes(const FileDirectory &directory, const char *name, uint8_t attributes) {
    return Active->setAttributes(directory, name, attributes);
}
DosError GetFreeClusters(const FileDirectory &directory, uint16_t *clusters) {
    return Active->freeClusters(directory, clusters);
}
void RefreshDriveTables(const char *) {}
DosError LockFileDirectory(const FileDirectory &directory) { return Active->lockDirectory(directory); }
void LimitNewFileMode(FileHandle source) {
    struct stat st;
    if (HostCall::FileStat(source, &st) == 0) NewFileModes = st.st_mode & 07777;
}
DosError KeepFileOwnership(const FileHandle *old, FileHandle copy) { return Active->keepOwnership(old, copy); }
DosError SyncFileDirectory(const FileDirectory &directory) { return Active->syncDirectory(directory); }
