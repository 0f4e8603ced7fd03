// Entry location over the loaded image, through the one reading of its
// lines (lines.cpp), and the checks of the names a caller asks for.
#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

// Does the rest of a line from p (the byte that ends a value) read as
// nothing, a comment or white space? Then it may stand on a line of its own.
bool RestReadsAsNothing(const char *p, const char *feed) {
    while (p < feed && Text::IsWhite(*p)) ++p;
    return p == feed || *p == ';';
}

// The end of an entry's extent, from the byte that ends its value for the
// writer (its first control byte). Text after that byte that reads as a
// comment or white space stays, to stand on a line of its own; any other
// rest of the line (an entry after a tab, a header after a bare CR) goes
// with the value, since no reader saw it as anything of its own. Then the
// line breaks, empty lines and the white space that begins the next line go
// too: removing a line's leading white space never changes how it reads,
// while another control byte there is the next line's text and stays.
char *ExtentEnd(char *valueEnd, char *feed) {
    char *p = RestReadsAsNothing(valueEnd, feed) ? valueEnd : feed;
    char *end = ContentEnd();
    while (p < end && *p != ' ' && Text::IsWhite(*p)) ++p;
    return p;
}

}  // namespace

void LocateEntry(const char *section, const char *key) {
    ProfileStateRecord &s = ProfileState;
    s.SectionStart = s.EntryStart = s.ValueStart = s.RegionEnd = nullptr;
    s.SectionLine = s.SectionBody = s.EntryLine = nullptr;
    if (s.ProfileSize == 0) return;

    char *end = ContentEnd();
    Line line;
    char *p = ContentStart();
    for (; p < end; p = line.next) {
        ReadLine(p, &line);
        if (NamesSection(line, section)) break;
    }
    s.RegionEnd = end;
    if (p >= end) return;
    s.SectionStart = line.text;
    s.SectionLine = line.start;
    s.SectionBody = line.next;

    // The section runs to the next header, whether or not a call can name it.
    Line found = {};
    bool foundWithValue = false;
    for (p = line.next; p < end; p = line.next) {
        ReadLine(p, &line);
        if (line.kind == LineKind::Header) break;
        if (!key || foundWithValue || !NamesKey(line, key)) continue;
        if (!found.start || line.equals) found = line;
        foundWithValue = line.equals != nullptr;
    }
    char *sectionEnd = p < end ? line.text : end;
    s.RegionEnd = sectionEnd;
    if (!key) {
        s.EntryStart = sectionEnd;
        return;
    }
    if (!found.start) return;
    s.EntryStart = found.text;
    s.EntryLine = found.start;
    if (!found.equals) return;  // a line without '=': no value
    s.ValueStart = ValueOf(found);
    char *valueEnd = s.ValueStart;
    while (!Text::IsControl(*valueEnd)) ++valueEnd;
    s.RegionEnd = ExtentEnd(valueEnd, found.end);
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
