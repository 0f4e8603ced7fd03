// Files: search, size, reading, and the file primitives of the crash-safe
// replacement (replace/replace.cpp), one small wrapper per DOS call.
#include "common/path.h"
#include "common/text.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_find.h"
#include "platform/files.h"
#include "platform/platform.h"

// DOS names nothing in a failure's way itself: only the replacement records.
FailureRecord LastFailure;

namespace {

bool HasWildcard(const char *path) {
    for (; *path; ++path)
        if (*path == '?' || *path == '*') return true;
    return false;
}

DosError SetDta(FindData *area) { return Dos(DosFunction::SetDta, 0, 0, Near(area)); }

}  // namespace

DosError FindFirst(const char *pattern, uint8_t attributes, FindData *result) {
    SetDta(result);
    return Dos(DosFunction::FindFirst, 0, attributes, Near(pattern));
}

DosError FindNext(FindData *result) {
    SetDta(result);
    return Dos(DosFunction::FindNext, 0, 0, 0);
}

DosError FindExactName(const char *path, FindData *result) {
    char name[DosPathCapacity];
    if (!path || !path[0] || HasWildcard(path)) return DosError::FileNotFound;
    if (!DosPath(name, path)) return DosError::PathNotFound;
    DosError error = FindFirst(name, DosAttribute::Hidden | DosAttribute::System | DosAttribute::Directory, result);
    return error == DosError::NoMoreFiles ? DosError::FileNotFound : error;
}

DosError QueryFileSize(const char *path, uint32_t *size) {
    FindData found;
    DosError error = FindExactName(path, &found);
    if (error != DosError::None) return error;
    if (found.attribute & DosAttribute::Directory) return DosError::AccessDenied;
    *size = found.size;
    return DosError::None;
}

DosError SizeOfOpenFile(FileHandle, const char *path, uint32_t *size) { return QueryFileSize(path, size); }

bool IsRegularFile(const char *path) {
    FindData found;
    return FindExactName(path, &found) == DosError::None && !(found.attribute & DosAttribute::Directory);
}

bool FindNormalFile(const char *pattern) {
    char name[DosPathCapacity];
    if (!DosPath(name, pattern)) return false;
    FindData found;
    // Attribute 0 asks for normal files only; the check repeats it, as some
    // redirectors return directories anyway.
    for (DosError error = FindFirst(name, 0, &found); error == DosError::None; error = FindNext(&found)) {
        if (!(found.attribute & (DosAttribute::Hidden | DosAttribute::System | DosAttribute::Directory))) return true;
    }
    return false;
}

static void RefreshDriveTables(const char *path, DosRegisters *r) {
    r->ax = DosFunction::FreeSpace;
    char drive = Path::DriveOf(path);
    r->dx = drive ? uint8_t((drive - 'A' + 1) & 0x1F) : 0;
    DosCall(*r);
}

void RefreshDriveTables(const char *path) {
    DosRegisters r = DosRegs(DosFunction::FreeSpace);
    RefreshDriveTables(path, &r);
}

DosError OpenFileForRead(const char *path, FileHandle *handle) {
    char name[DosPathCapacity];
    if (!DosPath(name, path)) return DosError::PathNotFound;
    RefreshDriveTables(name);  // read whole before another drive is used
    uint16_t opened = 0;
    DosError error = Dos(DosFunction::OpenForRead, 0, 0, Near(name), &opened);
    if (error == DosError::None) *handle = opened;
    return error;
}

DosError ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    DosError error = Dos(DosFunction::Read, uint16_t(handle), count, Near(buffer), got);
    if (error != DosError::None) *got = 0;
    return error;
}

DosError CloseFile(FileHandle handle) { return Dos(DosFunction::Close, uint16_t(handle), 0, 0); }

// ---- File primitives --------------------------------------------------------

namespace {

// area = the directory's text and name, as one DOS path.
bool PathIn(char *area, const FileDirectory &directory, const char *name) {
    return DosPath(area, directory.text, name);
}

// Function ah (AL = al) on the path of name in directory, CX = cx.
DosError DosOnName(uint16_t function, const FileDirectory &directory, const char *name, uint16_t cx = 0,
                   uint16_t *ax = nullptr) {
    char path[DosPathCapacity];
    if (!PathIn(path, directory, name)) return DosError::PathNotFound;
    return Dos(function, 0, cx, Near(path), ax);
}

}  // namespace

// The directory part runs to the last '\\', '/' or ':' and keeps it; nothing
// is asked of DOS, which finds the directory at each call.
DosError OpenFileDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
    if (!path || !path[0]) return DosError::FileNotFound;
    uint16_t nameStart = Path::FileNameStart(path);
    if (nameStart >= DirectoryTextCapacity || !Text::Copy(name, capacity, path + nameStart))
        return DosError::PathNotFound;
    for (uint16_t i = 0; i < nameStart; ++i) directory->text[i] = path[i];
    directory->text[nameStart] = '\0';
    return DosError::None;
}

void CloseFileDirectory(FileDirectory *) {}

bool RenameReplaces() { return false; }

DosError CreateNewFile(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes) {
    uint16_t opened = 0;
    DosError error = DosOnName(DosFunction::CreateNew, directory, name, attributes, &opened);  // CX: the attributes
    if (error == DosError::None) *handle = opened;
    return error;
}

DosError OpenFileIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle) {
    uint16_t opened = 0;
    // 3D00h: read, compatibility sharing; 3D12h: read and write, deny all.
    uint16_t function = mode == OpenMode::Read ? DosFunction::OpenForRead : DosFunction::OpenExclusive;
    DosError error = DosOnName(function, directory, name, 0, &opened);
    if (error == DosError::None) *handle = opened;
    return error;
}

DosError WriteFileBytes(FileHandle handle, const void *bytes, uint16_t length) {
    if (length == 0) return DosError::None;  // a write of 0 bytes would truncate the file
    uint16_t written = 0;
    DosError error = Dos(DosFunction::Write, uint16_t(handle), length, Near(bytes), &written);
    if (error != DosError::None) return error;
    return written < length ? DosError::DiskFull : DosError::None;  // a full disk gives a short count, no error
}

DosError CommitFile(FileHandle handle) {
    DosError error = Dos(DosFunction::Commit, uint16_t(handle), 0, 0);
    return error == DosError::InvalidFunction ? DosError::None : error;  // before DOS 3.3: nothing to ask for
}

DosError RenameFile(const FileDirectory &directory, const char *from, const char *to) {
    char source[DosPathCapacity], target[DosPathCapacity];
    if (!PathIn(source, directory, from) || !PathIn(target, directory, to)) return DosError::PathNotFound;
    DosRegisters r = DosRegs(DosFunction::Rename);
    r.dx = Near(source);
    r.di = Near(target);
    return DosCall(r);
}

// 41h removes files only; a directory is refused by DOS itself.
DosError DeleteFile(const FileDirectory &directory, const char *name) {
    return DosOnName(DosFunction::Delete, directory, name);
}

DosError GetFileAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes) {
    char path[DosPathCapacity];
    if (!PathIn(path, directory, name)) return DosError::PathNotFound;
    DosRegisters r = DosRegs(DosFunction::GetAttributes);
    r.dx = Near(path);
    DosError error = DosCall(r);
    *attributes = uint8_t(r.cx);
    return error;
}

DosError SetFileAttributes(const FileDirectory &directory, const char *name, uint8_t attributes) {
    return DosOnName(DosFunction::SetAttributes, directory, name, attributes);
}

// 36h: AX = sectors per cluster (FFFFh for a bad drive), BX = free clusters.
// DL = the drive (0 the current one), from the path's "X:".
DosError GetFreeClusters(const FileDirectory &directory, uint16_t *clusters) {
    DosRegisters r = DosRegs(DosFunction::FreeSpace);
    RefreshDriveTables(directory.text, &r);
    if (r.ax == 0xFFFF) return DosError::InvalidDrive;
    *clusters = r.bx;
    return DosError::None;
}

DosError LockFileDirectory(const FileDirectory &) { return DosError::None; }

DosError KeepFileOwnership(const FileHandle *, FileHandle) { return DosError::None; }

void LimitNewFileMode(FileHandle) {}

DosError SyncFileDirectory(const FileDirectory &) { return DosError::None; }
