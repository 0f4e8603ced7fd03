// Internals of the profile library: the module state shared by its
// operations, loading, and the line search.
#pragma once

#include <stdint.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "profile/profile.h"

namespace ProfileLimits {
constexpr uint16_t DirCapacity = 100;     // ProfileDir, NUL included
constexpr uint16_t NameCapacity = 400;    // ProfileName
constexpr uint16_t PathCapacity = 200;    // ProfilePath
constexpr uint16_t PathTotalLimit = 200;  // directory + name must stay below this
constexpr uint16_t HeaderCapacity = 50;   // "[" section "]"
constexpr uint16_t LineCapacity = 100;    // a composed line, NUL included
// Bytes allocated after the content: the end marker "[]", and room for the
// CR LF that ends a last line which came without one.
constexpr uint16_t SpareBytes = 8;
}  // namespace ProfileLimits

// The one module-level record of the library. Every operation overwrites it;
// nothing survives from one call to the next.
struct ProfileStateRecord {
    char *ProfileBuffer;  // the loaded image, or null when no block is held
    char *SectionStart;   // the '[' of the section's header
    char *EntryStart;     // first non-blank of the entry's line; the section end for a null key
    char *ValueStart;     // first character of the value
    char *RegionEnd;      // the section end, or the end of the entry's extent
    char ProfileDir[ProfileLimits::DirCapacity];
    char ProfileName[ProfileLimits::NameCapacity];
    char ProfilePath[ProfileLimits::PathCapacity];
    FileHandle InputHandle;
    uint32_t ProfileSize;  // content length; 0 when the file is absent or empty
};

extern ProfileStateRecord ProfileState;

// The failure hook: keeps the text for ProfileErrorText and returns 1.
// ReportProfileError is for a profile that could not be read or written,
// RefuseProfileRequest for what the caller asked that the library does not
// take (a name, a value, a file name), ReportProfileNotDurable for a profile
// rewritten whose directory could not be synced; ProfileErrorKind tells them
// apart.
int16_t ReportProfileError(const char *message);
int16_t RefuseProfileRequest(const char *message);
int16_t ReportProfileNotDurable(const char *message);

// Fills ProfileDir, ProfileName and ProfilePath from fileName. 0 or 1.
int16_t ResolveProfilePath(const char *fileName);

// Reads the file at ProfilePath into ProfileBuffer (an absent or empty file
// reads as an empty profile: ProfileSize 0, no block). The content is made to
// end with a line feed and is followed by the end marker "[]". 0 or 1; on
// failure no block is held.
int16_t ReadProfile();

// ResolveProfilePath, then ReadProfile.
int16_t LoadProfile(const char *fileName);

// Gives the block back, if one is held.
void ReleaseProfile();

// Start of the content and its end (just after its last line feed).
inline char *ContentStart() { return ProfileState.ProfileBuffer; }
inline char *ContentEnd() { return ProfileState.ProfileBuffer + ProfileState.ProfileSize; }

// How FindLine compares the text at a line's start.
enum class Match {
    Prefix,    // the text begins with the key
    WholeKey,  // ... and after it the line holds only blanks before '=' or its end
};

// Searches line by line from start for a line whose first non-blank text
// matches key; returns that text's position or null. count bounds the bytes
// passed, tested only while advancing to a line feed (see locate.cpp).
char *FindLine(char *start, const char *key, int32_t count, Match match);

// Sets the four positions for section and key (null key: the whole section).
void LocateEntry(const char *section, const char *key);

// Checks of caller-supplied names; 0 when acceptable, else the hook's 1.
int16_t CheckSectionName(const char *section, uint16_t maxLength);
int16_t CheckKeyName(const char *key);
