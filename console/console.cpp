#include "console/console.h"

#include "common/path.h"
#include "common/text.h"
#include "platform/platform.h"

namespace Console {

void Print(const char *text) {
    if (text) WriteOutput(text, Text::Length(text));
}

void PrintShown(const char *text) {
    for (; text && *text; ++text) {
        char shown[2] = {'^', char(*text ^ 0x40)};  // LF 0x0A gives 'J', ESC 0x1B '['
        if (Text::IsControl(*text)) WriteOutput(shown, 2);
        else WriteOutput(text, 1);
    }
}

void PrintError(const char *first, const char *second, const char *third, const char *fourth) {
    Print("ERROR:  ");
    PrintShown(first);
    PrintShown(second);
    PrintShown(third);
    PrintShown(fourth);
    Print("\n");
}

bool RefusedDriveValue(const char *variable) {
    const char *value = GetEnvironment(variable);
    if (DriveLettersExist() || !Path::NamesDrive(value, Text::EqualFolded(variable, "PATH"))) return false;
    PrintError(variable, " names a DOS drive (", value, "); on this system give its own path.");
    return true;
}

}  // namespace Console
