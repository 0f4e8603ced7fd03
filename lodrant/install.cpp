// lodrant SourcePath FileToCopy [noexecute]
//
// Installs FileToCopy into the SYSTEM directory of the Windows installation
// found along PATH by running the package's unpacker, ETC\..\BIN\ravvel, on
// the packed copy SourcePath + FileToCopy with its last character turned
// into '#'. Does nothing when the file is already there or no Windows is
// found. Any third argument means: show the command line, run nothing.
// "lodrant /?" shows a short help.
//
// Exit status: 0 installed, already installed or no Windows found (and the
// help); 1 usage error or refused argument; 2 the file could not be installed
// (also: a file of its name stands where another user may have put it);
// 3 done, but the output could not be written.
#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "lodrant/install.h"
#include "lodrant/lodrant.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "replace/replace.h"

namespace {

using Install::CommandAreaSize;
using Install::SearchAreaSize;

constexpr int StatusDone = 0;
constexpr int StatusRefused = 1;
constexpr int StatusNotInstalled = 2;
constexpr int StatusOutputLost = 3;  // done, but what was to be shown was not

const char SystemDirectory[] = "SYSTEM\\";
const char WindowsProgram[] = "WIN.COM";
const char UnpackerFromEtc[] = "\\..\\BIN\\ravvel ";
const char Usage[] = "lodrant <SourcePath> <FileToCopy> [noexecute]";

// The memory the unpacker needs from its PSP on (RAVVEL.COM's image, data
// and stack, and its environment), as the DOSBox lane measures it.
constexpr uint16_t UnpackerMemory = 20 * 1024;
const char NoRoomToUnpack[] = "Not enough memory to run the unpacking program.";

const char Help[] =
    "Installs a file of the package into the SYSTEM directory of the Windows\n"
    "found along PATH, by running ETC\\..\\BIN\\ravvel on its packed copy.\n"
    "\n"
    "lodrant <SourcePath> <FileToCopy> [noexecute]\n"
    "\n"
    "  SourcePath  the packed copy's directory, ending with its separator (A:\\)\n"
    "  FileToCopy  the file's name (SAMPLE.DLL); its packed copy is SAMPLE.DL#\n"
    "  noexecute   any third argument: show the command line, run nothing\n"
    "\n"
    "lodrant /? (or --help, -h) shows this help, --version the version.\n"
    "\n"
    "Exit status: 0 installed, already installed, or no Windows found;\n"
    "1 usage error or refused argument; 2 the file could not be installed;\n"
    "3 done, but the output could not be written;\n"
    "8 not enough memory, or a processor before the 80386 (DOS).\n";

// The installed file's path below a Windows directory (SYSTEM\<name>), then
// the command line; a search result; the Windows directory found.
char CommandArea[CommandAreaSize];
char SearchArea[SearchAreaSize];
char WindowsArea[SearchAreaSize];

// Characters the command interpreter acts on or splits at, besides the
// control bytes. The command line is run by the interpreter, so none of them
// may come in from outside; '?' and '*' are only wildcards to it and stay
// allowed.
const char SpecialToInterpreter[] = " <>|\"%&^,;=+\x7F";

bool AcceptedInCommandLine(const char *what, const char *text) {
    if (Text::HoldsAnyOf(text, SpecialToInterpreter, true)) {
        Console::PrintError(what, " holds a character the command interpreter would act on.");
        return false;
    }
    return true;
}

// FileToCopy names one file of SYSTEM: no drive, no directory, no wildcards,
// and not a name of dots only ("." and ".." name directories).
bool NamesOneFile(const char *file) {
    if (Text::HoldsAnyOf(file, "?*\\/:")) return false;
    for (const char *p = file; *p; ++p)
        if (*p != '.') return true;
    return false;
}

// Writes '\' for every '/' of the command line: DOS reads both as the same
// separator, but the command interpreter ends a command name at '/' and
// takes what follows for a switch.
void BackslashesOnly(char *line) {
    for (; *line; ++line)
        if (*line == '/') *line = '\\';
}

void ReportNotStarted(RunError error) {
    char number[8] = "";
    switch (error) {
    case RunError::NoSuchFile: Console::PrintError("COMMAND.COM was not found."); break;
    case RunError::ArgumentsTooLong:
        Text::AppendDecimal(number, sizeof number, Install::MaxCommandLine);
        Console::PrintError("The command line is longer than the ", number,
                            " characters the command interpreter takes.");
        break;
    case RunError::ExecFormat: Console::PrintError("The command interpreter is not a program DOS can start."); break;
    case RunError::NoMemory: Console::PrintError("Not enough memory for the command interpreter."); break;
    default:
        Text::AppendDecimal(number, sizeof number, int(error));
        Console::PrintError("The command interpreter could not be started, error ", number, ".");
        break;
    }
}

// A path of the command line as a message spells it: with the platform's
// separator throughout (on DOS as the command line has it). In searchArea
// unless it is too long, then as it stands.
const char *Spelled(const char *path) {
    if (path != SearchArea && !Text::Copy(SearchArea, SearchAreaSize, path)) return path;
    for (char *p = SearchArea; *p; ++p)
        if (Path::IsSeparator(*p)) *p = PathSeparator();
    return SearchArea;
}

// The names the interpreter looks for the unpacking program by: ravvel with
// .COM, .EXE or .BAT, and last the host's ravvel, which has no extension.
const char *const UnpackerExtensions[] = {".COM", ".EXE", ".BAT", ""};

// SearchArea = ETC\..\BIN\ravvel with extension; false when it does not fit.
bool UnpackerPath(const char *etc, const char *extension) {
    return Text::Copy(SearchArea, SearchAreaSize, etc) &&
           Text::AppendSpan(SearchArea, SearchAreaSize, UnpackerFromEtc, Text::Length(UnpackerFromEtc) - 1) &&
           Text::Append(SearchArea, SearchAreaSize, extension);
}

// Whether the unpacking program is there as the interpreter looks for it.
bool UnpackerPresent(const char *etc) {
    for (const char *extension : UnpackerExtensions)
        if (UnpackerPath(etc, extension) && IsRegularFile(SearchArea)) return true;
    return false;
}

// The interpreter runs the unpacking program by its name: where another
// user may replace or write ETC\..\BIN\ravvel (with .COM, .EXE or .BAT), or
// a part of its way, it is not run, with one ERROR line.
bool UnpackerTrusted(const char *etc) {
    for (const char *extension : UnpackerExtensions) {
        const char *part = UnpackerPath(etc, extension) ? OthersControl(SearchArea) : nullptr;
        if (part) {
            Console::PrintError("The unpacking program ", Spelled(SearchArea), " is not run: ", part);
            return false;
        }
    }
    return true;
}

// An install target found where another user may have put it is not taken
// for installed: a WARNING names it, and a plain line says the file was not
// installed.
int NotTakenForInstalled(const char *found, const char *part, const char *file) {
    Console::PrintWarning(Spelled(found), " is not taken for the installed file: ", part);
    Console::PrintShown(file);
    Console::Print(" was not installed.\n");
    return StatusNotInstalled;
}

// Runs the command line and checks that it left the destination behind.
// The unpacking program shows the ERROR line of its own failure; what
// follows it says only what became of the install.
int RunAndCheck(const char *etc, const char *destination) {
    if (!UnpackerTrusted(etc)) return StatusNotInstalled;
    uint16_t returnWord = 0;
    RunError error = Install::RunCommandLine(CommandArea, &returnWord);
    if (error == RunError::OthersControl) return StatusNotInstalled;  // said already
    if (error != RunError::None) {
        ReportNotStarted(error);
        return StatusNotInstalled;
    }
    if (returnWord != 0) {
        char number[8] = "";
        Text::AppendDecimal(number, sizeof number, returnWord);
        Console::PrintError("The unpacking program failed, return word ", number, ".");
        return StatusNotInstalled;
    }
    if (!IsRegularFile(destination)) {
        // The unpacking program's own ERROR line said why; without it, the
        // interpreter's complaint is no ERROR line.
        if (UnpackerPresent(etc)) {
            // DOS starts no program it has no room for, and says nothing:
            // where the unpacker's block cannot be had now, that was why.
            void *room = AllocDosBlock(UnpackerMemory);
            if (!room) Console::PrintError(NoRoomToUnpack);
            FreeDosBlock(room);
            Console::PrintShown(Spelled(destination));
            Console::Print(" was not installed.\n");
        } else {
            // RAVVEL.COM as DOS looks for it; the host's ravvel has no extension.
            bool dos = PathSeparator() == '\\';
            Text::Copy(SearchArea, SearchAreaSize, etc);
            Text::Append(SearchArea, SearchAreaSize, dos ? "\\..\\BIN\\RAVVEL.COM" : "/../BIN/ravvel");
            Console::PrintError("The unpacking program ", Spelled(SearchArea),
                                " was not found: nothing was installed.");
        }
        return StatusNotInstalled;
    }
    return StatusDone;
}

// ETC\..\BIN\ravvel SourcePath<cut name># WindowsDir SYSTEM\<cut name><kept>;
// *destination is set to the offset of the last field.
bool ComposeCommandLine(const char *etc, const char *source, const char *file, const char *windows,
                        uint16_t *destination) {
    uint16_t cut = uint16_t(Text::Length(file) - 1);
    CommandArea[0] = '\0';
    bool fits = Text::Append(CommandArea, CommandAreaSize, etc) &&
                Text::Append(CommandArea, CommandAreaSize, UnpackerFromEtc) &&
                Text::Append(CommandArea, CommandAreaSize, source) &&
                Text::AppendSpan(CommandArea, CommandAreaSize, file, cut) &&
                Text::Append(CommandArea, CommandAreaSize, "# ");
    *destination = Text::Length(CommandArea);
    fits = fits && Text::Append(CommandArea, CommandAreaSize, windows) &&
           Text::Append(CommandArea, CommandAreaSize, SystemDirectory) &&
           Text::AppendSpan(CommandArea, CommandAreaSize, file, cut) &&
           Text::AppendChar(CommandArea, CommandAreaSize, file[cut]);
    if (!fits) CommandArea[0] = '\0';
    return fits;
}

void ReportAreaTooSmall() {
    Console::PrintError("The command line does not fit its " LODRANT_COMMAND_AREA_TEXT "-character area.");
}

// What the program decided, before anything is run: an install to carry
// out, the command line composed in commandArea.
struct Plan {
    const char *etc;
    bool running;          // run the command line, or only show it
    uint16_t destination;  // where the destination begins in commandArea
};

// The decision's outcome when there is an install to carry out; any other
// value is the program's final status.
constexpr int StatusPlanned = -1;

int RefuseUsage() {
    Console::PrintError(Usage);
    return StatusRefused;
}

// The checks of the arguments and the environment, the searches, and the
// command line: StatusPlanned with the plan filled, or the status to end with.
// Each search is made once: the Windows directory is found first, so that an
// install into its SYSTEM cut short by a crash is settled before the file is
// looked for (it may put the file in place, or leave it missing with the
// partial copy gone, as if the install had not begun).
int Decide(int argc, char **argv, Plan *plan) {
    if (argc < 3 || argv[2][0] == '\0') return RefuseUsage();
    const char *source = argv[1];
    const char *file = argv[2];
    plan->running = argc == 3;
    if (!AcceptedInCommandLine("SourcePath", source) || !AcceptedInCommandLine("FileToCopy", file))
        return StatusRefused;
    if (!NamesOneFile(file)) {
        Console::PrintError("FileToCopy must name one file, without a drive, a directory or wildcards.");
        return StatusRefused;
    }
    // CON.DLL is the console wherever it is looked for: a search would
    // find it, and the unpacker would write to it.
    if (const char *device = Path::DeviceName(file)) {
        Console::PrintError(device, Path::NotAFile);
        return StatusRefused;
    }

    // What is run, and where the unpacker writes, comes from these; a line
    // that is only shown opens nothing and runs nothing.
    static const char *const Variables[] = {"ETC", "PATH", "COMSPEC"};
    for (const char *variable : Variables)
        if (plan->running && Console::RefusedDriveValue(variable)) return StatusRefused;

    if (FindNormalFile(file))
        return CurrentDirectoryIsShared()
                   ? NotTakenForInstalled(file, "other users may write the current directory", file)
                   : StatusDone;

    // Cut back to the Windows directory, its separator kept: C:\WINDOWS\WIN.COM
    // gives C:\WINDOWS\; found through a drive-only PATH entry, D:WIN.COM gives D:.
    bool windows = Install::SearchCurrentThenPath(WindowsProgram, WindowsArea, SearchAreaSize);
    WindowsArea[Path::FileNameStart(WindowsArea)] = '\0';
    if (windows && Text::Copy(SearchArea, SearchAreaSize, WindowsArea) &&
        Text::Append(SearchArea, SearchAreaSize, SystemDirectory) && Text::Append(SearchArea, SearchAreaSize, file))
        RecoverFileReplacement(SearchArea);

    // SYSTEM\<name> as the installed file's path below a Windows directory.
    uint16_t cut = uint16_t(Text::Length(file) - 1);
    bool fits = Text::Copy(CommandArea, CommandAreaSize, SystemDirectory) &&
                Text::AppendSpan(CommandArea, CommandAreaSize, file, cut) &&
                Text::AppendChar(CommandArea, CommandAreaSize, file[cut]);
    if (!fits) {
        ReportAreaTooSmall();
        return StatusNotInstalled;
    }
    if (Install::SearchCurrentThenPath(CommandArea, SearchArea, SearchAreaSize)) {
        const char *part = OthersControl(SearchArea);
        return part ? NotTakenForInstalled(SearchArea, part, file) : StatusDone;
    }
    if (!windows) {
        Console::PrintWarning(
            "No Windows was found (no WIN.COM in the current directory or a PATH directory): "
            "nothing was installed.");
        return StatusDone;
    }
    if (!AcceptedInCommandLine("The Windows directory", WindowsArea)) return StatusRefused;

    plan->etc = GetEnvironment("ETC");
    if (!plan->etc) {
        Console::PrintError("ETC is not set.");
        return StatusNotInstalled;
    }
    if (!AcceptedInCommandLine("ETC", plan->etc)) return StatusRefused;
    if (!ComposeCommandLine(plan->etc, source, file, WindowsArea, &plan->destination)) {
        ReportAreaTooSmall();
        return StatusNotInstalled;
    }
    BackslashesOnly(CommandArea);
    return StatusPlanned;
}

// Runs the command line the plan holds (unless it is only to be shown), then
// shows it.
int CarryOut(const Plan &plan) {
    if (plan.running) {
        int status = RunAndCheck(plan.etc, CommandArea + plan.destination);
        if (status != StatusDone) return status;
    }
    Console::Print("\n");
    Console::Print(CommandArea);
    Console::Print("\n");
    return StatusDone;
}

}  // namespace

namespace Lodrant {

int Run(int argc, char **argv) {
    int status = StatusDone;
    Plan plan = {};
    if (argc >= 2 && Console::AsksForHelp(argv[1])) {
        Console::PrintVersion("lodrant");
        Console::Print(Help);
    } else if (argc >= 2 && Console::AsksForVersion(argv[1])) {
        Console::PrintVersion("lodrant");
    } else if ((status = Decide(argc, argv, &plan)) == StatusPlanned) {
        status = CarryOut(plan);
    }
    return Console::Finish(status, StatusOutputLost);
}

}  // namespace Lodrant
