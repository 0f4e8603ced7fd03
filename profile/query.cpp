// GetPrivateProfileString, GetPrivateProfileInt and GetPrivateProfileNumber,
// which tells a missing entry, the section calls, the listing of names and
// a value held in place.
// The queries find exactly what the writer would replace: one LocateEntry;
// both listings give the names of the lines the lookups take (lines.cpp).
#include <stddef.h>

#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

// A listing of pairs (NextProfilePair) beside the listing of ProfileState,
// which it walks with ListAt and ListEnd: the body of the section under way,
// where the search for the next section goes on (null: no other section is
// wanted), and the section's name, not yet given out while MarkerDue. Kept
// here, where only the listings read it.
struct PairListing {
    char *Body;
    char *Next;
    char *Section;
    uint16_t SectionLength;
    bool MarkerDue;
};
PairListing Pairs;

// Appends text to the result area when it fits with its NUL; the library's
// "too many items" failure otherwise.
bool AppendBounded(char *destination, const char *text, int16_t capacity) {
    if (!text) {
        destination[0] = '\0';
        return true;
    }
    if (!Text::Append(destination, uint16_t(capacity), text))
        return ReportProfileError("Too many items for current buffer!");
    return true;
}

// Starts a listing of the loaded profile: the section's entries, or with a
// null section the headers. False when the section is not there.
// The same start serves a listing of pairs (NextPair): one section's, or
// with a null section every section's.
bool StartListing(const char *section) {
    ProfileStateRecord &s = ProfileState;
    s.ListAt = s.ListEnd = nullptr;
    Pairs.Body = Pairs.Next = nullptr;
    Pairs.MarkerDue = false;
    s.ListingSections = !section;
    if (s.ProfileSize == 0) return false;
    if (!section) {
        s.ListAt = s.LinesStart;
        s.ListEnd = ContentEnd();
        Pairs.Next = s.LinesStart;
        return true;
    }
    if (!CheckSectionName(section, ProfileLimits::SectionNameMax)) return false;  // no header can hold it
    LocateEntry(section, nullptr);
    if (!s.SectionStart) return false;
    s.ListAt = s.SectionBody;
    s.ListEnd = s.RegionEnd;
    Line header;
    ReadLine(s.SectionLine, &header);
    Pairs.Body = s.SectionBody;
    Pairs.Section = header.name;
    Pairs.SectionLength = header.nameLength;
    Pairs.MarkerDue = true;
    return true;
}

// The next name of the listing under way: the headers' section names, or
// the entries' keys, each as a call takes it.
bool NextName(const char **name, uint16_t *length) {
    ProfileStateRecord &s = ProfileState;
    LineKind wanted = s.ListingSections ? LineKind::Header : LineKind::Entry;
    while (s.ListAt && s.ListAt < s.ListEnd) {
        Line line;
        if (!s.ListingSections) {
            ReadLine(s.ListAt, &line);
        } else if (NextHeader(s.ListAt, &line) >= s.ListEnd) {
            s.ListAt = s.ListEnd;  // no header is left
            break;
        }
        s.ListAt = line.next;
        if (line.kind == wanted && line.nameLength) {
            *name = line.name;
            *length = line.nameLength;
            return true;
        }
    }
    return false;
}

// A listing of an absent or empty profile, or of an absent section, gives the
// default (already in result) and its length, as a missing value does, with
// a second NUL after it where size allows, so that a caller walking the
// listing stops.
int16_t DefaultAsListing(char *result, int16_t size) {
    int16_t length = int16_t(Text::Length(result));
    if (length + 1 < size) result[length + 1] = '\0';
    return length;
}

// Each name followed by a NUL, the list by a further NUL, within size bytes.
// A list that does not fit is cut: its last name cut short where size ends,
// closed by two NULs, and the count is size - 2, so that the caller can tell
// it from a whole list and ask again with a larger area.
int16_t ListNames(const char *section, char *result, int16_t size) {
    if (!StartListing(section)) return DefaultAsListing(result, size);
    int16_t total = 0;
    const char *name;
    uint16_t length;
    while (NextName(&name, &length)) {
        if (total + length + 2 >= size) {  // no room for it, its NUL and the list's
            if (size < 2) break;
            __builtin_memcpy(result + total, name, size_t(size - 2 - total));
            result[size - 2] = result[size - 1] = '\0';
            return int16_t(size - 2);
        }
        __builtin_memcpy(result + total, name, length);
        total = int16_t(total + length);
        result[total++] = '\0';
    }
    for (int16_t i = total; i < total + 2 && i < size; ++i) result[i] = '\0';
    return total;
}

// Copies the value at ValueStart, up to its line break, bounded by size; a
// line without '=' has an empty value.
int16_t CopyValue(char *result, int16_t size) {
    char *value = ProfileState.ValueStart;
    int16_t n = 0;
    if (value) {
        char *end = LineEndFrom(value);  // a value the readers take ends at its line's end
        n = end - value < size - 1 ? int16_t(end - value) : int16_t(size - 1);
        __builtin_memcpy(result, value, size_t(n));
    }
    result[n] = '\0';
    return n;
}

// ---- A section's entries as key=value strings -----------------------------------

// Is the entry line at the first line of its name in the section, which
// runs from body to end? Only such a line gives a pair.
bool FirstOfName(const Line &entry, char *body) {
    Line line;
    for (char *p = body; p < entry.start; p = line.next) {
        ReadLine(p, &line);
        if (NamesKey(line, entry.name, entry.nameLength)) return false;
    }
    return true;
}

// The line a lookup of the name of entry (its first line in the section)
// takes its value from: the first line of the name with '=', or null when
// every line of it lacks one (an empty value).
bool ValueLine(const Line &entry, char *end, Line *found) {
    Line line = entry;
    for (char *p = entry.start; p < end; p = line.next) {
        ReadLine(p, &line);
        if (line.equals && NamesKey(line, entry.name, entry.nameLength)) {
            *found = line;
            return true;
        }
    }
    return false;
}

// Puts length bytes of text at result + *total, within size bytes of which
// the last two are kept for the list's closing NULs; false when they do not
// all fit (then as many as fit are put).
bool PutBounded(char *result, int16_t size, int16_t *total, const char *text, uint16_t length) {
    int16_t room = int16_t(size - 2 - *total);
    bool whole = int32_t(length) <= room;
    uint16_t n = whole ? length : uint16_t(room);
    __builtin_memcpy(result + *total, text, n);
    *total = int16_t(*total + n);
    return whole;
}

// Is the header line the first of its name in the profile? Only such a
// header's section is the one the lookups take.
bool FirstHeaderOfName(const Line &header) {
    Line line;
    for (char *p = NextHeader(ProfileState.LinesStart, &line); p < header.start; p = NextHeader(line.next, &line))
        if (NamesSection(line, header.name, header.nameLength)) return false;
    return true;
}

// Moves a listing of every section's pairs on to the next section a lookup
// can take; false when there is none.
bool EnterNextSection() {
    ProfileStateRecord &s = ProfileState;
    char *end = ContentEnd();
    Line line;
    for (char *p = NextHeader(Pairs.Next, &line); p < end; p = NextHeader(line.next, &line)) {
        if (!line.nameLength || !FirstHeaderOfName(line)) continue;
        Pairs.Section = line.name;
        Pairs.SectionLength = line.nameLength;
        Pairs.Body = s.ListAt = line.next;
        Line next;
        s.ListEnd = Pairs.Next = NextHeader(line.next, &next);
        Pairs.MarkerDue = true;
        return true;
    }
    return false;
}

// The next pair of the listing under way: a section's beginning (a null
// name), then its pairs, one per name as the lookups see it.
bool NextPair(ProfilePair *pair) {
    ProfileStateRecord &s = ProfileState;
    // A listing that another call ended (its release empties ListAt) gives nothing more.
    if (!s.ListAt || !s.ProfileBuffer) Pairs.Body = Pairs.Next = nullptr;
    while (Pairs.Body || Pairs.Next) {
        if (Pairs.Body) {
            pair->section = Pairs.Section;
            pair->sectionLength = Pairs.SectionLength;
            if (Pairs.MarkerDue) {
                Pairs.MarkerDue = false;
                pair->name = pair->value = nullptr;
                pair->nameLength = pair->valueLength = 0;
                return true;
            }
            while (s.ListAt < s.ListEnd) {
                Line line;
                ReadLine(s.ListAt, &line);
                s.ListAt = line.next;
                if (line.kind != LineKind::Entry || !line.nameLength || !FirstOfName(line, Pairs.Body)) continue;
                pair->name = line.name;
                pair->nameLength = line.nameLength;
                pair->value = "";
                pair->valueLength = 0;
                Line valued;
                if (ValueLine(line, s.ListEnd, &valued)) {
                    char *from = ValueOf(valued), *to = LineEndFrom(from);
                    // A NUL in the value would end a caller's list of
                    // strings: the value is given up to it.
                    char *nul = static_cast<char *>(__builtin_memchr(from, '\0', size_t(to - from)));
                    pair->value = from;
                    pair->valueLength = uint16_t((nul ? nul : to) - from);
                }
                return true;
            }
            Pairs.Body = nullptr;
        }
        if (!Pairs.Next || !EnterNextSection()) Pairs.Next = nullptr;
    }
    return false;
}

// The section's pairs, each "name=value" and a NUL, the list closed by a
// further NUL; a list that does not fit is cut, closed by two NULs at the
// area's end, and the count is size - 2 (as ListNames does).
int16_t ListPairs(const char *section, char *result, int16_t size) {
    if (size < 2) {
        result[0] = '\0';
        return 0;
    }
    int16_t total = 0;
    bool whole = true;
    ProfilePair pair;
    if (StartListing(section))
        while (whole && NextPair(&pair)) {
            if (!pair.name) continue;
            whole = PutBounded(result, size, &total, pair.name, pair.nameLength) &&
                    PutBounded(result, size, &total, "=", 1) &&
                    PutBounded(result, size, &total, pair.value, pair.valueLength) &&
                    PutBounded(result, size, &total, "", 1);
        }
    if (!whole) total = int16_t(size - 2);
    result[total] = result[total + 1] = '\0';
    return total;
}

// Locates section/key in the loaded profile; true when the entry is there.
bool FindEntry(const char *section, const char *key) {
    if (ProfileState.ProfileSize == 0) return false;
    if (!CheckSectionName(section, ProfileLimits::SectionNameMax) || !CheckKeyName(key)) return false;
    LocateEntry(section, key);
    return ProfileState.EntryStart != nullptr;
}

// The value read as a decimal number: blanks, one optional sign, digits up to
// the first other character; only the low 16 bits are kept.
int16_t ReadNumber(const char *p) {
    if (!p) return 0;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint16_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) number = uint16_t(number * 10u + uint16_t(*p - '0'));
    if (negative) number = uint16_t(0u - number);
    return int16_t(number);
}

}  // namespace

int16_t GetPrivateProfileString(const char *section, const char *key, const char *defaultText, char *result, int size,
                                const char *fileName) {
    if (!result || size <= 0) return 0;
    // No answer is longer than a profile: a larger area is used up to that.
    int16_t bounded = size > ProfileLimits::ProfileSizeMax ? int16_t(ProfileLimits::ProfileSizeMax) : int16_t(size);
    result[0] = '\0';
    // A default that does not fit fails the call before the file is read.
    if (!AppendBounded(result, defaultText, bounded)) return 0;
    if (!LoadProfile(fileName)) return 0;
    int16_t count;
    if (!section || !key)
        count = ListNames(section, result, bounded);
    else if (FindEntry(section, key))
        count = CopyValue(result, bounded);
    else
        count = int16_t(Text::Length(result));
    ReleaseProfile();
    return count;
}

int16_t GetPrivateProfileNumber(const char *section, const char *key, int16_t *number, const char *fileName) {
    if (!LoadProfile(fileName)) return 0;
    bool there = section && key && FindEntry(section, key);
    if (there && number) *number = ReadNumber(ProfileState.ValueStart);
    ReleaseProfile();
    return there;
}

int16_t GetPrivateProfileInt(const char *section, const char *key, int16_t defaultValue, const char *fileName) {
    GetPrivateProfileNumber(section, key, &defaultValue, fileName);
    return defaultValue;
}

int16_t GetPrivateProfileSection(const char *section, char *result, int size, const char *fileName) {
    if (!result || size <= 0) return 0;
    int16_t bounded = size > ProfileLimits::ProfileSizeMax ? int16_t(ProfileLimits::ProfileSizeMax) : int16_t(size);
    result[0] = '\0';
    if (bounded > 1) result[1] = '\0';
    if (!LoadProfile(fileName)) return 0;
    int16_t count = ListPairs(section, result, bounded);
    ReleaseProfile();
    return count;
}

int16_t GetPrivateProfileSectionNames(char *result, int size, const char *fileName) {
    if (!result || size <= 0) return 0;
    int16_t count = GetPrivateProfileString(nullptr, nullptr, "", result, size, fileName);
    // An absent profile lists as the empty default: closed by its second NUL.
    if (count == 0 && size > 1) result[1] = '\0';
    return count;
}

int16_t OpenProfileNames(const char *section, const char *fileName) {
    if (!LoadProfile(fileName)) return 0;
    bool there = StartListing(section);
    if (there && !section) {
        // The sections are there when a header names one.
        ProfileStateRecord &s = ProfileState;
        char *from = s.ListAt;
        const char *name;
        uint16_t length;
        there = NextName(&name, &length);
        s.ListAt = from;
    }
    if (!there) ReleaseProfile();  // nothing to list: nothing is held
    return there ? 1 : 0;
}

int16_t NextProfileName(const char **name, uint16_t *length) { return NextName(name, length) ? 1 : 0; }

int16_t NextProfilePair(ProfilePair *pair) { return pair && NextPair(pair) ? 1 : 0; }

void CloseProfileNames() { ReleaseProfile(); }

int16_t OpenProfileValue(const char *section, const char *key, const char **value, uint16_t *length,
                         const char *fileName) {
    if (!value || !length) return 0;
    *value = "";
    *length = 0;
    if (!LoadProfile(fileName)) return 0;
    if (!section || !key || !FindEntry(section, key)) {
        ReleaseProfile();
        return 0;
    }
    if (char *from = ProfileState.ValueStart) {
        *value = from;
        *length = uint16_t(LineEndFrom(from) - from);
    }
    return 1;
}
