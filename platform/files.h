// The platform seam, part two: the file primitives. The crash-safe
// replacement above the seam (replace/replace.h) drives them and holds the
// policy, written once; these only make the system call. The plain reads
// serve the profile library and lodrant's searches. On the host the table can
// be swapped for an in-memory file system with DOS rules (tests/memfs/).
//
// Paths are DOS path texts, as in platform/platform.h; results as in
// platform/errors.h.
#pragma once

#include <stdint.h>

#include "platform/errors.h"
#include "platform/limits.h"

// ---- Files ---------------------------------------------------------------------
// QueryFileSize, OpenFileForRead, IsRegularFile and FindNormalFile walk the
// path as OpenFileDirectory does.
//
// QueryFileSize: None and the size of an existing regular file; FileNotFound or
// PathNotFound when there is no such file; another code when the name is a
// directory (AccessDenied) or the query fails.
DosError QueryFileSize(const char *path, uint32_t *size);

// OpenFileForRead opens an existing file in binary mode.
DosError OpenFileForRead(const char *path, FileHandle *handle);

// SizeOfOpenFile: None and the size of the regular file open as handle, which
// path opened; codes as QueryFileSize. The host asks the descriptor, without
// walking the path again; DOS, whose handles tell a size only by moving
// them, looks path up as QueryFileSize does.
DosError SizeOfOpenFile(FileHandle handle, const char *path, uint32_t *size);

// ReadFileBytes reads up to count bytes; *got tells how many arrived (0 at the
// end of the file).
DosError ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);

DosError CloseFile(FileHandle handle);

// IsRegularFile: true when path names an existing file that is not a
// directory (hidden and system files count).
bool IsRegularFile(const char *path);

// FindNormalFile: true when the directory search finds a normal file (not
// hidden, not system, not a directory) matching pattern, relative to the
// current directory; '?' and '*' are wildcards, letters compare without
// regard to case.
bool FindNormalFile(const char *pattern);

// OthersControl: for an existing file, the part of its path (the file, or a
// directory or link on the way from the root directory) that a user besides
// the caller and root may replace or write, with who that is, as a phrase
// for a message ("/srv/W/SYSTEM may be replaced by another user (user 4711
// owns /srv/W)"); null when there is none. Such a file is not run and not
// taken for what it says. Always null on DOS, which has one user.
const char *OthersControl(const char *path);

// ---- File primitives -------------------------------------------------------------
// What the crash-safe replacement (replace/replace.cpp) works with: a
// directory opened once, files created, written, committed, renamed and
// deleted in it, their attributes, the drive's free space and the writers'
// lock.

namespace DosAttribute {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t Directory = 0x10;
constexpr uint8_t Archive = 0x20;  // changed since the last backup
}  // namespace DosAttribute

// Longest file name (NUL included) a replacement handles, and longest
// directory text. DOS itself takes paths of at most 128 bytes.
constexpr uint16_t FileNameCapacity = PlatformLimits::FileNameCapacity;
constexpr uint16_t DirectoryTextCapacity = 128;

// The directory a replacement works in, opened once. The host keeps its
// descriptor in handle; DOS keeps the directory's text (up to and with its
// last separator, or empty for the current directory) in text.
struct FileDirectory {
    int handle;
    char text[DirectoryTextCapacity];
};

// How OpenFileIn opens a file.
enum class OpenMode : uint8_t {
    Read,       // read only, others may read and write
    Exclusive,  // read and write, nobody else may open it meanwhile (where sharing is enforced)
};

// OpenFileDirectory opens the directory holding the file that path names and
// puts the file's own name in it into name (capacity bytes). Where the system
// has symbolic links, a link as the last component is followed to the file it
// finally names, but only under the host's rule for links (a link is
// followed only where others than its directory's owner may not write the
// directory, or the link belongs to the caller or to that owner): another
// user's link in a shared directory is refused with LinkNotFollowed.
// FileNotFound for an empty path, PathNotFound when it does not fit.
DosError OpenFileDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
void CloseFileDirectory(FileDirectory *directory);

// RenameReplaces: true when a rename onto an existing name replaces it in
// one atomic step (the host); false where it fails (DOS).
bool RenameReplaces();

// CreateNewFile creates name, which must not exist (FileExists), open for
// writing; only its creator may read it (the host's 0600). DOS gives the new
// entry the DosAttribute bits attributes (hidden, system, archive) at once,
// so that they need no set-attributes call, which some emulators ignore; the
// host has no such bits and ignores them.
DosError CreateNewFile(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes = 0);
DosError OpenFileIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);

// WriteFileBytes writes all length bytes; a short count or no room left is
// DiskFull. A length of 0 writes nothing.
DosError WriteFileBytes(FileHandle handle, const void *bytes, uint16_t length);

// CommitFile makes what was written durable (fsync, DOS 68h).
DosError CommitFile(FileHandle handle);

// RenameFile and DeleteFile act on files only, never on directories.
DosError RenameFile(const FileDirectory &directory, const char *from, const char *to);
DosError DeleteFile(const FileDirectory &directory, const char *name);

// GetFileAttributes: None and the DosAttribute bits of an existing entry (the
// host reports a file it may not write as ReadOnly, anything but a regular
// file as Directory), or FileNotFound. SetFileAttributes sets them on a file.
DosError GetFileAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes);
DosError SetFileAttributes(const FileDirectory &directory, const char *name, uint8_t attributes);

// GetFreeClusters: the free allocation units of the directory's drive (at
// most 65535; the host reports 65535 without asking).
DosError GetFreeClusters(const FileDirectory &directory, uint16_t *clusters);

// LockFileDirectory takes the writers' lock of the directory until
// CloseFileDirectory (host: flock on the directory), waiting for it a few
// seconds at most: then SharingViolation. Where the system has no such lock
// it does nothing and the replacement uses a lock file.
DosError LockFileDirectory(const FileDirectory &directory);

// KeepFileOwnership gives the open copy the permissions of the open existing
// file old (host: mode, owner and group, by descriptor; where the owner cannot
// be set, the group still is), or those of a file created new when old is
// null; nothing on DOS.
DosError KeepFileOwnership(const FileHandle *old, FileHandle copy);

// LimitNewFileMode: a file created new from now on gets no permission bits
// that the open file source lacks (host: a copy of a 0600 file is 0600);
// nothing on DOS.
void LimitNewFileMode(FileHandle source);

// SyncFileDirectory makes the directory's entries durable (host: fsync of the
// directory; a file system that cannot sync a directory, EINVAL or ENOTSUP,
// is no failure); nothing on DOS.
DosError SyncFileDirectory(const FileDirectory &directory);
