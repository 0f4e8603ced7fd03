// Path resolution, loading and the failure hook.
#include "common/path.h"
#include "common/text.h"
#include "profile/profile_internal.h"
#include "replace/replace.h"

ProfileStateRecord ProfileState;

namespace {

const char *LastError;
ProfileFailure LastKind;

constexpr char CtrlZ = 0x1A;

// The refusal of a device's name: "CON is a device, not a file".
constexpr uint16_t DeviceRefusalCapacity = 8 + sizeof Path::NotAFile;
char DeviceRefusal[DeviceRefusalCapacity];

// Position of the last '\', '/' or drive colon among the first length bytes
// of path, or -1. The bound keeps the 16-bit index from wrapping round on a
// text of 64 KiB or more (whose Length stops at 65535).
int32_t LastSeparatorOrDrive(const char *path, uint16_t length) {
    int32_t last = -1;
    for (uint16_t i = 0; i < length; ++i)
        if (Path::IsSeparatorOrDrive(path[i])) last = i;
    return last;
}

bool HasDot(const char *text) {
    for (; *text; ++text)
        if (*text == '.') return true;
    return false;
}

}  // namespace

bool ReportProfileError(const char *message) {
    LastError = message;
    LastKind = ProfileFailure::InputOutput;
    return false;
}

bool ReportProfileNotDurable(const char *message) {
    LastError = message;
    LastKind = ProfileFailure::NotDurable;
    return false;
}

bool RefuseProfileRequest(const char *message) {
    LastError = message;
    LastKind = ProfileFailure::Refused;
    return false;
}

const char *ProfileErrorText() { return LastError; }
ProfileFailure ProfileErrorKind() { return LastError ? LastKind : ProfileFailure::None; }

void ReleaseProfile() {
    ProfileStateRecord &s = ProfileState;
    FreeDosBlock(s.ProfileBuffer);
    s.ProfileBuffer = nullptr;
    ForgetLineEnds();
    s.ListAt = s.ListEnd = nullptr;
}

bool ResolveProfilePath(const char *fileName) {
    using namespace ProfileLimits;
    ProfileStateRecord &s = ProfileState;
    LastError = nullptr;
    ReleaseProfile();  // a listing left open ends here
    s.ProfilePath[0] = '\0';
    if (!fileName || !fileName[0]) return RefuseProfileRequest("Invalid INI filename!");

    // The directory part runs up to and with the last separator or drive
    // colon (\, / or C:); the name part follows it.
    uint16_t length = Text::Length(fileName);
    int32_t nameStart = LastSeparatorOrDrive(fileName, length) + 1;
    uint16_t dirLength = uint16_t(nameStart);
    uint16_t nameLength = uint16_t(length - nameStart);
    const char *name = fileName + nameStart;
    if (nameLength == 0) return RefuseProfileRequest("Invalid INI filename!");
    if (uint32_t(dirLength) + nameLength >= PathTotalLimit)
        return RefuseProfileRequest("Path + filename must total less than " MORVEK_PATH_CAPACITY_TEXT " characters!");
    if (dirLength >= DirCapacity)
        return RefuseProfileRequest("Directory must be less than " MORVEK_DIRECTORY_CAPACITY_TEXT " characters!");

    // A name with a directory part is used as given (/srv/dos/T.INI is read
    // there, not below ETC); a bare name lives in the ETC directory, and with
    // ETC unset in the current directory. ".INI" goes on a name part without
    // a dot, whatever the directories hold (C:\NET.V2\morvek gets it).
    bool fits = true;
    const char *etc = GetEnvironment("ETC");
    if (dirLength) {
        fits = Text::AppendSpan(s.ProfilePath, PathCapacity, fileName, dirLength);
    } else if (etc) {
        // The platform's separator, so that a path in a message is spelled
        // one way; none is added after a separator ETC ends with.
        fits = Text::Append(s.ProfilePath, PathCapacity, etc) &&
               (Path::EndsWithSeparator(etc, Text::Length(etc), false) ||
                Text::AppendChar(s.ProfilePath, PathCapacity, PathSeparator()));
    }
    fits = fits && Text::AppendSpan(s.ProfilePath, PathCapacity, name, nameLength);
    if (fits && !HasDot(name)) fits = Text::Append(s.ProfilePath, PathCapacity, ".INI");
    if (!fits) {
        s.ProfilePath[0] = '\0';
        return RefuseProfileRequest("Path must be less than " MORVEK_PATH_CAPACITY_TEXT " characters!");
    }
    // CON, NUL.INI, C:\NET\ETC\LPT1: DOS would open the device, wait on the
    // keyboard or print; the name is refused before anything is opened.
    if (const char *device = Path::DeviceName(s.ProfilePath)) {
        DeviceRefusal[0] = '\0';
        Text::Append(DeviceRefusal, DeviceRefusalCapacity, device);
        Text::Append(DeviceRefusal, DeviceRefusalCapacity, Path::NotAFile);
        s.ProfilePath[0] = '\0';
        return RefuseProfileRequest(DeviceRefusal);
    }
    return true;
}

namespace {

// Takes the file's own conventions apart from its lines: a byte-order mark
// at the start (the lines begin after it), a run of ^Z at the end (left out
// of the content and counted, to be written back after every line), and the
// line end of the first line (CR LF when there is none). A last line without
// its line end is given that one in the spare bytes, so that every line of
// the content ends; AddedEnd remembers it, so a rewrite adds it only where a
// line is written after it.
void TakeConventions() {
    ProfileStateRecord &s = ProfileState;
    char *image = s.ProfileBuffer;
    uint32_t size = s.ProfileSize;
    uint32_t bom = size >= 3 && uint8_t(image[0]) == 0xEF && uint8_t(image[1]) == 0xBB && uint8_t(image[2]) == 0xBF;
    bom *= 3;
    uint32_t end = size;
    while (end > bom && image[end - 1] == CtrlZ) --end;
    s.CtrlZRun = uint16_t(size - end);
    s.LinesStart = image + bom;

    Text::Copy(s.LineEnd, sizeof s.LineEnd, "\r\n");
    for (uint32_t i = bom; i < end; ++i) {
        if (image[i] == '\n') {
            Text::Copy(s.LineEnd, sizeof s.LineEnd, "\n");
            break;
        }
        if (image[i] == '\r') {
            if (i + 1 >= end || image[i + 1] != '\n') Text::Copy(s.LineEnd, sizeof s.LineEnd, "\r");
            break;
        }
    }
    s.AddedEnd = 0;
    if (end > bom && image[end - 1] != '\n' && image[end - 1] != '\r') {
        s.AddedEnd = uint8_t(Text::Length(s.LineEnd));
        __builtin_memcpy(image + end, s.LineEnd, s.AddedEnd);
    }
    s.ProfileSize = end + s.AddedEnd;
}

bool ReadFailure(const char *message) {
    CloseFile(ProfileState.InputHandle);
    ReleaseProfile();
    return ReportProfileError(message);
}

}  // namespace

namespace {

enum class Opened { Yes, Missing, NoDirectory, TooLarge, Failed };

// DOS tells a missing directory ("path not found") and a drive that is not
// there from a missing file.
bool IsMissing(DosError error) { return error == DosError::FileNotFound || error == DosError::PathNotFound; }
bool IsDirectoryMissing(DosError error) { return error == DosError::PathNotFound || error == DosError::InvalidDrive; }

// The size of the profile open in InputHandle, from that file itself. The
// profile a writer is replacing comes through the handle of the very file
// the replacement checked and will replace, never again through the path,
// whose links another user may have changed since. Where the size tells
// nothing, the read itself tells how much there is (an empty file reads as
// no profile).
Opened SizeOfOpenProfile(uint32_t *size) {
    ProfileStateRecord &s = ProfileState;
    DosError error = SizeOfOpenFile(s.InputHandle, s.ProfilePath, size);
    if (IsMissing(error)) *size = 0, error = DosError::None;
    if (error != DosError::None || *size > ProfileLimits::ProfileSizeMax) {
        CloseFile(s.InputHandle);
        return error != DosError::None ? Opened::Failed : Opened::TooLarge;
    }
    return Opened::Yes;
}

// Opens the profile into InputHandle and gives its size, taken from what was
// opened; only where the open fails is the path looked up again, to tell
// why: a missing file is Missing, with nothing open.
Opened OpenProfile(uint32_t *size) {
    ProfileStateRecord &s = ProfileState;
    ReplacementError replaced = OpenReplacedFile(&s.InputHandle);
    if (replaced == ReplacementError::None) return SizeOfOpenProfile(size);
    DosError error = OpenFileForRead(s.ProfilePath, &s.InputHandle);
    // A replacement that found no file, while the path now names one: not
    // the file it checked.
    if (error == DosError::None && replaced != Passed(DosError::FileNotFound)) return SizeOfOpenProfile(size);
    if (error == DosError::None) CloseFile(s.InputHandle);
    error = error != DosError::None ? QueryFileSize(s.ProfilePath, size) : DosError::None;
    if (IsDirectoryMissing(error)) return Opened::NoDirectory;
    if (IsMissing(error)) return Opened::Missing;
    return Opened::Failed;
}

// What the loader does after the read (PrepareImage); inlined into the
// loader itself, so that a program that only loads pays no call for it.
[[gnu::always_inline]] inline void PrepareLoaded() {
    ProfileStateRecord &s = ProfileState;
    __builtin_memset(s.ProfileBuffer + s.ProfileSize, 0, ProfileLimits::SpareBytes);
    TakeConventions();
    ForgetLineEnds();
    // The end marker after the content: no scan relies on it, but a reader
    // that ran past the content would meet a header there.
    ContentEnd()[0] = '[';
    ContentEnd()[1] = ']';
}

}  // namespace

bool ReadProfile() {
    using namespace ProfileLimits;
    ProfileStateRecord &s = ProfileState;
    ReleaseProfile();
    s.ProfileSize = 0;
    s.LinesStart = nullptr;
    s.CtrlZRun = 0;
    s.AddedEnd = 0;
    ReplacementError left = RecoverFileReplacement(s.ProfilePath);
    if (left == ReplacementError::NotDosName) return RefuseProfileRequest(ReplacementCause(left));

    uint32_t size = 0;
    switch (OpenProfile(&size)) {
    case Opened::Yes: break;
    // Missing, while a copy of it is kept beside a lock file no one settles:
    // not an absent profile.
    case Opened::Missing: return left != ReplacementError::None ? ReportProfileError(ReplacementCause(left)) : true;
    // A profile whose directory or drive is gone is not an unset entry: a
    // batch file must be able to tell them apart.
    case Opened::NoDirectory: return ReportProfileError(MissingDirectoryCause(s.ProfilePath));
    case Opened::TooLarge: return ReportProfileError("Profile must be less than 32768 bytes!");
    case Opened::Failed: return ReportProfileError("can't open input file");
    }

    s.ProfileBuffer = static_cast<char *>(AllocDosBlock(uint16_t(size + SpareBytes)));
    if (!s.ProfileBuffer) return ReadFailure("Unable to malloc file IO buffer!");
    // All of it and nothing more: a file of another size than the one looked
    // up is not read in part.
    uint16_t got = 0, beyond = 0;
    char probe;
    if (ReadFileBytes(s.InputHandle, s.ProfileBuffer, uint16_t(size), &got) != DosError::None || got != size ||
        ReadFileBytes(s.InputHandle, &probe, 1, &beyond) != DosError::None || beyond != 0)
        return ReadFailure("read error");
    CloseFile(s.InputHandle);
    if (size == 0) {
        ReleaseProfile();
        return true;
    }

    s.ProfileSize = size;
    PrepareLoaded();
    return true;
}

void PrepareImage() { PrepareLoaded(); }

bool LoadProfile(const char *fileName) {
    if (!ResolveProfilePath(fileName)) return false;
    return ReadProfile();
}
