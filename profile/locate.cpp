// Line search and entry location over the loaded image.
//
// The image always ends with a line feed followed by the end marker "[]"
// (see load.cpp), so every scan below stops within the block: a line's text
// never runs past its line feed, and the white-space skip stops at the marker.
#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Does the text at p match key? Letters compare without regard to case. A
// whole-key match also wants nothing but blanks between the key and the
// line's '=' or its end, so that Tesk never matches the line TeskDir = x.
bool KeyMatches(const char *p, const char *key, Match match) {
    uint16_t i = 0;
    for (; key[i]; ++i)
        if (Text::Fold(p[i]) != Text::Fold(key[i])) return false;
    if (match == Match::Prefix) return true;
    p += i;
    while (IsBlank(*p)) ++p;
    return *p == '=' || *p == '\n' || (p[0] == '\r' && p[1] == '\n');
}

}  // namespace

// The byte count is tested only while advancing to a line feed, never during
// the white-space skip: the first line is always examined, and a match may
// begin beyond start + count when white space leads up to it. The search for
// the section end relies on this, since the end marker lies exactly count
// bytes from its start.
char *FindLine(char *start, const char *key, int32_t count, Match match) {
    int32_t passed = 0;
    char *p = start;
    for (;;) {
        if (*p != ';') {  // a line beginning with ';' is a comment
            while (Text::IsWhite(*p)) {
                ++p;
                ++passed;
            }
            if (*p != ';' && KeyMatches(p, key, match)) return p;
        }
        while (*p != '\n') {
            if (passed >= count) return nullptr;
            ++p;
            ++passed;
        }
        if (passed >= count) return nullptr;
    }
}

void LocateEntry(const char *section, const char *key) {
    ProfileStateRecord &s = ProfileState;
    s.SectionStart = s.EntryStart = s.ValueStart = s.RegionEnd = nullptr;
    if (s.ProfileSize == 0) return;

    char *end = ContentEnd();
    char header[ProfileLimits::HeaderCapacity] = "[";
    if (!Text::Append(header, sizeof header, section) || !Text::AppendChar(header, sizeof header, ']')) {
        s.RegionEnd = end;  // a name that long cannot be a section here
        return;
    }
    s.SectionStart = FindLine(ContentStart(), header, int32_t(s.ProfileSize), Match::Prefix);
    if (!s.SectionStart) {
        s.RegionEnd = end;
        return;
    }

    // The body starts right after the "]": the rest of the header line is
    // searched like a line of its own.
    char *body = s.SectionStart + Text::Length(header);
    char *sectionEnd = FindLine(body, "[", int32_t(end - body), Match::Prefix);
    if (!sectionEnd) sectionEnd = end;
    s.RegionEnd = sectionEnd;
    if (!key) {
        s.EntryStart = sectionEnd;
        return;
    }

    s.EntryStart = FindLine(body, key, int32_t(sectionEnd - body), Match::WholeKey);
    if (!s.EntryStart || s.EntryStart >= sectionEnd) {
        s.EntryStart = nullptr;
        return;
    }

    char *p = s.EntryStart;
    while (*p != '=' && *p != '\n' && p < sectionEnd) ++p;
    if (*p != '=') return;  // a key line without '=': no value

    ++p;
    while (uint8_t(*p) <= Text::ControlLimit && *p != '\r' && *p != '\n') ++p;
    s.ValueStart = p;
    // The value runs to its first control byte (bytes 0x80-0xFF are text);
    // its extent takes in the line break and any lines of control bytes after it.
    while (!Text::IsControl(*p)) ++p;
    while (p < end && Text::IsControl(*p)) ++p;
    s.RegionEnd = p;
}

int16_t CheckSectionName(const char *section, uint16_t maxLength) {
    if (!section || !section[0]) return RefuseProfileRequest("Section name required!");
    if (Text::Length(section) > maxLength) return RefuseProfileRequest("Section name too long!");
    if (Text::HoldsAnyOf(section, "]", true))
        return RefuseProfileRequest("Invalid character in section name!");
    return 0;
}

int16_t CheckKeyName(const char *key) {
    if (!key || !key[0]) return RefuseProfileRequest("Key name required!");
    // A key is found by the text at a line's first non-blank, so it may not
    // itself begin with a blank, a comment mark or a header's bracket.
    if (key[0] == ';' || key[0] == '[' || Text::IsWhite(key[0])) return RefuseProfileRequest("Invalid key name!");
    if (Text::HoldsAnyOf(key, "=", true))
        return RefuseProfileRequest("Invalid character in key name!");
    return 0;
}
