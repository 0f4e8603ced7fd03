// Printing for the programs: texts, texts from outside shown safely, the
// package's one-line ERROR and WARNING messages, and the conventions every
// program's command line shares (help, version), over the platform's
// WriteOutput.
#pragma once

#include <stdint.h>

namespace Console {

// Writes a text to standard output, exactly as it stands; a null text writes
// nothing. A write that fails is remembered (OutputLost).
void Print(const char *text);

// The shown form of one byte, for a terminal: a control byte (below 20h) as
// '^' and the character 40h above it (a line feed ^J, ESC ^[), DEL as ^?,
// and where the platform has them (HighControlsExist) the bytes 80h-9Fh as
// "M-" and the form of the byte 80h below (9Bh, which starts an escape
// sequence, as M-^[). Writes at most ShownMax bytes into shown and gives how
// many; 0 for a byte that is shown as itself.
constexpr uint8_t ShownMax = 4;
uint8_t ShownForm(char c, char shown[ShownMax]);

// Writes a text with every byte that has a shown form shown so, so that a
// path or a name from outside can neither break a message's line nor steer
// the terminal. The runs of plain bytes between go out whole.
void PrintShown(const char *text);

// Writes one error line: "ERROR:", two spaces, the parts that are not null
// (as PrintShown shows them), and a line feed; PrintWarning the same after
// "WARNING:". They go where the platform puts the programs' messages
// (ErrorLinesToErrorOutput: standard error on the host), or to standard error
// after UseErrorOutputForMessages(true).
void PrintError(const char *first, const char *second = nullptr, const char *third = nullptr,
                const char *fourth = nullptr);
void PrintWarning(const char *first, const char *second = nullptr, const char *third = nullptr);
void UseErrorOutputForMessages(bool error);

// True when a write to standard output has failed since the program began (a
// full disk, /dev/full, a closed pipe whose signal is ignored).
bool OutputLost();

// A program's last step: when its output was lost, one ERROR line on standard
// error ("The output could not be written.") and, for a run that otherwise
// succeeded, the status lostStatus; any other status stands.
int Finish(int status, int lostStatus);

// The words that ask any program for its help (/?, --help, -h) or its
// version (--version), letters in any case.
bool AsksForHelp(const char *word);
bool AsksForVersion(const char *word);
// "<program> <version>" and a line feed, on standard output.
void PrintVersion(const char *program);

// On a system without drive letters (the host), a variable's value that
// names a DOS drive (ETC=C:\NET\ETC, a PATH entry C:\WINDOWS) would be read
// relative to the current directory, where another user may have made a
// directory called "C:". RefusedDriveValue refuses such a value: true, after
// one ERROR line naming the variable. False where the value is usable (not
// set, no drive letter, or a system with drives).
bool RefusedDriveValue(const char *variable);

}  // namespace Console
