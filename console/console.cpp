/*
 * Program text goes through Put, which sets one flag on a failed write and never clears it, so
 * Finish can report the loss at the end. ERROR and WARNING lines share PutMessage, which picks the
 * output for one line and then switches back to standard output. Finish has to come after the last
 * Print, since a later failure would go unreported.
 */
#include "console/console.h"

#include "common/path.h"
#include "common/text.h"
#include "morvek_version.h"
#include "platform/platform.h"

namespace Console {

namespace {

bool OutputWasLost = false;
bool MessagesToError = false;

void Put(const char *text, uint16_t length) {
    if (WriteOutput(text, length) != DosError::None) OutputWasLost = true;
}

void PutMessage(const char *label, const char *first, const char *second, const char *third, const char *fourth) {
    bool toError = MessagesToError || ErrorLinesToErrorOutput;
    UseErrorOutput(toError);
    // Put sets the same flag for either output, so the state before the line is kept and put back
    // when the line went to standard error.
    bool lostBefore = OutputWasLost;
    Print(label);
    PrintShown(first);
    PrintShown(second);
    PrintShown(third);
    PrintShown(fourth);
    Print("\n");
    if (toError) OutputWasLost = lostBefore;  // only standard output counts as the program's output
    UseErrorOutput(false);
}

}  // namespace

void Print(const char *text) {
    if (text) Put(text, Text::Length(text));
}

uint8_t ShownForm(char c, char shown[ShownMax]) {
    uint8_t byte = uint8_t(c), n = 0;
    // Taking 80h off leaves 00h-1Fh, so the next test always adds '^' and a character: 9Bh fills
    // all four bytes of shown.
    if (byte >= 0x80 && byte < 0xA0 && HighControlsExist) {
        shown[n++] = 'M';
        shown[n++] = '-';
        byte = uint8_t(byte - 0x80);
    }
    if (byte < Text::ControlLimit || byte == 0x7F) {
        shown[n++] = '^';
        shown[n++] = char(byte ^ 0x40);  // LF 0Ah gives 'J', ESC 1Bh '[', DEL 7Fh '?'
    }
    return n;
}

// Each run of plain bytes goes out in one write: on DOS every write is a
// call of the system, slow beside the bytes it carries.
void PrintShown(const char *text) {
    while (text && *text) {
        const char *run = text;
        char shown[ShownMax];
        // A text that ends in plain bytes leaves n at 0, so nothing follows the last run; "a", LF,
        // "b" goes out as "a", "^J", "b".
        uint8_t n = 0;
        while (*text && (n = ShownForm(*text, shown)) == 0) ++text;
        if (text != run) Put(run, uint16_t(text - run));
        if (n) {
            Put(shown, n);
            ++text;
        }
    }
}

void PrintError(const char *first, const char *second, const char *third, const char *fourth) {
    PutMessage("ERROR:  ", first, second, third, fourth);
}

void PrintWarning(const char *first, const char *second, const char *third) {
    PutMessage("WARNING:  ", first, second, third, nullptr);
}

void UseErrorOutputForMessages(bool error) { MessagesToError = error; }

bool OutputLost() { return OutputWasLost; }

int Finish(int status, int lostStatus) {
    if (!OutputWasLost) return status;
    bool saved = MessagesToError;
    // Standard output has already failed, so the line is forced to standard error, and the
    // caller's choice is restored afterwards.
    MessagesToError = true;
    PrintError("The output could not be written.");
    MessagesToError = saved;
    return status == 0 ? lostStatus : status;
}

bool AsksForHelp(const char *word) {
    return Text::EqualFolded(word, "/?") || Text::EqualFolded(word, "--help") || Text::EqualFolded(word, "-h");
}

bool AsksForVersion(const char *word) { return Text::EqualFolded(word, "--version"); }

void PrintVersion(const char *program) {
    Print(program);
    Print(" " MORVEK_VERSION "\n");
}

bool RefusedDriveValue(const char *variable) {
    const char *value = GetEnvironment(variable);
    // Only PATH is searched entry by entry; any other variable is judged by its first two
    // characters. An unset variable names no drive, so value is not null in the message below.
    if (DriveLettersExist() || !Path::NamesDrive(value, Text::EqualFolded(variable, "PATH"))) return false;
    PrintError(variable, " names a DOS drive (", value, "); on this system give its own path.");
    return true;
}

}  // namespace Console
