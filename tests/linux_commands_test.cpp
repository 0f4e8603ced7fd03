// The four programs as Linux commands, run as processes: help on --help, -h
// and /?, the version on --version, ERROR and WARNING lines on standard error
// and only the program's output on standard output, and output that cannot
// be written (a full device, a closed pipe) never reported as success.
//
// What a user of a Linux command expects:
// - the help goes to standard output with status 0, whichever of the three
//   words asks for it, and names the version;
// - --version prints "<program> <version>" alone;
// - a failure's one ERROR line goes to standard error, so that
//   v=$(program ...) never captures it;
// - output lost into /dev/full is status 3 with an ERROR line on standard
//   error, also when the program's own work was done;
// - a reader that stopped (a closed pipe) ends the program by SIGPIPE, as it
//   ends cat or grep (the shell shows 141); where SIGPIPE is ignored, the
//   write fails and the program ends as for /dev/full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "morvek_version.h"
#include "support/test_support.h"

namespace {

using namespace TestSupport::Programs;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

// Where standard output goes.
enum class Into { File, Full, ClosedPipe, ClosedPipeIgnored };

struct Ran {
    int status = -1;  // the exit status, or 128 + the signal that ended it, as a shell shows it
    std::string out, err;
};

// Runs program with args in cwd, with exactly env; standard output into
// what `into` says, standard error into a file of its own.
Ran RunInto(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
            const std::map<std::string, std::string> &env, Into into) {
    const std::string outFile = cwd + "/.stdout", errFile = cwd + "/.stderr";
    int closed[2] = {-1, -1};
    if (into == Into::ClosedPipe || into == Into::ClosedPipeIgnored) {
        if (pipe(closed) != 0) return {};
        close(closed[0]);  // the reader is gone before the program starts
    }
    pid_t pid = fork();
    if (pid == 0) {
        int out = into == Into::File   ? open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                  : into == Into::Full ? open("/dev/full", O_WRONLY)
                                       : closed[1];
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGPIPE, into == Into::ClosedPipeIgnored ? SIG_IGN : SIG_DFL);
        clearenv();
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (closed[1] >= 0) close(closed[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.out = into == Into::File ? ReadBytes(outFile) : "";
    r.err = ReadBytes(errFile);
    unlink(outFile.c_str());
    unlink(errFile.c_str());
    return r;
}

const std::string Lost = "ERROR:  The output could not be written.\n";
constexpr int Killed = 128 + SIGPIPE;

struct Program {
    const char *name;
    std::string path;
    std::string usageLine;  // a line the help holds
};

const Program Programs[] = {
    {"kitlevel", Kitlevel, "kitlevel <Ambra|Tesk|Kodra|Orwyn> <level>\n"},
    {"lodrant", Lodrant, "lodrant <SourcePath> <FileToCopy> [noexecute]\n"},
    {"ravvel", Ravvel, "ravvel <packed> <destination>\n"},
    {"profile", Profile, "profile get FILE SECTION KEY [DEFAULT]\n"},
};

// --help, -h and /?: the same help on standard output, status 0, into every
// kind of output; --version the version alone.
TEST(LinuxCommands, HelpAndVersion) {
    TestSupport::ScratchDir d;
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};
    for (const Program &p : Programs) {
        SCOPED_TRACE(p.name);
        const Ran help = RunInto(p.path, {"/?"}, d.path, env, Into::File);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(std::string(p.name) + " " MORVEK_VERSION "\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(p.usageLine), std::string::npos) << help.out;
        for (const char *word : {"--help", "-h", "--HELP"}) {
            SCOPED_TRACE(word);
            const Ran r = RunInto(p.path, {word}, d.path, env, Into::File);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, help.out);
            EXPECT_EQ(r.err, "");
        }
        const Ran version = RunInto(p.path, {"--version"}, d.path, env, Into::File);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " MORVEK_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // Output lost: status 3 and one line on standard error; a closed pipe
        // ends the program by SIGPIPE unless it is ignored.
        for (const char *word : {"/?", "--version"}) {
            SCOPED_TRACE(word);
            const Ran full = RunInto(p.path, {word}, d.path, env, Into::Full);
            EXPECT_EQ(full.status, 3);
            EXPECT_EQ(full.err, Lost);
            const Ran pipe = RunInto(p.path, {word}, d.path, env, Into::ClosedPipe);
            EXPECT_EQ(pipe.status, Killed);
            EXPECT_EQ(pipe.err, "");
            const Ran ignored = RunInto(p.path, {word}, d.path, env, Into::ClosedPipeIgnored);
            EXPECT_EQ(ignored.status, 3);
            EXPECT_EQ(ignored.err, Lost);
        }
    }
}

// A tree with Windows (W/WIN.COM, W/SYSTEM), the packed file S/SAMPLE.DL#,
// the ETC directory E with BIN/ravvel beside it, and C the stand-in
// interpreter, for lodrant and ravvel.
struct Tree {
    TestSupport::ScratchDir d;
    std::string t = d.path;
    Tree() {
        for (const char *sub : {"/K", "/W", "/W/SYSTEM", "/S", "/E", "/BIN", "/C"}) mkdir((t + sub).c_str(), 0755);
        WriteBytes(t + "/W/WIN.COM", "win");
        WriteBytes(t + "/S/SAMPLE.DL#", "packed bytes\r\n");
        symlink(Ravvel.c_str(), (t + "/BIN/ravvel").c_str());
        symlink(Standin.c_str(), (t + "/C/COMMAND.COM").c_str());
        mkdir((t + "/etc").c_str(), 0755);
        mkdir((t + "/X").c_str(), 0755);
        WriteBytes(t + "/X/EDITS.TXT", "set S k v\n");
    }
};

struct Row {
    const char *what;
    const Program &program;
    std::vector<std::string> args;  // "@" at the start stands for the tree's root
    std::map<std::string, std::string> env;
    Into into;
    int status;
    // "@" stands for the tree's root, "~" for it with '\\' for '/'; an err
    // ending in '*' is the start of the line.
    std::string out, err;
    const char *madeFile = nullptr;  // a file the run must have made, below the root
};

std::string Backslashed(std::string text) {
    for (char &c : text)
        if (c == '/') c = '\\';
    return text;
}

std::string Rooted(std::string text, const std::string &root) {
    std::string backslashed = root;
    for (char &c : backslashed)
        if (c == '/') c = '\\';
    for (size_t at = text.find_first_of("@~"); at != std::string::npos; at = text.find_first_of("@~", at + 1)) {
        const std::string &with = text[at] == '@' ? root : backslashed;
        text.replace(at, 1, with);
        at += with.size() - 1;
    }
    return text;
}

// Failures, work done and output lost, and the messages that name paths the
// Linux way.
TEST(LinuxCommands, StreamsStatusesAndTexts) {
    const Program &kitlevel = Programs[0], &lodrant = Programs[1], &ravvel = Programs[2], &profile = Programs[3];
    const std::string recorded = "\nThe Version Level for the Tesk Kit has been set to 2.1\n";
    const std::string lodrantLine = "\n~\\E\\..\\BIN\\ravvel ~\\S\\SAMPLE.DL# ~\\W\\SYSTEM\\SAMPLE.DLL\n";
    const std::string noWindows =
        "WARNING:  No Windows was found (no WIN.COM in the current directory or a PATH directory): nothing was "
        "installed.\n";
    const std::map<std::string, std::string> lodrantEnv{
        {"ETC", "@/E"}, {"PATH", "/usr/bin:@/NONE:@/W:/bin"}, {"COMSPEC", "@/C/COMMAND.COM"}};
    const std::string dd = std::string(150, 'd') + "/" + std::string(150, 'd');
    const std::string etc300 = "@/" + dd;
    std::map<std::string, std::string> lodrantLongEnv = lodrantEnv;
    lodrantLongEnv["ETC"] = etc300;
    const std::string longLine = "\n~\\" + Backslashed(dd) + "\\..\\BIN\\ravvel ~\\" + Backslashed(dd) +
                                 "\\SAMPLE.DL# ~\\W\\SYSTEM\\SAMPLE.DLL\n";
    const std::vector<Row> rows = {
        // kitlevel
        {"kitlevel: recorded",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/etc"}},
         Into::File,
         0,
         recorded,
         "",
         "etc/morvek.ini"},
        {"kitlevel: a usage error",
         kitlevel,
         {"tesk"},
         {},
         Into::File,
         1,
         "",
         "ERROR:  kitlevel <Ambra|Tesk|Kodra|Orwyn> <level> (kitlevel /? tells more)\n"},
        // The true cause, and the paths with one separator.
        {"kitlevel: a missing ETC",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/none"}},
         Into::File,
         1,
         "",
         "ERROR:  The Version Level was not recorded in @/none/morvek.ini: the directory @/none does not exist\n"},
        {"kitlevel: ETC ending with its separator",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/none/"}},
         Into::File,
         1,
         "",
         "ERROR:  The Version Level was not recorded in @/none/morvek.ini: the directory @/none does not exist\n"},
        {"kitlevel: ETC naming a file",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/S/SAMPLE.DL#"}},
         Into::File,
         1,
         "",
         "ERROR:  The Version Level was not recorded in @/S/SAMPLE.DL#/morvek.ini: @/S/SAMPLE.DL# is a file, not a "
         "directory\n"},
        {"kitlevel: a read-only file system",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/etc"}, {"MORVEK_FAULT", "open:1:EROFS"}},
         Into::File,
         1,
         "",
         "ERROR:  The Version Level was not recorded in @/etc/morvek.ini: the file system is mounted read-only\n"},
        {"kitlevel: an ETC of over 300 characters",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", etc300}},
         Into::File,
         0,
         recorded,
         "",
         "ddd/ddd/morvek.ini"},
        {"kitlevel: recorded, the confirmation lost",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/etc"}},
         Into::Full,
         3,
         "",
         Lost,
         "etc/morvek.ini"},
        {"kitlevel: recorded, the reader gone",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/etc"}},
         Into::ClosedPipe,
         Killed,
         "",
         "",
         "etc/morvek.ini"},
        {"kitlevel: recorded, the reader gone, SIGPIPE ignored",
         kitlevel,
         {"tesk", "2.1"},
         {{"ETC", "@/etc"}},
         Into::ClosedPipeIgnored,
         3,
         "",
         Lost,
         "etc/morvek.ini"},
        {"kitlevel: a failure into /dev/full keeps its status",
         kitlevel,
         {"tesk"},
         {},
         Into::Full,
         1,
         "",
         "ERROR:  kitlevel <Ambra|Tesk|Kodra|Orwyn> <level> (kitlevel /? tells more)\n"},
        // lodrant
        {"lodrant: installs along a PATH of ':'",
         lodrant,
         {"@/S/", "SAMPLE.DLL"},
         lodrantEnv,
         Into::File,
         0,
         lodrantLine,
         "",
         "W/SYSTEM/SAMPLE.DLL"},
        {"lodrant: noexecute shows the line",
         lodrant,
         {"@/S/", "SAMPLE.DLL", "noexecute"},
         lodrantEnv,
         Into::File,
         0,
         lodrantLine,
         ""},
        {"lodrant: noexecute into /dev/full",
         lodrant,
         {"@/S/", "SAMPLE.DLL", "noexecute"},
         lodrantEnv,
         Into::Full,
         3,
         "",
         Lost},
        {"lodrant: noexecute, the reader gone",
         lodrant,
         {"@/S/", "SAMPLE.DLL", "noexecute"},
         lodrantEnv,
         Into::ClosedPipe,
         Killed,
         "",
         ""},
        {"lodrant: no PATH: a warning",
         lodrant,
         {"@/S/", "SAMPLE.DLL"},
         {{"ETC", "@/E"}},
         Into::File,
         0,
         "",
         noWindows},
        {"lodrant: a PATH without Windows: a warning",
         lodrant,
         {"@/S/", "SAMPLE.DLL"},
         {{"ETC", "@/E"}, {"PATH", "/usr/bin:/bin"}},
         Into::File,
         0,
         "",
         noWindows},
        // No DOS sizes: ETC and SourcePath of over 300 characters, shown and run.
        {"lodrant: noexecute, ETC and SourcePath of over 300 characters",
         lodrant,
         {"@/" + dd + "/", "SAMPLE.DLL", "noexecute"},
         lodrantLongEnv,
         Into::File,
         0,
         longLine,
         ""},
        {"lodrant: installs, ETC and SourcePath of over 300 characters",
         lodrant,
         {"@/" + dd + "/", "SAMPLE.DLL"},
         lodrantLongEnv,
         Into::File,
         0,
         longLine,
         "",
         "W/SYSTEM/SAMPLE.DLL"},
        {"lodrant: a usage error",
         lodrant,
         {"@/S/"},
         lodrantEnv,
         Into::File,
         1,
         "",
         "ERROR:  lodrant <SourcePath> <FileToCopy> [noexecute]\n"},
        // ravvel
        {"ravvel: written", ravvel, {"@/S/SAMPLE.DL#", "@/out"}, {}, Into::File, 0, "", "", "out"},
        {"ravvel: written, whatever standard output is",
         ravvel,
         {"@/S/SAMPLE.DL#", "@/out"},
         {},
         Into::Full,
         0,
         "",
         "",
         "out"},
        {"ravvel: a missing directory",
         ravvel,
         {"@/S/SAMPLE.DL#", "@/none/out"},
         {},
         Into::File,
         1,
         "",
         "ERROR:  Cannot create @/none/out: the directory @/none does not exist\n"},
        {"ravvel: no packed file",
         ravvel,
         {"@/nonexist", "@/out"},
         {},
         Into::Full,
         1,
         "",
         "ERROR:  Cannot read the packed file @/nonexist.\n"},
        {"ravvel: the packed file not a regular file",
         ravvel,
         {"/dev/zero", "@/out"},
         {},
         Into::File,
         1,
         "",
         "ERROR:  Cannot read the packed file /dev/zero: it is not a regular file, or may not be read\n"},
        // profile
        {"profile: a value", profile, {"get", "P", "S", "k"}, {{"ETC", "@/etc"}}, Into::File, 1, "\n", ""},
        {"profile: a value into /dev/full",
         profile,
         {"get", "P", "S", "k", "d"},
         {{"ETC", "@/etc"}},
         Into::Full,
         3,
         "",
         Lost},
        {"profile: a value, the reader gone",
         profile,
         {"get", "P", "S", "k", "d"},
         {{"ETC", "@/etc"}},
         Into::ClosedPipe,
         Killed,
         "",
         ""},
        {"profile: a missing ETC",
         profile,
         {"set", "P", "S", "k", "v"},
         {{"ETC", "@/none"}},
         Into::File,
         3,
         "",
         "ERROR:  the directory @/none does not exist\n"},
        // DOS has no block for the profile's image: the line says memory is short.
        {"profile: get, no memory for the profile",
         profile,
         {"get", "@/S/SAMPLE.DL#", "S", "k"},
         {{"MORVEK_FAULT", "alloc:1:ENOMEM"}},
         Into::File,
         3,
         "",
         "ERROR:  Not enough memory for the profile: Unable to malloc file IO buffer!\n"},
        {"profile: set, no memory for the profile",
         profile,
         {"set", "@/S/SAMPLE.DL#", "S", "k", "v"},
         {{"MORVEK_FAULT", "alloc:1:ENOMEM"}},
         Into::File,
         3,
         "",
         "ERROR:  Not enough memory for the profile: Unable to malloc file IO buffer!\n"},
        // The edit's image is the block refused: its line says so too.
        {"profile: apply, no memory for the edit",
         profile,
         {"apply", "@/S/SAMPLE.DL#", "@/X/EDITS.TXT"},
         {{"MORVEK_FAULT", "alloc:2:ENOMEM"}},
         Into::File,
         3,
         "",
         "ERROR:  Edit line 1: Not enough memory for the profile: Unable to malloc file IO buffer! Nothing was "
         "written.\n"},
        {"profile: a usage error",
         profile,
         {"get", "P"},
         {{"ETC", "@/etc"}},
         Into::File,
         2,
         "",
         "ERROR:  profile get FILE SECTION KEY [DEFAULT]\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Tree tree;
        const std::string &t = tree.t;
        mkdir((t + "/" + std::string(150, 'd')).c_str(), 0755);
        mkdir((t + "/" + std::string(150, 'd') + "/" + std::string(150, 'd')).c_str(), 0755);
        // Below the long ETC: its ..\BIN\ravvel, and a packed file there.
        mkdir((t + "/" + std::string(150, 'd') + "/BIN").c_str(), 0755);
        symlink(Ravvel.c_str(), (t + "/" + std::string(150, 'd') + "/BIN/ravvel").c_str());
        WriteBytes(t + "/" + std::string(150, 'd') + "/" + std::string(150, 'd') + "/SAMPLE.DL#", "packed bytes\r\n");
        std::vector<std::string> args;
        for (const std::string &a : row.args) args.push_back(Rooted(a, t));
        std::map<std::string, std::string> env;
        for (const auto &[name, value] : row.env) env[name] = Rooted(value, t);
        const Ran r = RunInto(row.program.path, args, t + "/K", env, row.into);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, Rooted(row.out, t));
        const std::string err = Rooted(row.err, t);
        if (!err.empty() && err.back() == '*') {
            EXPECT_EQ(r.err.rfind(err.substr(0, err.size() - 1), 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        } else {
            EXPECT_EQ(r.err, err);
        }
        if (row.madeFile) {
            std::string made = row.madeFile;
            if (made.rfind("ddd/", 0) == 0) made = std::string(150, 'd') + "/" + std::string(150, 'd') + "/morvek.ini";
            EXPECT_TRUE(TestSupport::Exists(t + "/" + made)) << made;
        }
    }
}

}  // namespace
