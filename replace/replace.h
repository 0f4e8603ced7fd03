// The crash-safe replacement of a whole file: the policy above the file
// primitives of platform/files.h, written once for both platforms. How it
// works (the work names, the order of the steps, what a crash can leave and
// how it is settled) is told at the top of replace/replace.cpp.
//
// Results: 0 or a DosError code (platform/errors.h).
#pragma once

#include <stdint.h>

#include "platform/files.h"

// One replacement at a time. The old file (if any) stays byte for byte as it
// was until CommitFileReplacement succeeds; after a failure of any step the old
// file is intact and no new copy is left behind.
//
// BeginFileReplacement takes the writers' lock for path, settles a
// replacement of it that was cut short, refuses with AccessDenied an existing
// file that may not be written (read-only, a directory) before anything is
// created, and creates the new copy beside the file. A missing file whose
// copy may stay in a work file is not made anew: OnlyCopies (beside a lock
// file that holds no record of this program) or OnlyCopy (a work file and no
// record at all). A second Begin while one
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
// file took the old one's place (the directory's sync) leaves the new file
// and is NotDurable.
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

// Error codes of the replacement's own, beside the DOS ones: the file in the
// way is named by ReplacementCause.
namespace ReplacementError {
constexpr int ForeignLock = 0x180;  // a lock file that holds no record of this program
constexpr int Directory = 0x181;    // a directory on a work file's name
constexpr int OnlyCopies = 0x182;   // (Recover, Begin) the file missing, its copy kept by such a lock file
constexpr int NotDosName = 0x183;   // a name that is not 8.3 once cut as DOS cuts it, or a "$$" extension
// (Begin) the file's directory, or a directory on its way, is missing, is a
// file, or (where a rename replaces the file) may not be written: the
// directory or file meant is named in the cause.
constexpr int DirectoryMissing = 0x184;
constexpr int NotADirectory = 0x185;
constexpr int DirectoryNotWritable = 0x186;
constexpr int OnlyCopy = 0x187;  // (Begin) the file missing, a work file no record names beside it
}  // namespace ReplacementError

// The cause of NotDosName: input refused, not a failed write.
constexpr const char NotDosNameText[] =
    "the file name is not one DOS takes (a base of 1 to 8 characters, one dot, an extension of at most 3 not "
    "beginning $$, no blank or any of \"*+,/:;<=>?[\\]|)";

// The cause a replacement's error code names, as the end of a message about
// the file ("... profile: another program holds it"); null for a code that
// names no cause of its own (the caller then says what failed). A cause that
// names the file in the way names the one of the last Begin or Recover.
const char *ReplacementCause(int error);

// The cause of DirectoryMissing for path's directory, whatever the last
// replacement was: "the directory C:\NET\NONE does not exist", a directory
// shown without the backslash that ends it, a drive's root (Q:\) as it is.
const char *MissingDirectoryCause(const char *path);
