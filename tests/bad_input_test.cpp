// Bad input for kitlevel and lodrant on the host, as a table: each row sets
// up a tree, runs the program with its arguments and environment, and
// checks the exit status, that the output is one clear "ERROR:  " line (or,
// for the rows the programs accept, exactly what they print then), and that
// the tree is unchanged but for what the row expects.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/limits.h"
#include "profile/profile.h"
#include "support/test_support.h"

namespace {

using TestSupport::Exists;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

using TestSupport::Programs::Kitlevel;
using TestSupport::Programs::Lodrant;
using TestSupport::Programs::Ravvel;
using TestSupport::Programs::Standin;

// Everything below dir: each path with its kind, permission bits and bytes.
using Tree = std::map<std::string, std::string>;

void Walk(const std::string &dir, const std::string &prefix, Tree &tree) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name, key = prefix + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string mode = std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            tree[key] = "link";
        } else if (S_ISDIR(st.st_mode)) {
            tree[key] = "dir " + mode;
            Walk(path, key + "/", tree);
        } else {
            tree[key] = "file " + mode + " " + ReadBytes(path);
        }
    }
    closedir(d);
}

Tree Snapshot(const std::string &dir) {
    Tree tree;
    Walk(dir, "", tree);
    return tree;
}

// One "ERROR:  " line, naming what it is about.
void ExpectOneErrorLine(const std::string &out, const std::string &mentions) {
    EXPECT_EQ(out.rfind("ERROR:  ", 0), 0u) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_NE(out.find(mentions), std::string::npos) << "should mention [" << mentions << "]: " << out;
}

// Pseudo-random bytes (a fixed sequence): all 256 values except '[', so that
// no line of it is a section header; NULs and ^Z included.
std::string Garbage(size_t length) {
    std::string bytes;
    uint32_t x = 12345;
    while (bytes.size() < length) {
        x = x * 1103515245u + 12345u;
        char c = char(x >> 16);
        if (c != '[') bytes += c;
    }
    return bytes + "\r\n";
}

// A profile of exactly size bytes: [Version] with Tesk, then comment lines.
std::string ProfileOfSize(size_t size) {
    std::string s = "[Version]\r\n   Tesk = 1.0\r\n";
    while (s.size() + 100 <= size) s += ";" + std::string(97, 'c') + "\r\n";
    s += ";" + std::string(size - s.size() - 3, 'd') + "\r\n";
    return s;
}

void ReportFigure(const char *program, int tried) {
    ::testing::Test::RecordProperty("bad_inputs_tried", tried);
    std::cout << "[figures] bad input: " << tried << " bad inputs tried on " << program << "\n";
}

// The permission bits the rows expect of a new profile.
struct Umask {
    mode_t saved = umask(022);
    ~Umask() { umask(saved); }
};

// ---- kitlevel ------------------------------------------------------------------

struct KitlevelRow {
    const char *name;
    std::vector<std::string> args;
    // Called with the tree's root: puts files in place, may adjust the
    // environment (ETC names root/etc unless changed).
    std::function<void(const std::string &root, std::map<std::string, std::string> &env)> setup;
    int status;
    const char *mentions;  // for a refusal: a text the error line must hold; null: accepted
    // Accepted rows: the profile (root-relative path) and its bytes afterwards.
    std::string changedPath, changedBytes;
    std::string output;  // accepted rows: the whole output
};

const std::string Usage = "kitlevel <Ambra|Tesk|Kodra|Orwyn> <level>";

std::string Confirmation(const std::string &level) {
    return "\nThe Version Level for the Tesk Kit has been set to " + level + "\n";
}

std::string NewProfile(const std::string &level) { return "[Version]\r\n   Tesk = " + level + "\r\n"; }

// The line end of a file's first line: CR LF, LF or a lone CR.
std::string FirstLineEnd(const std::string &bytes) {
    size_t at = bytes.find_first_of("\r\n");
    if (at == std::string::npos || bytes[at] == '\n') return at == std::string::npos ? "\r\n" : "\n";
    return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

// A new section [Version] with Tesk after an empty line, in a file whose lines end so.
std::string NewSection(const std::string &end, const std::string &level) {
    return end + "[Version]" + end + "   Tesk = " + level + end;
}

void Nothing(const std::string &, std::map<std::string, std::string> &) {}

std::vector<KitlevelRow> KitlevelRows() {
    const std::string specials = "%PATH%&|<>^\"';=+,*?!$`()";
    const std::string garbage = Garbage(3000);
    const std::string nuls(1000, '\0');
    return {
        // Arguments.
        {"overlong level", {"tesk", std::string(100000, '9')}, Nothing, 1, "level"},
        {"level one past the limit", {"tesk", std::string(88, '9')}, Nothing, 1, "87"},
        {"overlong kit", {std::string(100000, 't'), "2.1"}, Nothing, 1, "Tesk"},
        {"level with CR LF and a header", {"tesk", "2.1\r\n[Evil]"}, Nothing, 1, "control"},
        {"level with ^Z", {"tesk", "2.1\x1a"}, Nothing, 1, "control"},
        {"level with a tab", {"tesk", "2\t1"}, Nothing, 1, "control"},
        {"level with an escape sequence", {"tesk", "\x1b[2J"}, Nothing, 1, "control"},
        {"kit with a line feed", {"tesk\n", "2.1"}, Nothing, 1, "Orwyn"},
        {"empty kit", {"", "2.1"}, Nothing, 1, "Ambra"},
        // The interpreter plays no part in kitlevel: these are levels like any other.
        {"level of interpreter characters",
         {"tesk", specials},
         Nothing,
         0,
         nullptr,
         "etc/morvek.ini",
         NewProfile(specials),
         Confirmation(specials)},
        {"level of format directives",
         {"tesk", "%s%n%x%%"},
         Nothing,
         0,
         nullptr,
         "etc/morvek.ini",
         NewProfile("%s%n%x%%"),
         Confirmation("%s%n%x%%")},
        {"level of high bytes",
         {"tesk", "\xff\xfe\x80"},
         Nothing,
         0,
         nullptr,
         "etc/morvek.ini",
         NewProfile("\xff\xfe\x80"),
         Confirmation("\xff\xfe\x80")},
        // The profile.
        {"profile of 32,768 bytes",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", ProfileOfSize(32768)); },
         1,
         "morvek.ini"},
        {"profile of 40,000 bytes",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", ProfileOfSize(40000)); },
         1,
         "morvek.ini"},
        {"profile of 1 MiB",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", ProfileOfSize(1 << 20)); },
         1,
         "morvek.ini"},
        {"profile of 32,767 bytes that the write would enlarge",
         {"tesk", "2.10"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", ProfileOfSize(32767)); },
         1,
         "morvek.ini"},
        // Garbage is kept byte for byte; the new section follows an empty line,
        // its lines ending as the garbage's first line does.
        {"profile of binary garbage",
         {"tesk", "2.1"},
         [garbage](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", garbage); },
         0,
         nullptr,
         "etc/morvek.ini",
         garbage + NewSection(FirstLineEnd(garbage), "2.1"),
         Confirmation("2.1")},
        // A last line without its line break is kept and given one.
        {"profile of NUL bytes only",
         {"tesk", "2.1"},
         [nuls](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", nuls); },
         0,
         nullptr,
         "etc/morvek.ini",
         nuls + "\r\n\r\n" + NewProfile("2.1"),
         Confirmation("2.1")},
        // A NUL ends the old value like any byte below 0x20; what follows it
        // is no comment, so it goes with the value rather than stand on a
        // line of its own as an entry no reader saw before.
        {"NUL inside the old value",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) {
             WriteBytes(root + "/etc/morvek.ini", std::string("[Version]\r\n   Tesk = 1\0junk\r\n", 29));
         },
         0,
         nullptr,
         "etc/morvek.ini",
         "[Version]\r\n   Tesk = 2.1\r\n",
         Confirmation("2.1")},
        // Where the profile lives.
        {"a directory where the profile should be",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini/inside", "x"); },
         1,
         "morvek.ini"},
        {"read-only profile",
         {"tesk", "2.1"},
         [](const std::string &root, auto &) { WriteBytes(root + "/etc/morvek.ini", "[Version]\r\n", 0444); },
         1,
         "morvek.ini"},
        {"ETC names a missing directory",
         {"tesk", "2.1"},
         [](const std::string &root, auto &env) { env["ETC"] = root + "/missing"; },
         1,
         "morvek.ini"},
        {"ETC runs through a regular file",
         {"tesk", "2.1"},
         [](const std::string &root, auto &env) {
             WriteBytes(root + "/plain", "x");
             env["ETC"] = root + "/plain";
         },
         1,
         "morvek.ini"},
        {"ETC names a directory of the kernel's",
         {"tesk", "2.1"},
         [](const std::string &, auto &env) { env["ETC"] = "/proc"; },
         1,
         "morvek.ini"},
        // ETC itself.
        {"ETC unset: the current directory",
         {"tesk", "2.1"},
         [](const std::string &, auto &env) { env.erase("ETC"); },
         0,
         nullptr,
         "cwd/morvek.ini",
         NewProfile("2.1"),
         Confirmation("2.1")},
        // DOS holds no empty variable (SET ETC= removes it): an empty ETC is
        // an unset one, not the root directory.
        {"ETC set but empty: the current directory",
         {"tesk", "2.1"},
         [](const std::string &, auto &env) { env["ETC"] = ""; },
         0,
         nullptr,
         "cwd/morvek.ini",
         NewProfile("2.1"),
         Confirmation("2.1")},
        // On Linux ETC may be as long as a path (4,095 characters and the NUL).
        {"ETC of 4,096 characters",
         {"tesk", "2.1"},
         [](const std::string &, auto &env) { env["ETC"] = std::string(4096, 'e'); },
         1,
         "ETC"},
        {"ETC of 100,000 characters",
         {"tesk", "2.1"},
         [](const std::string &, auto &env) { env["ETC"] = std::string(100000, 'e'); },
         1,
         "ETC"},
        {"ETC an existing directory of over 300 characters",
         {"tesk", "2.1"},
         [](const std::string &root, auto &env) {
             std::string deep = root + "/" + std::string(150, 'd');
             mkdir(deep.c_str(), 0755);
             deep += "/" + std::string(150, 'd');
             mkdir(deep.c_str(), 0755);
             env["ETC"] = deep;
         },
         0,
         nullptr,
         std::string(150, 'd') + "/" + std::string(150, 'd') + "/morvek.ini",
         NewProfile("2.1"),
         Confirmation("2.1")},
    };
}

TEST(BadInput, Kitlevel) {
    Umask umask022;
    int tried = 0;
    for (const KitlevelRow &row : KitlevelRows()) {
        SCOPED_TRACE(row.name);
        TestSupport::ScratchDir dir;
        const std::string root = dir.path;
        mkdir((root + "/etc").c_str(), 0755);
        mkdir((root + "/cwd").c_str(), 0755);
        std::map<std::string, std::string> env{{"ETC", root + "/etc"}};
        row.setup(root, env);
        Tree before = Snapshot(root);
        bool rootProfileBefore = Exists("/morvek.ini");
        TestSupport::RunResult r = TestSupport::RunExact(Kitlevel, row.args, root + "/cwd", env);
        ++tried;
        EXPECT_EQ(r.status, row.status) << r.output;
        Tree expected = before;
        if (row.mentions) {
            ExpectOneErrorLine(r.output, row.mentions);
        } else {
            EXPECT_EQ(r.output, row.output);
            expected[row.changedPath] = "file 420 " + row.changedBytes;  // 0644 under the test's umask
        }
        EXPECT_EQ(Snapshot(root), expected);
        EXPECT_EQ(Exists("/morvek.ini"), rootProfileBefore);
    }
    ReportFigure("kitlevel", tried);
}

// A directory the writer may not write, with a profile it may: run as an
// unprivileged user, since root passes over directory permissions.
TEST(BadInput, KitlevelInADirectoryItMayNotWrite) {
    TestSupport::ScratchDir dir;
    const std::string root = dir.path;
    chmod(root.c_str(), 0755);
    mkdir((root + "/etc").c_str(), 0755);
    WriteBytes(root + "/etc/morvek.ini", "[Version]\r\n   Tesk = 1.0\r\n", 0666);
    chmod((root + "/etc").c_str(), 0555);
    int uid = geteuid() == 0 ? 65534 : -1;  // nobody
    if (std::string why = TestSupport::OthersCannotRun(); uid >= 0 && !why.empty()) GTEST_SKIP() << why;
    Tree before = Snapshot(root);
    TestSupport::RunResult r = TestSupport::RunExact(Kitlevel, {"tesk", "2.1"}, "/", {{"ETC", root + "/etc"}}, uid);
    EXPECT_EQ(r.status, 1) << r.output;
    ExpectOneErrorLine(r.output, "morvek.ini");
    // The file may be written; its directory, where the new copy goes, may not.
    if (uid >= 0) ExpectOneErrorLine(r.output, ("the directory " + root + "/etc may not be written").c_str());
    EXPECT_EQ(Snapshot(root), before);
}

// ---- lodrant -------------------------------------------------------------------

// The tree of an installation (as in the lodrant tests): K current directory,
// W Windows with WIN.COM and an empty SYSTEM, S the packed file, E the ETC
// directory with BIN/ravvel beside it, C the interpreter.
struct LodrantRow {
    const char *name;
    // Arguments, with "@" standing for the tree's root.
    std::vector<std::string> args;
    std::function<void(const std::string &root, std::map<std::string, std::string> &env)> setup;
    int status;
    const char *mentions;  // the (last) error line must hold it; null: accepted
    bool installs;         // accepted rows: W/SYSTEM/SAMPLE.DLL appears
    bool lastLineOnly;     // the unpacker ran and may have printed its own line first
};

std::vector<LodrantRow> LodrantRows() {
    std::vector<LodrantRow> rows = {
        // The host's command area holds 24,600 characters; no DOS command
        // tail limits the line.
        {"overlong SourcePath", {std::string(100000, 'a') + "/", "SAMPLE.DLL"}, Nothing, 2, "24600-character"},
        {"overlong FileToCopy", {"@/S/", std::string(100000, 'F')}, Nothing, 2, "24600-character"},
        {"command line over 121 characters",
         {"@/S" + std::string(60, '/') + "/", "SAMPLE.DLL"},
         Nothing,
         0,
         nullptr,
         true},
        // FileToCopy names one file of SYSTEM: no wildcard, drive or directory.
        {"FileToCopy with '?'", {"@/S/", "SAMPLE.DL?"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy with '*'", {"@/S/", "*.DLL"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy climbing out of SYSTEM", {"@/S/", "..\\..\\AUTOEXEC.BAT"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy with a directory", {"@/S/", "X\\Y.DLL"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy with '/'", {"@/S/", "X/Y.DLL"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy with a drive", {"@/S/", "C:Y.DLL"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy '/'", {"@/S/", "/"}, Nothing, 1, "FileToCopy"},
        {"FileToCopy of dots only", {"@/S/", ".."}, Nothing, 1, "FileToCopy"},
        // '/' in ETC and SourcePath goes out as '\\' (checked for every
        // installing row below).
        {"ETC and SourcePath with doubled '/'",
         {"@//S//", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) { env["ETC"] = root + "//E"; },
         0,
         nullptr,
         true},
        {"control character in FileToCopy", {"@/S/", "SAMPLE.DLL\n"}, Nothing, 1, "FileToCopy"},
        {"control character in SourcePath", {"@/S/\x1b", "SAMPLE.DLL"}, Nothing, 1, "SourcePath"},
        {"DEL in SourcePath", {"@/S/\x7f", "SAMPLE.DLL"}, Nothing, 1, "SourcePath"},
        {"ETC unset", {"@/S/", "SAMPLE.DLL"}, [](const std::string &, auto &env) { env.erase("ETC"); }, 2, "ETC"},
        // An empty ETC would make the command line start "\..\BIN\ravvel",
        // a program at the root of the drive.
        {"ETC set but empty",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &, auto &env) { env["ETC"] = ""; },
         2,
         "ETC"},
        {"ETC of 30,000 characters",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &, auto &env) { env["ETC"] = std::string(30000, 'e'); },
         2,
         "24600-character"},
        {"ETC of 100,000 characters",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &, auto &env) { env["ETC"] = std::string(100000, 'e'); },
         2,
         "24600-character"},
        {"ETC with an ampersand",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) { env["ETC"] = root + "/E&x"; },
         1,
         "ETC"},
        {"empty PATH entries are skipped",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) { env["PATH"] = "::" + root + "/NONE::" + root + "/W:"; },
         0,
         nullptr,
         true},
        {"PATH empty: no Windows found, nothing done",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &, auto &env) { env["PATH"] = ""; },
         0,
         nullptr,
         false},
        {"missing interpreter",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) { env["COMSPEC"] = root + "/C/NOPE.COM"; },
         2,
         "COMMAND.COM"},
        {"interpreter unset and none on PATH",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &, auto &env) { env.erase("COMSPEC"); },
         2,
         "COMMAND.COM"},
        {"COMSPEC names a directory",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) { env["COMSPEC"] = root + "/C"; },
         2,
         "COMMAND.COM"},
        {"COMSPEC names a file that is no program",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &env) {
             WriteBytes(root + "/C/TEXT.COM", "not a program", 0644);
             env["COMSPEC"] = root + "/C/TEXT.COM";
         },
         2,
         "COMMAND.COM"},
        {"packed file missing", {"@/S/", "OTHER.DLL"}, Nothing, 2, "unpacking", false, true},
        {"SYSTEM is a file, not a directory",
         {"@/S/", "SAMPLE.DLL"},
         [](const std::string &root, auto &) {
             rmdir((root + "/W/SYSTEM").c_str());
             WriteBytes(root + "/W/SYSTEM", "a file");
         },
         2,
         "unpacking",
         false,
         true},
    };
    // Each character the interpreter acts on, in each argument.
    for (char c : std::string(" <>|\"%&^,;=+")) {
        static std::vector<std::string> names;
        names.push_back(std::string("interpreter character '") + c + "'");
        rows.push_back({names.back().c_str(), {"@/S/", std::string("SAMPLE") + c + ".DLL"}, Nothing, 1, "FileToCopy"});
        rows.push_back({names.back().c_str(), {std::string("@/S") + c + "/", "SAMPLE.DLL"}, Nothing, 1, "SourcePath"});
    }
    return rows;
}

std::string WithRoot(std::string text, const std::string &root) {
    if (text.rfind("@", 0) == 0) text.replace(0, 1, root);
    return text;
}

TEST(BadInput, Lodrant) {
    int tried = 0;
    for (const LodrantRow &row : LodrantRows()) {
        SCOPED_TRACE(row.name);
        TestSupport::ScratchDir dir;
        const std::string t = dir.path;
        for (const char *sub : {"/K", "/W", "/W/SYSTEM", "/S", "/E", "/BIN", "/C"}) mkdir((t + sub).c_str(), 0755);
        WriteBytes(t + "/W/WIN.COM", "win");
        WriteBytes(t + "/S/SAMPLE.DL#", "packed bytes\r\n");
        symlink(Ravvel.c_str(), (t + "/BIN/ravvel").c_str());
        symlink(Standin.c_str(), (t + "/C/COMMAND.COM").c_str());
        std::map<std::string, std::string> env{
            {"ETC", t + "/E"}, {"PATH", t + "/W"}, {"COMSPEC", t + "/C/COMMAND.COM"}};
        row.setup(t, env);
        std::vector<std::string> args;
        for (const std::string &a : row.args) args.push_back(WithRoot(a, t));
        Tree before = Snapshot(t);
        TestSupport::RunResult r = TestSupport::RunExact(Lodrant, args, t + "/K", env);
        ++tried;
        EXPECT_EQ(r.status, row.status) << r.output;
        Tree expected = before;
        if (row.mentions) {
            std::string out = r.output;
            if (row.lastLineOnly && out.size() > 1) {
                size_t cut = out.rfind('\n', out.size() - 2);
                if (cut != std::string::npos) out = out.substr(cut + 1);
            }
            ExpectOneErrorLine(out, row.mentions);
        } else if (row.installs) {
            EXPECT_EQ(r.output.rfind("\n", 0), 0u) << r.output;  // an empty line, then the command line
            EXPECT_EQ(r.output.find('/'), std::string::npos) << r.output;
            EXPECT_EQ(ReadBytes(t + "/W/SYSTEM/SAMPLE.DLL"), "packed bytes\r\n");
            expected["W/SYSTEM/SAMPLE.DLL"] = Snapshot(t)["W/SYSTEM/SAMPLE.DLL"];
        } else {
            EXPECT_EQ(r.output,
                      "WARNING:  No Windows was found (no WIN.COM in the current directory or a PATH "
                      "directory): nothing was installed.\n");
        }
        EXPECT_EQ(Snapshot(t), expected);
    }
    ReportFigure("lodrant", tried);
}

// ---- the library's own arguments -----------------------------------------------

// File names of any length are refused, not scanned past their end.
TEST(BadInput, LibraryFileNamesOfAnyLength) {
    TestSupport::ScratchDir dir;
    for (size_t length :
         {size_t(PlatformLimits::PathCapacity), size_t(65535), size_t(65536), size_t(70000), size_t(140000)}) {
        SCOPED_TRACE(length);
        std::string name = dir.path + "\\" + std::string(length, 'n');
        char result[16];
        EXPECT_EQ(WritePrivateProfileString("Version", "Tesk", "2.1", name.c_str()), 0);
        EXPECT_EQ(GetPrivateProfileString("Version", "Tesk", "d", result, sizeof result, name.c_str()), 0);
        EXPECT_EQ(GetPrivateProfileInt("Version", "Tesk", 7, name.c_str()), 7);
    }
    EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{});
}

}  // namespace
