// The state of the replacement under way, one module-level record: for
// replace/replace.cpp, which alone changes it, and for the tests, which
// forget a replacement in a forked writer (tests/memfs). No program includes
// this header.
#pragma once

#include <stdint.h>

#include "platform/files.h"
#include "platform/limits.h"

struct ReplacementRecord {
    bool active;
    bool copyOpen;
    bool lockOpen;   // the DOS lock file
    bool atomic;     // RenameReplaces
    bool unsettled;  // a work file may be left: the record must stay
    bool existed;
    bool oldOpen;        // the old file, open for its reader until handed out
    uint8_t attributes;  // the new copy's: the old file's hidden and system bits, and archive
    FileHandle old;
    FileHandle copy;
    FileHandle lock;
    FileDirectory directory;
    char name[FileNameCapacity];                     // the file replaced, within directory
    char work[PlatformLimits::WorkNameTextMax + 1];  // the new copy's name
    const char *path;                                // as given to Begin or Recover, for the messages
};
extern ReplacementRecord ReplacementState;
