// The host platform layer on a real file system: case-insensitive lookup,
// the file services, and the crash-safe replacement under injected faults,
// crashes and concurrent writers.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/files.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_files.h"
#include "platform/host/host_walk.h"
#include "platform/platform.h"
#include "replace/replace.h"
#include "tests/memfs/memory_files.h"

namespace fs = std::filesystem;
using HostFault::Service;

namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> Listing(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

mode_t Mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A whole replacement, written in pieces of at most 7 bytes; abandoned on failure.
ReplacementError Replace(const std::string &path, const std::string &content) {
    ReplacementError code = BeginFileReplacement(path.c_str());
    for (size_t at = 0; code == ReplacementError::None && at < content.size(); at += 7) {
        std::string piece = content.substr(at, 7);
        code = WriteFileReplacement(piece.data(), uint16_t(piece.size()));
    }
    if (code == ReplacementError::None) return CommitFileReplacement();
    AbandonFileReplacement();
    return code;
}

// The profile library's order: lock, read the whole file, write it back with
// one more line. Every service of the layer takes part.
ReplacementError AppendLine(const std::string &path, const std::string &line) {
    ReplacementError begun = BeginFileReplacement(path.c_str());
    if (begun != ReplacementError::None) return begun;
    uint32_t size = 0;
    std::string content;
    DosError code = QueryFileSize(path.c_str(), &size);
    if (code == DosError::FileNotFound) {
        code = DosError::None;
        size = 0;
    }
    char *block = nullptr;
    if (code == DosError::None && size > 0) {
        block = static_cast<char *>(AllocDosBlock(uint16_t(size)));
        FileHandle h;
        if (!block) {
            code = DosError::NotEnoughMemory;
        } else if ((code = OpenFileForRead(path.c_str(), &h)) == DosError::None) {
            uint16_t got = 0;
            code = ReadFileBytes(h, block, uint16_t(size), &got);
            if (code == DosError::None && got != size) code = DosError::ReadFault;
            DosError closed = CloseFile(h);
            if (code == DosError::None) code = closed;
            if (code == DosError::None) content.assign(block, size);
        }
        FreeDosBlock(block);
    }
    content += line;
    ReplacementError written = Passed(code);
    if (written == ReplacementError::None) written = WriteFileReplacement(content.data(), uint16_t(content.size()));
    if (written == ReplacementError::None) return CommitFileReplacement();
    AbandonFileReplacement();
    return written;
}

using HostFault::AllServices;

class HostPlatform : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        HostFault::Reset();
        char pattern[] = "/tmp/host_platform_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        AbandonFileReplacement();
        HostFault::Reset();
        fs::permissions(dir, fs::perms::all);
        fs::remove_all(dir);
    }
    std::string At(const std::string &name) const { return dir + "/" + name; }
};

// Each kind of code is a type of its own: none is taken for another, nor
// for a number, without saying so.
static_assert(!std::is_convertible<RunError, DosError>::value && !std::is_convertible<DosError, RunError>::value,
              "a spawn code is no DOS code");
static_assert(!std::is_convertible<DosError, ReplacementError>::value &&
                  !std::is_convertible<ReplacementError, DosError>::value,
              "a DOS code reaches a replacement's result only through Passed");
static_assert(!std::is_convertible<DosError, int>::value && !std::is_convertible<int, DosError>::value &&
                  !std::is_convertible<ReplacementError, int>::value && !std::is_convertible<RunError, int>::value,
              "no code is a plain number");

// What stood in a failure's way is told for the code it was recorded with
// only: the names of a refused walk are not the cause of a later failure of
// another kind.
TEST_F(HostPlatform, AFailureRecordNamesOnlyItsOwnCode) {
    fs::create_directories(At("Two"));
    WriteAll(At("Two/A.INI"), "1");
    WriteAll(At("Two/a.ini"), "2");
    uint32_t size = 0;
    ASSERT_EQ(QueryFileSize(At("Two/a.ini").c_str(), &size), DosError::NameNotUnique);
    EXPECT_STREQ(ReplacementCause(Passed(DosError::NameNotUnique)), "A.INI and a.ini are one name to DOS");
    EXPECT_STREQ(ReplacementCause(Passed(DosError::SharingViolation)), "another program holds it");
    EXPECT_STREQ(ReplacementCause(Passed(DosError::LinkNotFollowed)), "it is a link another user may replace");
}

TEST_F(HostPlatform, QueryFileSize) {
    WriteAll(At("five"), "12345");
    WriteAll(At("empty"), "");
    fs::create_directory(At("sub"));
    struct Case {
        const char *name;
        DosError code;
        uint32_t size;
    } cases[] = {
        {"five", DosError::None, 5},           {"empty", DosError::None, 0},
        {"absent", DosError::FileNotFound, 0}, {"five/x", DosError::PathNotFound, 0},
        {"sub", DosError::AccessDenied, 0},
    };
    for (const Case &c : cases) {
        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(QueryFileSize(At(c.name).c_str(), &size), c.code) << c.name;
        if (c.code == DosError::None) {
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
}

TEST_F(HostPlatform, ExistingNamesAreFoundWithoutRegardToCase) {
    fs::create_directory(At("Etc"));
    WriteAll(At("Etc/MORVEK.INI"), "[Version]\r\n");
    const std::string spellings[] = {At("Etc/MORVEK.INI"), At("etc/morvek.ini"), At("ETC/Morvek.Ini"),
                                     dir + "\\etc\\\\morvek.ini"};
    for (const std::string &path : spellings) {
        EXPECT_EQ(HostPathFor(path.c_str()),
                  dir + (path.find('\\') == std::string::npos ? "/Etc/MORVEK.INI" : "/Etc//MORVEK.INI"))
            << path;
        uint32_t size = 0;
        EXPECT_EQ(QueryFileSize(path.c_str(), &size), DosError::None) << path;
        EXPECT_EQ(size, 11u) << path;
    }
    // Only a-z/A-Z fold; a missing name keeps its spelling.
    EXPECT_EQ(HostPathFor((dir + "/etc/New.Ini").c_str()), dir + "/Etc/New.Ini");
}

// The walk behind every path, as QueryFileSize, IsRegularFile and
// FindNormalFile see it: each part found without regard to case (the one
// spelling there is), names that are one name to DOS refused, a file where a
// directory is named, links under the rule for links, and a directory the
// caller may pass through but not read.
TEST_F(HostPlatform, EveryPathIsWalkedPartByPart) {
    fs::create_directories(At("Etc/Sub"));
    WriteAll(At("Etc/Sub/P.INI"), "12345");
    WriteAll(At("Etc/FILE"), "x");
    WriteAll(At("Two/A.INI"), "");
    fs::create_directories(At("Two"));
    WriteAll(At("Two/A.INI"), "1");
    WriteAll(At("Two/a.ini"), "2");
    fs::create_directories(At("Same/Dir"));
    fs::create_directories(At("Same/DIR"));
    WriteAll(At("Same/Dir/F"), "");
    symlink("Etc/Sub", At("own-link").c_str());  // the caller's own: followed
    fs::create_directories(At("shut"));
    WriteAll(At("shut/F.INI"), "abc");
    struct Case {
        const char *path;
        DosError code;
        uint32_t size;
        bool regular;
    } cases[] = {
        {"Etc/Sub/P.INI", DosError::None, 5, true},           {"etc\\sub\\p.ini", DosError::None, 5, true},
        {"ETC/./SUB/../Sub/P.INI", DosError::None, 5, true},  {"Etc/FILE/P.INI", DosError::PathNotFound, 0, false},
        {"Etc/None/P.INI", DosError::PathNotFound, 0, false}, {"Etc/Sub/NONE.INI", DosError::FileNotFound, 0, false},
        {"Two/A.INI", DosError::NameNotUnique, 0, false},     {"two/a.INI", DosError::NameNotUnique, 0, false},
        {"Same/dir/F", DosError::NameNotUnique, 0, false},    {"own-link/P.INI", DosError::None, 5, true},
        {"Etc/Sub", DosError::AccessDenied, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(QueryFileSize(At(c.path).c_str(), &size), c.code);
        if (c.code == DosError::None) EXPECT_EQ(size, c.size);
        EXPECT_EQ(IsRegularFile(At(c.path).c_str()), c.regular);
    }
    EXPECT_EQ(std::string(InTheWayOf(Passed(DosError::NameNotUnique))), "DIR and Dir are one name to DOS");
    EXPECT_TRUE(FindNormalFile(At("etc/sub/*.INI").c_str()));
    EXPECT_FALSE(FindNormalFile(At("own-link").c_str()));  // a link is no normal file

    // A directory one may pass through but not read is taken at its word.
    if (geteuid() != 0) {
        chmod(At("shut").c_str(), 0111);
        uint32_t size = 0;
        EXPECT_EQ(QueryFileSize(At("shut/F.INI").c_str(), &size), DosError::None);
        EXPECT_EQ(size, 3u);
        chmod(At("shut").c_str(), 0755);
    }
}

TEST_F(HostPlatform, ReadServices) {
    WriteAll(At("data"), "abcdefgh");
    FileHandle h = -1;
    ASSERT_EQ(OpenFileForRead(At("DATA").c_str(), &h), DosError::None);
    char buffer[16];
    uint16_t got = 99;
    EXPECT_EQ(ReadFileBytes(h, buffer, 5, &got), DosError::None);
    EXPECT_EQ(std::string(buffer, got), "abcde");
    EXPECT_EQ(ReadFileBytes(h, buffer, 16, &got), DosError::None);
    EXPECT_EQ(std::string(buffer, got), "fgh");
    EXPECT_EQ(ReadFileBytes(h, buffer, 16, &got), DosError::None);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(CloseFile(h), DosError::None);
    EXPECT_EQ(CloseFile(h), DosError::InvalidHandle);

    fs::create_directory(At("sub"));
    EXPECT_EQ(OpenFileForRead(At("sub").c_str(), &h), DosError::AccessDenied);
    EXPECT_EQ(OpenFileForRead(At("absent").c_str(), &h), DosError::FileNotFound);

    // The size of an open file is the size of the file that was opened, not
    // of what its path names since.
    ASSERT_EQ(OpenFileForRead(At("DATA").c_str(), &h), DosError::None);
    fs::rename(At("data"), At("old"));
    WriteAll(At("data"), "abc");
    uint32_t size = 0;
    EXPECT_EQ(SizeOfOpenFile(h, At("DATA").c_str(), &size), DosError::None);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(CloseFile(h), DosError::None);
}

// Which names fold to the last part is found by asking for each of its
// spellings where the directory is large (and listing a small one), so that
// a directory of thousands of names costs no more than one of a few; either
// way the one spelling there is is found, and two names DOS would see as
// one are refused, also where they are one file (hard links, or a file
// system that folds names itself, where asking cannot tell them apart).
TEST_F(HostPlatform, TheDosSpellingOfANameInALargeDirectory) {
    for (const char *dir : {"small", "large"}) {
        SCOPED_TRACE(dir);
        fs::create_directories(At(dir));
        if (std::string(dir) == "large")
            for (int i = 0; i < 4000; ++i) WriteAll(At(std::string(dir) + "/filler" + std::to_string(i)), "");
        const std::string d = At(dir) + "/";
        WriteAll(d + "MORVEK.INI", "12345");
        uint32_t size = 0;
        EXPECT_EQ(QueryFileSize((d + "morvek.ini").c_str(), &size), DosError::None);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(HostPathFor((d + "Morvek.Ini").c_str()), d + "MORVEK.INI");
        EXPECT_EQ(QueryFileSize((d + "morvek.inj").c_str(), &size), DosError::FileNotFound);

        ASSERT_EQ(link((d + "MORVEK.INI").c_str(), (d + "Morvek.ini").c_str()), 0);
        EXPECT_EQ(QueryFileSize((d + "MORVEK.INI").c_str(), &size), DosError::NameNotUnique);
        EXPECT_EQ(std::string(InTheWayOf(Passed(DosError::NameNotUnique))),
                  "MORVEK.INI and Morvek.ini are one name to DOS");
        fs::remove(d + "Morvek.ini");

        WriteAll(d + "morvek.ini", "other");
        FileHandle h = -1;
        EXPECT_EQ(OpenFileForRead((d + "MORVEK.INI").c_str(), &h), DosError::NameNotUnique);
        EXPECT_EQ(std::string(InTheWayOf(Passed(DosError::NameNotUnique))),
                  "MORVEK.INI and morvek.ini are one name to DOS");
    }
}

// The promise over every shape of a small space: whatever set of the spellings
// of a name a directory holds, asking for the name by any of its spellings
// finds none (not found), the one there is (by its own spelling), or refuses
// two or more as one name to DOS, naming them all. A name of three letters is
// looked for by asking for each spelling, one of twelve by listing the
// directory; both are held to the same rule.
TEST_F(HostPlatform, EverySetOfSpellingsOfANameIsOneAnswer) {
    for (const std::string name : {"ab.c", "abcdefghijkl.x"}) {
        SCOPED_TRACE(name);
        const std::string d = At("spell" + std::to_string(name.size())) + "/";
        fs::create_directories(d);
        std::vector<std::string> spellings;  // the first three letters in either case
        std::vector<size_t> letters;
        for (size_t i = 0; i < name.size() && letters.size() < 3; ++i)
            if (name[i] != '.') letters.push_back(i);
        for (int mask = 0; mask < 8; ++mask) {
            std::string s = name;
            for (int b = 0; b < 3; ++b)
                if (mask >> b & 1) s[letters[b]] = char(s[letters[b]] - 'a' + 'A');
            spellings.push_back(s);
        }
        for (int present = 0; present < 256; ++present) {
            std::vector<std::string> there;
            for (int i = 0; i < 8; ++i)
                if (present >> i & 1) {
                    there.push_back(spellings[i]);
                    WriteAll(d + spellings[i], std::string(size_t(i + 1), 'x'));
                }
            std::sort(there.begin(), there.end());
            std::string same;
            for (const std::string &n : there) same += (same.empty() ? "" : " and ") + n;
            for (const std::string &asked : spellings) {
                SCOPED_TRACE(std::to_string(present) + " " + asked);
                uint32_t size = 0;
                DosError error = QueryFileSize((d + asked).c_str(), &size);
                if (there.empty()) {
                    EXPECT_EQ(error, DosError::FileNotFound);
                } else if (there.size() == 1) {
                    EXPECT_EQ(error, DosError::None);
                    EXPECT_EQ(HostPathFor((d + asked).c_str()), d + there[0]);
                    EXPECT_EQ(size, uint32_t(fs::file_size(d + there[0])));
                } else {
                    EXPECT_EQ(error, DosError::NameNotUnique);
                    EXPECT_EQ(std::string(InTheWayOf(Passed(DosError::NameNotUnique))), same + " are one name to DOS");
                }
            }
            for (const std::string &n : there) fs::remove(d + n);
        }
    }
}

// What a look found is remembered only while its directory stays as it was:
// a second spelling added after a look that found one is refused at the
// next, and a file removed is missed.
TEST_F(HostPlatform, ASpellingFoundStandsOnlyUntilItsDirectoryChanges) {
    const std::vector<std::string> dirs = {At("small") + "/", At("large") + "/"};
    for (const std::string &d : dirs) fs::create_directories(d);
    for (int i = 0; i < 4000; ++i) WriteAll(dirs[1] + "filler" + std::to_string(i), "");
    for (const std::string &d : dirs) WriteAll(d + "Profile.Ini", "abc");
    usleep(1100 * 1000);  // settled, so that a look there may be remembered
    for (const std::string &d : dirs) {
        SCOPED_TRACE(d);
        uint32_t size = 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(QueryFileSize((d + "PROFILE.INI").c_str(), &size), DosError::None);
            EXPECT_EQ(size, 3u);
        }
        WriteAll(d + "PROFILE.INI", "xy");
        EXPECT_EQ(QueryFileSize((d + "profile.ini").c_str(), &size), DosError::NameNotUnique);
        EXPECT_EQ(std::string(InTheWayOf(Passed(DosError::NameNotUnique))),
                  "PROFILE.INI and Profile.Ini are one name to DOS");
        fs::remove(d + "Profile.Ini");
        EXPECT_EQ(QueryFileSize((d + "profile.ini").c_str(), &size), DosError::None);
        EXPECT_EQ(size, 2u);
        fs::remove(d + "PROFILE.INI");
        EXPECT_EQ(QueryFileSize((d + "profile.ini").c_str(), &size), DosError::FileNotFound);
    }
}

TEST_F(HostPlatform, MemoryAndProcessServices) {
    void *block = AllocDosBlock(0);
    EXPECT_NE(block, nullptr);
    FreeDosBlock(block);
    block = AllocDosBlock(65535);
    ASSERT_NE(block, nullptr);
    static_cast<char *>(block)[65535] = 'x';  // (65535 / 16 + 1) * 16 bytes
    FreeDosBlock(block);
    FreeDosBlock(nullptr);

    setenv("HOST_PLATFORM_TEST_VAR", "C:\\NET\\ETC", 1);
    EXPECT_STREQ(GetEnvironment("HOST_PLATFORM_TEST_VAR"), "C:\\NET\\ETC");
    unsetenv("HOST_PLATFORM_TEST_VAR");
    EXPECT_EQ(GetEnvironment("HOST_PLATFORM_TEST_VAR"), nullptr);

    // Standard output gets the bytes as they stand: a line feed stays a line feed.
    fflush(stdout);
    int saved = dup(1);
    int out = open(At("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    WriteOutput("\nset\n", 5);
    dup2(saved, 1);
    close(out);
    close(saved);
    EXPECT_EQ(ReadAll(At("out")), "\nset\n");
}

TEST_F(HostPlatform, ReplacementWritesTheContentAndLeavesOnlyTheFile) {
    struct Case {
        bool exists;
        std::string old, content;
    } cases[] = {
        {false, "", "[Version]\r\n   Tesk = 2.1\r\n"},
        {true, "[Version]\r\n   Tesk = 2.0\r\n", "[Version]\r\n   Tesk = 2.1\r\n"},
        {true, "long old content that is longer than the new one\r\n", "x\r\n"},
        {true, "old\r\n", ""},
        {true, "", std::string("\0\x1a\xff\r\n", 5)},
    };
    for (const Case &c : cases) {
        std::string path = At("morvek.ini");
        fs::remove(path);
        if (c.exists) WriteAll(path, c.old);
        EXPECT_EQ(Replace(path, c.content), ReplacementError::None);
        EXPECT_EQ(ReadAll(path), c.content);
        EXPECT_EQ(Listing(dir), std::set<std::string>{"morvek.ini"});
    }
}

TEST_F(HostPlatform, ReplacementKeepsTheExistingNameAndANewFileItsWrittenName) {
    WriteAll(At("MORVEK.INI"), "old\r\n");
    EXPECT_EQ(Replace(dir + "\\morvek.ini", "new\r\n"), ReplacementError::None);
    EXPECT_EQ(ReadAll(At("MORVEK.INI")), "new\r\n");
    EXPECT_EQ(Replace(At("New.Ini"), "n\r\n"), ReplacementError::None);
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"MORVEK.INI", "New.Ini"}));
}

TEST_F(HostPlatform, ReplacementKeepsPermissionBits) {
    for (mode_t mode : {0600, 0640, 0664, 0755}) {
        WriteAll(At("p.ini"), "old");
        chmod(At("p.ini").c_str(), mode);
        EXPECT_EQ(Replace(At("p.ini"), "new"), ReplacementError::None);
        EXPECT_EQ(Mode(At("p.ini")), mode);
        fs::remove(At("p.ini"));
    }
    mode_t saved = umask(027);
    EXPECT_EQ(Replace(At("fresh.ini"), "new"), ReplacementError::None);
    umask(saved);
    EXPECT_EQ(Mode(At("fresh.ini")), mode_t(0640));
}

TEST_F(HostPlatform, ReplacementThroughSymbolicLinksReplacesTheTarget) {
    fs::create_directory(At("real"));
    WriteAll(At("real/profile.ini"), "old");
    fs::create_directory(At("links"));
    fs::create_symlink("../real/profile.ini", At("links/one"));   // relative to its directory
    fs::create_symlink(At("links/one"), At("links/morvek.ini"));  // a chain, absolute
    EXPECT_EQ(Replace(At("LINKS/MORVEK.INI"), "new"), ReplacementError::None);
    EXPECT_TRUE(fs::is_symlink(At("links/morvek.ini")));
    EXPECT_TRUE(fs::is_symlink(At("links/one")));
    EXPECT_EQ(ReadAll(At("real/profile.ini")), "new");
    EXPECT_EQ(Listing(At("real")), std::set<std::string>{"profile.ini"});
    EXPECT_EQ(Listing(At("links")), (std::set<std::string>{"morvek.ini", "one"}));

    // A dangling link: its target is created.
    fs::create_symlink("made.ini", At("dangling"));
    EXPECT_EQ(Replace(At("dangling"), "made"), ReplacementError::None);
    EXPECT_TRUE(fs::is_symlink(At("dangling")));
    EXPECT_EQ(ReadAll(At("made.ini")), "made");

    fs::create_symlink("loop2", At("loop1"));
    fs::create_symlink("loop1", At("loop2"));
    EXPECT_NE(Replace(At("loop1"), "x"), ReplacementError::None);
}

TEST_F(HostPlatform, ReplacementRefusesWhatMayNotBeWrittenBeforeCreatingAnything) {
    WriteAll(At("ro.ini"), "keep\r\n");
    fs::create_directory(At("dir.ini"));
    fs::create_directory(At("dir.ini/inner"));
    struct Case {
        const char *name;
        mode_t mode;  // of ro.ini; 0: leave
        ReplacementError code;
    } cases[] = {
        {"ro.ini", 0444, Passed(DosError::AccessDenied)},  // owner-write clear: read-only, also for root
        {"ro.ini", 0466, Passed(DosError::AccessDenied)},
        {"ro.ini", 0400, Passed(DosError::AccessDenied)},
        {"DIR.INI", 0, Passed(DosError::AccessDenied)},
        // The directory missing, or a file on the way: told apart.
        {"absent/x.ini", 0, ReplacementError::DirectoryMissing},
        {"ro.ini/x.ini", 0, ReplacementError::NotADirectory},
    };
    for (const Case &c : cases) {
        if (c.mode) chmod(At("ro.ini").c_str(), c.mode);
        std::set<std::string> before = Listing(dir);
        EXPECT_EQ(BeginFileReplacement(At(c.name).c_str()), c.code) << c.name;
        EXPECT_EQ(Listing(dir), before) << c.name;
        EXPECT_EQ(Listing(At("dir.ini")), std::set<std::string>{"inner"});
        EXPECT_EQ(WriteFileReplacement("x", 1), Passed(DosError::InvalidHandle)) << c.name;
        EXPECT_EQ(CommitFileReplacement(), Passed(DosError::InvalidHandle)) << c.name;
    }
    EXPECT_EQ(ReadAll(At("ro.ini")), "keep\r\n");
    // The refusals held no lock: a writable file right after goes through.
    chmod(At("ro.ini").c_str(), 0644);
    EXPECT_EQ(Replace(At("ro.ini"), "new"), ReplacementError::None);
}

TEST_F(HostPlatform, AbandonLeavesTheOldFile) {
    WriteAll(At("morvek.ini"), "old\r\n");
    ASSERT_EQ(BeginFileReplacement(At("morvek.ini").c_str()), ReplacementError::None);
    EXPECT_EQ(BeginFileReplacement(At("other.ini").c_str()), Passed(DosError::AccessDenied));  // one at a time
    EXPECT_EQ(WriteFileReplacement("new\r\n", 5), ReplacementError::None);
    AbandonFileReplacement();
    AbandonFileReplacement();
    EXPECT_EQ(ReadAll(At("morvek.ini")), "old\r\n");
    EXPECT_EQ(Listing(dir), std::set<std::string>{"morvek.ini"});
    EXPECT_EQ(CommitFileReplacement(), Passed(DosError::InvalidHandle));
    RecoverFileReplacement(At("morvek.ini").c_str());
    EXPECT_EQ(ReadAll(At("morvek.ini")), "old\r\n");
}

TEST_F(HostPlatform, StaleCopiesOfTheSameFileAreRemovedUnderTheLock) {
    WriteAll(At("morvek.ini"), "old");
    const char *stale[] = {".morvek.ini.new"};
    const char *kept[] = {".morvek.ini.new-x", ".morvek.ini.ne", ".other.ini.new", "morvek.ini.new"};
    for (const char *name : stale) WriteAll(At(name), "stale");
    for (const char *name : kept) WriteAll(At(name), "keep");
    EXPECT_EQ(Replace(At("morvek.ini"), "new"), ReplacementError::None);
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("morvek.ini");
    EXPECT_EQ(Listing(dir), expected);
}

// Every injected failure of every service, at each call in turn, once and from
// then on: the operation fails, the file is the old one byte for byte (the new
// one when only the directory's fsync after the rename failed), nothing else is
// left, and the next operation works.
TEST_F(HostPlatform, EveryInjectedFaultLeavesTheOldFileAndNoCopy) {
    const std::string path = At("morvek.ini");
    const std::string old = "[Version]\r\n   Tesk = 2.0\r\n";
    const std::string line = "   Ambra = 1.0\r\n";
    int injected = 0;
    for (bool exists : {true, false}) {
        for (Service service : AllServices) {
            for (int mode = 0; mode < 3; ++mode) {  // once, from then on, short transfer
                if (mode == 2 && service != Service::Write && service != Service::Read) continue;
                for (int n = 1;; ++n) {
                    SCOPED_TRACE(std::string(HostFault::ServiceName(service)) + " call " + std::to_string(n) +
                                 " mode " + std::to_string(mode) + (exists ? " existing" : " new"));
                    fs::remove(path);
                    if (exists) WriteAll(path, old);
                    const std::string before = exists ? old : "";
                    HostFault::Reset();
                    HostFault::Arm(service, n, mode == 1, EIO, mode == 2);
                    ReplacementError code = AppendLine(path, line);
                    bool reached = HostFault::CallCount(service) >= n;
                    HostFault::Reset();
                    std::set<std::string> files = Listing(dir);
                    if (!reached) {
                        EXPECT_EQ(code, ReplacementError::None);
                        EXPECT_EQ(ReadAll(path), before + line);
                        EXPECT_EQ(files, std::set<std::string>{"morvek.ini"});
                        break;
                    }
                    ++injected;
                    EXPECT_NE(code, ReplacementError::None);
                    if (service == Service::DirSync) {
                        EXPECT_EQ(ReadAll(path), before + line);
                        EXPECT_EQ(files, std::set<std::string>{"morvek.ini"});
                    } else if (exists) {
                        EXPECT_EQ(ReadAll(path), old);
                        EXPECT_EQ(files, std::set<std::string>{"morvek.ini"});
                    } else {
                        EXPECT_EQ(files, std::set<std::string>{});
                    }
                    EXPECT_EQ(AppendLine(path, ""), ReplacementError::None);  // the next operation works
                    if (n > 50) {
                        ADD_FAILURE() << "fault loop does not end";
                        break;
                    }
                }
            }
        }
    }
    EXPECT_GT(injected, 0);
    RecordProperty("faults_injected", injected);
}

TEST_F(HostPlatform, InjectedErrorsMapToDosCodes) {
    WriteAll(At("morvek.ini"), "old");
    struct Case {
        Service service;
        int error;
        ReplacementError code;
    } cases[] = {
        // The first file opened is the new copy, the writers' lock: a copy
        // that may not be made is a directory that may not be written.
        {Service::Open, EMFILE, Passed(DosError::TooManyOpenFiles)},
        {Service::Open, EACCES, ReplacementError::DirectoryNotWritable},
        {Service::Write, ENOSPC, Passed(DosError::DiskFull)},
        {Service::Write, EIO, Passed(DosError::WriteFault)},
        {Service::Write, EDQUOT, Passed(DosError::DiskFull)},
        {Service::Open, ENOSPC, Passed(DosError::DiskFull)},
        {Service::Commit, EIO, Passed(DosError::WriteFault)},
        {Service::Rename, EROFS, Passed(DosError::ReadOnlyFileSystem)},
        {Service::Stat, ENOTDIR, Passed(DosError::PathNotFound)},
    };
    for (const Case &c : cases) {
        HostFault::Reset();
        HostFault::Arm(c.service, 1, false, c.error);
        EXPECT_EQ(Replace(At("morvek.ini"), "new"), c.code) << HostFault::ServiceName(c.service);
        EXPECT_EQ(ReadAll(At("morvek.ini")), "old");
    }
    HostFault::Reset();
    HostFault::Arm(Service::Write, 1, false, 0, true);
    EXPECT_EQ(Replace(At("morvek.ini"), "new"), Passed(DosError::DiskFull));  // a short count: the disk is full
    HostFault::Reset();
    HostFault::Arm(Service::Alloc, 1, false, ENOMEM);
    EXPECT_EQ(AllocDosBlock(10), nullptr);
    EXPECT_EQ(Listing(dir), std::set<std::string>{"morvek.ini"});
}

// Both file-system tables fill every slot: none is left null to crash the
// first call that reaches it.
TEST(HostFileSystemTable, EverySlotOfBothTablesIsFilled) {
    EXPECT_TRUE(EverySlotFilled(PosixFiles));
    EXPECT_TRUE(EverySlotFilled(MemoryFiles::Slots()));
}

// A program run is a fault service of its own: its start and its wait fail
// as armed, with the run error of the errno, and nothing else is counted
// for it; unarmed, the program's exit code is the return word.
TEST_F(HostPlatform, ARunFailsAsArmedAndOtherwiseGivesTheExitCode) {
    struct Case {
        int nth;  // 0: nothing armed
        int error;
        RunError result;
        uint16_t returnWord;
    } cases[] = {
        {0, 0, RunError::None, 3},
        {1, ENOMEM, RunError::NoMemory, 0},
        {1, EACCES, RunError::AccessDenied, 0},
        {1, ENOENT, RunError::NoSuchFile, 0},
        {2, ENOMEM, RunError::NoMemory, 0},  // the wait
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("run call " + std::to_string(c.nth) + " errno " + std::to_string(c.error));
        HostFault::Reset();
        if (c.nth) HostFault::Arm(Service::Run, c.nth, false, c.error);
        uint16_t returnWord = 0xFFFF;
        EXPECT_EQ(RunProgram("/bin/sh", "-c", "exit 3", &returnWord), c.result);
        EXPECT_EQ(HostFault::CallCount(Service::Run), c.nth == 1 ? 1 : 2);
        if (c.result == RunError::None) EXPECT_EQ(returnWord, c.returnWord);
    }
    HostFault::Reset();
}

TEST_F(HostPlatform, FaultsAreArmedFromText) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"write:3:exit", true},
        {"rename:1:EIO", true},
        {"open:2:EMFILE:always", true},
        {"write:1:short", true},
        {"dirsync:1:5", true},
        {"open:1:EIO,close:2:EBADF", true},
        {"bogus:1:EIO", false},
        {"write:0:EIO", false},
        {"write:x:EIO", false},
        {"write:1:EFOO", false},
        {"write:1:EIO:sometimes", false},
        {"write:1", false},
        {"write:1:EIO:always:x", false},
        {"open:1:EIO,nope", false},
    };
    for (const Case &c : cases) {
        HostFault::Reset();
        EXPECT_EQ(HostFault::ArmFromText(c.text), c.ok) << c.text;
    }
    // Every service and every error of the fault table, by its name: the
    // first call of that service, and no other, fails with that error.
    for (Service service : AllServices) {
        for (const HostFault::NamedError &e : HostFault::Errors) {
            const std::string text = std::string(HostFault::ServiceName(service)) + ":1:" + e.name;
            HostFault::Reset();
            ASSERT_TRUE(HostFault::ArmFromText(text.c_str())) << text;
            for (Service other : AllServices) {
                int error = 0;
                HostFault::Outcome outcome = HostFault::Next(other, &error);
                EXPECT_EQ(outcome, other == service ? HostFault::Outcome::Fail : HostFault::Outcome::Proceed) << text;
                if (other == service) EXPECT_EQ(error, e.value) << text;
            }
        }
    }
    // The effect: the first open goes through, every one from the second fails.
    WriteAll(At("f"), "x");
    HostFault::Reset();
    ASSERT_TRUE(HostFault::ArmFromText("open:2:EMFILE:always"));
    FileHandle h;
    ASSERT_EQ(OpenFileForRead(At("f").c_str(), &h), DosError::None);
    EXPECT_EQ(CloseFile(h), DosError::None);
    EXPECT_EQ(OpenFileForRead(At("f").c_str(), &h), DosError::TooManyOpenFiles);
    EXPECT_EQ(OpenFileForRead(At("f").c_str(), &h), DosError::TooManyOpenFiles);
    EXPECT_EQ(HostFault::CallCount(Service::Open), 3);
    // A text that cannot be read arms nothing.
    HostFault::Reset();
    EXPECT_FALSE(HostFault::ArmFromText("open:1:EIO,nope"));
    EXPECT_EQ(OpenFileForRead(At("f").c_str(), &h), DosError::None);
    EXPECT_EQ(CloseFile(h), DosError::None);
}

// A writer killed at each call of each service, armed through MORVEK_FAULT as
// a program under test would be: the file is the old one or the new one whole,
// and the next writer neither blocks nor leaves the dead one's copy behind.
TEST_F(HostPlatform, AWriterKilledAtAnyStepLeavesOldOrNew) {
    const std::string path = At("morvek.ini");
    const std::string old = "[Version]\r\n   Tesk = 2.0\r\n";
    const std::string line = "   Ambra = 1.0\r\n";
    int crashes = 0;
    for (Service service : AllServices) {
        for (int n = 1; n <= 50; ++n) {
            SCOPED_TRACE(std::string(HostFault::ServiceName(service)) + " call " + std::to_string(n));
            WriteAll(path, old);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::string fault = std::string(HostFault::ServiceName(service)) + ":" + std::to_string(n) + ":exit";
                setenv("MORVEK_FAULT", fault.c_str(), 1);
                HostFault::Reset();  // a fresh process counts from zero
                HostFault::ArmFromEnvironment();
                _exit(AppendLine(path, line) == ReplacementError::None ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            std::string now = ReadAll(path);
            if (WEXITSTATUS(status) != HostFault::CrashStatus) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(now, old + line);
                break;
            }
            ++crashes;
            EXPECT_TRUE(now == old || now == old + line) << now;
            EXPECT_EQ(AppendLine(path, "   Next = 1\r\n"), ReplacementError::None);
            EXPECT_EQ(ReadAll(path), now + "   Next = 1\r\n");
            EXPECT_EQ(Listing(dir), std::set<std::string>{"morvek.ini"});
        }
    }
    EXPECT_GT(crashes, 0);
    RecordProperty("crash_points", crashes);
}

// Writers in several processes, each reading the file under the lock and
// adding its own line: no update is lost.
TEST_F(HostPlatform, ConcurrentWritersAllLand) {
    const std::string path = At("morvek.ini");
    WriteAll(path, "[Version]\r\n");
    const int writers = 8, rounds = 10;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int r = 0; r < rounds; ++r) {
                std::string line = "   Writer" + std::to_string(w) + "Round" + std::to_string(r) + " = 1\r\n";
                if (AppendLine(path, line) != ReplacementError::None) ++failures;
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string content = ReadAll(path);
    EXPECT_EQ(content.compare(0, 11, "[Version]\r\n"), 0);
    for (int w = 0; w < writers; ++w)
        for (int r = 0; r < rounds; ++r) {
            std::string line = "   Writer" + std::to_string(w) + "Round" + std::to_string(r) + " = 1\r\n";
            EXPECT_NE(content.find(line), std::string::npos) << line;
        }
    EXPECT_EQ(content.size(), 11u + size_t(writers * rounds) * std::string("   Writer0Round0 = 1\r\n").size());
    EXPECT_EQ(Listing(dir), std::set<std::string>{"morvek.ini"});
}

}  // namespace
