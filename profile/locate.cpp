// Entry location over the loaded image, through the one reading of its
// lines (lines.cpp), and the checks of the names a caller asks for.
#include "common/text.h"
#include "profile/profile_internal.h"

void LocateEntry(const char *section, const char *key) {
    ProfileStateRecord &s = ProfileState;
    s.SectionStart = s.EntryStart = s.ValueStart = s.RegionEnd = nullptr;
    s.SectionLine = s.SectionBody = s.EntryLine = s.LayoutLine = nullptr;
    if (!s.ProfileBuffer) return;

    char *end = ContentEnd();
    Line line;
    // Only headers can start the section: the lines between are passed over.
    char *p = FindHeader(s.LinesStart, section, Text::Length(section), &line);
    s.RegionEnd = end;
    if (p >= end) return;
    s.SectionStart = line.text;
    s.SectionLine = line.start;
    s.SectionBody = line.next;

    // The section runs to the next header, whether or not a call can name it.
    Line found = {};
    bool foundWithValue = false;
    uint16_t keyLength = KeyLength(key);
    for (p = line.next; p < end; p = line.next) {
        ReadLine(p, &line);
        if (line.kind == LineKind::Header) break;
        if (line.kind == LineKind::Entry && line.equals) s.LayoutLine = line.start;
        if (!key || foundWithValue || !NamesKey(line, key, keyLength)) continue;
        if (!found.start || line.equals) found = line;
        foundWithValue = line.equals != nullptr;
    }
    s.RegionEnd = p;
    if (!key) {
        s.EntryStart = p;
        return;
    }
    if (!found.start) return;
    s.EntryStart = found.text;
    s.EntryLine = found.start;
    s.RegionEnd = found.stop;
    if (found.equals) s.ValueStart = ValueOf(found);  // a line without '=': no value
}

bool CheckSectionName(const char *section, uint16_t maxLength) {
    if (!section || !section[0]) return RefuseProfileRequest("Section name required!");
    if (Text::Length(section) > maxLength) return RefuseProfileRequest("Section name too long!");
    if (Text::HoldsAnyOf(section, "]", true)) return RefuseProfileRequest("Invalid character in section name!");
    return true;
}

bool CheckKeyName(const char *key) {
    if (!key || !key[0]) return RefuseProfileRequest("Key name required!");
    // A key is found by the text at a line's first non-blank, so it may not
    // itself begin with a blank, a comment mark or a header's bracket.
    if (key[0] == ';' || key[0] == '[' || Text::IsWhite(key[0])) return RefuseProfileRequest("Invalid key name!");
    if (Text::HoldsAnyOf(key, "=", true)) return RefuseProfileRequest("Invalid character in key name!");
    return true;
}
