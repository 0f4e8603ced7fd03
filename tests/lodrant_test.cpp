// lodrant run as a process over temporary trees, with the stand-in
// interpreter (tests/tools/standin_command) as COMSPEC or command.com and the
// built ravvel as BIN/ravvel.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// What lodrant says when it finds no Windows to install into.
const std::string NoWindows =
    "WARNING:  No Windows was found (no WIN.COM in the current directory or a PATH directory): nothing was "
    "installed.\n";

namespace fs = std::filesystem;
using TestSupport::Exists;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

using TestSupport::Programs::Lodrant;
using TestSupport::Programs::Ravvel;
using TestSupport::Programs::Standin;

const std::string Usage = "ERROR:  lodrant <SourcePath> <FileToCopy> [noexecute]\n";

// The command line as lodrant hands it on: '\\' for every '/', which the
// interpreter would take for the start of a switch.
std::string Backslashed(std::string line) {
    for (char &c : line)
        if (c == '/') c = '\\';
    return line;
}

// Some packed content: line ends, NUL and high bytes, and more than one chunk.
std::string PackedBytes() {
    std::string bytes = std::string("MZ\r\n\0\xff\x80 packed\r\n", 16);
    for (int i = 0; i < 3000; ++i) bytes += char(i * 7 + 3);
    return bytes;
}

// The tree of a typical installation, below a fresh directory t:
//   t/K      the current directory (empty)
//   t/W      the Windows directory: WIN.COM and an empty SYSTEM
//   t/S      the source directory with SAMPLE.DL#
//   t/E      the ETC directory; t/BIN/ravvel beside it
//   t/C      the interpreter: COMMAND.COM (the stand-in)
// The environment names them; STANDIN_LOG records each interpreter run.
struct Install {
    TestSupport::ScratchDir dir;
    std::string t = dir.path;
    std::string cwd = t + "/K";
    std::string log = t + "/log";
    std::map<std::string, std::string> env;

    Install() {
        fs::create_directories(cwd);
        fs::create_directories(t + "/W/SYSTEM");
        WriteBytes(t + "/W/WIN.COM", "win");
        WriteBytes(t + "/S/SAMPLE.DL#", PackedBytes());
        fs::create_directories(t + "/E");
        fs::create_directories(t + "/BIN");
        fs::create_symlink(Ravvel, t + "/BIN/ravvel");
        Interpreter(t + "/C/COMMAND.COM");
        env = {{"ETC", t + "/E"}, {"PATH", t + "/W"}, {"COMSPEC", t + "/C/COMMAND.COM"}, {"STANDIN_LOG", log}};
    }

    void Interpreter(const std::string &path) {
        fs::create_directories(fs::path(path).parent_path());
        fs::create_symlink(Standin, path);
    }
    void Unpacker(const std::string &script) {
        fs::remove(t + "/BIN/ravvel");
        WriteBytes(t + "/BIN/ravvel", script, 0755);
    }
    TestSupport::RunResult Run(const std::vector<std::string> &args) {
        return TestSupport::RunExact(Lodrant, args, cwd, env);
    }
    TestSupport::RunResult RunSample() { return Run({t + "/S/", "SAMPLE.DLL"}); }
    TestSupport::RunResult ShowSample() { return Run({t + "/S/", "SAMPLE.DLL", "NO"}); }

    // "%s\..\BIN\ravvel %s%s# %sSYSTEM\%s%c" as the install tool composes it.
    std::string Command(const std::string &windows, const std::string &file = "SAMPLE.DLL",
                        const std::string &source = "") const {
        std::string cut = file.substr(0, file.size() - 1);
        std::string from = source.empty() ? t + "/S/" : source;
        return Backslashed(env.at("ETC") + "\\..\\BIN\\ravvel " + from + cut + "# " + windows + "SYSTEM\\" + file);
    }
    std::string Shown(const std::string &windows, const std::string &file = "SAMPLE.DLL") const {
        return "\n" + Command(windows, file) + "\n";
    }
    std::string Installed() const { return t + "/W/SYSTEM/SAMPLE.DLL"; }
    bool InterpreterRan() const { return Exists(log); }
};

// One "ERROR:  " line and nothing else.
void ExpectOneErrorLine(const std::string &out) {
    EXPECT_EQ(out.rfind("ERROR:  ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

// A source path of exactly length characters naming dir (padded with "./").
std::string PaddedDirectory(const std::string &dir, size_t length) {
    std::string path = dir + "/";
    if ((length - path.size()) % 2) path += "/";
    while (path.size() < length) path += "./";
    return path;
}

TEST(LodrantArguments, TooFewOrEmptyFileGiveTheUsageLine) {
    Install in;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {in.t + "/S/"}, {in.t + "/S/", ""}, {in.t + "/S/", "", "NO"}}) {
        TestSupport::RunResult r = in.Run(args);
        EXPECT_EQ(r.output, Usage) << args.size();
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(in.InterpreterRan());
}

// A typical installation, run for real: the stand-in interpreter runs
// ravvel, which installs the file; a second run finds it and stays silent.
TEST(LodrantInstall, InstallsThroughInterpreterAndRavvelThenStaysSilent) {
    Install in;
    std::string command =
        Backslashed(in.t + "/E\\..\\BIN\\ravvel " + in.t + "/S/SAMPLE.DL# " + in.t + "/W\\SYSTEM\\SAMPLE.DLL");
    TestSupport::RunResult first = in.RunSample();
    EXPECT_EQ(first.output, "\n" + command + "\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(ReadBytes(in.Installed()), PackedBytes());
    // The interpreter got "/c" and the command line as its two arguments,
    // and the program's environment (it found STANDIN_LOG).
    std::string record = in.t + "/C/COMMAND.COM\n/c\n" + command + "\n";
    EXPECT_EQ(ReadBytes(in.log), record);

    TestSupport::RunResult second = in.RunSample();
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(ReadBytes(in.log), record);
}

TEST(LodrantInstall, ThirdArgumentShowsTheCommandLineAndRunsNothing) {
    for (const std::vector<std::string> &extra : {std::vector<std::string>{"NO"}, {"noexecute"}, {"x", "y"}, {""}}) {
        Install in;
        std::vector<std::string> args{in.t + "/S/", "SAMPLE.DLL"};
        args.insert(args.end(), extra.begin(), extra.end());
        TestSupport::RunResult r = in.Run(args);
        EXPECT_EQ(r.output, in.Shown(in.t + "/W\\")) << extra[0];
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(in.InterpreterRan());
        EXPECT_FALSE(Exists(in.Installed()));
    }
}

TEST(LodrantInstall, CommandLineByteForByte) {
    Install in;
    in.env["ETC"] = "C:\\NET\\ETC";
    TestSupport::RunResult r = in.Run({"A:\\", "SAMPLE.DLL", "NO"});
    EXPECT_EQ(r.output,
              "\nC:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DL# " + Backslashed(in.t) + "\\W\\SYSTEM\\SAMPLE.DLL\n");
    EXPECT_EQ(r.status, 0);

    // A one-character name: nothing is left of it but the kept character.
    r = in.Run({"A:\\", "X", "NO"});
    EXPECT_EQ(r.output, "\nC:\\NET\\ETC\\..\\BIN\\ravvel A:\\# " + Backslashed(in.t) + "\\W\\SYSTEM\\X\n");

    // ETC and SourcePath written with '/': the interpreter would end the
    // command name at the first '/', so every '/' goes out as '\\'.
    in.env["ETC"] = "C:/NET/ETC";
    r = in.Run({"A:/", "SAMPLE.DLL", "NO"});
    EXPECT_EQ(r.output,
              "\nC:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DL# " + Backslashed(in.t) + "\\W\\SYSTEM\\SAMPLE.DLL\n");
}

// FileToCopy names one file of SYSTEM: a wildcard or a path would install
// under a literal wildcard name or outside SYSTEM. Refused before anything
// is searched or run, even when a file in the current directory matches.
TEST(LodrantArguments, FileToCopyNamingMoreThanOneFileIsRefused) {
    for (const char *file : {"SAMPLE.DL?", "SAMP*.DLL", "*", "..\\..\\AUTOEXEC.BAT", "X\\Y.DLL", "X/Y.DLL", "C:Y.DLL",
                             "/", "\\", ":", ".", "..", "..."}) {
        SCOPED_TRACE(file);
        Install in;
        WriteBytes(in.cwd + "/SAMPLE.DLL", "here");
        TestSupport::RunResult r = in.Run({in.t + "/S/", file});
        ExpectOneErrorLine(r.output);
        EXPECT_NE(r.output.find("FileToCopy"), std::string::npos) << r.output;
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(in.InterpreterRan());
        EXPECT_EQ(TestSupport::ListDir(in.t + "/W/SYSTEM"), std::vector<std::string>{});
    }
}

// The help: what lodrant does, its arguments and its exit statuses.
TEST(LodrantArguments, HelpNamesTheArgumentsAndExitStatuses) {
    Install in;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"/?"}, {"/?", "SAMPLE.DLL"}}) {
        TestSupport::RunResult r = in.Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
        for (const char *text : {"lodrant <SourcePath> <FileToCopy> [noexecute]\n", "SourcePath ", "FileToCopy ",
                                 "noexecute ", "Exit status: 0 ", "; 2 ", "\n8 not enough memory"})
            EXPECT_NE(r.output.find(text), std::string::npos) << text;
    }
    EXPECT_FALSE(in.InterpreterRan());
}

// Where WIN.COM is looked for. {t} stands for the tree; the current
// directory is {t}/K. An expected directory "" means not found: silent.
struct WindowsSearchCase {
    const char *what;
    std::vector<std::string> files;  // relative to {t}; a trailing '/' makes a directory
    std::optional<std::string> path;
    std::string windows;
};

std::string Expand(std::string text, const std::string &t) {
    for (size_t at; (at = text.find("{t}")) != std::string::npos;) text.replace(at, 3, t);
    return text;
}

TEST(LodrantSearch, WindowsIsFoundByTheSearchRules) {
    const std::vector<WindowsSearchCase> cases = {
        {"current directory first", {"K/WIN.COM", "A/WIN.COM"}, "{t}/A", "{t}/K\\"},
        // On Linux PATH's entries are separated by ':'.
        {"PATH in order, first hit", {"A/WIN.COM", "B/WIN.COM"}, "{t}/A:{t}/B", "{t}/A\\"},
        {"PATH in order, later hit", {"A/", "B/WIN.COM"}, "{t}/A:{t}/B", "{t}/B\\"},
        {"empty entries skipped", {"B/WIN.COM"}, "::{t}/B::", "{t}/B\\"},
        {"';' is no separator on Linux", {"B/WIN.COM"}, "{t}/A;{t}/B", ""},
        {"entry ending in /", {"B/WIN.COM"}, "{t}/B/", "{t}/B/"},
        {"entry ending in \\", {"B/WIN.COM"}, "{t}/B\\", "{t}/B\\"},
        {"a directory is no hit in PATH", {"A/WIN.COM/", "B/WIN.COM"}, "{t}/A:{t}/B", "{t}/B\\"},
        {"a directory is no hit in the current directory", {"K/WIN.COM/", "B/WIN.COM"}, "{t}/B", "{t}/B\\"},
        {"letters compared without case", {"B/win.com"}, "{t}/B", "{t}/B\\"},
        {"relative PATH entry", {"K/sub/WIN.COM"}, "sub", "sub\\"},
        {"PATH unset: current directory", {"K/WIN.COM"}, std::nullopt, "{t}/K\\"},
        {"PATH unset: nothing else", {"A/WIN.COM"}, std::nullopt, ""},
        {"PATH empty", {"A/WIN.COM"}, "", ""},
        {"not on PATH", {"A/", "B/WIN.COM"}, "{t}/A", ""},
        {"only a directory named WIN.COM", {"A/WIN.COM/"}, "{t}/A", ""},
    };
    for (const WindowsSearchCase &c : cases) {
        SCOPED_TRACE(c.what);
        Install in;
        fs::remove(in.t + "/W/WIN.COM");
        for (const std::string &f : c.files) {
            if (f.back() == '/')
                fs::create_directories(in.t + "/" + f);
            else
                WriteBytes(in.t + "/" + f, "win");
        }
        if (c.path)
            in.env["PATH"] = Expand(*c.path, in.t);
        else
            in.env.erase("PATH");
        TestSupport::RunResult r = in.ShowSample();
        EXPECT_EQ(r.output, c.windows.empty() ? NoWindows : in.Shown(Expand(c.windows, in.t)));
        EXPECT_EQ(r.status, 0);
    }
}

// Whether the file counts as installed already (in the current directory, or
// in SYSTEM below the current directory or a PATH directory): silent when it
// does, else the command line for the Windows directory {t}/W.
struct InstalledCase {
    const char *what;
    std::vector<std::string> files;
    std::string file;
    std::string path;
    bool installed;
};

TEST(LodrantSearch, AnInstalledFileIsLeftAlone) {
    const std::vector<InstalledCase> cases = {
        {"in the current directory", {"K/SAMPLE.DLL"}, "SAMPLE.DLL", "{t}/W", true},
        {"current directory, other case", {"K/sample.dll"}, "SAMPLE.DLL", "{t}/W", true},
        {"current directory, a directory", {"K/SAMPLE.DLL/"}, "SAMPLE.DLL", "{t}/W", false},
        {"current directory, another name", {"K/SAMPLE.DLX"}, "SAMPLE.DLL", "{t}/W", false},
        {"in Windows' SYSTEM", {"W/SYSTEM/SAMPLE.DLL"}, "SAMPLE.DLL", "{t}/W", true},
        {"in SYSTEM, other case", {"W/SYSTEM/sample.dll"}, "SAMPLE.DLL", "{t}/W", true},
        {"SYSTEM below the current directory", {"K/SYSTEM/SAMPLE.DLL"}, "SAMPLE.DLL", "{t}/W", true},
        {"SYSTEM below a later PATH entry", {"X/SYSTEM/SAMPLE.DLL"}, "SAMPLE.DLL", "{t}/W:{t}/X", true},
        {"in SYSTEM, a directory", {"W/SYSTEM/SAMPLE.DLL/"}, "SAMPLE.DLL", "{t}/W", false},
        {"SYSTEM file not on PATH", {"X/SYSTEM/SAMPLE.DLL"}, "SAMPLE.DLL", "{t}/W", false},
    };
    for (const InstalledCase &c : cases) {
        SCOPED_TRACE(c.what);
        Install in;
        for (const std::string &f : c.files) {
            if (f.back() == '/')
                fs::create_directories(in.t + "/" + f);
            else
                WriteBytes(in.t + "/" + f, "dll");
        }
        in.env["PATH"] = Expand(c.path, in.t);
        TestSupport::RunResult r = in.Run({in.t + "/S/", c.file, "NO"});
        EXPECT_EQ(r.output, c.installed ? "" : in.Shown(in.t + "/W\\", c.file));
        EXPECT_EQ(r.status, 0);
    }
}

// The host hands the command line to the interpreter as one argument, so
// the 121 characters of a DOS command tail do not limit it (the DOSBox lane
// keeps that refusal): a line of 122 characters and one of over 300 run.
TEST(LodrantRun, CommandLineOfMoreThan121CharactersRunsOnTheHost) {
    for (size_t length : {122u, 330u}) {
        SCOPED_TRACE(length);
        Install in;
        size_t base = in.Command(in.t + "/W\\").size();
        ASSERT_LT(base, 121u);
        std::string source = PaddedDirectory(in.t + "/S", (in.t + "/S/").size() + length - base);
        std::string command = in.Command(in.t + "/W\\", "SAMPLE.DLL", source);
        ASSERT_EQ(command.size(), length);
        TestSupport::RunResult r = in.Run({source, "SAMPLE.DLL"});
        EXPECT_EQ(r.output, "\n" + command + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(in.InterpreterRan());
        EXPECT_EQ(ReadBytes(in.Installed()), PackedBytes());
    }
}

// The command area holds three host paths of 8,200 characters (ETC,
// SourcePath with the packed name, the Windows directory with SYSTEM\<name>).
constexpr size_t CommandArea = 3 * 8200;
const std::string AreaTooSmall = "ERROR:  The command line does not fit its 24600-character area.\n";

TEST(LodrantDecided, CommandLineBeyondItsAreaIsRefused) {
    Install in;
    size_t base = in.Command(in.t + "/W\\").size();
    size_t sourceBase = (in.t + "/S/").size();
    // CommandArea - 1 characters and the NUL fill the area.
    std::string source = PaddedDirectory(in.t + "/S", sourceBase + CommandArea - 1 - base);
    TestSupport::RunResult r = in.Run({source, "SAMPLE.DLL", "NO"});
    EXPECT_EQ(r.output, "\n" + in.Command(in.t + "/W\\", "SAMPLE.DLL", source) + "\n");
    EXPECT_EQ(r.status, 0);

    source = PaddedDirectory(in.t + "/S", sourceBase + CommandArea - base);
    for (const std::vector<std::string> &args : {std::vector<std::string>{source, "SAMPLE.DLL", "NO"},
                                                 {source, "SAMPLE.DLL"},
                                                 {in.t + "/S/", std::string(CommandArea, 'N')}}) {
        r = in.Run(args);
        EXPECT_EQ(r.output, AreaTooSmall);
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_FALSE(in.InterpreterRan());
}

TEST(LodrantDecided, CharactersSpecialToTheInterpreterAreRefused) {
    const std::string special = std::string("\x01\x1f\x7f \t<>|\"%&^,;=+");
    for (char c : special) {
        for (const char *argument : {"SourcePath", "FileToCopy", "ETC"}) {
            SCOPED_TRACE(std::string(argument) + " with character " + std::to_string(int(c)));
            Install in;
            std::string source = in.t + "/S/";
            std::string file = "SAMPLE.DLL";
            if (std::string(argument) == "SourcePath") source += std::string(1, c) + "x/";
            if (std::string(argument) == "FileToCopy") file = std::string("SA") + c + "MPLE.DLL";
            if (std::string(argument) == "ETC") in.env["ETC"] += std::string(1, c) + "x";
            TestSupport::RunResult r = in.Run({source, file});
            ExpectOneErrorLine(r.output);
            EXPECT_NE(r.output.find(argument), std::string::npos) << r.output;
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(in.InterpreterRan());
        }
    }
}

// Through a real interpreter these would have run a second command.
TEST(LodrantDecided, AmpersandAndRedirectionCannotAddACommand) {
    Install in;
    std::string pwned = in.t + "/pwned";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{in.t + "/S/&echo>" + pwned + "&", "SAMPLE.DLL"},
          {in.t + "/S/", "SAMPLE.DLL&echo>" + pwned},
          {in.t + "/S/", "SAMPLE.DLL>" + pwned}}) {
        TestSupport::RunResult r = in.Run(args);
        ExpectOneErrorLine(r.output);
        EXPECT_EQ(r.status, 1);
    }
    in.env["ETC"] = in.t + "/E&echo>" + pwned + "&";
    TestSupport::RunResult r = in.RunSample();
    ExpectOneErrorLine(r.output);
    EXPECT_NE(r.output.find("ETC"), std::string::npos);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(in.InterpreterRan());
    EXPECT_FALSE(Exists(pwned));
}

// A Windows directory found along PATH goes into the command line too.
TEST(LodrantDecided, WindowsDirectoryWithSpecialCharactersIsRefused) {
    Install in;
    WriteBytes(in.t + "/W&X/WIN.COM", "win");
    in.env["PATH"] = in.t + "/W&X";
    TestSupport::RunResult r = in.RunSample();
    ExpectOneErrorLine(r.output);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(in.InterpreterRan());
}

TEST(LodrantDecided, EtcNotSet) {
    Install in;
    in.env.erase("ETC");
    TestSupport::RunResult r = in.RunSample();
    ExpectOneErrorLine(r.output);
    EXPECT_NE(r.output.find("ETC"), std::string::npos);
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(in.InterpreterRan());

    // The silent cases need no ETC.
    WriteBytes(in.Installed(), "dll");
    r = in.RunSample();
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.status, 0);
}

TEST(LodrantDecided, FailedUnpackerIsReportedWithTheReturnWord) {
    struct Case {
        const char *script;
        const char *word;
    } cases[] = {
        {"#!/bin/sh\nexit 3\n", "3"},
        // Killed: high byte 1 (ended abnormally), the signal in the low byte.
        {"#!/bin/sh\nkill -KILL $$\n", "265"},
    };
    for (const Case &c : cases) {
        Install in;
        in.Unpacker(c.script);
        TestSupport::RunResult r = in.RunSample();
        ExpectOneErrorLine(r.output);
        EXPECT_NE(r.output.find(c.word), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("COMMAND.COM"), std::string::npos) << r.output;
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(in.InterpreterRan());
    }
}

TEST(LodrantDecided, RavvelFailureLeavesNothingAndIsReported) {
    Install in;
    fs::remove(in.t + "/S/SAMPLE.DL#");
    TestSupport::RunResult r = in.RunSample();
    // ravvel's own line, then the tool's.
    ASSERT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
    EXPECT_EQ(r.output.rfind("ERROR:  ", 0), 0u);
    EXPECT_NE(r.output.find("\nERROR:  "), std::string::npos);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(TestSupport::ListDir(in.t + "/W/SYSTEM"), std::vector<std::string>{});
}

// The unpacking program shows the ERROR line of its own failure: what the
// install tool adds is one plain line, so that a failed install shows one
// ERROR line. (Without the unpacking program, the tool's own ERROR line: the
// DOSBox lane, where the interpreter returns 0 whatever happened.)
TEST(LodrantDecided, SuccessWithoutTheFileIsAFailure) {
    Install in;
    in.Unpacker("#!/bin/sh\nexit 0\n");
    TestSupport::RunResult r = in.RunSample();
    // A path in a message is spelled the Linux way.
    EXPECT_EQ(r.output, in.t + "/W/SYSTEM/SAMPLE.DLL was not installed.\n");
    EXPECT_EQ(r.status, 2);

    // Without the unpacking program (and an interpreter that returns 0
    // whatever happened, as DOS's does), the line names where it was looked for.
    fs::remove(in.t + "/BIN/ravvel");
    WriteBytes(in.t + "/C/TRUE.COM", "#!/bin/sh\nexit 0\n", 0755);
    in.env["COMSPEC"] = in.t + "/C/TRUE.COM";
    r = in.RunSample();
    EXPECT_EQ(r.output,
              "ERROR:  The unpacking program " + in.t + "/E/../BIN/ravvel was not found: nothing was installed.\n");
    EXPECT_EQ(r.status, 2);
}

// Which interpreter is started, and the messages of a start that failed.
TEST(LodrantRun, InterpreterFromComspec) {
    {  // No extension: .com before .exe.
        Install in;
        in.Interpreter(in.t + "/C/SHELL.EXE");
        in.Interpreter(in.t + "/C/SHELL.COM");
        in.env["COMSPEC"] = in.t + "/C/SHELL";
        EXPECT_EQ(in.RunSample().status, 0);
        EXPECT_EQ(ReadBytes(in.log).substr(0, ReadBytes(in.log).find('\n')), in.t + "/C/SHELL.COM");
    }
    {  // No extension: .exe when there is no .com.
        Install in;
        in.Interpreter(in.t + "/C/SHELL.EXE");
        in.env["COMSPEC"] = in.t + "/C/SHELL";
        EXPECT_EQ(in.RunSample().status, 0);
        EXPECT_EQ(ReadBytes(in.log).substr(0, ReadBytes(in.log).find('\n')), in.t + "/C/SHELL.EXE");
    }
    {  // No extension and none of the three: an existing program is taken as it is (/bin/sh).
        Install in;
        in.Interpreter(in.t + "/C/SHELL");
        in.env["COMSPEC"] = in.t + "/C/SHELL";
        EXPECT_EQ(in.RunSample().status, 0);
        EXPECT_EQ(ReadBytes(in.log).substr(0, ReadBytes(in.log).find('\n')), in.t + "/C/SHELL");
    }
    {  // No extension, and no such file either.
        Install in;
        in.env["COMSPEC"] = in.t + "/C/NOSHELL";
        in.env["PATH"] = in.t + "/W";
        TestSupport::RunResult r = in.RunSample();
        EXPECT_EQ(r.output, "ERROR:  COMMAND.COM was not found.\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(in.InterpreterRan());
    }
}

TEST(LodrantRun, CommandComWhenComspecCannotStart) {
    struct Case {
        const char *what;
        std::optional<std::string> comspec;
    };
    for (const Case &c : {Case{"COMSPEC unset", std::nullopt}, Case{"COMSPEC names no file", "{t}/C/NONE.COM"},
                          Case{"COMSPEC not executable", "{t}/C/PLAIN.COM"}}) {
        SCOPED_TRACE(c.what);
        Install in;
        WriteBytes(in.t + "/C/PLAIN.COM", "not a program", 0644);
        in.Interpreter(in.cwd + "/COMMAND.COM");
        if (c.comspec)
            in.env["COMSPEC"] = Expand(*c.comspec, in.t);
        else
            in.env.erase("COMSPEC");
        TestSupport::RunResult r = in.RunSample();
        EXPECT_EQ(r.output, in.Shown(in.t + "/W\\"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadBytes(in.log).substr(0, ReadBytes(in.log).find('\n')), "COMMAND.COM");
    }
}

TEST(LodrantRun, CommandComAlongPath) {
    {  // PATH order, after the current directory.
        Install in;
        in.env.erase("COMSPEC");
        in.Interpreter(in.t + "/P2/COMMAND.COM");
        in.Interpreter(in.t + "/P3/command.com");
        in.env["PATH"] = in.t + "/W::" + in.t + "/P1:" + in.t + "/P2:" + in.t + "/P3";
        EXPECT_EQ(in.RunSample().status, 0);
        EXPECT_EQ(ReadBytes(in.log).substr(0, ReadBytes(in.log).find('\n')), in.t + "/P2/COMMAND.COM");
    }
    {  // A command.com that cannot be started ends the search.
        Install in;
        in.env.erase("COMSPEC");
        WriteBytes(in.t + "/P1/COMMAND.COM", "not a program", 0644);
        in.Interpreter(in.t + "/P2/COMMAND.COM");
        in.env["PATH"] = in.t + "/W:" + in.t + "/P1:" + in.t + "/P2";
        TestSupport::RunResult r = in.RunSample();
        EXPECT_EQ(r.output, "ERROR:  The command interpreter could not be started, error 13.\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(in.InterpreterRan());
    }
    {  // Nowhere.
        Install in;
        in.env.erase("COMSPEC");
        TestSupport::RunResult r = in.RunSample();
        EXPECT_EQ(r.output, "ERROR:  COMMAND.COM was not found.\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(Exists(in.Installed()));
    }
}

// Directory and "command.com" must fit the 8,200-character search area of
// the host; a directory that does not ends the search.
TEST(LodrantRun, CommandComSearchStopsAtTheSearchArea) {
    for (size_t length : {8199u, 8200u}) {
        Install in;
        in.env.erase("COMSPEC");
        in.Interpreter(in.t + "/P2/COMMAND.COM");
        std::string missing = PaddedDirectory(in.t + "/N", length - std::string("command.com").size());
        in.env["PATH"] = in.t + "/W:" + missing + ":" + in.t + "/P2";
        TestSupport::RunResult r = in.RunSample();
        if (length == 8199) {
            EXPECT_EQ(r.output, in.Shown(in.t + "/W\\"));
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.output, "ERROR:  COMMAND.COM was not found.\n");
            EXPECT_EQ(r.status, 2);
        }
    }
}

TEST(LodrantRun, InterpreterOfTheWrongFormat) {
    Install in;
    WriteBytes(in.t + "/C/BAD.COM", "not a program\n", 0755);
    in.Interpreter(in.cwd + "/COMMAND.COM");
    in.env["COMSPEC"] = in.t + "/C/BAD.COM";
    TestSupport::RunResult r = in.RunSample();
    EXPECT_EQ(r.output, "ERROR:  The command interpreter is not a program DOS can start.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(in.InterpreterRan());
}

}  // namespace
