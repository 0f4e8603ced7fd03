// Path resolution, loading and the failure hook.
#include "common/text.h"
#include "profile/profile_internal.h"

ProfileStateRecord ProfileState;

namespace {

const char *LastError;

constexpr char CtrlZ = 0x1A;

// Position of the last backslash among the first length bytes of path, at
// or after from, or -1. The bound keeps the 16-bit index from wrapping round
// on a text of 64 KiB or more (whose Length stops at 65535).
int32_t LastBackslash(const char *path, uint16_t from, uint16_t length) {
    int32_t last = -1;
    for (uint16_t i = from; i < length; ++i)
        if (path[i] == '\\') last = i;
    return last;
}

bool HasDot(const char *text) {
    for (; *text; ++text)
        if (*text == '.') return true;
    return false;
}

}  // namespace

int16_t ReportProfileError(const char *message) {
    LastError = message;
    return 1;
}

const char *ProfileErrorText() { return LastError; }

void ReleaseProfile() {
    ProfileStateRecord &s = ProfileState;
    FreeDosBlock(s.ProfileBuffer);
    s.ProfileBuffer = nullptr;
    s.ListAt = s.ListEnd = nullptr;
}

int16_t ResolveProfilePath(const char *fileName) {
    using namespace ProfileLimits;
    ProfileStateRecord &s = ProfileState;
    LastError = nullptr;
    ReleaseProfile();  // a listing left open ends here
    s.ProfileDir[0] = s.ProfileName[0] = s.ProfilePath[0] = '\0';
    if (!fileName || !fileName[0]) return ReportProfileError("Invalid INI filename!");

    // The directory part runs up to the last backslash (one in the first
    // position does not count); the name part follows the last backslash
    // (there one in the first position does count).
    uint16_t length = Text::Length(fileName);
    int32_t dirEnd = LastBackslash(fileName, 1, length) + 1;
    int32_t nameStart = LastBackslash(fileName, 0, length) + 1;
    uint16_t dirLength = uint16_t(dirEnd);
    uint16_t nameLength = uint16_t(length - nameStart);
    if (nameLength == 0) return ReportProfileError("Invalid INI filename!");
    if (uint32_t(dirLength) + nameLength >= PathTotalLimit)
        return ReportProfileError("Path + filename must total less than 200 characters!");
    if (!Text::AppendSpan(s.ProfileDir, DirCapacity, fileName, dirLength))
        return ReportProfileError("Directory must be less than 100 characters!");
    Text::AppendSpan(s.ProfileName, NameCapacity, fileName + nameStart, nameLength);

    // A name without a directory part lives in the ETC directory; with ETC
    // unset, in the current directory. ProfileDir keeps its own trailing
    // backslash, so the seam doubles it (C:\NET\ETC\\morvek.ini), which DOS
    // reads as one.
    const char *dir = s.ProfileDir[0] ? s.ProfileDir : GetEnvironment("ETC");
    bool fits = true;
    if (dir) {
        fits = Text::Append(s.ProfilePath, PathCapacity, dir) &&
               Text::AppendChar(s.ProfilePath, PathCapacity, '\\');
    }
    fits = fits && Text::Append(s.ProfilePath, PathCapacity, s.ProfileName);
    if (fits && !HasDot(s.ProfilePath)) fits = Text::Append(s.ProfilePath, PathCapacity, ".INI");
    if (!fits) {
        s.ProfilePath[0] = '\0';
        return ReportProfileError("Path must be less than 200 characters!");
    }
    return 0;
}

namespace {

// Makes the content end with a line feed. A ^Z (the DOS end-of-file mark)
// met before any line feed, scanning back from the end, becomes CR LF and
// whatever followed it is dropped. A last line without a line break is kept
// and given CR LF in the spare bytes, so that a rewrite never loses it.
void TrimContent() {
    ProfileStateRecord &s = ProfileState;
    char *image = s.ProfileBuffer;
    uint32_t size = s.ProfileSize;
    for (uint32_t i = size; i > 0; --i) {
        char c = image[i - 1];
        if (c == '\n') break;
        if (c == CtrlZ) {
            image[i - 1] = '\r';
            image[i] = '\n';
            s.ProfileSize = i + 1;
            return;
        }
    }
    if (image[size - 1] != '\n') {
        image[size] = '\r';
        image[size + 1] = '\n';
        s.ProfileSize = size + 2;
    }
}

int16_t ReadFailure(const char *message) {
    CloseFile(ProfileState.InputHandle);
    ReleaseProfile();
    return ReportProfileError(message);
}

}  // namespace

namespace {

enum class Opened { Yes, Absent, TooLarge, Failed };

bool IsMissing(int error) { return error == DosError::FileNotFound || error == DosError::PathNotFound; }

// The profile a writer is replacing comes through the handle of the very
// file the replacement checked and will replace, never again through the
// path, whose links another user may have changed since. Its size is looked
// up by the path; where that finds nothing, the read itself tells how much
// there is.
Opened SizeOfCheckedFile(uint32_t *size) {
    ProfileStateRecord &s = ProfileState;
    int error = QueryFileSize(s.ProfilePath, size);
    if (IsMissing(error)) *size = 0, error = 0;
    if (error || *size > ProfileLimits::ProfileSizeMax) {
        CloseFile(s.InputHandle);
        return error ? Opened::Failed : Opened::TooLarge;
    }
    return Opened::Yes;
}

// Opens the profile into InputHandle and gives its size; an absent or empty
// file is Absent, with nothing open.
Opened OpenProfile(uint32_t *size) {
    ProfileStateRecord &s = ProfileState;
    int replaced = OpenReplacedFile(&s.InputHandle);
    if (replaced == 0) return SizeOfCheckedFile(size);
    int error = QueryFileSize(s.ProfilePath, size);
    if (IsMissing(error)) return Opened::Absent;
    // A replacement that found no file, while the path now names one: not
    // the file it checked.
    if (error || replaced == DosError::FileNotFound) return Opened::Failed;
    if (*size > ProfileLimits::ProfileSizeMax) return Opened::TooLarge;
    if (*size == 0) return Opened::Absent;
    return OpenFileForRead(s.ProfilePath, &s.InputHandle) ? Opened::Failed : Opened::Yes;
}

}  // namespace

int16_t ReadProfile() {
    using namespace ProfileLimits;
    ProfileStateRecord &s = ProfileState;
    ReleaseProfile();
    s.ProfileSize = 0;
    RecoverFileReplacement(s.ProfilePath);

    uint32_t size = 0;
    switch (OpenProfile(&size)) {
    case Opened::Yes: break;
    case Opened::Absent: return 0;
    case Opened::TooLarge: return ReportProfileError("Profile must be less than 32768 bytes!");
    case Opened::Failed: return ReportProfileError("can't open input file");
    }

    s.ProfileBuffer = static_cast<char *>(AllocDosBlock(uint16_t(size + SpareBytes)));
    if (!s.ProfileBuffer) return ReadFailure("Unable to malloc file IO buffer!");
    // All of it and nothing more: a file of another size than the one looked
    // up is not read in part.
    uint16_t got = 0, beyond = 0;
    char probe;
    if (ReadFileBytes(s.InputHandle, s.ProfileBuffer, uint16_t(size), &got) || got != size ||
        ReadFileBytes(s.InputHandle, &probe, 1, &beyond) || beyond != 0)
        return ReadFailure("read error");
    CloseFile(s.InputHandle);
    if (size == 0) {
        ReleaseProfile();
        return 0;
    }

    s.ProfileSize = size;
    __builtin_memset(s.ProfileBuffer + size, 0, SpareBytes);
    TrimContent();
    // The end marker stops a search for the next header at the content's end.
    ContentEnd()[0] = '[';
    ContentEnd()[1] = ']';
    return 0;
}

int16_t LoadProfile(const char *fileName) {
    if (ResolveProfilePath(fileName)) return 1;
    return ReadProfile();
}
