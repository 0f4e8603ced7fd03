// DOS path texts: separators, where a file name begins, and the entries of a
// PATH value.
#pragma once

#include <stdint.h>

#include "common/text.h"

namespace Path {

// The separators of a DOS path; both name the same directory.
[[gnu::always_inline]] inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// A separator or the colon after a drive letter (C:NAME).
[[gnu::always_inline]] inline bool IsSeparatorOrDrive(char c) { return IsSeparator(c) || c == ':'; }

// Does the first length bytes of text end with a separator? With driveCounts,
// a drive's colon counts as well (D: is a directory to append a name to).
bool EndsWithSeparator(const char *text, uint16_t length, bool driveCounts);

// Walks a PATH value: each call gives the next entry that is not empty (the
// text between two separators, ';' on DOS, ':' on the host: the caller gives
// the platform's) as entry and length and moves *cursor past it; false when
// no entry is left. A null *cursor (PATH not set) has none.
bool NextEntry(const char **cursor, const char **entry, uint16_t *length, char separator);

// Puts the directory entry (length bytes) and name joined into result
// (capacity bytes, NUL included): separator (the platform's) between them unless the entry
// ends with '\', '/' or a drive's colon. An entry of a drive alone (D:) names
// that drive's current directory, as DOS reads D:NAME, so D: and WIN.COM give
// D:WIN.COM, and D: and command.com D:command.com: the file searches and the
// interpreter's search along PATH join alike. False, with result empty, when
// the path does not fit.
bool JoinEntry(const char *entry, uint16_t length, const char *name, char *result, uint16_t capacity, char separator);

// Where the file's own name begins in path: just past its last separator or
// drive colon (0 when it has none). The text before it is the directory.
inline uint16_t FileNameStart(const char *path) {
    uint16_t start = 0;
    for (uint16_t i = 0; path[i]; ++i)
        if (IsSeparatorOrDrive(path[i])) start = uint16_t(i + 1);
    return start;
}

// The drive letter path begins with (C:\NET gives 'C', c:NET 'C' too), or
// '\0' for a path on the current drive.
inline char DriveOf(const char *path) { return path[0] && path[1] == ':' ? Text::Fold(path[0]) : '\0'; }

// Does value begin with a DOS drive letter (C:\NET\ETC)? With pathList, a
// PATH value read the DOS way (entries between ';'): does any of its entries?
bool NamesDrive(const char *value, bool pathList);

// The DOS device whose name the last part of path is (CON, NUL.INI,
// C:\NET\ETC\LPT1: DOS opens a device for its base in any directory and with
// any extension), as DOS spells it ("CON"); null for a name that is no
// device. Opening one would write to a printer or wait on the keyboard, so
// every program refuses it before anything is opened.
const char *DeviceName(const char *path);
// What a refusal says after the device's name: "CON is a device, not a file".
constexpr char NotAFile[] = " is a device, not a file";

}  // namespace Path
