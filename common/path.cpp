#include "common/path.h"

namespace Path {

bool EndsWithSeparator(const char *text, uint16_t length, bool driveCounts) {
    if (length == 0) return false;
    char last = text[length - 1];
    return driveCounts ? IsSeparatorOrDrive(last) : IsSeparator(last);
}

bool NextEntry(const char **cursor, const char **entry, uint16_t *length) {
    const char *p = *cursor;
    if (!p) return false;
    while (*p == ';') ++p;
    if (!*p) {
        *cursor = p;
        return false;
    }
    uint16_t n = 0;
    while (p[n] && p[n] != ';' && n < 0xFFFF) ++n;
    *entry = p;
    *length = n;
    *cursor = p + n;
    return true;
}

}  // namespace Path
