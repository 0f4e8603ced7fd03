// WritePrivateProfileString: the new content is planned as a short list of
// pieces (stretches of the loaded image, written exactly as loaded, and
// freshly composed lines), then written to a new copy of the file that
// replaces the old one only when complete.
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
constexpr int MaxPieces = 4;  // every case needs three at most

struct Piece {
    const char *bytes;
    uint16_t length;  // a profile holds at most 32,767 bytes
    const char *failureText;  // what a failed write of this piece reports
};

// The pieces of the one write under way.
struct Plan {
    Piece pieces[MaxPieces];
    int count;
    bool unchanged;  // nothing to write: the file stays as it is
};
Plan plan;

// Composed lines; two are needed at once for a new section.
char HeaderLine[LineCapacity];
char EntryLine[LineCapacity];

void Add(const char *bytes, uint16_t length, const char *failureText = WriteeingError) {
    if (length == 0) return;
    plan.pieces[plan.count++] = Piece{bytes, length, failureText};
}

// The stretch of the image from from up to (not including) to.
void AddStretch(const char *from, const char *to, const char *failureText = WriteeingError) {
    Add(from, uint16_t(to - from), failureText);
}

void AddLine(const char *line, const char *failureText = WriteeingError) {
    Add(line, Text::Length(line), failureText);
}

// A tail (from a position to the end of the content) is dropped when it holds
// nothing but white space.
void AddTail(const char *from) {
    for (const char *p = from; p < ContentEnd(); ++p) {
        if (!Text::IsWhite(*p)) {
            AddStretch(from, ContentEnd());
            return;
        }
    }
}

// Composes a line from its parts and CR LF; a line that does not fit the line
// buffer with its NUL is refused.
int16_t Compose(char *line, const char *a, const char *b, const char *c = "", const char *d = "") {
    const char *parts[] = {a, b, c, d, "\r\n"};
    line[0] = '\0';
    for (const char *part : parts)
        if (!Text::Append(line, LineCapacity, part)) return RefuseProfileRequest(LineTooLong);
    return 0;
}

int16_t ComposeHeader(const char *lead, const char *section) {
    return Compose(HeaderLine, lead, "[", section, "]");
}

int16_t ComposeEntry(const char *key, const char *value) {
    return Compose(EntryLine, "   ", key, " = ", value);
}

int16_t ComposeValue(const char *lead, const char *value) { return Compose(EntryLine, lead, value); }

// Start of the line holding position p: the byte after the line feed before
// it (or the content's start); only blanks lie between.
char *LineStartOf(char *p) {
    while (p > ContentStart() && p[-1] != '\n') --p;
    return p;
}

// Just past the line feed that ends the line holding p.
char *NextLineOf(char *p) {
    return static_cast<char *>(__builtin_memchr(p, '\n', size_t(ContentEnd() - p))) + 1;
}

// Does a line starting at p share its line with a header before it (it
// starts just past that header's ']')?
bool SharesHeaderLine(const char *p) { return p > ContentStart() && p[-1] != '\n'; }

int16_t PlanNewProfile(const char *section, const char *key, const char *value) {
    if (!key || !value) {  // deleting from an absent profile: nothing to do
        plan.unchanged = true;
        return 0;
    }
    if (ComposeHeader("", section) || ComposeEntry(key, value)) return 1;
    AddLine(HeaderLine);
    AddLine(EntryLine);
    return 0;
}

// A deleted section goes from the start of its header line up to the next
// header. That header keeps its indentation, and when it stands on the
// deleted header's own line it starts the content that follows. A header
// that stands on another header's line goes from its '[' on, and the header
// before it keeps its own line and its CR LF.
void PlanDeleteSection(char *body) {
    ProfileStateRecord &s = ProfileState;
    char *sectionEnd = s.RegionEnd;
    char *next = sectionEnd;
    if (sectionEnd < ContentEnd() && LineStartOf(sectionEnd) >= body) next = LineStartOf(sectionEnd);
    if (SharesHeaderLine(s.SectionLine)) {
        AddStretch(ContentStart(), s.SectionStart);
        Add("\r\n", 2);
    } else {
        AddStretch(ContentStart(), s.SectionLine);
    }
    AddTail(next);
}

// Deletes the entry's text from from up to to. An entry written on its
// section's header line goes from its key on: the header, with whatever
// stood before the key, keeps its own line and its CR LF, also on the last
// line, and nothing of the next line joins it.
void PlanDeletion(char *from, char *to) {
    ProfileStateRecord &s = ProfileState;
    if (SharesHeaderLine(s.EntryLine)) {
        AddStretch(ContentStart(), s.EntryStart);
        Add("\r\n", 2);
    } else {
        AddStretch(ContentStart(), from);
    }
    AddTail(to);
}

// A deleted entry goes from the start of its line up to the end of its
// extent (its line break and the empty lines after it). Stepping back from
// the key stops at any control byte, so a tab in front of the key stays.
void PlanDeleteEntry() {
    ProfileStateRecord &s = ProfileState;
    char *from = s.EntryStart;
    while (from > s.EntryLine && !Text::IsControl(from[-1])) --from;
    PlanDeletion(from, s.RegionEnd);
}

// A key line without '=': writing completes it as "key = value" (its
// indentation and key as they stand, trailing blanks dropped); deleting
// removes that one line.
int16_t PlanLineWithoutValue(const char *value) {
    ProfileStateRecord &s = ProfileState;
    char *next = NextLineOf(s.EntryStart);
    if (!value) {
        PlanDeletion(s.EntryLine, next);
        return 0;
    }
    char *textEnd = next - 1;
    while (textEnd > s.EntryStart && Text::IsWhite(textEnd[-1])) --textEnd;
    if (ComposeValue(" = ", value)) return 1;
    AddStretch(ContentStart(), textEnd, WritingError);
    AddLine(EntryLine, WritingError);
    AddTail(next);
    return 0;
}

int16_t PlanExistingProfile(const char *section, const char *key, const char *value) {
    ProfileStateRecord &s = ProfileState;
    LocateEntry(section, key);
    if (!s.SectionStart) {  // a new section at the end, after an empty line
        if (!key || !value) {
            plan.unchanged = true;
            return 0;
        }
        if (ComposeHeader("\r\n", section) || ComposeEntry(key, value)) return 1;
        AddStretch(ContentStart(), ContentEnd());
        AddLine(HeaderLine);
        AddLine(EntryLine);
        return 0;
    }
    if (!key) {
        PlanDeleteSection(s.SectionBody);
        return 0;
    }
    if (!s.EntryStart) {  // a new entry in front of the next header
        if (!value) {
            plan.unchanged = true;
            return 0;
        }
        if (ComposeEntry(key, value)) return 1;
        AddStretch(ContentStart(), s.RegionEnd, WritingError);
        AddLine(EntryLine);
        AddTail(s.RegionEnd);
        return 0;
    }
    if (!s.ValueStart) return PlanLineWithoutValue(value);
    if (!value) {
        PlanDeleteEntry();
        return 0;
    }
    // A replaced value: the line stays as it was up to the old value, which is
    // replaced together with the rest of its extent (see LocateEntry): its
    // line break, the empty lines after it, and the rest of its line unless
    // that reads as a comment or white space.
    if (ComposeValue("", value)) return 1;
    AddStretch(ContentStart(), s.ValueStart, WritingError);
    AddLine(EntryLine, WritingError);
    AddTail(s.RegionEnd);
    return 0;
}

int16_t CheckValue(const char *value) {
    if (value && Text::HoldsControl(value)) return RefuseProfileRequest("Invalid character in value!");
    return 0;
}

// The text of a failed replacement step: its cause where the error code
// names one, otherwise what failed.
const char *CauseOr(int error, const char *otherwise) {
    const char *cause = ReplacementCause(error);
    return cause ? cause : otherwise;
}

int16_t WritePlan() {
    uint32_t total = 0;
    for (int i = 0; i < plan.count; ++i) total += plan.pieces[i].length;
    if (total > ProfileSizeMax) return ReportProfileError("Profile would reach 32768 bytes or more!");
    for (int i = 0; i < plan.count; ++i) {
        const Piece &piece = plan.pieces[i];
        int error = WriteFileReplacement(piece.bytes, uint16_t(piece.length));
        if (error) return ReportProfileError(CauseOr(error, piece.failureText));
    }
    int error = CommitFileReplacement();
    if (error == DosError::NotDurable) return ReportProfileNotDurable(ReplacementCause(error));
    if (error) return ReportProfileError(CauseOr(error, "Unable to replace the profile!"));
    return 0;
}

// Reads the profile and plans the write. 0 or the hook's 1.
int16_t ReadAndPlan(const char *section, const char *key, const char *value) {
    if (ReadProfile()) return 1;
    plan = Plan{};
    return ProfileState.ProfileSize == 0 ? PlanNewProfile(section, key, value)
                                         : PlanExistingProfile(section, key, value);
}

int16_t Fail() {
    AbandonFileReplacement();
    ReleaseProfile();
    return 0;
}

}  // namespace

int16_t WritePrivateProfileString(const char *section, const char *key, const char *value,
                                  const char *fileName) {
    ProfileStateRecord &s = ProfileState;
    if (ResolveProfilePath(fileName)) return 0;
    // The 47-character limit of the header text holds for new profiles too:
    // a section written with a longer name could never be found again.
    if (CheckSectionName(section, SectionNameMax) || (key && CheckKeyName(key)) || CheckValue(value))
        return 0;

    // The writers' lock is taken before the profile is read, so that no other
    // writer's update can slip in between reading and replacing.
    int error = BeginFileReplacement(s.ProfilePath);
    if (error) {
        // Deleting what is not there writes nothing, so it succeeds whatever
        // the rights of the profile or its directory.
        bool nothingToDelete = !value && !ReadAndPlan(section, key, value) && plan.unchanged;
        ReleaseProfile();
        if (nothingToDelete) return 1;
        if (error == ReplacementError::NotDosName) {
            RefuseProfileRequest(ReplacementCause(error));
            return 0;
        }
        if (error == DosError::PathNotFound || error == DosError::InvalidDrive) {
            ReportProfileError(MissingDirectoryText(s.ProfilePath));
            return 0;
        }
        ReportProfileError(
            CauseOr(error, error == DosError::AccessDenied ? "Profile may not be written!" : "can't open output file"));
        return 0;
    }
    if (ReadAndPlan(section, key, value)) return Fail();
    if (plan.unchanged) {
        AbandonFileReplacement();
        ReleaseProfile();
        return 1;
    }
    if (WritePlan()) return Fail();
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

// The planned bytes as the next image.
int16_t TakePlan() {
    ProfileStateRecord &s = ProfileState;
    uint32_t total = 0;
    for (int i = 0; i < plan.count; ++i) total += plan.pieces[i].length;
    if (total > ProfileSizeMax) return ReportProfileError("Profile would reach 32768 bytes or more!");
    char *block = static_cast<char *>(AllocDosBlock(uint16_t(total + SpareBytes)));
    if (!block) return ReportProfileError("Unable to malloc file IO buffer!");
    char *to = block;
    for (int i = 0; i < plan.count; ++i) {
        __builtin_memcpy(to, plan.pieces[i].bytes, plan.pieces[i].length);
        to += plan.pieces[i].length;
    }
    FreeDosBlock(s.ProfileBuffer);
    s.ProfileBuffer = EditImage = block;
    s.ProfileSize = total;
    if (total) PrepareImage();  // an empty image has no line to end
    EditChanged = true;
    return 0;
}

}  // namespace

int16_t BeginProfileEdit(const char *fileName) {
    ProfileStateRecord &s = ProfileState;
    if (EditImage) EndEdit();
    if (ResolveProfilePath(fileName)) return 0;
    int error = BeginFileReplacement(s.ProfilePath);
    if (error) {
        if (error == ReplacementError::NotDosName) RefuseProfileRequest(ReplacementCause(error));
        else ReportProfileError(CauseOr(error, error == DosError::AccessDenied ? "Profile may not be written!"
                                                                                : "can't open output file"));
        return 0;
    }
    if (ReadProfile()) {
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
    if (CheckSectionName(section, SectionNameMax) || (key && CheckKeyName(key)) || CheckValue(value)) return 0;
    plan = Plan{};
    int16_t failed = s.ProfileSize == 0 ? PlanNewProfile(section, key, value) : PlanExistingProfile(section, key, value);
    if (failed) return 0;
    if (plan.unchanged) return 1;
    return TakePlan() ? 0 : 1;
}

int16_t CommitProfileEdit() {
    ProfileStateRecord &s = ProfileState;
    if (!Editing()) {
        RefuseProfileRequest("No edit under way!");
        return 0;
    }
    if (!EditChanged) {  // as a write that changes nothing: no replacement
        EndEdit();
        return 1;
    }
    plan = Plan{};
    AddStretch(ContentStart(), ContentStart() + s.ProfileSize);
    int16_t failed = WritePlan();
    if (failed) {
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

// The section's entries replaced by pairs in one edit.
int16_t WritePrivateProfileSection(const char *section, const char *pairs, const char *fileName) {
    if (!BeginProfileEdit(fileName)) return 0;
    bool done = true;
    if (!pairs) {
        done = EditProfile(section, nullptr, nullptr) != 0;
    } else {
        // Names no longer given go first, one at a time from the image as it
        // stands, then each pair is set in the order given.
        done = CheckSectionName(section, SectionNameMax) == 0;
        for (bool again = done; again && done;) {
            again = false;
            ProfileStateRecord &s = ProfileState;
            if (s.ProfileSize == 0) break;
            LocateEntry(section, nullptr);
            if (!s.SectionStart) break;
            Line line;
            for (char *p = s.SectionBody; p < s.RegionEnd; p = line.next) {
                ReadLine(p, &line);
                if (line.kind != LineKind::Entry || !line.nameLength || line.nameLength > LineCapacity - 1) continue;
                bool given = false;
                for (const char *at = pairs; *at && !given; at += Text::Length(at) + 1) {
                    uint16_t n = 0;
                    while (at[n] && at[n] != '=') ++n;
                    while (n > 0 && at[n - 1] == ' ') --n;
                    given = n == line.nameLength;
                    for (uint16_t i = 0; given && i < n; ++i) given = Text::Fold(at[i]) == Text::Fold(line.name[i]);
                }
                if (given) continue;
                char key[LineCapacity];
                __builtin_memcpy(key, line.name, line.nameLength);
                key[line.nameLength] = '\0';
                done = EditProfile(section, key, nullptr) != 0;
                again = true;  // the image changed: read the section again
                break;
            }
        }
        for (const char *at = pairs; done && *at; at += Text::Length(at) + 1) {
            char key[LineCapacity], value[LineCapacity];
            const char *equals = at;
            while (*equals && *equals != '=') ++equals;
            key[0] = value[0] = '\0';
            if (!Text::AppendSpan(key, LineCapacity, at, uint16_t(equals - at)) ||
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
