// The real file system's slots of the table PosixFiles (host_files.h), for
// host_files.cpp, which fills the table with them (the table's own argument
// types are host_slots.h's). Each has the contract of
// the files.h or platform.h service its slot stands for. Every path goes
// through the one walk (host_walk.h); every system call through HostCall
// (host_faults.h).
#pragma once

#include <stdint.h>

#include "platform/files.h"
#include "platform/host/host_slots.h"
#include "platform/platform.h"

namespace Posix {

// Reads and searches, and the current directory (host_reads.cpp).
DosError QuerySize(const char *path, uint32_t *size);
DosError OpenForRead(const char *path, FileHandle *handle);
DosError SizeOfOpen(FileHandle handle, const char *path, uint32_t *size);
DosError Read(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);
DosError Close(FileHandle handle);
// Keeps fd, opened for reading, as *handle only for a regular file (closing
// it otherwise).
DosError KeepRegular(int fd, FileHandle *handle);
bool IsRegularFile(const char *path);
bool FindNormalFile(SearchPattern pattern);
const char *OthersControl(const char *path);
DosError GetCurrentDirectory(char *area, uint16_t capacity);
bool CurrentDirectoryIsShared();

// A program started and waited for (host_process.cpp).
RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord);

// The replacement's primitives (host_primitives.cpp).
DosError OpenDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
void CloseDirectory(FileDirectory *directory);
DosError CreateNew(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes);
DosError OpenIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);
DosError Write(FileHandle handle, const void *bytes, uint16_t length);
DosError Commit(CommitTarget file);
DosError Rename(const FileDirectory &directory, const char *from, const char *to);
DosError Delete(const FileDirectory &directory, const char *name);
DosError GetAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes);
DosError SetAttributes(const FileDirectory &directory, const char *name, uint8_t attributes);
DosError FreeClusters(const FileDirectory &directory, uint16_t *clusters);
DosError LockDirectory(const FileDirectory &directory);
DosError KeepOwnership(const FileHandle *old, FileHandle copy);
void LimitNewFileMode(FileHandle source);
DosError SyncDirectory(SyncTarget target);

}  // namespace Posix
