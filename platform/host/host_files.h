// The host's file system as a table, so that every service of
// platform/files.h (the profile library's reads, lodrant's searches and the
// replacement's primitives), the current directory's questions and the
// start of a program found on it can run over the real file system
// (PosixFiles) or over the in-memory one with DOS rules (memory_files.h).
// The files.h functions, GetCurrentDirectory, CurrentDirectoryIsShared,
// RunProgram and the DOS-rule answers of platform.h forward to the table in
// use (host_files.cpp).
//
// A table is filled slot by slot by name (see PosixFiles in host_files.cpp),
// and a test checks with EverySlotFilled that none was left out (not a
// static_assert: under the sanitizers a function's address is no constant
// that can be compared with null).
#pragma once

#include <stdint.h>

#include "platform/files.h"
#include "platform/host/host_errno.h"  // the one translation of errno, for the tables
#include "platform/host/host_slots.h"
#include "platform/platform.h"

struct HostFileSystem {
    bool renameReplaces;  // RenameReplaces
    bool dosRules;        // DriveLettersExist, and '\' and ';' as DOS has them

    // Reads and searches.
    DosError (*querySize)(const char *path, uint32_t *size);
    DosError (*openForRead)(const char *path, FileHandle *handle);
    DosError (*sizeOfOpen)(FileHandle handle, const char *path, uint32_t *size);
    DosError (*read)(FileHandle handle, void *buffer, uint16_t count, uint16_t *got);
    DosError (*close)(FileHandle handle);
    bool (*isRegularFile)(const char *path);
    bool (*findNormalFile)(SearchPattern pattern);
    const char *(*othersControl)(const char *path);

    // The current directory, and a program started from the file system.
    DosError (*getCurrentDirectory)(char *area, uint16_t capacity);
    bool (*currentDirectoryIsShared)();
    RunError (*runProgram)(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord);

    // The replacement's primitives.
    DosError (*openDirectory)(const char *path, FileDirectory *directory, char *name, uint16_t capacity);
    void (*closeDirectory)(FileDirectory *directory);
    DosError (*createNew)(const FileDirectory &directory, const char *name, FileHandle *handle, uint8_t attributes);
    DosError (*openIn)(const FileDirectory &directory, const char *name, OpenMode mode, FileHandle *handle);
    DosError (*write)(FileHandle handle, const void *bytes, uint16_t length);
    DosError (*commit)(CommitTarget file);
    DosError (*rename)(const FileDirectory &directory, const char *from, const char *to);
    DosError (*remove)(const FileDirectory &directory, const char *name);
    DosError (*getAttributes)(const FileDirectory &directory, const char *name, uint8_t *attributes);
    DosError (*setAttributes)(const FileDirectory &directory, const char *name, uint8_t attributes);
    DosError (*freeClusters)(const FileDirectory &directory, uint16_t *clusters);
    DosError (*lockDirectory)(const FileDirectory &directory);
    DosError (*keepOwnership)(const FileHandle *old, FileHandle copy);
    void (*limitNewFileMode)(FileHandle source);
    DosError (*syncDirectory)(SyncTarget target);
};

// True when no slot of t is null: a new slot is added here too.
constexpr bool EverySlotFilled(const HostFileSystem &t) {
    return t.querySize && t.openForRead && t.sizeOfOpen && t.read && t.close && t.isRegularFile && t.findNormalFile &&
           t.othersControl && t.getCurrentDirectory && t.currentDirectoryIsShared && t.runProgram && t.openDirectory &&
           t.closeDirectory && t.createNew && t.openIn && t.write && t.commit && t.rename && t.remove &&
           t.getAttributes && t.setAttributes && t.freeClusters && t.lockDirectory && t.keepOwnership &&
           t.limitNewFileMode && t.syncDirectory;
}

extern const HostFileSystem PosixFiles;

// Puts a table in use (null: PosixFiles again).
void UseFileSystem(const HostFileSystem *table);
