// The file system table in use (host_files.h): PosixFiles, filled by name
// from host_posix.h, and the services of platform/files.h, with the current
// directory's, RunProgram and the DOS-rule answers of platform/platform.h,
// forwarded to the table in use.
#include "platform/host/host_files.h"

#include "platform/files.h"
#include "platform/host/host_posix.h"
#include "platform/platform.h"

namespace {

// Filling the table by name makes the order of its fields irrelevant. A new entry needs its line
// here too, since the compiler does not report one left out and the forwarder would call whatever
// the {} put there.
constexpr HostFileSystem RealFileSystem() {
    HostFileSystem t{};
    // POSIX rename replaces an existing target in one step; callers learn this through
    // RenameReplaces.
    t.renameReplaces = true;
    // Selects the answers of DriveLettersExist, PathSeparator and PathListSeparator below.
    t.dosRules = false;
    t.querySize = Posix::QuerySize;
    t.openForRead = Posix::OpenForRead;
    t.sizeOfOpen = Posix::SizeOfOpen;
    t.read = Posix::Read;
    t.close = Posix::Close;
    t.isRegularFile = Posix::IsRegularFile;
    t.findNormalFile = Posix::FindNormalFile;
    t.othersControl = Posix::OthersControl;
    t.getCurrentDirectory = Posix::GetCurrentDirectory;
    t.currentDirectoryIsShared = Posix::CurrentDirectoryIsShared;
    t.runProgram = Posix::RunProgram;
    t.openDirectory = Posix::OpenDirectory;
    t.closeDirectory = Posix::CloseDirectory;
    t.createNew = Posix::CreateNew;
    t.openIn = Posix::OpenIn;
    t.write = Posix::Write;
    t.commit = Posix::Commit;
    t.rename = Posix::Rename;
    t.remove = Posix::Delete;
    t.getAttributes = Posix::GetAttributes;
    t.setAttributes = Posix::SetAttributes;
    t.freeClusters = Posix::FreeClusters;
    t.lockDirectory = Posix::LockDirectory;
    t.keepOwnership = Posix::KeepOwnership;
    t.limitNewFileMode = Posix::LimitNewFileMode;
    t.syncDirectory = Posix::SyncDirectory;
    return t;
}

}  // namespace

// A constexpr object is local to its file by default; extern makes it visible to others. Being
// built at compile time, the table is ready before any static initializer runs.
extern constexpr HostFileSystem PosixFiles = RealFileSystem();

namespace {
// Never null, because UseFileSystem turns null into PosixFiles; the forwarders below therefore
// call through it without a test.
const HostFileSystem *Active = &PosixFiles;
}

// Keeps the pointer and copies nothing, so the table must live as long as it is in use. Handles
// and directories opened through one table should be closed before switching, because later calls
// on them go to the new table. The pointer has no lock, so no other thread may be in a file call
// during the switch.
void UseFileSystem(const HostFileSystem *table) { Active = table ? table : &PosixFiles; }

// ---- platform.h: what the file system decides ------------------------------------

bool DriveLettersExist() { return Active->dosRules; }
char PathSeparator() { return Active->dosRules ? '\\' : '/'; }
// Under DOS rules a colon already follows the drive letter, as in C:\DIR, so it can't separate the
// paths of a list.
char PathListSeparator() { return Active->dosRules ? ';' : ':'; }
DosError GetCurrentDirectory(char *area, uint16_t capacity) { return Active->getCurrentDirectory(area, capacity); }
bool CurrentDirectoryIsShared() { return Active->currentDirectoryIsShared(); }
// Reports through RunError, not DosError as most of the file services do; the table in use fills
// in *returnWord.
RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord) {
    return Active->runProgram(program, argument1, argument2, returnWord);
}

// ---- files.h -------------------------------------------------------------------

DosError QueryFileSize(const char *path, uint32_t *size) { return Active->querySize(path, size); }
DosError OpenFileForRead(const char *path, FileHandle *handle) { return Active->openForRead(path, handle); }
DosError SizeOfOpenFile(FileHandle handle, const char *path, uint32_t *size) {
    return Active->sizeOfOpen(handle, path, size);
}
// count is 16 bits wide, so one call moves at most 65535 bytes and a larger file takes several.
DosError ReadFileBytes(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    return Active->read(handle, buffer, count, got);
}
DosError CloseFile(FileHandle handle) { return Active->close(handle); }
bool IsRegularFile(const char *path) { return Active->isRegularFile(path); }
// Wraps the bare string in SearchPattern, the type the table's entry takes, so a pattern is not
// mistaken for a plain path there.
bool FindNormalFile(const char *pattern) { return Active->findNormalFile(SearchPattern{pattern}); }
const char *OthersControl(const char *path) { return Active->othersControl(path); }
DosError OpenFileDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
    return Active->openDirectory(path, directory, name, capacity);
}
// Must go through the same table that OpenFileDirectory used, since that table filled in the
// directory.
void CloseFileDirectory(FileDirectory *directory) { Active->closeDirectory(directory); }
bool RenameReplaces() { return Active->renameReplaces; }
DosError CreateNewFile(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes) {
    return Active->createNew(directory, name, handle, attributes);
}
DosError OpenFileIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle) {
    return Active->openIn(directory, name, mode, handle);
}
// There is no count of bytes written, unlike ReadFileBytes with its got; the caller has only the
// error code to go by.
DosError WriteFileBytes(FileHandle handle, const void *bytes, uint16_t length) {
    return Active->write(handle, bytes, length);
}
DosError CommitFile(FileHandle handle) { return Active->commit(CommitTarget{handle}); }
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
DosError LockFileDirectory(const FileDirectory &directory) { return Active->lockDirectory(directory); }
// old is a pointer where copy is a value, so a caller can pass null for it; the table's entry
// receives it unchanged.
DosError KeepFileOwnership(const FileHandle *old, FileHandle copy) { return Active->keepOwnership(old, copy); }
void LimitNewFileMode(FileHandle source) { Active->limitNewFileMode(source); }
// SyncTarget holds only the address of the caller's directory, so a table may use it during the
// call but must not keep it.
DosError SyncFileDirectory(const FileDirectory &directory) { return Active->syncDirectory(SyncTarget{&directory}); }
