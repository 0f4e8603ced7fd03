// How the crash-safe replacement (common/replace.cpp) takes a path apart, for
// the platform layers that split a path the same way. Its public services
// are declared in platform/platform.h.
#pragma once

#include <stdint.h>

#include "common/path.h"

// Where the file's own name begins in path: just past its last separator.
inline uint16_t FileNameStart(const char *path) {
    uint16_t start = 0;
    for (uint16_t i = 0; path[i]; ++i)
        if (Path::IsSeparatorOrDrive(path[i])) start = uint16_t(i + 1);
    return start;
}

// Error codes of the replacement's own, beside the DOS ones: the file in the
// way is named by ReplacementCause.
namespace ReplacementError {
constexpr int ForeignLock = 0x180;  // a lock file that holds no record of this program
constexpr int Directory = 0x181;    // a directory on a work file's name
constexpr int OnlyCopies = 0x182;   // (Recover) the file missing, its copy kept by such a lock file
constexpr int NotDosName = 0x183;   // a name that is not 8.3 once cut as DOS cuts it, or a "$$" extension
}  // namespace ReplacementError

// The cause of NotDosName: input refused, not a failed write.
constexpr const char NotDosNameText[] =
    "the file name is not one DOS takes (a base of 1 to 8 characters, one dot, an extension of at most 3 not "
    "beginning $$, no blank or any of \"*+,/:;<=>?[\\]|)";

// The cause a replacement's error code names, as the end of a message about
// the file ("... profile: another program holds it"); null for a code that
// names no cause of its own (the caller then says what failed). A cause that
// names the file in the way names the one of the last Begin or Recover.
const char *ReplacementCause(int error);

// Forgets the replacement under way without touching any file, as if the
// process had ended there (its handles too are gone). For tests that run a
// second writer in a forked copy of the first.
void ForgetFileReplacement();
