// kitlevel run as a process: its output, exit status and the profile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "morvek_version.h"
#include "profile/profile.h"
#include "support/test_support.h"

using TestSupport::ReadBytes;

using TestSupport::WriteBytes;

namespace {

using TestSupport::Programs::Kitlevel;
// The tests compare the whole output with this, so a change to the program's wording, spacing or
// final newline has to be made here too.
const std::string Usage = "ERROR:  kitlevel <Ambra|Tesk|Kodra|Orwyn> <level> (kitlevel /? tells more)\n";

// Starts with no profile at all, so the program has to create both the file and its section. The
// keyword is given as TESK but the key is written as Tesk: the spelling in the file comes from the
// program, not from the command line.
TEST(Kitlevel, NewProfileInEmptyEtc) {
    TestSupport::ScratchDir etc;
    auto r = TestSupport::Run(Kitlevel, {"TESK", "2.1"}, {{"ETC", etc.path}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nThe Version Level for the Tesk Kit has been set to 2.1\n");
    // Compared byte for byte, which pins the CRLF line ends and the indent of three spaces on
    // Linux as well.
    EXPECT_EQ(ReadBytes(etc / "morvek.ini"), "[Version]\r\n   Tesk = 2.1\r\n");
}

TEST(Kitlevel, EachKitAndItsConfirmation) {
    // The fragment is a column of its own because it can't be built from the key: Kodra is
    // confirmed as "Kodrist's ToolKit", the others as the key and "Kit".
    const struct {
        const char *keyword, *key, *fragment;
    } kits[] = {{"AMBRA", "Ambra", "Ambra Kit"},
                {"tesk", "Tesk", "Tesk Kit"},
                {"kodra", "Kodra", "Kodrist's ToolKit"},
                {"orWYN", "Orwyn", "Orwyn Kit"}};
    for (const auto &kit : kits) {
        TestSupport::ScratchDir etc;
        // The old level 0.9 must be replaced, not joined by a second entry, and the section after
        // it must come through unchanged, its unindented x=1 included.
        WriteBytes(etc / "morvek.ini", std::string("[Version]\r\n   ") + kit.key + " = 0.9\r\n[Other]\r\nx=1\r\n");
        auto r = TestSupport::Run(Kitlevel, {kit.keyword, "1.0"}, {{"ETC", etc.path}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, std::string("\nThe Version Level for the ") + kit.fragment + " has been set to 1.0\n");
        EXPECT_EQ(ReadBytes(etc / "morvek.ini"),
                  std::string("[Version]\r\n   ") + kit.key + " = 1.0\r\n[Other]\r\nx=1\r\n");
    }
}

// On a file system that tells case apart, a program looking only for morvek.ini would miss this
// file and create a second one; the directory listing below rules that out. The level holds %s and
// %d to show that it is printed and stored as plain text, never used as a format string.
TEST(Kitlevel, UpperCaseProfileOfDosTreeRewrittenInPlace) {
    TestSupport::ScratchDir etc;
    WriteBytes(etc / "MORVEK.INI", "[Other]\r\nx=1\r\n");
    auto r = TestSupport::Run(Kitlevel, {"ambra", "3%s%d"}, {{"ETC", etc.path}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "\nThe Version Level for the Ambra Kit has been set to 3%s%d\n");
    EXPECT_EQ(TestSupport::ListDir(etc.path), std::vector<std::string>{"MORVEK.INI"});
    // The profile had no [Version], so the section is added at the end, set off by a blank line.
    EXPECT_EQ(ReadBytes(etc / "MORVEK.INI"), "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Ambra = 3%s%d\r\n");
}

TEST(Kitlevel, EtcUnsetUsesCurrentDirectory) {
    TestSupport::ScratchDir cwd;
    // The last argument is the directory the program runs in, and the profile is expected there.
    auto r = TestSupport::Run(Kitlevel, {"Orwyn", "4"}, {{"ETC", ""}}, cwd.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadBytes(cwd / "morvek.ini"), "[Version]\r\n   Orwyn = 4\r\n");
}

// Each refused command line prints one line, exits 1 and writes nothing.
TEST(Kitlevel, RefusedCommandLines) {
    // The keyword has to match in full: "amb" is too short and "teskx" too long. The level with a
    // line break would otherwise put a line [Evil] of its own into the profile. Each overlong
    // level is one character past its kit's limit, such as 88 for tesk, where 87 are allowed.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{}, Usage},
        {{"tesk"}, Usage},
        {{"amb", "2.1"}, Usage},
        {{"teskx", "2.1"}, Usage},
        {{"tesk", "2.1\r\n[Evil]"}, "ERROR:  The level may not hold control characters.\n"},
        {{"tesk", std::string(88, '9')}, "ERROR:  The level is too long: at most 87 characters for this kit.\n"},
        {{"ambra", std::string(87, '9')}, "ERROR:  The level is too long: at most 86 characters for this kit.\n"},
        {{"orwyn", std::string(87, '9')}, "ERROR:  The level is too long: at most 86 characters for this kit.\n"},
        {{"kodra", std::string(84, '9')}, "ERROR:  The level is too long: at most 83 characters for this kit.\n"},
    };
    for (const auto &c : cases) {
        // A new directory for each case, so that a file left by one can't make the next one fail.
        TestSupport::ScratchDir etc;
        auto r = TestSupport::Run(Kitlevel, c.args, {{"ETC", etc.path}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_TRUE(TestSupport::ListDir(etc.path).empty());
    }
}

TEST(Kitlevel, LevelsAtTheirLimitsAreRecorded) {
    // These are the accepted sides of the limits whose refusals are tested above. The limit
    // doesn't follow from the key's length alone: Ambra and Kodra both have five letters, yet
    // allow 86 and 83 characters. A tesk entry at its limit takes 3 + 4 + 3 + 87 = 97 characters
    // before the CRLF.
    const struct {
        const char *kit, *key;
        size_t limit;
    } cases[] = {{"tesk", "Tesk", 87}, {"ambra", "Ambra", 86}, {"kodra", "Kodra", 83}};
    for (const auto &c : cases) {
        TestSupport::ScratchDir etc;
        std::string level(c.limit, '7');
        auto r = TestSupport::Run(Kitlevel, {c.kit, level}, {{"ETC", etc.path}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadBytes(etc / "morvek.ini"), std::string("[Version]\r\n   ") + c.key + " = " + level + "\r\n");
        // Looking for the level together with the newline shows that the confirmation wasn't cut
        // short at the end.
        EXPECT_NE(r.output.find(level + "\n"), std::string::npos);
    }
}

// The entries kitlevel writes list as plain names.
TEST(Kitlevel, WrittenSectionListsItsKits) {
    TestSupport::ScratchDir etc;
    // The second run adds to the section the first one made, so the order of the two runs is the
    // order of the names expected below.
    EXPECT_EQ(TestSupport::Run(Kitlevel, {"ambra", "2.0"}, {{"ETC", etc.path}}).status, 0);
    EXPECT_EQ(TestSupport::Run(Kitlevel, {"tesk", "1.0"}, {{"ETC", etc.path}}).status, 0);
    char names[40];
    std::string file = etc.path + "\\morvek.ini";
    // A null key asks for the names of the section's entries instead of a value. They come back
    // one after another, each ended by a NUL.
    int16_t count = GetPrivateProfileString("Version", nullptr, nullptr, names, sizeof names, file.c_str());
    // Ambra and its NUL make 6, Tesk and its NUL 5; the NUL that closes the list isn't counted.
    EXPECT_EQ(count, 11);
    // The explicit lengths are needed because a string built from a plain char pointer would stop
    // at the first NUL. Byte 12 closes the list; byte 13 lies beyond it, and as names starts
    // uninitialised, the zero expected there has to come from the call.
    EXPECT_EQ(std::string(names, 13), std::string("Ambra\0Tesk\0\0\0", 13));
}

// The help: what the program does, the usage and the exit statuses, 8
// among them.
TEST(Kitlevel, HelpExitsZero) {
    auto r = TestSupport::Run(Kitlevel, {"/?"});
    EXPECT_EQ(r.status, 0);
    // The version is joined in from the macro at compile time, so a new version needs no change
    // here.
    EXPECT_EQ(r.output, "kitlevel " MORVEK_VERSION
                        "\n"
                        "Records the version level of one of the package's kits in the package\n"
                        "profile ETC\\morvek.ini, under [Version], and confirms it.\n"
                        "\n"
                        "kitlevel <Ambra|Tesk|Kodra|Orwyn> <level>\n"
                        "\n"
                        "  level  the text to record: at most 83 to 87 characters, by kit\n"
                        "\n"
                        "kitlevel /? (or --help, -h) shows this help, --version the version.\n"
                        "\n"
                        "Exit status: 0 recorded; 1 not recorded (an ERROR line says why);\n"
                        "2 recorded, but perhaps not durable;\n"
                        "3 recorded, but this confirmation could not be written;\n"
                        "8 not enough memory, or a processor before the 80386 (DOS).\n");
}

TEST(Kitlevel, FailedWriteSaysSoAndKeepsProfile) {
    TestSupport::ScratchDir etc;
    const std::string before = "[Version]\r\n   Tesk = 1.0\r\n";
    WriteBytes(etc / "morvek.ini", before);
    chmod((etc / "morvek.ini").c_str(), 0444);
    auto r = TestSupport::Run(Kitlevel, {"tesk", "2.1"}, {{"ETC", etc.path}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR:  The Version Level was not recorded in " + etc.path +
                            "/morvek.ini: Profile may not be written!\n");
    // Checked besides the status because a file's own mode doesn't stop it from being replaced by
    // a rename, which needs write permission only on the directory.
    EXPECT_EQ(ReadBytes(etc / "morvek.ini"), before);
}

// ETC may be as long as a Linux path, 4,095 characters (on DOS the limit is
// DOS's own 64 characters of a directory name).
TEST(Kitlevel, OverlongEtcRefused) {
    auto r = TestSupport::Run(Kitlevel, {"tesk", "2.1"}, {{"ETC", std::string(4096, 'e')}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR:  ETC is too long: at most 4095 characters for a directory name.\n");
    // One character fewer passes the length check, but the run still fails: a single name of 4095
    // characters is far beyond what Linux file systems accept. Hence the test asks only that the
    // message be a different one.
    r = TestSupport::Run(Kitlevel, {"tesk", "2.1"}, {{"ETC", std::string(4095, 'e')}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.find("ETC is too long"), std::string::npos) << r.output;
}

// The programs as installed are built without the fault-injection hook: the
// tests' variable cannot make them fail, nor make a root process skip a check.
TEST(Kitlevel, TheInstalledProgramsIgnoreTheFaultVariable) {
    const std::string installed = INSTALLED_BIN_DIR;
    for (const char *fault : {"write:1:exit", "open:1:EACCES:always", "rename:1:EIO"}) {
        // Names the fault in any failure message, since the same checks run for each of them.
        SCOPED_TRACE(fault);
        TestSupport::ScratchDir etc;
        auto r =
            TestSupport::Run(installed + "/kitlevel", {"tesk", "2.1"}, {{"ETC", etc.path}, {"MORVEK_FAULT", fault}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadBytes(etc / "morvek.ini"), "[Version]\r\n   Tesk = 2.1\r\n");
        // Works on the file kitlevel has just written, so the bytes expected next hold both
        // sections.
        r = TestSupport::Run(installed + "/profile", {"set", etc / "morvek.ini", "Login", "User", "x"},
                             {{"MORVEK_FAULT", fault}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadBytes(etc / "morvek.ini"), "[Version]\r\n   Tesk = 2.1\r\n\r\n[Login]\r\n   User = x\r\n");
        // The build tree's copy takes the fault, so the variable was read.
        r = TestSupport::Run(Kitlevel, {"tesk", "2.2"}, {{"ETC", etc.path}, {"MORVEK_FAULT", fault}});
        // The faults strike at different operations, so only failure as such is required, not a
        // particular exit status.
        EXPECT_NE(r.status, 0);
    }
}

}  // namespace
