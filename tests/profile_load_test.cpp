// Path resolution and loading of a profile image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "profile/profile_internal.h"
#include "support/test_support.h"

namespace {

// Sets or unsets ETC for the length of one test.
struct EtcValue {
    explicit EtcValue(const char *value) {
        if (value)
            setenv("ETC", value, 1);
        else
            unsetenv("ETC");
    }
    ~EtcValue() { unsetenv("ETC"); }
};

struct PathCase {
    const char *etc;
    std::string fileName;
    const char *resolved;  // null: refused with error
    std::string error;
};

// The platform's path areas: a directory part below D characters, a path
// below P (on DOS 100 and 200; on the host a Linux path's 4,096 bytes fit).
constexpr size_t D = PlatformLimits::DirectoryCapacity, P = PlatformLimits::PathCapacity;
const std::string DirFits = std::string(D - 2, 'd') + "\\";  // D - 1 characters with its backslash
const std::string DirOver = std::string(D - 1, 'd') + "\\";
const std::string LongEtc(P, 'e');
const std::string FullPath = DirFits + std::string(P - D - 1, 'n') + ".";  // P - 1 characters: fits
const std::string TotalOver = "Path + filename must total less than " + std::to_string(P) + " characters!";
const std::string PathOver = "Path must be less than " + std::to_string(P) + " characters!";

const PathCase PathCases[] = {
    // A bare name is joined to ETC with the platform's separator ('/' on the
    // host's own file system).
    {"C:\\NET\\ETC", "morvek.ini", "C:\\NET\\ETC/morvek.ini", ""},
    {"/etc/dos/", "morvek.ini", "/etc/dos/morvek.ini", ""},
    // A name with a directory part (\, / or a drive) is used as given; ".INI"
    // goes on a name part without a dot, whatever the directories hold.
    {"C:\\NET\\ETC", "C:\\NET\\ETC\\morvek.ini", "C:\\NET\\ETC\\morvek.ini", ""},
    {"C:\\NET\\ETC", "C:\\NET\\ETC\\morvek", "C:\\NET\\ETC\\morvek.INI", ""},
    {"C:\\NET\\ETC", "C:\\NET.V2\\morvek", "C:\\NET.V2\\morvek.INI", ""},
    {"C:\\NET\\ETC", "C:/NET.V2/morvek", "C:/NET.V2/morvek.INI", ""},
    {"C:\\NET\\ETC", "\\morvek.ini", "\\morvek.ini", ""},
    {"C:\\NET\\ETC", "C:morvek.ini", "C:morvek.ini", ""},
    {"/etc/dos", "/srv/dos/T.INI", "/srv/dos/T.INI", ""},
    {"/etc/dos", "./sub/P.INI", "./sub/P.INI", ""},
    {"/etc/dos", "sub/P", "sub/P.INI", ""},
    {"C:\\NET\\ETC", "morvek", "C:\\NET\\ETC/morvek.INI", ""},
    {"C:\\N.ET", "morvek", "C:\\N.ET/morvek.INI", ""},
    // ETC unset: a bare name is looked for in the current directory.
    {nullptr, "morvek.ini", "morvek.ini", ""},
    {nullptr, "\\morvek.ini", "\\morvek.ini", ""},
    {nullptr, "C:\\NET\\morvek.ini", "C:\\NET\\morvek.ini", ""},
    // Refused.
    {"C:\\NET\\ETC", "", nullptr, "Invalid INI filename!"},
    {"C:\\NET\\ETC", "C:\\NET\\ETC\\", nullptr, "Invalid INI filename!"},
    {"C:\\NET\\ETC", DirFits + std::string(P - D + 2, 'n'), nullptr, TotalOver},
    {"C:\\NET\\ETC", std::string(P, 'n'), nullptr, TotalOver},
    {"C:\\NET\\ETC", std::string(P + 300, 'n'), nullptr, TotalOver},
    {"C:\\NET\\ETC", DirOver + "a.ini", nullptr, "Directory must be less than " + std::to_string(D) + " characters!"},
    // Within the total rule, yet ".INI" or the separator would overflow the path.
    {"C:\\NET\\ETC", DirFits + std::string(P - D, 'n'), nullptr, PathOver},
    {"C:\\NET\\ETC", FullPath, FullPath.c_str(), ""},
    {"C:\\NET\\ETC", "\\" + std::string(D - 4, 'd') + "\\" + std::string(P - D + 1, 'n'), nullptr, PathOver},
    {LongEtc.c_str(), "morvek.ini", nullptr, PathOver},
};

TEST(ProfilePath, ResolutionTable) {
    for (const PathCase &c : PathCases) {
        EtcValue etc(c.etc);
        bool done = ResolveProfilePath(c.fileName.c_str());
        SCOPED_TRACE(c.fileName.substr(0, 60));
        if (c.resolved) {
            EXPECT_TRUE(done);
            EXPECT_STREQ(ProfileState.ProfilePath, c.resolved);
        } else {
            EXPECT_FALSE(done);
            EXPECT_STREQ(ProfileErrorText(), c.error.c_str());
        }
    }
}

TEST(ProfilePath, NullFileNameRefused) {
    EXPECT_FALSE(LoadProfile(nullptr));
    EXPECT_STREQ(ProfileErrorText(), "Invalid INI filename!");
}

struct LoadCase {
    const char *name;
    std::string bytes;
    std::string content;  // what the image holds after loading: mark and lines, a last line end added
    int ctrlZRun;         // the ^Z bytes ending the file, left out of the content
    int addedEnd;         // the bytes of the line end added to a last line without one
    const char *lineEnd;  // the file's line end
    int linesStart;       // where the lines start: past a byte-order mark
};

const LoadCase LoadCases[] = {
    {"EndsWithLineFeed", "[V]\r\nx=1\r\n", "[V]\r\nx=1\r\n", 0, 0, "\r\n", 0},
    {"CtrlZAfterLineBreak", "[V]\r\n\x1A", "[V]\r\n", 1, 0, "\r\n", 0},
    {"CtrlZRun", "[V]\r\n\x1A\x1A\x1A", "[V]\r\n", 3, 0, "\r\n", 0},
    {"CtrlZEndsLastLine", "x=1\x1A", "x=1\r\n", 1, 2, "\r\n", 0},
    {"BytesAfterCtrlZKept", "x=1\r\n\x1Ajunk\r", "x=1\r\n\x1Ajunk\r", 0, 0, "\r\n", 0},
    {"CtrlZBeforeLastLineFeedKept", "x\x1A\r\ny=1\r\n", "x\x1A\r\ny=1\r\n", 0, 0, "\r\n", 0},
    {"LastLineWithoutBreakKept", "[V]\r\nx=1", "[V]\r\nx=1\r\n", 0, 2, "\r\n", 0},
    {"NoLineFeedAtAll", "x", "x\r\n", 0, 2, "\r\n", 0},
    {"LineFeedFile", "[V]\nx=1", "[V]\nx=1\n", 0, 1, "\n", 0},
    {"CarriageReturnFile", "[V]\rx=1\r", "[V]\rx=1\r", 0, 0, "\r", 0},
    {"FirstLineDecides", "[V]\nx=1\r\n", "[V]\nx=1\r\n", 0, 0, "\n", 0},
    {"ByteOrderMark", "\xEF\xBB\xBF[V]\r\n", "\xEF\xBB\xBF[V]\r\n", 0, 0, "\r\n", 3},
    {"OnlyCtrlZ", "\x1A\x1A", "", 2, 0, "\r\n", 0},
    {"NulBytesAreContent", std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5), 0, 0, "\r\n", 0},
};

TEST(ProfileLoad, ImageKeepsTheFilesConventionsApart) {
    for (const LoadCase &c : LoadCases) {
        SCOPED_TRACE(c.name);
        TestSupport::ScratchDir dir;
        TestSupport::WriteBytes(dir / "p.ini", c.bytes);
        ASSERT_TRUE(LoadProfile((dir.path + "\\p.ini").c_str()));
        ASSERT_NE(ProfileState.ProfileBuffer, nullptr);
        EXPECT_EQ(std::string(ProfileState.ProfileBuffer, ProfileState.ProfileSize), c.content);
        EXPECT_EQ(ProfileState.CtrlZRun, c.ctrlZRun);
        EXPECT_EQ(ProfileState.AddedEnd, c.addedEnd);
        EXPECT_STREQ(ProfileState.LineEnd, c.lineEnd);
        EXPECT_EQ(ProfileState.LinesStart - ProfileState.ProfileBuffer, c.linesStart);
        ReleaseProfile();
    }
}

TEST(ProfileLoad, AbsentOrEmptyFileIsEmptyProfile) {
    TestSupport::ScratchDir dir;
    EXPECT_TRUE(LoadProfile((dir.path + "\\absent.ini").c_str()));
    EXPECT_EQ(ProfileState.ProfileSize, 0u);
    EXPECT_EQ(ProfileState.ProfileBuffer, nullptr);
    // A missing directory is no absent profile: the failure names it.
    EXPECT_FALSE(LoadProfile((dir.path + "\\missing\\p.ini").c_str()));
    EXPECT_EQ(ProfileErrorKind(), ProfileFailure::InputOutput);
    EXPECT_EQ(std::string(ProfileErrorText()), "the directory " + dir.path + "\\missing does not exist");
    EXPECT_EQ(ProfileState.ProfileSize, 0u);
    TestSupport::WriteBytes(dir / "empty.ini", "");
    EXPECT_TRUE(LoadProfile((dir.path + "\\empty.ini").c_str()));
    EXPECT_EQ(ProfileState.ProfileSize, 0u);
    EXPECT_EQ(ProfileState.ProfileBuffer, nullptr);
}

TEST(ProfileLoad, RefusedProfiles) {
    TestSupport::ScratchDir dir;
    TestSupport::WriteBytes(dir / "big.ini", std::string(32768, 'x'));
    EXPECT_FALSE(LoadProfile((dir.path + "\\big.ini").c_str()));
    EXPECT_STREQ(ProfileErrorText(), "Profile must be less than 32768 bytes!");
    EXPECT_EQ(ProfileState.ProfileBuffer, nullptr);
    mkdir((dir / "d.ini").c_str(), 0755);
    EXPECT_FALSE(LoadProfile((dir.path + "\\d.ini").c_str()));
    EXPECT_STREQ(ProfileErrorText(), "can't open input file");
}

TEST(ProfileLoad, BareNameUsesEtc) {
    TestSupport::ScratchDir dir;
    TestSupport::WriteBytes(dir / "morvek.ini", "[V]\r\nx=1\r\n");
    EtcValue etc(dir.path.c_str());
    ASSERT_TRUE(LoadProfile("morvek.ini"));
    EXPECT_EQ(ProfileState.ProfileSize, 10u);
    ReleaseProfile();
}

}  // namespace
