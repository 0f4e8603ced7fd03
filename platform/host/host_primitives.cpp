// The real file system's primitives of the crash-safe replacement
// (replace/replace.cpp): a directory opened once by the walk, and files
// created, written, committed, renamed and deleted relative to its
// descriptor, with the writers' lock and the copy's ownership.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_posix.h"
#include "platform/host/host_walk.h"

namespace Posix {

namespace {

// The writers' lock of the replacement under way (see CreateNew), and
// the directory it was taken in: closing that directory drops it.
int WritersLock = -1;
int WritersLockDirectory = -1;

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

}  // namespace

// The walk ends in the directory, opened once; from then on every step works
// relative to its descriptor.
DosError OpenDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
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

// Closing the directory also drops the writers' lock taken in it; nothing to
// report if it fails.
void CloseDirectory(FileDirectory *directory) {
    if (directory->handle >= 0 && directory->handle == WritersLockDirectory) {
        HostCall::Release(WritersLock);
        WritersLock = WritersLockDirectory = -1;
    }
    if (directory->handle >= 0) HostCall::Release(directory->handle);
    directory->handle = -1;
}

// The writers' lock is the new copy itself (CreateLocked), kept until its
// directory is closed, past the rename, through a duplicate of its
// descriptor. A reader of the directory cannot create the copy, nor take a
// lock for writing on a copy she may read, so she holds up no writer. A name
// already taken is a live writer's copy while a writer holds it: the wait is
// bounded and its failure says whose copy it is. A dead writer's copy is
// removed (SettleCopyInTheWay); anything else there is FileExists, and the
// replacement removes it where it may.
DosError CreateNew(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t) {
    long start = HostCall::Milliseconds();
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
        long waited = HostCall::Milliseconds() - start;
        if (waited >= LockWaitMilliseconds) {
            return RecordRefusal(DosError::SharingViolation, "another program holds it: a writer of user " +
                                                                 Decimal(owner) + " has been writing its new copy " +
                                                                 name + " for " +
                                                                 Decimal((unsigned long)waited / 1000) + " s");
        }
        if (way == InTheWay::Held) HostCall::Pause(LockPollMilliseconds);
    }
}

DosError OpenIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle) {
    int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = HostCall::OpenAt(directory.handle, name, flags);
    if (fd < 0) return DosErrorFor(errno, DosError::ReadFault);
    return KeepRegular(fd, handle);
}

DosError Write(FileHandle handle, const void *bytes, uint16_t length) {
    if (length == 0) return DosError::None;
    if (!bytes) return DosError::WriteFault;
    // A short count (errno ENOSPC) is a full disk.
    if (HostCall::WriteFull(handle, bytes, length) != ssize_t(length)) return DosErrorFor(errno, DosError::WriteFault);
    return DosError::None;
}

DosError Commit(CommitTarget file) {
    return HostCall::Fsync(file.handle) != 0 ? DosErrorFor(errno, DosError::WriteFault) : DosError::None;
}

// Only the copy this writer holds goes into place: where its name no longer
// is that file (another writer took it for a dead one and removed it), the
// rename is refused rather than put someone else's copy in place.
DosError Rename(const FileDirectory &directory, const char *from, const char *to) {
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

DosError Delete(const FileDirectory &directory, const char *name) {
    return HostCall::UnlinkAt(directory.handle, name) != 0 ? DosErrorFor(errno, DosError::AccessDenied)
                                                           : DosError::None;
}

// The owner-write bit stands for the DOS read-only attribute, for root as
// well; a file the caller may not write counts as read-only too (renaming
// over a file needs only the directory: without this, a user could replace a
// file of someone else's that he may not write).
DosError GetAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes) {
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

DosError SetAttributes(const FileDirectory &, const char *, uint8_t) { return DosError::None; }

DosError FreeClusters(const FileDirectory &, uint16_t *clusters) {
    *clusters = 0xFFFF;
    return DosError::None;
}

// The writers' lock is taken with the new copy (CreateNew).
DosError LockDirectory(const FileDirectory &) { return DosError::None; }

// The new copy, created 0600, takes over the old file's owner and group
// (whatever the directory's set-group-ID bit gave it), then its access ACL,
// then its permission bits (chown clears set-id bits, so it goes first). A
// caller who may not give the file away (not root) still keeps its group
// where he is a member, so that the group's other members keep their access.
// A file created new gets 0666 less the umask.
DosError KeepOwnership(const FileHandle *old, FileHandle copy) {
    struct stat st;
    if (!old) {
        st.st_mode = 0666 & ~HostCall::CreationMask() & NewFileModes;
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
DosError SyncDirectory(SyncTarget target) {
    if (HostCall::DirFsync(target.directory->handle) == 0) return DosError::None;
    if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) return DosError::None;
    return DosErrorFor(errno, DosError::WriteFault);
}

void LimitNewFileMode(FileHandle source) {
    struct stat st;
    if (HostCall::FileStat(source, &st) == 0) NewFileModes = st.st_mode & 07777;
}

}  // namespace Posix
