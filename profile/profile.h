// The profile library: private-profile operations over a text file of
// sections and entries, loaded whole into memory for each call.
//
//   [Section]
//      Key = value
//
// Each call resolves the file name (a name without a directory part is
// looked for in the directory named by ETC, or in the current directory when
// ETC is not set; ".INI" is appended when the path holds no dot), loads the
// file, works on the image and releases it before returning. A profile holds
// at most 32,767 bytes.
//
// The header serves C (C99 and later) and C++ (C++11 and later); the
// functions have C linkage.
//
// Threads: the library keeps its working state (the loaded image, the
// latest failure, a listing under way) in one record per process, as on DOS,
// where it was made: calls must not overlap. A program with several threads
// makes its calls one at a time, under a lock of its own; any thread may then
// call, and ProfileErrorText and ProfileErrorKind tell of the latest call of
// the process, whichever thread made it. A listing (OpenProfileNames), or a
// value held (OpenProfileValue), is ended by a call from any thread.
#pragma once

#include <stdint.h>

// The limits, as C and C++ both take them (C++ has them in ProfileLimits
// too; the size limit is ProfileLimits::ProfileSizeMax there).
enum {
    // Longest section name: the header text "[" name "]" lives in a 50-character area.
    ProfileSectionNameMax = 47,
    // Key and value of one entry line ("   key = value" CR LF) together.
    ProfileEntryTextMax = 91,
    // Largest profile the library reads or writes.
    ProfileFileSizeMax = 32767
};

// The kinds of failure ProfileErrorKind tells (see there).
enum { ProfileFailureNone = 0, ProfileFailureRefused = 1, ProfileFailureInputOutput = 2, ProfileFailureNotDurable = 3 };

#ifdef __cplusplus
namespace ProfileLimits {
constexpr uint16_t SectionNameMax = ProfileSectionNameMax;
constexpr uint16_t EntryTextMax = ProfileEntryTextMax;
constexpr uint16_t ProfileSizeMax = ProfileFileSizeMax;
}  // namespace ProfileLimits

enum class ProfileFailure : uint8_t {
    None = ProfileFailureNone,
    Refused = ProfileFailureRefused,
    InputOutput = ProfileFailureInputOutput,
    NotDurable = ProfileFailureNotDurable
};

extern "C" {
#else
// In C a kind is one of the ProfileFailure... constants above, as the same
// 8-bit value the C++ enumeration has.
typedef uint8_t ProfileFailure;
#endif

// Sets the entry key of section to value, creating the file, the section or
// the entry as needed. A null value deletes the entry, a null key the whole
// section; deleting what is not there leaves the file as it is. The file is
// replaced whole and crash-safe: on any failure it stays as it was.
// Returns nonzero when the profile holds what was asked, 0 on failure (see
// ProfileErrorText).
int16_t WritePrivateProfileString(const char *section, const char *key, const char *value, const char *fileName);

// With a key: copies the entry's value (up to its line break, at most size - 1
// characters and a NUL) into result, or defaultText (null reads as empty) when
// the entry is missing, and returns the number of characters copied; a line
// naming the key without '=' has an empty value. A default that does not fit
// in size, or a profile that cannot be read, gives 0 (result then holds the
// default, or is empty when it did not fit).
// With a null key: lists the names of the section's entries; with a null
// section: lists the names of all sections; the same names, in file order,
// as NextProfileName gives. Each name is followed by a NUL, the list by a
// further NUL, and the total of the names' lengths plus one for each name is
// returned. A list that does not fit in size is cut: its last name cut short
// and closed by two NULs at the area's end, and the result is size - 2 (so a
// result of size - 2 asks for a larger area). A size above 32,767 is used up
// to 32,767, more than any answer needs.
int16_t GetPrivateProfileString(const char *section, const char *key, const char *defaultText, char *result, int size,
                                const char *fileName);

// The section's entries as "name=value" strings, in file order, each closed
// by a NUL and the list by a further NUL; one string per name, as the lookups
// see it: the name as its first line in the section writes it, the value the
// one GetPrivateProfileString gives for that name (a name whose lines all lack
// '=' has an empty value; a value holding a NUL byte is given up to it).
// Lines naming nothing a call can ask for, comments
// and blank lines give nothing. Returns the total of the strings' lengths plus
// one for each; an absent section or profile gives 0 and two NULs. A list
// that does not fit in size is cut as the listings are (its last string cut
// short, two NULs at the area's end, the result size - 2). A profile that
// cannot be read gives 0 (see ProfileErrorText), the area holding two NULs.
int16_t GetPrivateProfileSection(const char *section, char *result, int size, const char *fileName);

// The names of all sections, as GetPrivateProfileString lists them with a
// null section and key: every header in file order, a name given again when
// a later header repeats it. Counts and cuts as there.
int16_t GetPrivateProfileSectionNames(char *result, int size, const char *fileName);

// Several edits, one replacement. BeginProfileEdit takes the profile for
// editing (the writers' lock, then the profile's image; an absent profile is
// an empty one). EditProfile makes one edit on the image, exactly as
// WritePrivateProfileString would make it on the file (a null value deletes
// the entry, a null key the whole section), and the next edit sees it; an
// edit refused leaves the image as it was. CommitProfileEdit writes the
// image as one crash-safe replacement (the profile then holds every edit,
// or on failure stays as it was) and ends the edit; AbandonProfileEdit ends
// it with the profile as it was. Each returns nonzero on success, 0 on
// failure (see ProfileErrorText). No other call of the library is made in
// between; one that is made abandons the edit.
int16_t BeginProfileEdit(const char *fileName);
int16_t EditProfile(const char *section, const char *key, const char *value);
int16_t CommitProfileEdit(void);
void AbandonProfileEdit(void);

// Makes section hold exactly the entries of pairs, a list of "key=value"
// strings each closed by a NUL and the list by a further NUL (a null list
// deletes the section), as one crash-safe replacement: an entry whose name
// stays keeps its line and layout with the new value, names no longer given
// are deleted, new names are added as WritePrivateProfileString adds them
// (after the section's last entry), in the order given; comment lines and
// blank lines stay where they are. A string without '=' names a key with an
// empty value; a name given twice takes the later value. Nonzero on
// success, 0 on failure with the profile as it was.
int16_t WritePrivateProfileSection(const char *section, const char *pairs, const char *fileName);

// The entry's value read as a decimal number (blanks, an optional sign,
// digits; the low 16 bits kept; no digit reads as 0), or defaultValue when the
// entry is missing or the profile cannot be read.
int16_t GetPrivateProfileInt(const char *section, const char *key, int16_t defaultValue, const char *fileName);

// The entry's value read as GetPrivateProfileInt reads it, into *number:
// nonzero when the entry is there; 0 when it is not, or the call failed (see
// ProfileErrorText), *number then as it was. One reading of the profile
// tells both the number and whether the profile holds it.
int16_t GetPrivateProfileNumber(const char *section, const char *key, int16_t *number, const char *fileName);

// The text of the library's last failure during the latest call, or null
// when that call met none. The library shows nothing itself.
const char *ProfileErrorText(void);

// The kind of that failure (ProfileFailure::None and so on in C++, the
// constants ProfileFailureNone and so on in C): None when the latest call
// met none; Refused when the library refused what was asked (a section or
// key name, a value, a file name it does not take, a line too long);
// InputOutput when the profile could not be read or written (missing
// rights, no room, no memory, too large);
// NotDurable when the profile holds what was asked but may not survive a
// power loss (its directory could not be synced after the rename).
ProfileFailure ProfileErrorKind(void);

// The names of a listing one at a time, straight from the loaded profile, so
// that no answer area is needed whatever the profile's size. OpenProfileNames
// loads the profile and returns nonzero when section is there (a null
// section: when the profile holds a section), 0 when it is not or the
// profile cannot be read (ProfileErrorText then tells why; either way the
// listing is then empty and nothing is held). NextProfileName
// gives the next name in file order (the names GetPrivateProfileString
// lists): its first byte and its length, not NUL-terminated and valid until
// CloseProfileNames; it returns 0 after the last one. CloseProfileNames
// releases the profile. In between no other call of the library is made
// (one that is made ends the listing: NextProfileName then returns 0).
int16_t OpenProfileNames(const char *section, const char *fileName);
int16_t NextProfileName(const char **name, uint16_t *length);
void CloseProfileNames(void);

// An entry's value straight from the loaded profile, so that no answer area
// is needed however long it is. OpenProfileValue loads the profile and, when
// section holds key, sets *value and *length to the value
// GetPrivateProfileString copies (its first byte and its length, up to its
// line break, not NUL-terminated; a line naming the key without '=' gives
// length 0), valid until CloseProfileNames, and returns nonzero. It returns
// 0 when the entry is not there or the profile cannot be read
// (ProfileErrorText then tells why); *length is then 0, and nothing is held.
// In between no other call of the library is made, as for a listing.
int16_t OpenProfileValue(const char *section, const char *key, const char **value, uint16_t *length,
                         const char *fileName);

// One pair of a listing of pairs: the section it is in, and its name and
// value, none NUL-terminated.
typedef struct ProfilePair {
    const char *section;
    uint16_t sectionLength;
    const char *name;  // null: the section begins (value null too)
    uint16_t nameLength;
    const char *value;
    uint16_t valueLength;
} ProfilePair;

// The pairs of a listing opened by OpenProfileNames (instead of its names),
// straight from the loaded profile: of the section given, or with a null
// section of every section a lookup takes (each name once, at its first
// header), in file order. Each section begins with a pair whose name is
// null, then gives its entries as GetPrivateProfileSection does. Valid until
// CloseProfileNames; 0 after the last one.
int16_t NextProfilePair(ProfilePair *pair);

#ifdef __cplusplus
}  // extern "C"
#endif
