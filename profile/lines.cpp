// The one reading of a profile's lines (see profile_internal.h).
//
// The image always ends with a line feed followed by the end marker "[]"
// (see load.cpp), so every scan below stops within the block. The long
// passes over the image (to a line feed, to a '=', to a ']') go through
// memchr, which the DOS runtime does with the 386's string instructions.
#include <stddef.h>

#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

inline char *Find(char *from, char c, char *to) {
    return static_cast<char *>(__builtin_memchr(from, c, size_t(to - from)));
}

// True when none of the length bytes at p is a control byte.
bool HoldsNoControl(const char *p, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (Text::IsControl(p[i])) return false;
    return true;
}

uint16_t NameLengthOf(char *name, char *end, uint16_t limit) {
    while (end > name && Text::IsWhite(end[-1])) --end;
    uint32_t length = uint32_t(end - name);
    if (length == 0 || length > limit || !HoldsNoControl(name, uint16_t(length))) return 0;
    return uint16_t(length);
}

}  // namespace

void ReadLine(char *p, Line *line) {
    char *feed = Find(p, '\n', ContentEnd());
    line->start = p;
    line->end = feed;
    line->next = feed + 1;
    line->equals = nullptr;
    line->name = nullptr;
    line->nameLength = 0;
    while (p < feed && Text::IsWhite(*p)) ++p;
    line->text = p;
    if (p == feed) {
        line->kind = LineKind::Blank;
    } else if (*p == ';') {
        line->kind = LineKind::Comment;
    } else if (*p == '[') {
        line->kind = LineKind::Header;
        line->name = p + 1;
        char *close = Find(p + 1, ']', feed);
        if (close) {
            // The text after the ']' is read as a line of its own.
            line->end = line->next = close + 1;
            uint32_t length = uint32_t(close - line->name);
            if (length > 0 && length <= ProfileLimits::SectionNameMax && HoldsNoControl(line->name, uint16_t(length)))
                line->nameLength = uint16_t(length);
        }
    } else {
        line->kind = LineKind::Entry;
        line->equals = Find(p, '=', feed);
        line->name = p;
        line->nameLength = NameLengthOf(p, line->equals ? line->equals : feed, ProfileLimits::ProfileSizeMax);
    }
}

char *ValueOf(const Line &line) {
    char *p = line.equals + 1;
    while (uint8_t(*p) <= Text::ControlLimit && *p != '\r' && *p != '\n') ++p;
    return p;
}

bool NamesKey(const Line &line, const char *key) {
    uint16_t length = Text::Length(key);
    while (length > 0 && key[length - 1] == ' ') --length;
    if (line.kind != LineKind::Entry || line.nameLength != length) return false;
    for (uint16_t i = 0; i < length; ++i)
        if (Text::Fold(line.name[i]) != Text::Fold(key[i])) return false;
    return true;
}

bool NamesSection(const Line &line, const char *section) {
    uint16_t length = Text::Length(section);
    if (line.kind != LineKind::Header || line.nameLength != length) return false;
    for (uint16_t i = 0; i < length; ++i)
        if (Text::Fold(line.name[i]) != Text::Fold(section[i])) return false;
    return true;
}
