// The host's file primitives as a table, so that the whole file layer of
// platform/files.h (the profile library's reads and the replacement's primitives)
// can run over the real file system (PosixFiles) or over the in-memory one
// with DOS rules (memory_files.h). The files.h functions forward to the
// table in use.
#pragma once

#include "platform/files.h"
#include "platform/host/host_errno.h"  // the one translation of errno, for the tables
#include "platform/platform.h"

struct HostFileSystem {
    bool renameReplaces;
    DosError (*querySize)(const char *path, uint32_t *size);
    DosError (*openForRead)(const char *path, FileHandle *handle);
    DosError (*sizeOfOpen)(FileHandle handle, const char *path, uint32_t *size);
    DosError (*read)(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);
    DosError (*close)(FileHandle handle);
    DosError (*openDirectory)(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
    void (*closeDirectory)(FileDirectory *directory);
    DosError (*createNew)(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes);
    DosError (*openIn)(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);
    DosError (*write)(FileHandle handle, const void *bytes, uint16_t length);
    DosError (*commit)(FileHandle handle);
    DosError (*rename)(const FileDirectory &directory, const char *from, const char *to);
    DosError (*remove)(const FileDirectory &directory, const char *name);
    DosError (*getAttributes)(const FileDirectory &directory, const char *name, uint8_t *attributes);
    DosError (*setAttributes)(const FileDirectory &directory, const char *name, uint8_t attributes);
    DosError (*freeClusters)(const FileDirectory &directory, uint16_t *clusters);
    DosError (*lockDirectory)(const FileDirectory &directory);
    DosError (*keepOwnership)(const FileHandle *old, FileHandle copy);
    DosError (*syncDirectory)(const FileDirectory &directory);
};

extern const HostFileSystem PosixFiles;

// Puts a table in use (null: PosixFiles again).
void UseFileSystem(const HostFileSystem *table);
