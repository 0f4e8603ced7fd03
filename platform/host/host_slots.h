// The argument types of the file-system table's slots (host_files.h) that
// are the table's own, for whoever writes a table's functions (the real file
// system's, host_posix.h; the in-memory one's).
#pragma once

#include "platform/files.h"

// Three pairs of slots would share a signature (close and commit, the lock
// and the sync of a directory, the two file questions): one of each pair
// takes its argument in a type of its own, so that filling one slot with the
// other's function does not compile.
struct CommitTarget {
    FileHandle handle;
};
struct SyncTarget {
    const FileDirectory *directory;
};
struct SearchPattern {
    const char *text;
};
