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

// On a system without drive letters (the host), a variable's value that
// names a DOS drive (ETC=C:\NET\ETC, a PATH entry C:\WINDOWS) would be read
// relative to the current directory, where another user may have made a
// directory called "C:". RefusedDriveValue refuses such a value: true, after
// one ERROR line naming the variable. False where the value is usable (not
// set, no drive letter, or a system with drives).
bool RefusedDriveValue(const char *variable);

}  // namespace Console
