// The platform seam: every operating-system service the programs and the
// profile library use. There is one implementation per platform (host/ for
// the Linux build, dos/ for the real-mode .COM build), chosen by the build;
// nothing above this header asks which platform it runs on.
//
// Paths are DOS path texts. The host implementation reads every backslash as
// '/' and finds an existing file or directory without regard to letter case.
//
// Results: 0 means success; any other value is an error code. File services
// return DOS error codes (DosError below); RunProgram returns the C runtime's
// spawn codes (RunError below), which is what the command-line tools report.
#pragma once

#include <stdint.h>

namespace DosError {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NotEnoughMemory = 8;
constexpr int WriteFault = 29;
constexpr int ReadFault = 30;
constexpr int SharingViolation = 32;  // also: another writer holds the writers' lock
constexpr int DiskFull = 39;          // no room (or, on the host, no inode) left
constexpr int FileExists = 80;
// Not a DOS code (DOS has no links): a symbolic link the host does not follow,
// another user's link in a directory anyone may write to.
constexpr int LinkNotFollowed = 0x100;
}  // namespace DosError

namespace RunError {
constexpr int NoSuchFile = 2;       // ENOENT
constexpr int ArgumentsTooLong = 7; // E2BIG
constexpr int ExecFormat = 8;       // ENOEXEC
constexpr int NoMemory = 12;        // ENOMEM
constexpr int AccessDenied = 13;    // EACCES
constexpr int Invalid = 22;         // EINVAL: a DOS error with no closer code
}  // namespace RunError

typedef int FileHandle;

// ---- Program start ---------------------------------------------------------
// Each program defines ProgramMain; the platform splits the command line into
// argv (argv[0] is the program, argv[argc] is null) and ends the process with
// the returned status.
int ProgramMain(int argc, char **argv);

// CommandLineFrom gives the command line from argument first on (argv[first];
// 1 is the first after the program's name) to its end, for a program that takes
// the rest of its line as one text. On DOS it is the command tail as typed from
// that argument on, blanks and double quotes kept (the arguments before it are
// found as the split into argv finds them); on the host, where the shell has
// split the line already, argv[first] to argv[argc - 1] joined with single
// blanks. Null when argc <= first. argc and argv are ProgramMain's; the text
// stays valid until the next call.
const char *CommandLineFrom(int argc, char **argv, int first);

// CommandLineMayBeCut: true when the command line may have been cut before the
// program got it. On DOS, the interpreter passes at most 126 characters of a
// line and drops the rest without a word (the tail's length byte then reads
// 7Eh); the host passes lines whole: false.
bool CommandLineMayBeCut();

// ---- Memory blocks -------------------------------------------------------------
// AllocDosBlock asks for (bytes / 16) + 1 paragraphs of 16 bytes and returns the
// block's first byte, or null when the system refuses. FreeDosBlock gives a
// block back; a null pointer is ignored.
void *AllocDosBlock(uint16_t bytes);
void FreeDosBlock(void *block);

// ---- Process services ----------------------------------------------------------
// GetEnvironment returns the value of a variable, or null when it is not set
// or empty (DOS keeps no empty variable: SET NAME= removes it); the text stays
// valid for the whole run.
const char *GetEnvironment(const char *name);

// The longest directory name the system takes (ETC, for one): 64 characters
// on DOS, the host's own path limit on the host.
extern const uint16_t MaxDirectoryLength;

// WriteOutput writes length bytes to standard output. On DOS every line feed
// goes out as CR LF, as a text-mode C runtime writes it.
void WriteOutput(const char *text, uint16_t length);

// ---- Files ---------------------------------------------------------------------
// QueryFileSize: 0 and the size of an existing regular file; FileNotFound or
// PathNotFound when there is no such file; another code when the name is a
// directory (AccessDenied) or the query fails.
int QueryFileSize(const char *path, uint32_t *size);

// OpenFileForRead opens an existing file in binary mode.
int OpenFileForRead(const char *path, FileHandle *handle);

// ReadFileBytes reads up to count bytes; *got tells how many arrived (0 at the
// end of the file).
int ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);

int CloseFile(FileHandle handle);

// IsRegularFile: true when path names an existing file that is not a
// directory (hidden and system files count).
bool IsRegularFile(const char *path);

// FindNormalFile: true when the directory search finds a normal file (not
// hidden, not system, not a directory) matching pattern, relative to the
// current directory; '?' and '*' are wildcards, letters compare without
// regard to case.
bool FindNormalFile(const char *pattern);

// GetCurrentDirectory puts the current directory's full path into area
// (capacity bytes, NUL included). It fails when the path does not fit.
int GetCurrentDirectory(char *area, uint16_t capacity);

// CurrentDirectoryIsShared: true when users other than the caller may put
// files into the current directory (it is sticky, world-writable, or owned by
// another user), so that a program found there may have been planted. Always
// false on DOS, which has no users.
bool CurrentDirectoryIsShared();

// ---- File primitives -------------------------------------------------------------
// The small table the crash-safe replacement (common/replace.cpp) drives; the
// replacement's policy lives there, written once, and these only make the
// system call. The reads above belong to the same table. On the host the
// table can be swapped for an in-memory file system with DOS rules
// (platform/host/memory_files.h).

namespace DosAttribute {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t Directory = 0x10;
}  // namespace DosAttribute

// Longest file name (NUL included) a replacement handles, and longest
// directory text. DOS itself takes paths of at most 128 bytes.
constexpr uint16_t FileNameCapacity = 256;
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
// finally names, but only as the kernel's rule for protected links would
// follow it: another user's link in a sticky, world-writable directory that
// he does not own is refused with LinkNotFollowed. FileNotFound for an empty
// path, PathNotFound when it does not fit.
int OpenFileDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
void CloseFileDirectory(FileDirectory *directory);

// RenameReplaces: true when a rename onto an existing name replaces it in
// one atomic step (the host); false where it fails (DOS).
bool RenameReplaces();

// CreateNewFile creates name, which must not exist (FileExists), open for
// writing; only its creator may read it (the host's 0600).
int CreateNewFile(const FileDirectory &directory, const char *name, FileHandle *handle);
int OpenFileIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);

// WriteFileBytes writes all length bytes; a short count or no room left is
// DiskFull. A length of 0 writes nothing.
int WriteFileBytes(FileHandle handle, const void *bytes, uint16_t length);

// CommitFile makes what was written durable (fsync, DOS 68h).
int CommitFile(FileHandle handle);

// RenameFile and DeleteFile act on files only, never on directories.
int RenameFile(const FileDirectory &directory, const char *from, const char *to);
int DeleteFile(const FileDirectory &directory, const char *name);

// GetFileAttributes: 0 and the DosAttribute bits of an existing entry (the
// host reports a file it may not write as ReadOnly, anything but a regular
// file as Directory), or FileNotFound. SetFileAttributes sets them on a file.
int GetFileAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes);
int SetFileAttributes(const FileDirectory &directory, const char *name, uint8_t attributes);

// GetFreeClusters: the free allocation units of the directory's drive (at
// most 65535; the host reports 65535 without asking).
int GetFreeClusters(const FileDirectory &directory, uint16_t *clusters);

// LockFileDirectory takes the writers' lock of the directory until
// CloseFileDirectory (host: flock on the directory), waiting for it a few
// seconds at most: then SharingViolation. Where the system has no such lock
// it does nothing and the replacement uses a lock file.
int LockFileDirectory(const FileDirectory &directory);

// KeepFileOwnership gives the open copy the permissions of the open existing
// file old (host: mode, owner and group, by descriptor; where the owner cannot
// be set, the group still is), or those of a file created new when old is
// null; nothing on DOS.
int KeepFileOwnership(const FileHandle *old, FileHandle copy);

// SyncFileDirectory makes the directory's entries durable (host: fsync of the
// directory); nothing on DOS.
int SyncFileDirectory(const FileDirectory &directory);

// ---- Crash-safe replacement of a whole file ----------------------------------
// Written once in common/replace.cpp over the primitives above.
//
// One replacement at a time. The old file (if any) stays byte for byte as it
// was until CommitFileReplacement succeeds; after a failure of any step the old
// file is intact and no new copy is left behind.
//
// BeginFileReplacement takes the writers' lock for path, settles a
// replacement of it that was cut short, refuses with AccessDenied an existing
// file that may not be written (read-only, a directory) before anything is
// created, and creates the new copy beside the file. A second Begin while one
// is active is refused with AccessDenied and leaves the first as it was.
int BeginFileReplacement(const char *path);

// OpenReplacedFile gives the reader of the file under replacement the file
// that Begin found and checked, open for reading (the host opened it without
// following links, relative to the directory it is replaced in), so that what
// is read is what is replaced; the reader closes it. FileNotFound when there
// was no such file; InvalidHandle when no replacement is under way or the
// file was handed out already.
int OpenReplacedFile(FileHandle *handle);

// WriteFileReplacement appends one piece to the new copy. On any failure (a
// short write included) the replacement is abandoned.
int WriteFileReplacement(const void *bytes, uint16_t length);

// CommitFileReplacement makes the new copy durable and puts it in the old
// file's place (keeping the old file's permissions), then releases the lock.
// On failure the replacement is abandoned; a failure past the moment the new
// file took the old one's place (the directory's sync) leaves the new file.
int CommitFileReplacement();

// AbandonFileReplacement removes the new copy and releases the lock; the old
// file is untouched. Harmless when no replacement is under way.
void AbandonFileReplacement();

// RecoverFileReplacement finishes or undoes a replacement that was cut short
// (power loss, crash) before path is read. Where replacement is atomic it has
// nothing to do. 0; ReplacementError::NotDosName for a name a replacement
// refuses (the reader refuses it too); or ReplacementError::OnlyCopies when
// the file is missing and a copy of it stays beside a lock file that could
// not be settled.
int RecoverFileReplacement(const char *path);

// ---- Running a program -----------------------------------------------------------
// RunProgram starts program (a full file name) with the two arguments, waits
// for it and puts its return word in *returnWord: the exit code in the low
// byte, how it ended in the high byte (0 normal, 1 Ctrl-C, 2 critical-error
// abort, 3 stayed resident). Returns 0 when it ran, or a RunError code when
// nothing could be started (NoSuchFile, AccessDenied, ExecFormat, NoMemory,
// ArgumentsTooLong when the DOS command tail would exceed 125 characters).
int RunProgram(const char *program, const char *argument1, const char *argument2,
               uint16_t *returnWord);
