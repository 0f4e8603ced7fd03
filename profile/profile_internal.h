// Internals of the profile library: the module state shared by its
// operations, loading, and the line search.
//
// Success: a step inside the library returns true when it is done, as the
// library's calls return nonzero; false when it failed, after the failure
// hook below kept the text (so that `return ReportProfileError(...)` fails
// the step).
#pragma once

#include <stdint.h>

#include "platform/files.h"
#include "platform/limits.h"
#include "platform/platform.h"
#include "profile/profile.h"

namespace ProfileLimits {
// The path areas, from the platform's path limit (DOS: 100, 200, 200).
constexpr uint16_t DirCapacity = PlatformLimits::DirectoryCapacity;  // a directory part given, NUL included
constexpr uint16_t PathCapacity = PlatformLimits::PathCapacity;      // ProfilePath
constexpr uint16_t PathTotalLimit = PlatformLimits::PathCapacity;    // directory + name must stay below this
constexpr uint16_t HeaderCapacity = 50;                              // "[" section "]"
constexpr uint16_t LineCapacity = 100;                               // a composed line, NUL included
// Bytes allocated after the content: the end marker "[]", and room for the
// CR LF that ends a last line which came without one.
constexpr uint16_t SpareBytes = 8;
}  // namespace ProfileLimits

// The one module-level record of the library. Every operation overwrites it;
// nothing survives from one call to the next, but for a listing of names one
// at a time, which holds the block until it is closed or another call begins.
struct ProfileStateRecord {
    char *ProfileBuffer;  // the loaded image, or null when no block is held
    char *SectionStart;   // the '[' of the section's header
    char *EntryStart;     // first non-blank of the entry's line; the section end for a null key
    char *ValueStart;     // first character of the value
    char *RegionEnd;      // the section end (the start of the next header's line), or the end of the value
    char *SectionLine;    // start of the header's line: just past another header's ']' when it shares its line
    char *SectionBody;    // just past the ']' of the section's header
    char *EntryLine;      // start of the entry's line: just past a header's ']' when it shares its line
    char *LayoutLine;     // the section's last entry with '=' above its end, or null: a new entry's model
    // The file around its lines: a byte-order mark at the start (LinesStart
    // lies past it), a run of ^Z at the end (not in the buffer: CtrlZRun
    // counts it), the line end the loader added to a last line without one
    // (AddedEnd bytes at the content's end), and the line end of the file's
    // first line, which every line the writer adds takes.
    char *LinesStart;
    uint16_t CtrlZRun;
    uint8_t AddedEnd;
    char LineEnd[3];
    // A listing under way (query.cpp): the next line to read and where the
    // list ends; both null when none is.
    char *ListAt;
    char *ListEnd;
    bool ListingSections;
    char ProfilePath[ProfileLimits::PathCapacity];
    FileHandle InputHandle;
    uint32_t ProfileSize;  // content length; 0 when the file is absent or empty
};

extern ProfileStateRecord ProfileState;

// The failure hook: keeps the text for ProfileErrorText and returns false.
// ReportProfileError is for a profile that could not be read or written,
// RefuseProfileRequest for what the caller asked that the library does not
// take (a name, a value, a file name), ReportProfileNotDurable for a profile
// rewritten whose directory could not be synced; ProfileErrorKind tells them
// apart.
bool ReportProfileError(const char *message);
bool RefuseProfileRequest(const char *message);
bool ReportProfileNotDurable(const char *message);

// Fills ProfilePath from fileName, after releasing a block still held by a
// listing left open. True when done.
bool ResolveProfilePath(const char *fileName);

// Reads the file at ProfilePath into ProfileBuffer (an absent or empty file
// reads as an empty profile: ProfileSize 0, no block). The content is made to
// end with a line feed and is followed by the end marker "[]". True when
// done; on failure no block is held.
bool ReadProfile();

// Makes the ProfileSize bytes in ProfileBuffer (a block with SpareBytes
// more) the image ReadProfile gives: what the loader does after the read.
void PrepareImage();

// ResolveProfilePath, then ReadProfile.
bool LoadProfile(const char *fileName);

// Gives the block back, if one is held.
void ReleaseProfile();

// Start of the content (the byte-order mark, if any, then the lines) and its
// end (just after its last line end, the one the loader added included);
// FileEnd leaves out that added line end: where the file's own bytes end.
inline char *ContentStart() { return ProfileState.ProfileBuffer; }
inline char *ContentEnd() { return ProfileState.ProfileBuffer + ProfileState.ProfileSize; }
inline char *FileEnd() { return ContentEnd() - ProfileState.AddedEnd; }

// ---- The one reading of a profile's lines (lines.cpp) ---------------------------
//
// Every reader and the writer see a profile through ReadLine, so that a name
// one of them gives is the name the others take:
//   - A line ends at CR LF, at a line feed alone or at a CR alone.
//   - Its leading white space (tab, VT, FF, blank) is passed over.
//   - First text ';': a comment. Nothing but white space: a blank line.
//   - First text '[': a header. Its name runs to the first ']'; the text
//     after that ']' is a line of its own (it may hold an entry or another
//     header). A name that no call can ask for (empty, over 47 characters,
//     a control byte, or no ']' at all) still ends the section above it.
//   - Anything else is an entry: its name is the text up to the line's first
//     '=' (or its end, for a line without '='), without the white space
//     around it; a name with a control byte names nothing a call can ask for.
//   - A value begins after the '=' and the blanks and control bytes after it
//     and runs to the line's end.
enum class LineKind : uint8_t { Blank, Comment, Header, Entry };

struct Line {
    char *start;          // its first byte
    char *text;           // its first byte that is not white space
    char *end;            // its line end, or, for a header with a ']', just past it
    char *next;           // where the next line starts
    char *stop;           // the line end of the file's line that holds it
    char *after;          // just past that line end
    char *equals;         // an entry's '=', or null for a line without one
    char *name;           // a header's section name, an entry's key
    uint16_t nameLength;  // 0: the line names nothing a call can ask for
    LineKind kind;
};

// Does the line carry its line end (it is not a header followed by more
// text on its line)?
inline bool CarriesLineEnd(const Line &line) { return line.next == line.after; }

// Reads the line starting at p, which lies within the content.
void ReadLine(char *p, Line *line);

// The next header at or after p, which starts a line within the content:
// where it starts, with *line holding it, or ContentEnd() when there is none
// (then *line is undefined). It finds the headers that ReadLine finds line
// by line from p, passing over the lines between without reading them.
char *NextHeader(char *p, Line *line);

// The first header at or after p (a line start) that names section, whose
// length is Text::Length(section) (a null section: any header): where it
// starts, with *line holding it, or ContentEnd() when there is none. The
// header that ReadLine line by line finds; a header whose name is plainly
// another is passed over unread.
char *FindHeader(char *p, const char *section, uint16_t length, Line *line);

// The first CR or line feed at or after p, which lies within the content
// (the content ends with one): where the line holding p ends.
char *LineEndFrom(char *p);

// To be called whenever the image is loaded or changed in place: ReadLine
// remembers where it last found a line feed.
void ForgetLineEnds();

// Where an entry's value begins: past its '=' and the blanks and control
// bytes after it, never past the line end.
char *ValueOf(const Line &line);

// Does the entry line name key (letters in any case), whose length is
// KeyLength(key) (its trailing blanks do not count)? Does the header line
// name section, whose length is Text::Length(section)? The lengths are the
// caller's, taken once for all the lines it matches.
uint16_t KeyLength(const char *key);
bool NamesKey(const Line &line, const char *key, uint16_t length);
bool NamesSection(const Line &line, const char *section, uint16_t length);

// Sets the positions for section and key (null key: the whole section), in
// the first section of that name. A key is found at the section's first
// entry of that name with '='; failing that, at the first one without '='
// (ValueStart null: an empty value).
void LocateEntry(const char *section, const char *key);

// Checks of caller-supplied names; true when acceptable, else the hook's false.
bool CheckSectionName(const char *section, uint16_t maxLength);
bool CheckKeyName(const char *key);
