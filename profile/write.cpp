// WritePrivateProfileString: the new content is planned as a short list of
// pieces (stretches of the loaded image, written exactly as loaded, and
// freshly composed lines), then written to a new copy of the file that
// replaces the old one only when complete. A write keeps every byte it was
// not asked to change: a value is replaced up to its line end, new lines
// are inserted whole, deleted lines go whole, and the file's byte-order
// mark, run of ^Z and line ends stay its own.
#include <stddef.h>

#include "common/text.h"
#include "profile/profile_internal.h"
#include "replace/replace.h"

namespace {

using namespace ProfileLimits;

// Spelled so on purpose: the historical text of this failure, which callers
// may compare; the pieces that always had the right spelling keep it.
constexpr const char *WriteeingError = "Error writeing to output file!";
constexpr const char *WritingError = "Error writing to output file!";
constexpr const char *LineTooLong = "Line too long for the line buffer!";
constexpr int MaxPieces = 5;  // every case needs four at most

struct Piece {
    const char *bytes;
    uint16_t length;          // a profile holds at most 32,767 bytes
    const char *failureText;  // what a failed write of this piece reports
};

// The pieces of the one write under way; the file's run of ^Z follows them.
struct Plan {
    Piece pieces[MaxPieces];
    int count;
    bool unchanged;  // nothing to write: the file stays as it is
};
Plan CurrentPlan;

// Composed lines; two are needed at once for a new section. A header line
// holds a section name the writers took (of at most SectionNameMax
// characters) in brackets, between two line ends.
constexpr uint16_t HeaderLineCapacity = 2 + 1 + SectionNameMax + 1 + 2 + 1;
char HeaderLine[HeaderLineCapacity];
char EntryLine[LineCapacity];

void Add(const char *bytes, uint16_t length, const char *failureText = WriteeingError) {
    if (length == 0) return;
    CurrentPlan.pieces[CurrentPlan.count++] = Piece{bytes, length, failureText};
}

// The stretch of the image from from up to (not including) to.
void AddStretch(const char *from, const char *to, const char *failureText = WriteeingError) {
    Add(from, uint16_t(to - from), failureText);
}

void AddLine(const char *line, const char *failureText = WriteeingError) { Add(line, Text::Length(line), failureText); }

// The file's own bytes from from to their end: a line end the loader added
// to the last line stays out, since nothing is written after it.
void AddTail(const char *from) {
    if (from < FileEnd()) AddStretch(from, FileEnd());
}

// A text that is not NUL-terminated: part of a line of the image.
struct Span {
    const char *text;
    uint16_t length;
};

Span Of(const char *text) { return Span{text, Text::Length(text)}; }
Span Between(const char *from, const char *to) { return Span{from, uint16_t(to - from)}; }

// Composes a line from its parts; a line that does not fit the line buffer
// with its NUL is refused.
bool Compose(char *line, uint16_t capacity, const Span *parts, int count) {
    line[0] = '\0';
    for (int i = 0; i < count; ++i)
        if (!Text::AppendSpan(line, capacity, parts[i].text, parts[i].length)) return RefuseProfileRequest(LineTooLong);
    return true;
}

// A header line, after a line end that separates it from the lines above
// when there are any.
bool ComposeHeader(bool separated, const char *section) {
    const char *lineEnd = ProfileState.LineEnd;
    Span parts[] = {Of(separated ? lineEnd : ""), Of("["), Of(section), Of("]"), Of(lineEnd)};
    return Compose(HeaderLine, HeaderLineCapacity, parts, 5);
}

// A new entry line, laid out as the last entry with '=' of its section (its
// indentation, the white space before '=' and the blanks and tabs after it),
// or as three spaces and "key = value" where there is none.
bool ComposeEntry(const char *key, const char *value) {
    Span indent = Of("   "), beforeEquals = Of(" "), afterEquals = Of(" ");
    if (ProfileState.LayoutLine) {
        Line model;
        ReadLine(ProfileState.LayoutLine, &model);
        char *nameEnd = model.equals;
        while (nameEnd > model.text && Text::IsWhite(nameEnd[-1])) --nameEnd;
        char *valueFrom = model.equals + 1;
        while (valueFrom < model.stop && (*valueFrom == ' ' || *valueFrom == '\t')) ++valueFrom;
        indent = Between(model.start, model.text);
        beforeEquals = Between(nameEnd, model.equals);
        afterEquals = Between(model.equals + 1, valueFrom);
    }
    Span parts[] = {indent, Of(key), beforeEquals, Of("="), afterEquals, Of(value), Of(ProfileState.LineEnd)};
    return Compose(EntryLine, LineCapacity, parts, 7);
}

// A value with the file's line end (so that the line it stands on keeps to
// the buffer's limit); the line end is written only where a line follows.
bool ComposeValue(const char *lead, const char *value) {
    Span parts[] = {Of(lead), Of(value), Of(ProfileState.LineEnd)};
    return Compose(EntryLine, LineCapacity, parts, 3);
}

uint16_t WithoutLineEnd(const char *line) { return uint16_t(Text::Length(line) - Text::Length(ProfileState.LineEnd)); }

bool PlanNewProfile(const char *section, const char *key, const char *value) {
    if (!key || !value) {  // deleting from an absent profile: nothing to do
        CurrentPlan.unchanged = true;
        return true;
    }
    ProfileState.LayoutLine = nullptr;
    Text::Copy(ProfileState.LineEnd, sizeof ProfileState.LineEnd, "\r\n");
    if (!ComposeHeader(false, section) || !ComposeEntry(key, value)) return false;
    AddLine(HeaderLine);
    AddLine(EntryLine);
    return true;
}

// Where a removal in place writes the bytes it keeps, and where the last of
// them ended in the image.
struct Compaction {
    char *write;
    const char *lastCopied;
};

void Keep(Compaction &c, const char *from, const char *to) {
    __builtin_memmove(c.write, from, size_t(to - from));
    c.write += to - from;
    c.lastCopied = to;
}

// Removes whole lines in place: with a key, every line of the section that
// names it; without one, every section of that name, from its header's line
// up to the next header. A line that follows a header on its line goes from
// its first byte after the ']', and its line end stays with that header.
// Plans the rest as one stretch; unchanged when nothing went.
void PlanRemoval(const char *section, const char *key) {
    ProfileStateRecord &s = ProfileState;
    char *end = ContentEnd();
    char *p = key ? s.SectionBody : s.LinesStart;
    Compaction kept = {p, nullptr};
    // Does what is kept so far end a line? Not just past a header's ']'.
    bool keptEndsLine = p == s.LinesStart || p[-1] == '\n' || p[-1] == '\r';
    bool removing = false, removed = false;
    uint16_t sectionLength = Text::Length(section), keyLength = KeyLength(key);
    Line line;
    for (; p < end; p = line.next) {
        ReadLine(p, &line);
        if (line.kind == LineKind::Header) {
            if (key) break;  // the section ends here
            removing = NamesSection(line, section, sectionLength);
        }
        if (!(key ? NamesKey(line, key, keyLength) : removing)) {
            Keep(kept, line.start, line.next);
            keptEndsLine = CarriesLineEnd(line);
            continue;
        }
        removed = true;
        if (CarriesLineEnd(line) && !keptEndsLine) {
            Keep(kept, line.stop, line.after);
            keptEndsLine = true;
        }
    }
    if (p < end) Keep(kept, p, end);
    ForgetLineEnds();  // the image has changed
    if (!removed) {
        CurrentPlan.unchanged = true;
        return;
    }
    // A last line without its line end still has none.
    if (kept.lastCopied == end) kept.write -= s.AddedEnd;
    AddStretch(ContentStart(), kept.write);
}

// A key line without '=' (none of the name has one): writing completes it
// with " = " and the value in front of its line end.
bool PlanLineWithoutValue(const char *value) {
    ProfileStateRecord &s = ProfileState;
    if (!ComposeValue(" = ", value)) return false;
    AddStretch(ContentStart(), s.RegionEnd, WritingError);
    Add(EntryLine, WithoutLineEnd(EntryLine), WritingError);
    AddTail(s.RegionEnd);
    return true;
}

// A replaced value: from its first byte to its line's end. Where a control
// byte in it is followed by a comment, the text after that byte stays, as a
// comment line of its own after the new value.
bool PlanReplacement(const char *value) {
    ProfileStateRecord &s = ProfileState;
    char *stop = s.RegionEnd;
    char *control = s.ValueStart;
    while (control < stop && !Text::IsControl(*control)) ++control;
    char *comment = control < stop ? control + 1 : stop;
    while (comment < stop && Text::IsWhite(*comment)) ++comment;
    bool keepsComment = comment < stop && *comment == ';';
    if (!ComposeValue("", value)) return false;
    AddStretch(ContentStart(), s.ValueStart, WritingError);
    if (keepsComment) {
        AddLine(EntryLine, WritingError);
        AddTail(control + 1);
    } else {
        Add(EntryLine, WithoutLineEnd(EntryLine), WritingError);
        AddTail(stop);
    }
    return true;
}

bool PlanExistingProfile(const char *section, const char *key, const char *value) {
    ProfileStateRecord &s = ProfileState;
    LocateEntry(section, key);
    if (!s.SectionStart) {  // a new section at the end, after an empty line
        if (!key || !value) {
            CurrentPlan.unchanged = true;
            return true;
        }
        if (!ComposeHeader(ContentEnd() > s.LinesStart, section) || !ComposeEntry(key, value)) return false;
        AddStretch(ContentStart(), ContentEnd());
        AddLine(HeaderLine);
        AddLine(EntryLine);
        return true;
    }
    if (!key || (!value && s.EntryStart)) {
        PlanRemoval(section, key);
        return true;
    }
    if (!s.EntryStart) {  // a new entry in front of the next header's line
        if (!value) {
            CurrentPlan.unchanged = true;
            return true;
        }
        if (!ComposeEntry(key, value)) return false;
        AddStretch(ContentStart(), s.RegionEnd, WritingError);
        AddLine(EntryLine);
        AddTail(s.RegionEnd);
        return true;
    }
    return s.ValueStart ? PlanReplacement(value) : PlanLineWithoutValue(value);
}

bool CheckValue(const char *value) {
    if (value && Text::HoldsControl(value)) return RefuseProfileRequest("Invalid character in value!");
    return true;
}

// The text of a failed replacement step: its cause where the error code
// names one, otherwise what failed.
const char *CauseOr(ReplacementError error, const char *otherwise) {
    const char *cause = ReplacementCause(error);
    return cause ? cause : otherwise;
}

// The size of the file the plan makes (its pieces, then the run of ^Z) into
// *total; refused when a profile cannot hold it.
bool PlannedSize(uint32_t *total) {
    *total = ProfileState.CtrlZRun;
    for (int i = 0; i < CurrentPlan.count; ++i) *total += CurrentPlan.pieces[i].length;
    if (*total > ProfileSizeMax) return ReportProfileError("Profile would reach 32768 bytes or more!");
    return true;
}

bool WritePlan() {
    uint32_t total;
    if (!PlannedSize(&total)) return false;
    for (int i = 0; i < CurrentPlan.count; ++i) {
        const Piece &piece = CurrentPlan.pieces[i];
        ReplacementError error = WriteFileReplacement(piece.bytes, uint16_t(piece.length));
        if (error != ReplacementError::None) return ReportProfileError(CauseOr(error, piece.failureText));
    }
    // The file's run of ^Z, after every line.
    static const char CtrlZs[16] = {0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A,
                                    0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A};
    for (uint16_t left = ProfileState.CtrlZRun; left > 0;) {
        uint16_t n = left < sizeof CtrlZs ? left : uint16_t(sizeof CtrlZs);
        ReplacementError error = WriteFileReplacement(CtrlZs, n);
        if (error != ReplacementError::None) return ReportProfileError(CauseOr(error, WriteeingError));
        left = uint16_t(left - n);
    }
    ReplacementError error = CommitFileReplacement();
    if (error == Passed(DosError::NotDurable)) return ReportProfileNotDurable(ReplacementCause(error));
    if (error != ReplacementError::None) return ReportProfileError(CauseOr(error, "Unable to replace the profile!"));
    return true;
}

// Reads the profile and plans the write. True when done, else the hook's false.
bool ReadAndPlan(const char *section, const char *key, const char *value) {
    if (!ReadProfile()) return false;
    CurrentPlan = Plan{};
    return ProfileState.ProfileBuffer ? PlanExistingProfile(section, key, value) : PlanNewProfile(section, key, value);
}

// Ends a write that failed (the replacement abandoned, the image released)
// with the call's 0.
int16_t WriteFailed() {
    AbandonFileReplacement();
    ReleaseProfile();
    return 0;
}

}  // namespace

int16_t WritePrivateProfileString(const char *section, const char *key, const char *value, const char *fileName) {
    ProfileStateRecord &s = ProfileState;
    if (!ResolveProfilePath(fileName)) return 0;
    // The 47-character limit of the header text holds for new profiles too:
    // a section written with a longer name could never be found again.
    if (!CheckSectionName(section, SectionNameMax) || (key && !CheckKeyName(key)) || !CheckValue(value)) return 0;

    // The writers' lock is taken before the profile is read, so that no other
    // writer's update can slip in between reading and replacing.
    ReplacementError error = BeginFileReplacement(s.ProfilePath);
    if (error != ReplacementError::None) {
        // Deleting what is not there writes nothing, so it succeeds whatever
        // the rights of the profile or its directory.
        bool nothingToDelete = !value && ReadAndPlan(section, key, value) && CurrentPlan.unchanged;
        ReleaseProfile();
        if (nothingToDelete) return 1;
        if (error == ReplacementError::NotDosName) {
            RefuseProfileRequest(ReplacementCause(error));
            return 0;
        }
        if (error == Passed(DosError::PathNotFound) || error == Passed(DosError::InvalidDrive)) {
            ReportProfileError(MissingDirectoryCause(s.ProfilePath));
            return 0;
        }
        ReportProfileError(CauseOr(
            error, error == Passed(DosError::AccessDenied) ? "Profile may not be written!" : "can't open output file"));
        return 0;
    }
    if (!ReadAndPlan(section, key, value)) return WriteFailed();
    if (CurrentPlan.unchanged) {
        AbandonFileReplacement();
        ReleaseProfile();
        return 1;
    }
    if (!WritePlan()) return WriteFailed();
    ReleaseProfile();
    return 1;
}

// ---- Several edits over one image -----------------------------------------------
//
// An edit is planned on the image as a write on the file would be, and the
// planned bytes become the next image, in a block of their own: so each edit
// sees the ones before it, and the profile takes all of them with one
// replacement, whose writers' lock is held from the first read to the end.

namespace {

// The image of the edit under way, or null when none is; whether an edit
// changed it (else the profile is left as it stands).
char *EditImage = nullptr;
bool EditChanged = false;

bool Editing() { return EditImage && ProfileState.ProfileBuffer == EditImage; }

void EndEdit() {
    AbandonFileReplacement();
    ReleaseProfile();
    EditImage = nullptr;
}

// The bytes the file would hold after the planned write (the pieces, then
// the file's run of ^Z) as the next image, taken apart as the loader takes
// a file: so the next edit sees what it would see after a write of this one.
bool TakePlan() {
    ProfileStateRecord &s = ProfileState;
    uint32_t total;
    if (!PlannedSize(&total)) return false;
    char *block = static_cast<char *>(AllocDosBlock(uint16_t(total + SpareBytes)));
    if (!block) return ReportProfileError("Unable to malloc file IO buffer!");
    char *to = block;
    for (int i = 0; i < CurrentPlan.count; ++i) {
        __builtin_memcpy(to, CurrentPlan.pieces[i].bytes, CurrentPlan.pieces[i].length);
        to += CurrentPlan.pieces[i].length;
    }
    __builtin_memset(to, 0x1A, s.CtrlZRun);  // ^Z
    FreeDosBlock(s.ProfileBuffer);
    s.ProfileBuffer = EditImage = block;
    s.ProfileSize = total;
    PrepareImage();
    EditChanged = true;
    return true;
}

}  // namespace

int16_t BeginProfileEdit(const char *fileName) {
    ProfileStateRecord &s = ProfileState;
    if (EditImage) EndEdit();
    if (!ResolveProfilePath(fileName)) return 0;
    ReplacementError error = BeginFileReplacement(s.ProfilePath);
    if (error != ReplacementError::None) {
        if (error == ReplacementError::NotDosName)
            RefuseProfileRequest(ReplacementCause(error));
        else
            ReportProfileError(CauseOr(error, error == Passed(DosError::AccessDenied) ? "Profile may not be written!"
                                                                                      : "can't open output file"));
        return 0;
    }
    if (!ReadProfile()) {
        EndEdit();
        return 0;
    }
    // An empty profile has no block: the edit's image is then an empty one.
    if (!s.ProfileBuffer) {
        s.ProfileBuffer = static_cast<char *>(AllocDosBlock(SpareBytes));
        if (!s.ProfileBuffer) {
            ReportProfileError("Unable to malloc file IO buffer!");
            EndEdit();
            return 0;
        }
        s.ProfileSize = 0;
        PrepareImage();
    }
    EditImage = s.ProfileBuffer;
    EditChanged = false;
    return 1;
}

int16_t EditProfile(const char *section, const char *key, const char *value) {
    ProfileStateRecord &s = ProfileState;
    if (!Editing()) {
        RefuseProfileRequest("No edit under way!");
        return 0;
    }
    if (!CheckSectionName(section, SectionNameMax) || (key && !CheckKeyName(key)) || !CheckValue(value)) return 0;
    CurrentPlan = Plan{};
    bool planned = s.ProfileSize == 0 ? PlanNewProfile(section, key, value) : PlanExistingProfile(section, key, value);
    if (!planned) return 0;
    if (CurrentPlan.unchanged) return 1;
    return TakePlan() ? 1 : 0;
}

int16_t CommitProfileEdit() {
    if (!Editing()) {
        RefuseProfileRequest("No edit under way!");
        return 0;
    }
    if (!EditChanged) {  // as a write that changes nothing: no replacement
        EndEdit();
        return 1;
    }
    // The image as a write of one edit writes it: its own bytes, without a
    // line end the loader added, then the run of ^Z.
    CurrentPlan = Plan{};
    AddStretch(ContentStart(), FileEnd());
    if (!WritePlan()) {
        EndEdit();
        return 0;
    }
    ReleaseProfile();
    EditImage = nullptr;
    return 1;
}

void AbandonProfileEdit() {
    if (EditImage) EndEdit();
}

namespace {

// The string after the one at at in a list of strings. A string may be
// longer than a 16-bit length counts (then it is too long for any line).
const char *NextString(const char *at) {
    while (*at) ++at;
    return at + 1;
}

// Where the name of the pair at at ends: its '=', or its NUL.
const char *PairNameEnd(const char *at) {
    while (*at && *at != '=') ++at;
    return at;
}

}  // namespace

// The section's entries replaced by pairs in one edit.
int16_t WritePrivateProfileSection(const char *section, const char *pairs, const char *fileName) {
    if (!BeginProfileEdit(fileName)) return 0;
    bool done = true;
    if (!pairs) {
        done = EditProfile(section, nullptr, nullptr) != 0;
    } else {
        // Names no longer given go first, one at a time from the image as it
        // stands, then each pair is set in the order given.
        done = CheckSectionName(section, SectionNameMax);
        for (bool again = done; again && done;) {
            again = false;
            ProfileStateRecord &s = ProfileState;
            if (s.ProfileSize == 0) break;
            LocateEntry(section, nullptr);
            if (!s.SectionStart) break;
            Line line;
            for (char *p = s.SectionBody; p < s.RegionEnd; p = line.next) {
                ReadLine(p, &line);
                if (line.kind != LineKind::Entry || !line.nameLength) continue;
                bool given = false;
                for (const char *at = pairs; *at && !given; at = NextString(at)) {
                    const char *nameEnd = PairNameEnd(at);
                    while (nameEnd > at && nameEnd[-1] == ' ') --nameEnd;
                    given = nameEnd - at <= ProfileSizeMax && NamesKey(line, at, uint16_t(nameEnd - at));
                }
                if (given) continue;
                // A name may be as long as its line: it goes through a block
                // of its own, apart from the image the delete changes.
                char *key = static_cast<char *>(AllocDosBlock(uint16_t(line.nameLength + 1)));
                if (!key) {
                    ReportProfileError("Unable to malloc file IO buffer!");
                    done = false;
                    break;
                }
                __builtin_memcpy(key, line.name, line.nameLength);
                key[line.nameLength] = '\0';
                done = EditProfile(section, key, nullptr) != 0;
                FreeDosBlock(key);
                again = true;  // the image changed: read the section again
                break;
            }
        }
        for (const char *at = pairs; done && *at; at = NextString(at)) {
            char key[LineCapacity], value[LineCapacity];
            const char *equals = PairNameEnd(at);
            key[0] = value[0] = '\0';
            if (equals - at >= LineCapacity || !Text::AppendSpan(key, LineCapacity, at, uint16_t(equals - at)) ||
                !Text::Append(value, LineCapacity, *equals ? equals + 1 : "")) {
                RefuseProfileRequest(LineTooLong);
                done = false;
                break;
            }
            done = EditProfile(section, key, value) != 0;
        }
    }
    if (!done) {
        AbandonProfileEdit();
        return 0;
    }
    return CommitProfileEdit();
}
