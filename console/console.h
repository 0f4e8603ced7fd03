// Printing for the programs: texts, texts from outside shown safely, and the
// package's one-line error messages, over the platform's WriteOutput.
#pragma once

namespace Console {

// Writes a text to standard output, exactly as it stands; a null text writes
// nothing.
void Print(const char *text);

// Writes a text with each control byte shown as '^' and a letter (a line
// feed as ^J, ESC as ^[), so that a path or a name from outside can neither
// break a message's line nor steer the terminal. One byte at a time: it is
// meant for the short texts of messages.
void PrintShown(const char *text);

// Writes one error line: "ERROR:", two spaces, the parts that are not null
// (as PrintShown shows them), and a line feed.
void PrintError(const char *first, const char *second = nullptr, const char *third = nullptr,
                const char *fourth = nullptr);

}  // namespace Console
