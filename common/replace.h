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

// Forgets the replacement under way without touching any file, as if the
// process had ended there (its handles too are gone). For tests that run a
// second writer in a forked copy of the first.
void ForgetFileReplacement();
