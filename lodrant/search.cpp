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
    if (GetCurrentDirectory(result, capacity) != 0) return false;
    uint16_t length = Text::Length(result);
    bool fits = (Path::EndsWithSeparator(result, length, false) || Text::AppendChar(result, capacity, '\\')) &&
                Text::Append(result, capacity, name);
    if (!fits) result[0] = '\0';
    return fits;
}

bool FromPathEntry(const char *entry, uint16_t length, const char *name, char *result,
                   uint16_t capacity) {
    result[0] = '\0';
    return Text::AppendSpan(result, capacity, entry, length) &&
           (Path::EndsWithSeparator(entry, length, true) || Text::AppendChar(result, capacity, '\\')) &&
           Text::Append(result, capacity, name);
}

// The name last warned about: a search made twice (WIN.COM, before and after
// an interrupted install is settled) warns once.
constexpr uint16_t WarnedCapacity = 144;
char Warned[WarnedCapacity];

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
        } else if (!Text::EqualFolded(name, Warned)) {
            Text::Copy(Warned, WarnedCapacity, name);
            Console::Print("WARNING:  ");
            Console::PrintShown(name);
            Console::Print(" in the current directory is not used: other users may write there.\n");
        }
    }

    const char *cursor = GetEnvironment("PATH");
    const char *entry = nullptr;
    uint16_t length = 0;
    while (Path::NextEntry(&cursor, &entry, &length))
        if (FromPathEntry(entry, length, name, result, capacity) && IsRegularFile(result)) return true;
    result[0] = '\0';
    return false;
}

}  // namespace Install
