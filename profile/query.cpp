// GetPrivateProfileString, GetPrivateProfileInt and the listing of names.
// The queries find exactly what the writer would replace: one LocateEntry;
// both listings give the names of the lines the lookups take (lines.cpp).
#include <stddef.h>

#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

// Appends text to the result area when it fits with its NUL; the library's
// "too many items" failure otherwise.
int16_t AppendBounded(char *destination, const char *text, int16_t capacity) {
    if (!text) {
        destination[0] = '\0';
        return 0;
    }
    if (!Text::Append(destination, uint16_t(capacity), text))
        return ReportProfileError("Too many items for current buffer!");
    return 0;
}

// Starts a listing of the loaded profile: the section's entries, or with a
// null section the headers. False when the section is not there.
bool StartListing(const char *section) {
    ProfileStateRecord &s = ProfileState;
    s.ListAt = s.ListEnd = nullptr;
    s.ListingSections = !section;
    if (s.ProfileSize == 0) return false;
    if (!section) {
        s.ListAt = s.LinesStart;
        s.ListEnd = ContentEnd();
        return true;
    }
    if (CheckSectionName(section, ProfileLimits::SectionNameMax)) return false;  // no header can hold it
    LocateEntry(section, nullptr);
    if (!s.SectionStart) return false;
    s.ListAt = s.SectionBody;
    s.ListEnd = s.RegionEnd;
    return true;
}

// The next name of the listing under way: the headers' section names, or
// the entries' keys, each as a call takes it.
bool NextName(const char **name, uint16_t *length) {
    ProfileStateRecord &s = ProfileState;
    LineKind wanted = s.ListingSections ? LineKind::Header : LineKind::Entry;
    while (s.ListAt && s.ListAt < s.ListEnd) {
        Line line;
        ReadLine(s.ListAt, &line);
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
        char *end = static_cast<char *>(__builtin_memchr(value, '\n', size_t(ContentEnd() - value)));
        char *cr = static_cast<char *>(__builtin_memchr(value, '\r', size_t(end - value)));
        if (cr) end = cr;
        n = end - value < size - 1 ? int16_t(end - value) : int16_t(size - 1);
        __builtin_memcpy(result, value, size_t(n));
    }
    result[n] = '\0';
    return n;
}

// Locates section/key in the loaded profile; true when the entry is there.
bool FindEntry(const char *section, const char *key) {
    if (ProfileState.ProfileSize == 0) return false;
    if (CheckSectionName(section, ProfileLimits::SectionNameMax) || CheckKeyName(key)) return false;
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
    if (AppendBounded(result, defaultText, bounded)) return 0;
    if (LoadProfile(fileName)) return 0;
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

int16_t GetPrivateProfileInt(const char *section, const char *key, int16_t defaultValue, const char *fileName) {
    if (LoadProfile(fileName)) return defaultValue;
    int16_t answer = defaultValue;
    if (section && key && FindEntry(section, key)) answer = ReadNumber(ProfileState.ValueStart);
    ReleaseProfile();
    return answer;
}

int16_t OpenProfileNames(const char *section, const char *fileName) {
    if (LoadProfile(fileName)) return 0;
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

void CloseProfileNames() { ReleaseProfile(); }
