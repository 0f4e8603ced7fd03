// DOS path texts: separators, and the entries of a PATH value.
#pragma once

#include <stdint.h>

namespace Path {

// The separators of a DOS path; both name the same directory.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// A separator or the colon after a drive letter (C:NAME).
inline bool IsSeparatorOrDrive(char c) { return IsSeparator(c) || c == ':'; }

// Does the first length bytes of text end with a separator? With driveCounts,
// a drive's colon counts as well (D: is a directory to append a name to).
bool EndsWithSeparator(const char *text, uint16_t length, bool driveCounts);

// Walks a PATH value: each call gives the next entry that is not empty (the
// text between two ';') as entry and length and moves *cursor past it; false
// when no entry is left. A null *cursor (PATH not set) has none.
bool NextEntry(const char **cursor, const char **entry, uint16_t *length);

// On a system without drive letters (the host), a value of the environment
// variable that names a DOS drive (C:\NET\ETC, or a PATH entry C:\WINDOWS)
// would be read relative to the current directory, where another user may
// have made a directory called "C:". Such a value is refused: true, after one
// ERROR line naming the variable. False where the value is usable (not set,
// no drive letter, or a system with drives).
bool RefusedDriveValue(const char *variable);

}  // namespace Path
