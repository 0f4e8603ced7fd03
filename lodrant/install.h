// The system file install tool: the pieces that are the same on every
// platform. The program (install.cpp) checks whether the file is already
// installed, finds Windows along PATH and runs the unpacking command line
// through the command interpreter.
#pragma once

#include <stdint.h>

#include "platform/errors.h"
#include "platform/limits.h"

namespace Install {

// The areas and the command-line limit are the platform's. On DOS a path
// stays below 260 characters, and the interpreter's command tail is " /c "
// and the command line in at most 125 characters. The host runs the
// interpreter with the command line as one argument, so no tail limits it:
// every area holds one host path (limits.h) per part it joins.
#if defined(MORVEK_DOS)
// The installed file's path below a Windows directory (SYSTEM\<name>) and the
// command line share one area.
constexpr uint16_t CommandAreaSize = 520;
#define LODRANT_COMMAND_AREA_TEXT "520"
// Search results, the current directory and the interpreter's program names.
constexpr uint16_t SearchAreaSize = 260;
// The longest command line the interpreter takes.
constexpr uint16_t MaxCommandLine = 121;
#else
// ETC, SourcePath with the packed file's name, and the Windows directory
// with SYSTEM\<name>: one path each.
constexpr uint16_t CommandAreaSize = 3 * PlatformLimits::PathCapacity;
#define LODRANT_COMMAND_AREA_TEXT "24600"
constexpr uint16_t SearchAreaSize = PlatformLimits::PathCapacity;
// Any command line that fits its area.
constexpr uint16_t MaxCommandLine = CommandAreaSize - 1;
#endif
static_assert(PlatformLimits::DecimalOf(LODRANT_COMMAND_AREA_TEXT) == CommandAreaSize, "the command area's text");

// Looks for name (a path relative to some directory) first in the current
// directory, then in each directory of PATH in order (PathListSeparator()
// between entries, empty entries skipped, each joined to name by
// Path::JoinEntry). A hit is an existing regular file; a name holding '?' or
// '*' is never found. On a hit, result holds the full path found (in the
// current directory: its full path, the platform's separator unless it ends
// with one already, and the name) and the result is true; otherwise result is empty. A candidate
// whose path does not fit capacity is not a hit. Where others may write to
// the current directory (CurrentDirectoryIsShared), a hit there is passed
// over with a WARNING line.
bool SearchCurrentThenPath(const char *name, char *result, uint16_t capacity);

// Runs commandLine through the command interpreter and waits for it: COMSPEC
// with "/c" and the command line (without an extension tried as .com, .exe
// and .bat, then as it stands when it names an existing file), and when COMSPEC is not set or names no startable file
// (NoSuchFile, AccessDenied), "command.com" from the current directory (passed
// over with a warning line when CurrentDirectoryIsShared) and then along
// PATH. An interpreter that another user may replace or write, or a part of
// whose way she may (OthersControl), is not run: one ERROR line says so and
// the result is RunError::OthersControl. Returns None with the interpreter's return word, or the
// RunError code of the start that failed; a command line of more than
// MaxCommandLine characters is refused with ArgumentsTooLong before anything
// starts.
RunError RunCommandLine(const char *commandLine, uint16_t *returnWord);

}  // namespace Install
