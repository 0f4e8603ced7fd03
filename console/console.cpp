#include "console/console.h"

#include "common/path.h"
#include "common/text.h"
#include "platform/platform.h"

namespace Console {

void Print(const char *text) {
    if (text) WriteOutput(text, Text::Length(text));
}

// Each run of plain bytes goes out in one write: on DOS every write is a
// call of the system, slow beside the bytes it carries.
void PrintShown(const char *text) {
    while (text && *text) {
        const char *run = text;
        while (*text && !Text::IsControl(*text)) ++text;
        if (text != run) {
            WriteOutput(run, uint16_t(text - run));
        } else {
            char shown[2] = {'^', char(*text++ ^ 0x40)};  // LF 0x0A gives 'J', ESC 0x1B '['
            WriteOutput(shown, 2);
        }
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
