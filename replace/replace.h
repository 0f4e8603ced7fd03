// The crash-safe replacement of a whole file: the policy above the file
// primitives of platform/files.h, written once for both platforms. How it
// works (the work names, the order of the steps, what a crash can leave and
// how it is settled) is told at the top of replace/replace.cpp.
//
// Results: a ReplacementError (platform/errors.h): None, a file primitive's
// DosError passed on, or a refusal of the replacement's own; what stood in
// the way goes into the failure record there.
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
ReplacementError BeginFileReplacement(const char *path);

// OpenReplacedFile gives the reader of the file under replacement the file
// that Begin found and checked, open for reading (the host opened it without
// following links, relative to the directory it is replaced in), so that what
// is read is what is replaced; the reader closes it. FileNotFound when there
// was no such file; InvalidHandle when no replacement is under way or the
// file was handed out already.
ReplacementError OpenReplacedFile(FileHandle *handle);

// WriteFileReplacement appends one piece to the new copy. On any failure (a
// short write included) the replacement is abandoned.
ReplacementError WriteFileReplacement(const void *bytes, uint16_t length);

// CommitFileReplacement makes the new copy durable and puts it in the old
// file's place (keeping the old file's permissions), then releases the lock.
// On failure the replacement is abandoned; a failure past the moment the new
// file took the old one's place (the directory's sync) leaves the new file
// and is NotDurable.
ReplacementError CommitFileReplacement();

// AbandonFileReplacement removes the new copy and releases the lock; the old
// file is untouched. Harmless when no replacement is under way.
void AbandonFileReplacement();

// RecoverFileReplacement finishes or undoes a replacement that was cut short
// (power loss, crash) before path is read. Where replacement is atomic it has
// nothing to do. None; ReplacementError::NotDosName for a name a replacement
// refuses (the reader refuses it too); or ReplacementError::OnlyCopies when
// the file is missing and a copy of it stays beside a lock file that could
// not be settled.
ReplacementError RecoverFileReplacement(const char *path);

// The cause of NotDosName: input refused, not a failed write.
constexpr const char NotDosNameText[] =
    "the file name is not one DOS takes (a base of 1 to 8 characters, one dot, an extension of at most 3 not "
    "beginning $$, no blank or any of \"*+,/:;<=>?[\\]|)";

// The cause a replacement's error code names, as the end of a message about
// the file ("... profile: another program holds it"); null for a code that
// names no cause of its own (the caller then says what failed). A cause that
// names what stood in the way takes it from the failure record
// (platform/errors.h), where the failure put it for this code.
const char *ReplacementCause(ReplacementError error);

// The cause of DirectoryMissing for path's directory, whatever the last
// replacement was: "the directory C:\NET\NONE does not exist", a directory
// shown without the backslash that ends it, a drive's root (Q:\) as it is.
const char *MissingDirectoryCause(const char *path);
