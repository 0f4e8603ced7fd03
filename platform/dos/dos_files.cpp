// Files: search, size, reading, and the crash-safe replacement of a whole
// file with DOS calls.
#include "common/text.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_find.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t NoMoreFiles = 18;
constexpr uint16_t InvalidFunction = 1;

bool HasWildcard(const char *path) {
    for (; *path; ++path)
        if (*path == '?' || *path == '*') return true;
    return false;
}

int SetDta(FindData *area) { return Dos(0x1A00, 0, 0, Near(area)); }

}  // namespace

int FindFirst(const char *pattern, uint8_t attributes, FindData *result) {
    SetDta(result);
    return Dos(0x4E00, 0, attributes, Near(pattern));
}

int FindNext(FindData *result) {
    SetDta(result);
    return Dos(0x4F00, 0, 0, 0);
}

int FindExactName(const char *path, FindData *result) {
    char name[DosPathCapacity];
    if (!path || !path[0] || HasWildcard(path)) return DosError::FileNotFound;
    if (!DosPath(name, path)) return DosError::PathNotFound;
    int error = FindFirst(name, DosAttribute::Hidden | DosAttribute::System | DosAttribute::Directory,
                          result);
    return error == NoMoreFiles ? DosError::FileNotFound : error;
}

int QueryFileSize(const char *path, uint32_t *size) {
    FindData found;
    int error = FindExactName(path, &found);
    if (error) return error;
    if (found.attribute & DosAttribute::Directory) return DosError::AccessDenied;
    *size = found.size;
    return 0;
}

bool IsRegularFile(const char *path) {
    FindData found;
    return FindExactName(path, &found) == 0 && !(found.attribute & DosAttribute::Directory);
}

bool FindNormalFile(const char *pattern) {
    char name[DosPathCapacity];
    if (!DosPath(name, pattern)) return false;
    FindData found;
    // Attribute 0 asks for normal files only; the check repeats it, as some
    // redirectors return directories anyway.
    for (int error = FindFirst(name, 0, &found); !error; error = FindNext(&found)) {
        if (!(found.attribute & (DosAttribute::Hidden | DosAttribute::System | DosAttribute::Directory)))
            return true;
    }
    return false;
}

int OpenFileForRead(const char *path, FileHandle *handle) {
    char name[DosPathCapacity];
    if (!DosPath(name, path)) return DosError::PathNotFound;
    uint16_t opened = 0;
    int error = Dos(0x3D00, 0, 0, Near(name), &opened);  // read only, compatibility sharing
    if (!error) *handle = opened;
    return error;
}

int ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    int error = Dos(0x3F00, uint16_t(handle), count, Near(buffer), got);
    if (error) *got = 0;
    return error;
}

int CloseFile(FileHandle handle) {
    return Dos(0x3E00, uint16_t(handle), 0, 0);
}

// ---- Crash-safe replacement ------------------------------------------------
//
// DOS cannot rename onto an existing name, so the old file cannot be swapped
// for the new one in one step. For NAME.EXT the sequence is:
//
//   1. write the new copy as NAME.$$$ (created new), commit it (68h), close;
//      only now is NAME.$$$ complete;
//   2. rename NAME.EXT to NAME.$$O (the old copy, put aside);
//   3. rename NAME.$$$ to NAME.EXT;
//   4. delete NAME.$$O.
//
// A crash leaves one of these states, which RecoverFileReplacement settles
// before the file is next read:
//
//   NAME.EXT present            -> it is whole (old before 2, new after 3):
//                                  delete any NAME.$$$ and NAME.$$O;
//   NAME.EXT missing, $$O there -> cut between 2 and 3: NAME.$$$ was closed
//                                  before 2, so it is complete: rename it
//                                  into place (or the old one back if it
//                                  is gone), then delete NAME.$$O;
//   NAME.EXT missing, no $$O    -> there was no old file, and NAME.$$$ may
//                                  be cut short: delete it.
//
// DOS runs one program at a time, so no lock is taken. A file marked
// read-only is refused before anything is created, and the hidden and system
// attributes of the old file carry over to the new one.

namespace {

struct ReplacementState {
    bool active;
    bool open;
    uint16_t handle;
    bool targetExisted;
    uint8_t targetAttributes;
    char target[DosPathCapacity];
    char fresh[DosPathCapacity];  // NAME.$$$
    char aside[DosPathCapacity];  // NAME.$$O
};
ReplacementState Replacement;

// area = path with the extension of its last component replaced by ext.
bool Sibling(char *area, const char *path, const char *ext) {
    uint16_t end = 0, dot = 0;
    bool haveDot = false;
    for (uint16_t i = 0; path[i]; ++i) {
        if (path[i] == '\\' || path[i] == ':') haveDot = false;
        if (path[i] == '.') haveDot = true, dot = i;
        end = uint16_t(i + 1);
    }
    uint16_t base = haveDot ? dot : end;
    if (base + 5 > DosPathCapacity) return false;
    for (uint16_t i = 0; i < base; ++i) area[i] = path[i];
    area[base] = '.';
    for (uint16_t i = 0; i < 4; ++i) area[base + 1 + i] = ext[i];
    return true;
}

// Fills the three names for path; refuses a path whose own name is one of
// the working names.
int PrepareNames(ReplacementState &s, const char *path) {
    if (!DosPath(s.target, path)) return DosError::PathNotFound;
    if (!Sibling(s.fresh, s.target, "$$$") || !Sibling(s.aside, s.target, "$$O"))
        return DosError::PathNotFound;
    if (Text::EqualFolded(s.target, s.fresh) || Text::EqualFolded(s.target, s.aside)) return DosError::AccessDenied;
    return 0;
}

int GetAttributes(const char *name, uint8_t *attributes) {
    DosRegisters r = DosRegs(0x43, 0x00);
    r.dx = Near(name);
    int error = DosCall(r);
    *attributes = uint8_t(r.cx);
    return error;
}

void SetAttributes(const char *name, uint8_t attributes) { Dos(0x4301, 0, attributes, Near(name)); }

bool Exists(const char *name) {
    uint8_t attributes;
    return GetAttributes(name, &attributes) == 0;
}

int Delete(const char *name) { return Dos(0x4100, 0, 0, Near(name)); }

int Rename(const char *from, const char *to) {
    DosRegisters r = DosRegs(0x56);
    r.dx = Near(from);
    r.di = Near(to);
    return DosCall(r);
}

int CreateNew(const char *name, uint16_t *handle) {
    return Dos(0x5B00, 0, 0, Near(name), handle);  // CX = 0: normal attributes
}

int Commit(uint16_t handle) {
    int error = Dos(0x6800, handle, 0, 0);
    return error == InvalidFunction ? 0 : error;  // before DOS 3.3: nothing to ask for
}

// Puts the completed new copy in place of an existing file (steps 2 to 4).
int SwapIntoPlace(ReplacementState &s) {
    Delete(s.aside);
    int error = Rename(s.target, s.aside);
    if (error) return error;
    error = Rename(s.fresh, s.target);
    if (error) {
        Rename(s.aside, s.target);
        return error;
    }
    if (s.targetAttributes & (DosAttribute::Hidden | DosAttribute::System))
        SetAttributes(s.target, s.targetAttributes);
    // A failure here leaves a stale old copy, which the next recovery removes.
    Delete(s.aside);
    return 0;
}

}  // namespace

int BeginFileReplacement(const char *path) {
    AbandonFileReplacement();
    // A crash may have left an earlier replacement half done: settle it
    // first, so that the read-only check sees the file that counts.
    RecoverFileReplacement(path);
    ReplacementState &s = Replacement;
    int error = PrepareNames(s, path);
    if (error) return error;
    uint8_t attributes = 0;
    error = GetAttributes(s.target, &attributes);
    if (error && error != DosError::FileNotFound) return error;
    s.targetExisted = !error;
    s.targetAttributes = attributes;
    if (s.targetExisted && (attributes & (DosAttribute::ReadOnly | DosAttribute::Directory)))
        return DosError::AccessDenied;
    Delete(s.fresh);
    error = CreateNew(s.fresh, &s.handle);
    if (error) return error;
    s.active = s.open = true;
    return 0;
}

int WriteFileReplacement(const void *bytes, uint16_t length) {
    ReplacementState &s = Replacement;
    if (!s.open) return DosError::InvalidHandle;
    if (length == 0) return 0;  // a write of 0 bytes would truncate the file
    uint16_t written = 0;
    int error = Dos(0x4000, s.handle, length, Near(bytes), &written);
    if (error) return error;
    return written < length ? DosError::WriteFault : 0;  // a full disk gives a short count, no error
}

int CommitFileReplacement() {
    ReplacementState &s = Replacement;
    if (!s.open) return DosError::InvalidHandle;
    int error = Commit(s.handle);
    if (!error) {
        s.open = false;
        error = CloseFile(s.handle);
    }
    if (!error) error = s.targetExisted ? SwapIntoPlace(s) : Rename(s.fresh, s.target);
    if (error) {
        AbandonFileReplacement();
        return error;
    }
    s.active = false;
    return 0;
}

void AbandonFileReplacement() {
    ReplacementState &s = Replacement;
    if (s.open) CloseFile(s.handle);
    if (s.active) Delete(s.fresh);
    s.open = s.active = false;
}

void RecoverFileReplacement(const char *path) {
    ReplacementState names = {};
    if (PrepareNames(names, path)) return;
    // The replacement under way is not a leftover (the profile library reads
    // the file after it has begun one).
    if (Replacement.active && Text::EqualFolded(names.target, Replacement.target)) return;
    if (Exists(names.target)) {
        Delete(names.fresh);
        Delete(names.aside);
        return;
    }
    if (!Exists(names.aside)) {
        Delete(names.fresh);
        return;
    }
    if (!Exists(names.fresh) || Rename(names.fresh, names.target)) {
        Rename(names.aside, names.target);
        return;
    }
    Delete(names.aside);
}
