#include "common/path.h"

#include "common/text.h"

namespace Path {

bool EndsWithSeparator(const char *text, uint16_t length, bool driveCounts) {
    if (length == 0) return false;
    char last = text[length - 1];
    return driveCounts ? IsSeparatorOrDrive(last) : IsSeparator(last);
}

bool NextEntry(const char **cursor, const char **entry, uint16_t *length, char separator) {
    const char *p = *cursor;
    if (!p) return false;
    while (*p == separator) ++p;
    if (!*p) {
        *cursor = p;
        return false;
    }
    uint16_t n = 0;
    while (p[n] && p[n] != separator && n < 0xFFFF) ++n;
    *entry = p;
    *length = n;
    *cursor = p + n;
    return true;
}

bool JoinEntry(const char *entry, uint16_t length, const char *name, char *result, uint16_t capacity,
               char separator) {
    if (!result || capacity == 0) return false;
    result[0] = '\0';
    bool fits = Text::AppendSpan(result, capacity, entry, length) &&
                (EndsWithSeparator(entry, length, true) || Text::AppendChar(result, capacity, separator)) &&
                Text::Append(result, capacity, name);
    if (!fits) result[0] = '\0';
    return fits;
}

namespace {

bool StartsWithDrive(const char *text, uint16_t length) {
    char c = length >= 2 ? text[0] : '\0';
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && text[1] == ':';
}

}  // namespace

bool NamesDrive(const char *value, bool pathList) {
    if (!value) return false;
    if (!pathList) return StartsWithDrive(value, Text::Length(value));
    const char *cursor = value, *entry = nullptr;
    uint16_t length = 0;
    while (NextEntry(&cursor, &entry, &length, ';'))
        if (StartsWithDrive(entry, length)) return true;
    return false;
}

}  // namespace Path
