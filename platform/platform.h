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
constexpr int FileExists = 80;
}  // namespace DosError

namespace RunError {
constexpr int NoSuchFile = 2;       // ENOENT
constexpr int ArgumentsTooLong = 7; // E2BIG
constexpr int ExecFormat = 8;       // ENOEXEC
constexpr int NoMemory = 12;        // ENOMEM
constexpr int AccessDenied = 13;    // EACCES
}  // namespace RunError

typedef int FileHandle;

// ---- Program start ---------------------------------------------------------
// Each program defines ProgramMain; the platform splits the command line into
// argv (argv[0] is the program, argv[argc] is null) and ends the process with
// the returned status.
int ProgramMain(int argc, char **argv);

// ---- Memory blocks -------------------------------------------------------------
// AllocDosBlock asks for (bytes / 16) + 1 paragraphs of 16 bytes and returns the
// block's first byte, or null when the system refuses. FreeDosBlock gives a
// block back; a null pointer is ignored.
void *AllocDosBlock(uint16_t bytes);
void FreeDosBlock(void *block);

// ---- Process services ----------------------------------------------------------
// GetEnvironment returns the value of a variable, or null when it is not set;
// the text stays valid for the whole run.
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

// ---- Crash-safe replacement of a whole file ----------------------------------
// One replacement at a time. The old file (if any) stays byte for byte as it
// was until CommitFileReplacement succeeds; after a failure of any step the old
// file is intact and no new copy is left behind.
//
// BeginFileReplacement takes the writers' lock for path, refuses with
// AccessDenied an existing file that may not be written (read-only) before
// anything is created, and creates the new copy beside the file.
int BeginFileReplacement(const char *path);

// WriteFileReplacement appends one piece to the new copy; a short write is a
// failure.
int WriteFileReplacement(const void *bytes, uint16_t length);

// CommitFileReplacement makes the new copy durable and puts it in the old
// file's place (keeping the old file's permissions), then releases the lock.
// On failure the replacement is abandoned.
int CommitFileReplacement();

// AbandonFileReplacement removes the new copy and releases the lock; the old
// file is untouched. Harmless when no replacement is under way.
void AbandonFileReplacement();

// RecoverFileReplacement finishes or undoes a replacement that was cut short
// (power loss, crash) before path is read. Where replacement is atomic it has
// nothing to do.
void RecoverFileReplacement(const char *path);

// ---- Running a program -----------------------------------------------------------
// RunProgram starts program (a full file name) with the two arguments, waits
// for it and puts its return word in *returnWord: the exit code in the low
// byte, how it ended in the high byte (0 normal, 1 Ctrl-C, 2 critical-error
// abort, 3 stayed resident). Returns 0 when it ran, or a RunError code when
// nothing could be started (NoSuchFile, AccessDenied, ExecFormat, NoMemory,
// ArgumentsTooLong when the DOS command tail would exceed 125 characters).
int RunProgram(const char *program, const char *argument1, const char *argument2,
               uint16_t *returnWord);
