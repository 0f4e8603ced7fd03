// Search rules for the installed file and for WIN.COM.
#include "lodrant/install.h"

#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Install {

namespace {

// Current directory, separator, name. The current directory ends with a
// separator only when it is a root (C:\ on DOS, / on the host).
bool FromCurrentDirectory(const char *name, char *result, uint16_t capacity) {
    if (GetCurrentDirectory(result, capacity) != DosError::None) return false;
    uint16_t length = Text::Length(result);
    bool fits =
        (Path::EndsWithSeparator(result, length, false) || Text::AppendChar(result, capacity, PathSeparator())) &&
        Text::Append(result, capacity, name);
    if (!fits) result[0] = '\0';
    return fits;
}

}  // namespace

bool SearchCurrentThenPath(const char *name, char *result, uint16_t capacity) {
    if (!result || capacity == 0) return false;
    result[0] = '\0';
    if (!name || !*name || Text::HoldsAnyOf(name, "?*")) return false;
    // A current directory that others may write to is passed over: a WIN.COM
    // or SYSTEM\file there may have been planted to choose what is written.
    if (IsRegularFile(name)) {
        if (!CurrentDirectoryIsShared()) {
            if (FromCurrentDirectory(name, result, capacity)) return true;
        } else {
            Console::PrintWarning(name, " in the current directory is not used: other users may write there.");
        }
    }

    const char *cursor = GetEnvironment("PATH");
    const char *entry = nullptr;
    uint16_t length = 0;
    while (Path::NextEntry(&cursor, &entry, &length, PathListSeparator()))
        if (Path::JoinEntry(entry, length, name, result, capacity, PathSeparator()) && IsRegularFile(result))
            return true;
    result[0] = '\0';
    return false;
}

}  // namespace Install
