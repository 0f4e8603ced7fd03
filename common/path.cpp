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

bool JoinEntry(const char *entry, uint16_t length, const char *name, char *result, uint16_t capacity, char separator) {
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

namespace {

// The devices every DOS names, whatever the directory or extension.
constexpr const char *Devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                   "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

}  // namespace

const char *DeviceName(const char *path) {
    if (!path) return nullptr;
    // A pointer walk: an argument from outside may be longer than a 16-bit
    // index reaches.
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (IsSeparatorOrDrive(*c)) name = c + 1;
    for (const char *device : Devices) {
        uint16_t n = 0;
        while (device[n] && Text::Fold(name[n]) == device[n]) ++n;
        // The base ends where the device's name does: at the end, at the
        // dot of an extension, or at blanks DOS drops before either.
        const char *rest = name + n;
        while (*rest == ' ') ++rest;
        if (!device[n] && (!*rest || *rest == '.')) return device;
    }
    return nullptr;
}

}  // namespace Path
