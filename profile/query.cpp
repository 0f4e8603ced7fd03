// GetPrivateProfileString and GetPrivateProfileInt. Both find exactly what
// the writer would replace: one LocateEntry, whole-key matching.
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

// Builds a list of names, each followed by a NUL, closed by two further NULs,
// all within size bytes. A name that does not fit whole ends the list.
struct NameList {
    char *result;
    int32_t size;
    int32_t total;
    bool full;
};

void AddName(NameList &list, const char *name, int32_t length) {
    if (list.full || length <= 0) return;
    if (list.total + length + 1 + 2 > list.size) {
        list.full = true;
        return;
    }
    for (int32_t i = 0; i < length; ++i) list.result[list.total + i] = name[i];
    list.result[list.total + length] = '\0';
    list.total += length + 1;
}

int16_t CloseList(NameList &list) {
    for (int32_t i = 0; i < 2 && list.total + i < list.size; ++i) list.result[list.total + i] = '\0';
    return int16_t(list.total);
}

// The names of the entries between from and to: each line's text up to its
// first '=' (or its end), without leading and trailing white space. Comment
// and blank lines add nothing. Lines may end with CR LF or a bare line feed.
void ListKeys(NameList &list, char *from, char *to) {
    char *line = from;
    while (line < to) {
        char *p = line;
        while (p < to && (*p == ' ' || *p == '\t')) ++p;
        char *name = p;
        while (p < to && *p != '=' && *p != '\n') ++p;
        char *nameEnd = p;
        while (nameEnd > name && Text::IsWhite(nameEnd[-1])) --nameEnd;
        if (*name != ';') AddName(list, name, int32_t(nameEnd - name));
        while (p < to && *p != '\n') ++p;
        line = p + 1;
    }
}

// The names of all sections, in file order, as they stand between "[" and "]".
void ListSections(NameList &list) {
    char *end = ContentEnd();
    char *line = ContentStart();
    while (line < end) {
        char *p = line;
        while (p < end && Text::IsWhite(*p) && *p != '\n') ++p;
        if (*p == '[') {
            char *name = ++p;
            while (p < end && *p != ']' && *p != '\n') ++p;
            if (*p == ']') AddName(list, name, int32_t(p - name));
        }
        while (p < end && *p != '\n') ++p;
        line = p + 1;
    }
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

int16_t ListNames(const char *section, char *result, int16_t size) {
    ProfileStateRecord &s = ProfileState;
    if (s.ProfileSize == 0) return DefaultAsListing(result, size);
    NameList list = {result, size, 0, false};
    if (!section) {
        ListSections(list);
    } else {
        if (!CheckSectionName(section, ProfileLimits::SectionNameMax)) LocateEntry(section, nullptr);
        else s.SectionStart = nullptr;  // a name no header can hold
        if (!s.SectionStart) return DefaultAsListing(result, size);
        ListKeys(list, s.SectionStart + Text::Length(section) + 2, s.RegionEnd);
    }
    return CloseList(list);
}

// Copies the value at ValueStart, up to its line break, bounded by size.
int16_t CopyValue(char *result, int16_t size) {
    const char *value = ProfileState.ValueStart;
    int16_t n = 0;
    while (n < size - 1 && value[n] != '\r' && value[n] != '\n') {
        result[n] = value[n];
        ++n;
    }
    result[n] = '\0';
    return n;
}

// Locates section/key in the loaded profile; true when a value was found.
bool FindValue(const char *section, const char *key) {
    if (ProfileState.ProfileSize == 0) return false;
    if (CheckSectionName(section, ProfileLimits::SectionNameMax) || CheckKeyName(key)) return false;
    LocateEntry(section, key);
    return ProfileState.ValueStart != nullptr;
}


// The value read as a decimal number: blanks, one optional sign, digits up to
// the first other character; only the low 16 bits are kept.
int16_t ReadNumber(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint16_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) number = uint16_t(number * 10u + uint16_t(*p - '0'));
    if (negative) number = uint16_t(0u - number);
    return int16_t(number);
}

}  // namespace

int16_t GetPrivateProfileString(const char *section, const char *key, const char *defaultText,
                                char *result, int16_t size, const char *fileName) {
    if (!result || size <= 0) return 0;
    result[0] = '\0';
    // A default that does not fit fails the call before the file is read.
    if (AppendBounded(result, defaultText, size)) return 0;
    if (LoadProfile(fileName)) return 0;
    int16_t count;
    if (!section || !key)
        count = ListNames(section, result, size);
    else if (FindValue(section, key))
        count = CopyValue(result, size);
    else
        count = int16_t(Text::Length(result));
    ReleaseProfile();
    return count;
}

int16_t GetPrivateProfileInt(const char *section, const char *key, int16_t defaultValue,
                             const char *fileName) {
    if (LoadProfile(fileName)) return defaultValue;
    int16_t answer = defaultValue;
    if (section && key && FindValue(section, key)) answer = ReadNumber(ProfileState.ValueStart);
    ReleaseProfile();
    return answer;
}
