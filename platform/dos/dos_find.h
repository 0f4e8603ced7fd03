// Directory search (4Eh/4Fh) into a DTA of the program's own. The default
// DTA at PSP 80h holds the command tail, and EXEC leaves the DTA pointing
// into the child's PSP, so every search sets the DTA (1Ah) first.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct __attribute__((packed)) FindData {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    char name[13];
};

// FindFirst: None and the first match of pattern (a DOS path, wildcards
// allowed) among normal files and those with the given attributes; else the
// DOS error (2, 3, or 18 for no more files). FindNext continues the search.
DosError FindFirst(const char *pattern, uint8_t attributes, FindData *result);
DosError FindNext(FindData *result);

// Looks up one existing name (no wildcards) with hidden, system and
// directory entries included: None and its entry, or a DOS error code
// (FileNotFound for a wildcard or an empty name, PathNotFound for a path
// that does not fit DOS).
DosError FindExactName(const char *path, FindData *result);
