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
int QuerySize(const char *path, uint32_t *size);
int OpenForRead(const char *path, FileHandle *handle);
int SizeOfOpen(FileHandle handle, const char *path, uint32_t *size);
int Read(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);
int Close(FileHandle handle);
// Keeps fd, opened for reading, as *handle only for a regular file (closing
// it otherwise).
int KeepRegular(int fd, FileHandle *handle);
bool IsRegularFile(const char *path);
bool FindNormalFile(SearchPattern pattern);
const char *NamesNotUnique();
const char *OthersControl(const char *path);
int GetCurrentDirectory(char *area, uint16_t capacity);
bool CurrentDirectoryIsShared();

// A program started and waited for (host_process.cpp).
int RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord);

// The replacement's primitives (host_primitives.cpp).
int OpenDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
void CloseDirectory(FileDirectory *directory);
int CreateNew(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes);
int OpenIn(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);
int Write(FileHandle handle, const void *bytes, uint16_t length);
int Commit(CommitTarget file);
int Rename(const FileDirectory &directory, const char *from, const char *to);
int Delete(const FileDirectory &directory, const char *name);
int GetAttributes(const FileDirectory &directory, const char *name, uint8_t *attributes);
int SetAttributes(const FileDirectory &directory, const char *name, uint8_t attributes);
int FreeClusters(const FileDirectory &directory, uint16_t *clusters);
int LockDirectory(const FileDirectory &directory);
int KeepOwnership(const FileHandle *old, FileHandle copy);
void LimitNewFileMode(FileHandle source);
int SyncDirectory(SyncTarget target);

}  // namespace Posix
