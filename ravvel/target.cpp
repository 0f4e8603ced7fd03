#include "ravvel/target.h"

#include "common/text.h"
#include "console/console.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

constexpr int StatusDone = 0;
constexpr int StatusFailed = 1;

// A target longer than DOS's directory names is refused anyway; the area
// holds it with "\ETC" or "\BIN" after it.
constexpr uint16_t TargetCapacity = 160;
char Target[TargetCapacity];
char Line[TargetCapacity + 80];

int Refuse(const char *a, const char *b = nullptr, const char *c = nullptr, const char *d = nullptr) {
    Console::PrintError(a, b, c, d);
    return StatusFailed;
}

// Attributes of path: None when it exists, else the error.
DosError AttributesOf(const char *path, uint8_t *attributes) {
    FileDirectory directory;
    char name[FileNameCapacity];
    DosError error = OpenFileDirectory(path, &directory, name, FileNameCapacity);
    if (error == DosError::None) error = GetFileAttributes(directory, name, attributes);
    CloseFileDirectory(&directory);
    return error;
}

// Target = target without its trailing backslashes ("C:\" gives "C:"), or
// the refusal of a target that is not a full DOS path.
int TakeTarget(const char *target) {
    bool letter = (target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z');
    if (Text::HoldsAnyOf(target, "/"))
        return Refuse(target, " holds '/': name the directory with '\\' only, as C:\\NET.");
    if (!letter || target[1] != ':' || target[2] != '\\')
        return Refuse(target,
                      " is relative: name the full path, as C:\\NET (the advice for AUTOEXEC.BAT must "
                      "not depend on the current directory).");
    if (!Text::Copy(Target, TargetCapacity, target)) return Refuse("The directory name is too long for DOS.");
    uint16_t length = Text::Length(Target);
    while (length > 2 && Target[length - 1] == '\\') Target[--length] = '\0';
    return StatusDone;
}

}  // namespace

int CheckInstallTarget(const char *target) {
    if (TakeTarget(target)) return StatusFailed;
    uint16_t etc = uint16_t(Text::Length(Target) + 4);  // "\ETC"
    if (etc > MaxDirectoryLength) {
        char count[8] = "", limit[8] = "";
        Text::AppendDecimal(count, sizeof count, etc);
        Text::AppendDecimal(limit, sizeof limit, MaxDirectoryLength);
        Line[0] = '\0';
        Text::Append(Line, sizeof Line, " is too long: its ETC would be ");
        Text::Append(Line, sizeof Line, count);
        Text::Append(Line, sizeof Line, " characters, and DOS takes at most ");
        return Refuse(Target, Line, limit, ".");
    }
    uint8_t attributes = 0;
    if (Text::Length(Target) > 2) {
        if (AttributesOf(Target, &attributes) != DosError::None)
            return Refuse(Target, " does not exist: make it first, or name another directory.");
        if (!(attributes & DosAttribute::Directory))
            return Refuse(Target, " is a file, not a directory: name a directory to install into.");
    }
    // Both before anything is copied: a file named ETC would otherwise be
    // found only once the programs are in place.
    const char *const parts[] = {"\\BIN", "\\ETC"};
    const char *const uses[] = {" is a file: move it away, the programs go into a directory of that name.",
                                " is a file: move it away, the profile goes into a directory of that name."};
    for (uint16_t i = 0; i < 2; ++i) {
        Text::Copy(Line, sizeof Line, Target);
        Text::Append(Line, sizeof Line, parts[i]);
        if (AttributesOf(Line, &attributes) == DosError::None && !(attributes & DosAttribute::Directory))
            return Refuse(Line, uses[i]);
    }
    return StatusDone;
}

int AdviseInstallTarget(const char *target) {
    if (CheckInstallTarget(target)) return StatusFailed;
    Console::Print("The programs are installed in ");
    Console::Print(Target);
    Console::Print("\\BIN.\nAdd to AUTOEXEC.BAT:  SET ETC=");
    Console::Print(Target);
    Console::Print("\\ETC  and  SET PATH=%PATH%;");
    Console::Print(Target);
    Console::Print("\\BIN\n");
    return StatusDone;
}
