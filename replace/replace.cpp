// The crash-safe replacement of a whole file, for both platforms: the work
// names, the order of the steps, the undo on failure, the recovery after a
// crash and the writers' lock, over the file primitives of platform/files.h.
//
// Where a rename replaces an existing name atomically (the host), the new
// copy is written as ".NAME.new" beside the file, made durable, renamed over
// the file, and the directory synced: a reader sees the old file or the new
// one whole, and there is nothing to recover. The copy is the writers' lock
// there: it is created before the file is opened, and a copy of that name
// that no writer holds any more is removed: the writer that left it is gone.
//
// Where it does not (DOS), the file BASE.EXT is replaced in four steps:
//
//   1. write the new copy as BASE.$$$ (created new), commit it, close it;
//   2. rename BASE.EXT to BASE.$$O (the old copy, set aside);
//   3. rename BASE.$$$ to BASE.EXT;
//   4. delete BASE.$$O.
//
// Work names share the base name with every BASE.* file, so they are never
// taken on their name alone: BASE.$$L, the lock file, is created new before
// anything else and holds the record "BASE.EXT" CR LF naming the one file
// whose replacement the work files belong to. The record is written only once
// BASE.$$$ and BASE.$$O were seen absent, so every work file present while
// a record names a file is that file's. Without a record (no lock file, or an
// empty one) nothing is settled: a BASE.$$$ or BASE.$$O then is someone
// else's, and a replacement that would need its name is refused.
//
// A record is trusted only when it proves it is this program's: a plain 8.3
// name of the lock file's own base, its extension not beginning "$$", and the
// closing CR LF, which a write cut short (or a cluster of stale bytes after a
// crash) does not leave. A lock file holding anything else (a user's file, a
// record cut short, a record of an older version without its CR LF, a
// directory) is never taken over and never deleted: the replacement is
// refused with a cause that names it. An empty lock file is what a crash
// between creating the lock and writing its record leaves: no work file is
// made before the record, so it is taken over.
//
// A crash leaves one of these states, which the next replacement or read of
// any BASE.* file settles (for the file the record names) while holding the
// lock:
//
//   BASE.EXT present             -> it is whole (old before 2, new after 3):
//                                   delete BASE.$$$ and BASE.$$O;
//   BASE.EXT missing, $$O there  -> cut between 2 and 3: BASE.$$$ was closed
//                                   before 2, so it is complete: rename it
//                                   into place (the old one back if that
//                                   fails, or if BASE.$$$ was made read-only
//                                   since), then delete BASE.$$O;
//   BASE.EXT missing, no $$O     -> there was no old file and BASE.$$$ may be
//                                   cut short: delete it.
//
// and then the lock file goes. Every step acts on files only: a directory
// called BASE.$$O is never renamed or removed.
//
// The lock file is held open for the whole replacement. Where sharing is
// enforced (SHARE, a network redirector) a second writer can open it neither
// new nor exclusively and is refused; a lock file that can be opened
// exclusively was left by a writer that is gone, and is taken over. Where
// nothing enforces sharing, a single writer works as before.
#include "common/path.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "replace/replace.h"
#include "replace/replace_state.h"

ReplacementRecord ReplacementState;

namespace {

// Before anything is created on DOS, the drive must have room for the lock
// file and the new copy's first cluster: DOSBox corrupts a disk with no free
// cluster when a file is created on it.
constexpr uint16_t WorkClusters = 2;

// A work name, or the file's 8.3 name: 12 characters at most.
constexpr uint16_t RecordCapacity = 13;
// The record: the file's 8.3 name and CR LF; a read of one byte more tells a
// longer file.
constexpr uint16_t RecordBytesMax = RecordCapacity - 1 + 2;
constexpr char RecordEnd[] = "\r\n";

// The file in the way of a refused replacement (a lock file that holds no
// record of this program, a user's file on a work name, the directory
// meant), as its full name: a directory of the path and a name, the text
// the failure record points to.
constexpr uint16_t BlockerCapacity = PlatformLimits::PathCapacity + PlatformLimits::NameBesideDirectoryRoom;
char Blocker[BlockerCapacity];
bool BlockedOnHost;  // where a dead writer's copy is removed: what stays cannot be
// ReplacementCause composes its text here.
constexpr uint16_t CauseCapacity = 2 * BlockerCapacity + 256;
char CauseText[CauseCapacity];

// Records Blocker as what stood in the way of error, and returns error (one
// call, not a copy at each refusal: the DOS programs are tight).
[[gnu::noinline]] ReplacementError Refused(ReplacementError error) {
    LastFailure = {error, Blocker};
    return error;
}

// Records name (within the directory of s.path) as the file in the way of
// error, and returns error.
ReplacementError InTheWay(const ReplacementRecord &s, const char *name, ReplacementError error) {
    const char *path = s.path;
    uint16_t start = Path::FileNameStart(path);
    uint16_t directory = start;
    // The library's paths join a directory that ends with its backslash to
    // the name with another one: one is shown.
    while (directory >= 2 && Path::IsSeparator(path[directory - 1]) && Path::IsSeparator(path[directory - 2]))
        --directory;
    Blocker[0] = '\0';
    if (!Text::AppendSpan(Blocker, BlockerCapacity, path, directory) || !Text::Append(Blocker, BlockerCapacity, name))
        Text::Copy(Blocker, BlockerCapacity, name);
    // On DOS, the name as DOS keeps it, in upper case.
    BlockedOnHost = s.atomic;
    uint16_t held = Text::Length(Blocker), own = Text::Length(name);
    if (!s.atomic && held >= own)
        for (char *c = Blocker + (held - own); *c; ++c) *c = Text::Fold(*c);
    return Refused(error);
}

// area = the 8.3 work name of name with extension ext ("$$$", "$$O", "$$L"):
// its base (cut to 8, as DOS cuts it) and ext.
void WorkName(char *area, const char *name, const char *ext) {
    uint16_t n = 0;
    for (; name[n] && name[n] != '.' && n < 8; ++n) area[n] = name[n];
    area[n++] = '.';
    for (uint16_t i = 0; i < 4; ++i) area[n + i] = ext[i];
}

bool IsFile(const FileDirectory &d, const char *name) {
    uint8_t attributes;
    return GetFileAttributes(d, name, &attributes) == DosError::None && !(attributes & DosAttribute::Directory);
}

bool IsDirectory(const FileDirectory &d, const char *name) {
    uint8_t attributes;
    return GetFileAttributes(d, name, &attributes) == DosError::None && (attributes & DosAttribute::Directory);
}

bool Absent(const FileDirectory &d, const char *name) {
    uint8_t attributes;
    return GetFileAttributes(d, name, &attributes) == DosError::FileNotFound;
}

// Deletes the file name; true when no such file is left. DeleteFile never
// removes a directory, and one of that name stays (then false).
bool Gone(const FileDirectory &d, const char *name) {
    DosError error = DeleteFile(d, name);
    // A work file made read-only since it was written is still this
    // replacement's own leftover: the bit goes, then the file.
    uint8_t attributes = 0;
    if (error == DosError::AccessDenied && GetFileAttributes(d, name, &attributes) == DosError::None &&
        (attributes & DosAttribute::ReadOnly) && !(attributes & DosAttribute::Directory) &&
        SetFileAttributes(d, name, uint8_t(attributes & ~DosAttribute::ReadOnly)) == DosError::None)
        error = DeleteFile(d, name);
    return error == DosError::None || error == DosError::FileNotFound;
}

// Settles a cut-short replacement of target (an 8.3 name) in d; true when
// nothing of it is left to do. Where a state cannot be told for sure, it is
// left as it is for the next run.
bool Settle(const FileDirectory &d, const char *target) {
    char fresh[RecordCapacity], aside[RecordCapacity];
    WorkName(fresh, target, "$$$");
    WorkName(aside, target, "$$O");
    uint8_t attributes;
    DosError error = GetFileAttributes(d, target, &attributes);
    if (error == DosError::FileNotFound) {
        error = GetFileAttributes(d, aside, &attributes);
        if (error == DosError::None) {
            // Cut between the renames: the old copy aside must be a file.
            if (attributes & DosAttribute::Directory) return false;
            // The profile must stay writable: a copy made read-only since it
            // was written is not put into place (its bit cannot be taken off
            // everywhere: some emulators ignore the call); the old copy goes
            // back instead, and the new one with the work files.
            uint8_t fromCopy = 0;
            bool copy = GetFileAttributes(d, fresh, &fromCopy) == DosError::None &&
                        !(fromCopy & (DosAttribute::Directory | DosAttribute::ReadOnly));
            if (!copy || RenameFile(d, fresh, target) != DosError::None) {
                if (RenameFile(d, aside, target) != DosError::None) return false;
            }
        } else if (error != DosError::FileNotFound) {
            return false;
        }
    } else if (error != DosError::None) {
        return false;
    }
    return Gone(d, fresh) && Gone(d, aside);
}

// The bytes DOS refuses in a file name, beside blanks and control bytes.
constexpr char NotInNames[] = "\"*+,/:;<=>?[\\]|";

// Whether name is a plain 8.3 name: a base of 1 to 8 characters, at most one
// dot and an extension of at most 3, no blank, control byte, wildcard or
// separator, and an extension that does not begin "$$" as the work names' do.
bool IsPlainName(const char *name) {
    uint16_t base = 0, extension = 0;
    bool dot = false;
    for (const char *c = name; *c; ++c) {
        if (*c == '.') {
            if (dot) return false;
            dot = true;
        } else {
            if (uint8_t(*c) <= ' ') return false;
            if (__builtin_memchr(NotInNames, *c, sizeof NotInNames - 1)) return false;
            ++(dot ? extension : base);
        }
    }
    return base >= 1 && base <= 8 && extension <= 3 && !(dot && name[base + 1] == '$' && name[base + 2] == '$');
}

enum class Record { Settled, Unsettled, Foreign };

// With the lock file open: settles what its record names. Settled: done, the
// lock file may go; Unsettled: a work file stays for the next run; Foreign:
// the lock file holds no record of this program (see the opening comment),
// and nothing was touched. An empty lock file was left by a writer that
// ended before it made any work file.
Record SettleRecord(const FileDirectory &d, FileHandle lock, const char *lockName) {
    char record[RecordBytesMax + 2];
    uint16_t got = 0;
    if (ReadFileBytes(lock, record, RecordBytesMax + 1, &got) != DosError::None) return Record::Unsettled;
    // Empty: taken over only while no work file exists, as nothing else
    // could have left it; beside a $$$ or $$O it is someone else's.
    if (got == 0) {
        char fresh[RecordCapacity], aside[RecordCapacity];
        WorkName(fresh, lockName, "$$$");
        WorkName(aside, lockName, "$$O");
        return Absent(d, fresh) && Absent(d, aside) ? Record::Settled : Record::Foreign;
    }
    if (got < 3 || got > RecordBytesMax || record[got - 2] != RecordEnd[0] || record[got - 1] != RecordEnd[1])
        return Record::Foreign;
    record[got - 2] = '\0';
    char check[RecordCapacity + 5];
    if (Text::Length(record) != got - 2u || !IsPlainName(record)) return Record::Foreign;
    WorkName(check, record, "$$L");
    if (!Text::EqualFolded(check, lockName)) return Record::Foreign;
    return Settle(d, record) ? Record::Settled : Record::Unsettled;
}

// Takes the lock file of the file replaced: created new, or an abandoned one
// taken over once what its record names is settled. One that holds no record
// of this program, or a directory of its name, is left as it is.
ReplacementError TakeLock(ReplacementRecord &s) {
    char lockName[RecordCapacity];
    WorkName(lockName, s.name, "$$L");
    // What stands on the name is looked at before anything is created: a
    // create-new call on a directory's name adds a 0-byte entry beside it on
    // a FAT disk under some emulators.
    uint8_t attributes = 0;
    ReplacementError error = Passed(GetFileAttributes(s.directory, lockName, &attributes));
    if (error == ReplacementError::None && (attributes & DosAttribute::Directory))
        return InTheWay(s, lockName, ReplacementError::Directory);
    if (error == Passed(DosError::FileNotFound))
        error = Passed(CreateNewFile(s.directory, lockName, &s.lock));
    else if (error == ReplacementError::None)
        error = Passed(DosError::FileExists);
    if (error == Passed(DosError::FileExists)) {
        error = Passed(OpenFileIn(s.directory, lockName, OpenMode::Exclusive, &s.lock));
        if (error != ReplacementError::None) return error;
        Record record = SettleRecord(s.directory, s.lock, lockName);
        // The record is written anew: a new, empty lock file.
        CloseFile(s.lock);
        if (record == Record::Foreign) return InTheWay(s, lockName, ReplacementError::ForeignLock);
        if (record == Record::Unsettled) return Passed(DosError::AccessDenied);
        error = Passed(DeleteFile(s.directory, lockName));
        if (error == ReplacementError::None) error = Passed(CreateNewFile(s.directory, lockName, &s.lock));
    }
    if (error == ReplacementError::None) s.lockOpen = true;
    return error;
}

// Closes the lock file and removes it, unless a step could not be undone:
// then its record stays for the next run to settle.
void ReleaseLock(ReplacementRecord &s) {
    if (s.lockOpen) {
        CloseFile(s.lock);
        char lockName[RecordCapacity];
        WorkName(lockName, s.name, "$$L");
        if (!s.unsettled) DeleteFile(s.directory, lockName);
    }
    s.lockOpen = s.unsettled = false;
    CloseFileDirectory(&s.directory);
}

// Ends a replacement that did not complete: the new copy goes, the lock is released.
void Discard() {
    ReplacementRecord &s = ReplacementState;
    if (s.oldOpen) CloseFile(s.old);
    if (s.copyOpen) CloseFile(s.copy);
    if (s.active && DeleteFile(s.directory, s.work) != DosError::None && !Absent(s.directory, s.work))
        s.unsettled = true;
    s.oldOpen = s.copyOpen = s.active = false;
    ReleaseLock(s);
}

// Discards the replacement and returns error.
ReplacementError Discarded(ReplacementError error) {
    Discard();
    return error;
}

// The name DOS opens for name, in place: its base cut to 8 characters and
// its extension (after the first dot) to 3, as DOS cuts them, so that the
// file replaced is the file a read of the same name opens. Every dot is
// kept: a name of two dots is no name DOS opens, and stays refused.
void CutToDosName(char *name) {
    uint16_t from = 0, to = 0, kept = 0;
    bool extension = false;
    for (; name[from]; ++from) {
        if (name[from] == '.') {
            extension = true;
            kept = 0;
        } else if (kept++ >= (extension ? 3 : 8)) {
            continue;
        }
        name[to++] = name[from];
    }
    name[to] = '\0';
}

// The lock, the settling of a cut-short replacement, and the names (DOS).
// Cuts the file's name to the one DOS opens and fills its work names; false
// for a name that is not a plain 8.3 name then (IsPlainName), whose record
// could not be told from someone else's.
bool NameWork(ReplacementRecord &s, char *aside, char *lockName) {
    CutToDosName(s.name);
    WorkName(s.work, s.name, "$$$");
    WorkName(aside, s.name, "$$O");
    WorkName(lockName, s.name, "$$L");
    return IsPlainName(s.name);
}

// aside and lockName: the work names NameWork gave.
ReplacementError PrepareStepwise(ReplacementRecord &s, const char *aside, const char *lockName) {
    uint16_t clusters = 0;
    ReplacementError error = Passed(GetFreeClusters(s.directory, &clusters));
    if (error == ReplacementError::None && clusters < WorkClusters) error = Passed(DosError::DiskFull);
    if (error == ReplacementError::None) error = TakeLock(s);
    // The file missing while its copy stays beside a lock file that is not
    // this program's: a new file would hide the user's settings.
    if (error == ReplacementError::ForeignLock && !s.existed) {
        const char *copy = IsFile(s.directory, aside) ? aside : IsFile(s.directory, s.work) ? s.work : nullptr;
        if (copy) return InTheWay(s, copy, ReplacementError::OnlyCopies);
    }
    if (error != ReplacementError::None) return error;
    // The file missing while a work file without a record lies beside it:
    // it may be a copy of the file (or of another BASE.* file), and a new
    // file would hide what it holds.
    if (!s.existed && Absent(s.directory, s.name)) {
        const char *copy = IsFile(s.directory, s.work) ? s.work : IsFile(s.directory, aside) ? aside : nullptr;
        if (copy) return InTheWay(s, copy, ReplacementError::OnlyCopy);
    }
    // A work name taken by a file that is not this replacement's.
    const char *works[] = {s.work, aside};
    for (const char *work : works)
        if (!Absent(s.directory, work))
            return InTheWay(
                s, work, IsDirectory(s.directory, work) ? ReplacementError::Directory : Passed(DosError::FileExists));
    error = Passed(WriteFileBytes(s.lock, s.name, Text::Length(s.name)));
    if (error == ReplacementError::None) error = Passed(WriteFileBytes(s.lock, RecordEnd, 2));
    if (error == ReplacementError::None) error = Passed(CommitFile(s.lock));
    if (error != ReplacementError::None) return error;
    // The record must be on the disk before any work file is: DOSBox takes
    // the commit and does nothing, and a file still open there holds none of
    // its bytes on the host after a crash. Closing it writes them; the lock
    // is held again at once.
    s.lockOpen = false;
    error = Passed(CloseFile(s.lock));
    if (error == ReplacementError::None)
        error = Passed(OpenFileIn(s.directory, lockName, OpenMode::Exclusive, &s.lock));
    if (error == ReplacementError::None) s.lockOpen = true;
    return error;
}

ReplacementError PrepareAtomic(ReplacementRecord &s) {
    s.work[0] = '.';
    s.work[1] = '\0';
    // The copy's name keeps within the system's 255 bytes: the name's first
    // 160 at most.
    constexpr uint16_t NameKept = 160;
    uint16_t length = Text::Length(s.name);
    Text::AppendSpan(s.work, sizeof s.work, s.name, length < NameKept ? length : NameKept);
    Text::Append(s.work, sizeof s.work, ".new");
    return Passed(LockFileDirectory(s.directory));
}

// Puts the completed new copy in the place of the old file: the old one
// aside, the new one into its name, the old one deleted.
ReplacementError SwapIntoPlace(ReplacementRecord &s) {
    char aside[RecordCapacity];
    WorkName(aside, s.name, "$$O");
    ReplacementError error = Passed(RenameFile(s.directory, s.name, aside));
    if (error != ReplacementError::None) return error;
    error = Passed(RenameFile(s.directory, s.work, s.name));
    if (error != ReplacementError::None) {
        if (RenameFile(s.directory, aside, s.name) != DosError::None) s.unsettled = true;
        return error;
    }
    // A failure here leaves the old copy, which the next recovery removes.
    if (DeleteFile(s.directory, aside) != DosError::None) s.unsettled = true;
    return ReplacementError::None;
}

// Whether the file replaced exists, and its attributes; AccessDenied for one
// that may not be written (read-only, a directory).
ReplacementError CheckTarget(ReplacementRecord &s) {
    uint8_t attributes = 0;
    ReplacementError error = Passed(GetFileAttributes(s.directory, s.name, &attributes));
    s.existed = error == ReplacementError::None;
    // The new copy takes the old file's hidden and system bits, and the
    // archive bit, as DOS sets it on a file written: given at its creation,
    // they go with it through the renames (a set-attributes call afterwards
    // is ignored by some emulators).
    s.attributes =
        uint8_t((s.existed ? attributes & (DosAttribute::Hidden | DosAttribute::System) : 0) | DosAttribute::Archive);
    if (error != ReplacementError::None)
        return error == Passed(DosError::FileNotFound) ? ReplacementError::None : error;
    return attributes & (DosAttribute::ReadOnly | DosAttribute::Directory) ? Passed(DosError::AccessDenied)
                                                                           : ReplacementError::None;
}

// Creates the new copy. Where a rename replaces, a copy of its name that no
// writer holds is a dead writer's and goes; anything that cannot be removed
// keeps the name taken.
ReplacementError CreateCopy(ReplacementRecord &s) {
    ReplacementError error = Passed(CreateNewFile(s.directory, s.work, &s.copy, s.attributes));
    if (error == Passed(DosError::FileExists) && s.atomic) {
        if (DeleteFile(s.directory, s.work) != DosError::None)
            error = InTheWay(s, s.work, Passed(DosError::FileExists));
        else
            error = Passed(CreateNewFile(s.directory, s.work, &s.copy));
    }
    // The new copy goes beside the file: a file the user may write in a
    // directory the user may not is told as that.
    if (error == Passed(DosError::AccessDenied) && s.atomic) {
        Blocker[0] = '\0';
        uint16_t end = Path::FileNameStart(s.path);
        while (end > 1 && Path::IsSeparator(s.path[end - 1])) --end;
        if (end == 0)
            Text::Copy(Blocker, BlockerCapacity, ".");
        else
            Text::AppendSpan(Blocker, BlockerCapacity, s.path, end);
        error = Refused(ReplacementError::DirectoryNotWritable);
    }
    if (error == ReplacementError::None) s.active = s.copyOpen = true;
    return error;
}

}  // namespace

// Why the directory of s.path cannot be entered (PathNotFound): the first
// part of the way that is a file (NotADirectory), or else the directory
// missing (DirectoryMissing); the one meant is recorded.
ReplacementError WhyNoDirectory(const ReplacementRecord &s) {
    uint16_t end = Path::FileNameStart(s.path);
    while (end > 1 && Path::IsSeparator(s.path[end - 1])) --end;  // C:\NET\ETC\ gives C:\NET\ETC
    for (uint16_t at = 1; at <= end; ++at) {
        if (at < end && !Path::IsSeparator(s.path[at])) continue;
        Blocker[0] = '\0';
        if (Text::AppendSpan(Blocker, BlockerCapacity, s.path, at) && IsRegularFile(Blocker))
            return Refused(ReplacementError::NotADirectory);
    }
    // The directory there after all (a name too long, links too deep): no
    // cause of its own.
    FileDirectory there;
    char name[FileNameCapacity];
    Blocker[0] = '\0';
    if (Text::AppendSpan(Blocker, BlockerCapacity, s.path, end) && Text::AppendChar(Blocker, BlockerCapacity, '\\') &&
        Text::AppendChar(Blocker, BlockerCapacity, 'X') &&
        OpenFileDirectory(Blocker, &there, name, FileNameCapacity) == DosError::None) {
        CloseFileDirectory(&there);
        Blocker[0] = '\0';
        return Passed(DosError::PathNotFound);
    }
    Blocker[0] = '\0';
    Text::AppendSpan(Blocker, BlockerCapacity, s.path, end);
    return Refused(ReplacementError::DirectoryMissing);
}

ReplacementError BeginFileReplacement(const char *path) {
    ReplacementRecord &s = ReplacementState;
    if (s.active || s.lockOpen) return Passed(DosError::AccessDenied);
    s.path = path;
    LastFailure.code = ReplacementError::None;
    ReplacementError error = Passed(OpenFileDirectory(path, &s.directory, s.name, FileNameCapacity));
    if (error == Passed(DosError::PathNotFound)) return WhyNoDirectory(s);
    if (error != ReplacementError::None) return error;
    s.atomic = RenameReplaces();
    // On DOS a name it does not take is refused as the reader refuses it,
    // before DOS is asked anything about it.
    char aside[RecordCapacity], lockName[RecordCapacity];
    if (!s.atomic && !NameWork(s, aside, lockName)) return Discarded(ReplacementError::NotDosName);
    // A file that may not be written is refused before anything is created;
    // one that was not there is looked at again under the lock (the writer
    // before may have made it, or settling the lock file's record put it back).
    error = CheckTarget(s);
    if (error == ReplacementError::None) error = s.atomic ? PrepareAtomic(s) : PrepareStepwise(s, aside, lockName);
    // Where a rename replaces, the new copy is the writers' lock (the host
    // waits while another writer holds its copy): it is made before the file
    // is looked at again and opened, so that what is read is what no other
    // writer replaces meanwhile.
    if (error == ReplacementError::None && s.atomic) error = CreateCopy(s);
    if (error == ReplacementError::None && !s.existed) error = CheckTarget(s);
    // The old file is opened once, here: its permissions go to the copy and
    // its reader reads it through this handle, so that the file checked is
    // the file read and replaced.
    if (error == ReplacementError::None && s.existed) {
        error = Passed(OpenFileIn(s.directory, s.name, OpenMode::Read, &s.old));
        s.oldOpen = error == ReplacementError::None;
    }
    if (error == ReplacementError::None && !s.atomic) error = CreateCopy(s);
    if (error != ReplacementError::None) return Discarded(error);
    if ((error = Passed(KeepFileOwnership(s.oldOpen ? &s.old : nullptr, s.copy))) != ReplacementError::None)
        return Discarded(error);
    return ReplacementError::None;
}

ReplacementError OpenReplacedFile(FileHandle *handle) {
    ReplacementRecord &s = ReplacementState;
    if (!s.active) return Passed(DosError::InvalidHandle);
    if (!s.existed) return Passed(DosError::FileNotFound);
    if (!s.oldOpen) return Passed(DosError::InvalidHandle);
    *handle = s.old;
    s.oldOpen = false;
    return ReplacementError::None;
}

ReplacementError WriteFileReplacement(const void *bytes, uint16_t length) {
    ReplacementRecord &s = ReplacementState;
    if (!s.copyOpen) return Passed(DosError::InvalidHandle);
    ReplacementError error = Passed(WriteFileBytes(s.copy, bytes, length));
    return error != ReplacementError::None ? Discarded(error) : ReplacementError::None;
}

ReplacementError CommitFileReplacement() {
    ReplacementRecord &s = ReplacementState;
    if (!s.copyOpen) return Passed(DosError::InvalidHandle);
    // The old file is closed before it is renamed (DOS renames no open file
    // under SHARE).
    ReplacementError error = s.oldOpen ? Passed(CloseFile(s.old)) : ReplacementError::None;
    s.oldOpen = false;
    if (error != ReplacementError::None) return Discarded(error);
    error = Passed(CommitFile(s.copy));
    s.copyOpen = false;
    ReplacementError closed = Passed(CloseFile(s.copy));
    if (error == ReplacementError::None) error = closed;
    if (error == ReplacementError::None)
        error = s.atomic || !s.existed ? Passed(RenameFile(s.directory, s.work, s.name)) : SwapIntoPlace(s);
    if (error != ReplacementError::None) return Discarded(error);
    // Past the rename the new file is in place; without the directory's sync
    // it may not survive a power loss, so that is still reported.
    s.active = false;
    error = SyncFileDirectory(s.directory) != DosError::None ? Passed(DosError::NotDurable) : ReplacementError::None;
    ReleaseLock(s);
    return error;
}

void AbandonFileReplacement() {
    if (ReplacementState.active || ReplacementState.lockOpen) Discard();
}

ReplacementError RecoverFileReplacement(const char *path) {
    ReplacementRecord &s = ReplacementState;
    // The replacement under way is not a leftover (the profile library reads
    // the file after it has begun one).
    if (s.active || s.lockOpen || RenameReplaces()) return ReplacementError::None;
    s.path = path;
    s.atomic = false;
    LastFailure.code = ReplacementError::None;
    if (OpenFileDirectory(path, &s.directory, s.name, FileNameCapacity) != DosError::None)
        return ReplacementError::None;
    char aside[RecordCapacity], lockName[RecordCapacity];
    // A name a replacement refuses is refused to the reader too: one rule
    // for the names of files read and written.
    ReplacementError left = NameWork(s, aside, lockName) ? ReplacementError::None : ReplacementError::NotDosName;
    // One look at the lock file's name: neither absent nor a directory.
    uint8_t attributes = 0;
    DosError looked =
        left == ReplacementError::None ? GetFileAttributes(s.directory, lockName, &attributes) : DosError::FileNotFound;
    if (looked != DosError::FileNotFound && !(looked == DosError::None && (attributes & DosAttribute::Directory))) {
        Record record = Record::Unsettled;
        if (OpenFileIn(s.directory, lockName, OpenMode::Exclusive, &s.lock) == DosError::None) {
            record = SettleRecord(s.directory, s.lock, lockName);
            s.lockOpen = true;
        }
        s.unsettled = record != Record::Settled;
        // The file itself missing while a copy of it stays beside a lock
        // file that was not settled (and that no writer holds): the copy is
        // all there is of it.
        if (s.unsettled && s.lockOpen && Absent(s.directory, s.name)) {
            const char *copy = IsFile(s.directory, aside) ? aside : IsFile(s.directory, s.work) ? s.work : nullptr;
            if (copy) left = InTheWay(s, copy, ReplacementError::OnlyCopies);
        }
    }
    ReleaseLock(s);
    return left;
}

const char *MissingDirectoryCause(const char *path) {
    Blocker[0] = '\0';
    uint16_t start = Path::FileNameStart(path);
    if (start >= 2 && Path::IsSeparator(path[start - 1]) && !Path::IsSeparatorOrDrive(path[start - 2])) --start;
    if (!Text::AppendSpan(Blocker, BlockerCapacity, path, start)) Blocker[0] = '\0';
    return ReplacementCause(Refused(ReplacementError::DirectoryMissing));
}

namespace {

// A case of the switch below, which takes the replacement's own codes and
// the file primitives' codes it passes on by their values.
constexpr int Case(ReplacementError error) { return int(error); }
constexpr int Case(DosError error) { return int(error); }

}  // namespace

const char *ReplacementCause(ReplacementError error) {
    // What stood in the way, as the failure record has it for this error.
    const char *named = InTheWayOf(error);
    const char *before = nullptr, *after = nullptr;
    switch (int(error)) {
    case Case(DosError::FileExists):
        if (!*named) return "the new copy's name is taken by something that cannot be removed";
        if (BlockedOnHost) {
            before = "the new copy's name is taken by something that cannot be removed: ";
            after = "";
            break;
        }
        before = "a file of the new copy's name is in the way: ";
        after = " (this program did not make it: move or rename it)";
        break;
    case Case(ReplacementError::ForeignLock):
        before = "the lock file ";
        after = " holds no record of this program: remove it once no other program is writing";
        break;
    case Case(ReplacementError::Directory):
        before = "a directory is in the way where a work file must go: ";
        after = " (move or rename it)";
        break;
    case Case(ReplacementError::OnlyCopies): {
        // The lock file lies beside the copy, its name the copy's with "$$L".
        CauseText[0] = '\0';
        Text::Append(CauseText, CauseCapacity, "it is missing, and found only as ");
        Text::Append(CauseText, CauseCapacity, named);
        Text::Append(CauseText, CauseCapacity, ", which the lock file ");
        uint16_t held = Text::Length(named);
        if (held > 0 && Text::AppendSpan(CauseText, CauseCapacity, named, uint16_t(held - 1)))
            Text::AppendChar(CauseText, CauseCapacity, 'L');
        Text::Append(CauseText, CauseCapacity,
                     " keeps (it holds no record of this program): look at that copy, and rename it to the file's "
                     "name, or remove the lock file once no other program is writing");
        return CauseText;
    }
    case Case(ReplacementError::OnlyCopy):
        before = "it is missing, and a work file beside it may hold a copy of it: ";
        after =
            " (this program did not make it: look at it, and rename it to the file's name if it is one, or move it "
            "away)";
        break;
    case Case(ReplacementError::NotDosName): return NotDosNameText;
    case Case(ReplacementError::DirectoryMissing):
        if (!*named) return "its directory does not exist";
        before = "the directory ";
        after = " does not exist";
        break;
    case Case(ReplacementError::NotADirectory):
        if (!*named) return "a part of its path is a file, not a directory";
        before = "";
        after = " is a file, not a directory";
        break;
    case Case(ReplacementError::DirectoryNotWritable):
        if (!*named) return "its directory may not be written";
        before = "the directory ";
        after = " may not be written";
        break;
    case Case(DosError::ReadOnlyFileSystem): return "the file system is mounted read-only";
    case Case(DosError::DiskFull):
        return RenameReplaces() ? "no room or no inode left on the disk" : "no room left on the disk";
    case Case(DosError::SharingViolation):
        // The host says whose copy it waited for.
        return *named ? named : "another program holds it";
    case Case(DosError::LinkNotFollowed):
        // The host names the link and who may replace it.
        return *named ? named : "it is a link another user may replace";
    case Case(DosError::NameNotUnique): return named;
    case Case(DosError::NotDurable):
        return "the new content is in place but may not be durable: the directory could not be synced";
    case Case(DosError::TooManyOpenFiles): return "too many files are open";
    case Case(DosError::NotEnoughMemory): return "not enough memory";
    case Case(DosError::ReadFault):
    case Case(DosError::WriteFault): return "the disk reported an input/output error";
    default: return nullptr;
    }
    CauseText[0] = '\0';
    Text::Append(CauseText, CauseCapacity, before);
    Text::Append(CauseText, CauseCapacity, named);
    Text::Append(CauseText, CauseCapacity, after);
    return CauseText;
}
