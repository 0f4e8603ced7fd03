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
    int (*querySize)(const char *path, uint32_t *size);
    int (*openForRead)(const char *path, FileHandle *handle);
    int (*sizeOfOpen)(FileHandle handle, const char *path, uint32_t *size);
    int (*read)(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);
    int (*close)(FileHandle handle);
    int (*openDirectory)(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
    void (*closeDirectory)(FileDirectory *directory);
    int (*createNew)(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes);
    int (*openIn)(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);
    int (*write)(FileHandle handle, const void *bytes, uint16_t length);
    int (*commit)(FileHandle handle);
    int (*rename)(const FileDirectory &directory, const char *from, const char *to);
    int (*remove)(const FileDirectory &directory, const char *name);
    int (*getAttributes)(const FileDirectory &directory, const char *name, uint8_t *attributes);
    int (*setAttributes)(const FileDirectory &directory, const char *name, uint8_t attributes);
    int (*freeClusters)(const FileDirectory &directory, uint16_t *clusters);
    int (*lockDirectory)(const FileDirectory &directory);
    int (*keepOwnership)(const FileHandle *old, FileHandle copy);
    int (*syncDirectory)(const FileDirectory &directory);
};

extern const HostFileSystem PosixFiles;

// Puts a table in use (null: PosixFiles again).
void UseFileSystem(const HostFileSystem *table);
