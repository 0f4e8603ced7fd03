// Running the unpacking command line through the command interpreter.
#include "lodrant/install.h"

#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Install {

namespace {

const char InterpreterSwitch[] = "/c";
const char DefaultInterpreter[] = "command.com";

// True when the last component of name (after the last '\', '/' or ':')
// holds a dot.
bool HasExtension(const char *name) {
    bool dot = false;
    for (; *name; ++name) {
        if (Path::IsSeparatorOrDrive(*name))
            dot = false;
        else if (*name == '.')
            dot = true;
    }
    return dot;
}

// Starts program with "/c" and the command line, unless another user may
// replace or write it or a part of its way (OthersControl): then one ERROR
// line says so and no other interpreter is tried.
RunError Start(const char *program, const char *commandLine, uint16_t *returnWord) {
    if (const char *part = OthersControl(program)) {
        Console::PrintError(program, " is not run: ", part, ".");
        return RunError::OthersControl;
    }
    return RunProgram(program, InterpreterSwitch, commandLine, returnWord);
}

// COMSPEC as it stands when it has an extension; otherwise the first of
// name.com, name.exe, name.bat that can be started, and last the name itself
// when it is an existing file (/bin/sh on the host).
RunError RunComspec(const char *comspec, const char *commandLine, uint16_t *returnWord) {
    if (HasExtension(comspec)) return Start(comspec, commandLine, returnWord);
    static const char *const extensions[] = {".com", ".exe", ".bat"};
    for (const char *extension : extensions) {
        char program[SearchAreaSize];
        if (!Text::Copy(program, sizeof program, comspec) || !Text::Append(program, sizeof program, extension))
            return RunError::NoSuchFile;
        RunError result = Start(program, commandLine, returnWord);
        if (result != RunError::NoSuchFile) return result;
    }
    if (IsRegularFile(comspec)) return Start(comspec, commandLine, returnWord);
    return RunError::NoSuchFile;
}

// command.com from the current directory, then from each PATH directory in
// order; the search goes on only past a directory that has no such file, and
// ends at the first directory whose full program name would not fit. A
// current directory that others may write to is passed over: a command.com
// there may have been planted.
RunError RunDefaultInterpreter(const char *commandLine, uint16_t *returnWord) {
    RunError result = RunError::NoSuchFile;
    if (!CurrentDirectoryIsShared())
        result = Start(DefaultInterpreter, commandLine, returnWord);
    else if (IsRegularFile(DefaultInterpreter))
        Console::PrintWarning("command.com in the current directory is not run: other users may write there.");
    const char *cursor = GetEnvironment("PATH");
    const char *entry = nullptr;
    uint16_t length = 0;
    while (result == RunError::NoSuchFile && Path::NextEntry(&cursor, &entry, &length, PathListSeparator())) {
        char program[SearchAreaSize];
        if (!Path::JoinEntry(entry, length, DefaultInterpreter, program, sizeof program, PathSeparator())) break;
        result = Start(program, commandLine, returnWord);
    }
    return result;
}

}  // namespace

RunError RunCommandLine(const char *commandLine, uint16_t *returnWord) {
    *returnWord = 0;
    if (Text::Length(commandLine) > MaxCommandLine) return RunError::ArgumentsTooLong;
    const char *comspec = GetEnvironment("COMSPEC");
    if (comspec && *comspec) {
        RunError result = RunComspec(comspec, commandLine, returnWord);
        if (result != RunError::NoSuchFile && result != RunError::AccessDenied) return result;
    }
    return RunDefaultInterpreter(commandLine, returnWord);
}

}  // namespace Install
