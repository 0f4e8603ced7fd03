// Generated awkward profiles (lines ending in CR LF, LF or a lone CR, mixed;
// a byte-order mark; runs of ^Z; tabs, VT and FF; text after a header's
// "]"; lines without '='; repeated names in other letter cases), a few calls
// on each, and after every call the library held against the two plain
// models: it reads as the readers' model does (profile_model.h), a write
// leaves exactly the bytes of the writer's model (profile_writer_model.h),
// and it changes the view of nothing but what it was asked to.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/test_support.h"
#include "tests/profile_invariants.h"
#include "tests/profile_model.h"
#include "tests/profile_writer_model.h"

namespace {

using namespace ProfileInvariants;

const std::vector<std::string> Lines = {
    "[S]",
    "[s]",
    "[T]",
    "[A][B]",
    "[S] k = 1",
    "[T]\ta=2",
    "[a\tb]",
    "[" + std::string(48, 'L') + "]",
    "[D",
    "[]",
    "  [T]",
    "\t[S]",
    "[B] ; note",
    "k = 1",
    "K=2",
    "key",
    "key = 3",
    "\x0bk2=3",
    "\x0c;note",
    "\r   Kodra  ",
    "a = 1\tb = 5",
    "a = 1\r[T]",
    "a = 1\r[S]",
    "\x01"
    "b=2",
    "Ambra = 2.0\t; note",
    "k\t=\t4",
    "k = ",
    "=v",
    "x = 1\x1a"
    "2",
    "x\x01y = 3",
    "Kodra = 9\t",
    "kEy\t\r= 5",
    "a = 1\t[T]",
    "b = 2\x0b"
    "c = 3",
    "; c",
    "  ;k=9",
    "",
    "  ",
    "\t",
    "\x1a",
    "k = 1\x1a",
    "\xEF\xBB\xBF[S]",
    "  k  =  8",
    "\tk\t=\t9",
};
const std::vector<std::string> Ends = {"\r\n", "\r\n", "\n", "\r", "\t\r\n", "\r\n\r\n", "\r\n\t", "\r\r\n", "\n\r"};
const std::vector<std::string> Sections = {"S", "s", "T", "A", "B", "D", "a\tb"};
const std::vector<std::string> Keys = {"k", "K", "key", "a", "b", "c", "k2", "Kodra", "x", "new", "Ambra", "k "};
const std::vector<std::string> Values = {"5", " 7", "v w", "", "[T]", "b = 6"};

template <typename T>
const T &Pick(std::mt19937 &random, const std::vector<T> &list) {
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
}

std::string Profile(std::mt19937 &random) {
    std::string bytes = random() % 5 == 0 ? "\xEF\xBB\xBF" : "";
    // Most files keep to one line end (CR LF, LF or CR alone); some mix them.
    const std::string own = Pick(random, std::vector<std::string>{"\r\n", "\n", "\r"});
    const bool mixed = random() % 3 == 0;
    int lines = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < lines; ++i) bytes += Pick(random, Lines) + (mixed ? Pick(random, Ends) : own);
    switch (random() % 5) {
    case 0: bytes += std::string(1 + random() % 3, '\x1a'); break;  // a run of ^Z
    case 1: bytes += Pick(random, Lines); break;                    // a last line without its end
    case 2: bytes += Pick(random, Lines) + std::string(1 + random() % 2, '\x1a'); break;
    default: break;
    }
    return bytes;
}

std::string Failures;

TEST(ProfileProperty, GeneratedProfilesReadAsTheModelAndWritesChangeOnlyTheirOwn) {
    Failed = [](const std::string &what) { Failures += what + "\n"; };
    std::mt19937 random(20261221);
    int profiles = 0, writes = 0;
    for (; profiles < 200 && Failures.empty(); ++profiles) {
        TestSupport::ScratchDir dir;
        const std::string file = dir.path + "\\p.ini", host = dir / "p.ini";
        const std::string start = Profile(random);
        TestSupport::WriteBytes(host, start);
        CheckLibraryReadsAsTheModel(file.c_str(), ProfileModel::Read(start));
        if (!Failures.empty()) ADD_FAILURE() << Failures << "profile " << ProfileInvariants::Shown(start);
        for (int call = 0; call < 6 && Failures.empty(); ++call) {
            const std::string section = Pick(random, Sections), key = Pick(random, Keys), value = Pick(random, Values);
            const int kind = int(random() % 3);  // set, delete the entry, delete the section
            const std::string before = TestSupport::ReadBytes(host);
            int16_t result = WritePrivateProfileString(section.c_str(), kind == 2 ? nullptr : key.c_str(),
                                                       kind == 0 ? value.c_str() : nullptr, file.c_str());
            const std::string after = TestSupport::ReadBytes(host);
            const std::string what = ProfileInvariants::Shown(section) + " " + ProfileInvariants::Shown(key) + " " +
                                     (kind == 0   ? "= " + value
                                      : kind == 1 ? "deleted"
                                                  : "section deleted");
            const Write write{section, kind == 2 ? nullptr : &key, kind == 0 ? &value : nullptr};
            if (!result) {
                EXPECT_EQ(after, before) << what;
                EXPECT_FALSE(Writable(write)) << what << ": refused " << (ProfileErrorText() ? ProfileErrorText() : "");
                continue;
            }
            ++writes;
            const View viewAfter = ProfileModel::Read(after);
            CheckLibraryReadsAsTheModel(file.c_str(), viewAfter);
            CheckWriteChangedOnlyItsOwn(ProfileModel::Read(before), viewAfter, write);
            CheckWriteKeptTheBytes(before, after, write);
            if (!Failures.empty())
                ADD_FAILURE() << Failures << "after " << what << "\nbefore " << ProfileInvariants::Shown(before)
                              << "\nafter  " << ProfileInvariants::Shown(after);
        }
    }
    Failed = nullptr;
    std::printf("[figures] property: %d generated profiles, %d successful writes, every call checked\n", profiles,
                writes);
}

// Several edits over one image give, byte for byte, the file the same
// edits give as separate writes; an edit refused (here or by the separate
// writes) is refused at the same place, and the profile then stays as it was.
TEST(ProfileProperty, EditsOverOneImageAreTheirWritesInOne) {
    std::mt19937 random(20261222);
    int runs = 0, committed = 0, refused = 0;
    for (; runs < 300 && !HasFailure(); ++runs) {
        TestSupport::ScratchDir dir;
        const std::string one = dir.path + "\\one.ini", apart = dir.path + "\\apart.ini";
        const std::string start = Profile(random);
        const bool absent = random() % 8 == 0;  // no profile at all
        if (!absent) {
            TestSupport::WriteBytes(dir / "one.ini", start);
            TestSupport::WriteBytes(dir / "apart.ini", start);
        }
        // The separate writes first (no other call may come between the
        // calls of an edit), each until the first one refused.
        struct Edit {
            std::string section, key, value;
            int kind;  // 0 and 1 set, 2 delete the entry, 3 delete the section
        };
        std::vector<Edit> list;
        int firstRefused = -1;
        std::string trail;
        const int edits = 1 + int(random() % 10);
        for (int i = 0; i < edits; ++i) {
            Edit e{Pick(random, Sections), Pick(random, Keys), Pick(random, Values), int(random() % 4)};
            if (random() % 12 == 0) e.key = ";bad";  // a key the library refuses
            list.push_back(e);
            trail += ProfileInvariants::Shown(e.section) + "/" + (e.kind == 3 ? "*" : ProfileInvariants::Shown(e.key)) +
                     "=" + (e.kind >= 2 ? "<del>" : e.value) + " ";
            if (firstRefused < 0 && !WritePrivateProfileString(e.section.c_str(), e.kind == 3 ? nullptr : e.key.c_str(),
                                                               e.kind >= 2 ? nullptr : e.value.c_str(), apart.c_str()))
                firstRefused = i;
        }
        ASSERT_NE(BeginProfileEdit(one.c_str()), 0) << ProfileErrorText();
        int editRefused = -1;
        for (int i = 0; i < edits && editRefused < 0; ++i) {
            const Edit &e = list[size_t(i)];
            if (!EditProfile(e.section.c_str(), e.kind == 3 ? nullptr : e.key.c_str(),
                             e.kind >= 2 ? nullptr : e.value.c_str()))
                editRefused = i;
        }
        ASSERT_EQ(editRefused, firstRefused) << trail << "profile " << ProfileInvariants::Shown(start);
        if (firstRefused >= 0) {
            AbandonProfileEdit();
            ++refused;
            EXPECT_EQ(TestSupport::Exists(dir / "one.ini"), !absent) << trail;
            if (!absent) EXPECT_EQ(TestSupport::ReadBytes(dir / "one.ini"), start) << trail;
            continue;
        }
        ASSERT_NE(CommitProfileEdit(), 0) << ProfileErrorText();
        ++committed;
        // And the writer's model, edit after edit, gives the same bytes.
        std::optional<std::string> expected;
        if (!absent) expected = start;
        for (const Edit &e : list)
            expected = WriterModel::Write(expected, e.section, e.kind == 3 ? nullptr : &e.key,
                                          e.kind >= 2 ? nullptr : &e.value);
        const std::optional<std::string> got = TestSupport::Exists(dir / "one.ini")
                                                   ? std::optional<std::string>(TestSupport::ReadBytes(dir / "one.ini"))
                                                   : std::nullopt;
        EXPECT_EQ(got ? ProfileInvariants::Shown(*got) : "<absent>",
                  expected ? ProfileInvariants::Shown(*expected) : "<absent>")
            << trail << "\nprofile " << ProfileInvariants::Shown(start);
        EXPECT_EQ(TestSupport::Exists(dir / "one.ini"), TestSupport::Exists(dir / "apart.ini")) << trail;
        if (TestSupport::Exists(dir / "apart.ini"))
            EXPECT_EQ(ProfileInvariants::Shown(TestSupport::ReadBytes(dir / "one.ini")),
                      ProfileInvariants::Shown(TestSupport::ReadBytes(dir / "apart.ini")))
                << trail << "\nprofile " << ProfileInvariants::Shown(start);
    }
    std::printf("[figures] edits over one image: %d runs, %d committed, %d refused part way\n", runs, committed,
                refused);
}

// A section written whole leaves exactly the bytes of the writer's model
// (the names not given deleted, then each pair set in turn), or, refused,
// the profile as it was; the readers' model then reads the section as the
// pairs give it.
TEST(ProfileProperty, SectionsWrittenWholeLeaveTheWriterModelsBytes) {
    std::mt19937 random(20261223);
    int runs = 0, written = 0, refused = 0;
    for (; runs < 300 && !HasFailure(); ++runs) {
        TestSupport::ScratchDir dir;
        const std::string file = dir.path + "\\p.ini", host = dir / "p.ini";
        const bool absent = random() % 8 == 0;
        const std::string start = Profile(random);
        if (!absent) TestSupport::WriteBytes(host, start);
        const std::string section = Pick(random, Sections);
        const bool deletes = random() % 6 == 0;  // a null list
        WriterModel::Pairs pairs;
        std::string list;
        bool writable = ProfileModel::AskableSection(section);
        for (int n = int(random() % 5); n > 0; --n) {
            std::string key = Pick(random, Keys), value = Pick(random, Values);
            if (random() % 15 == 0) key = ";bad";
            writable = writable && ProfileModel::AskableKey(key);
            pairs.emplace_back(key, value);
            list += key + "=" + value + std::string(1, '\0');
        }
        list += '\0';
        const std::string what = ProfileInvariants::Shown(section) + " " +
                                 (deletes ? std::string("<null>") : ProfileInvariants::Shown(list)) + "\nprofile " +
                                 (absent ? std::string("<absent>") : ProfileInvariants::Shown(start));
        const int16_t result =
            WritePrivateProfileSection(section.c_str(), deletes ? nullptr : list.data(), file.c_str());
        const std::optional<std::string> after =
            TestSupport::Exists(host) ? std::optional<std::string>(TestSupport::ReadBytes(host)) : std::nullopt;
        std::optional<std::string> before;
        if (!absent) before = start;
        if (!result) {
            ++refused;
            EXPECT_FALSE(deletes ? ProfileModel::AskableSection(section) : writable)
                << what << ": refused " << (ProfileErrorText() ? ProfileErrorText() : "");
            EXPECT_EQ(after, before) << what;
            continue;
        }
        ++written;
        EXPECT_TRUE(deletes ? ProfileModel::AskableSection(section) : writable) << what;
        const std::optional<std::string> expected =
            WriterModel::WriteSection(before, section, deletes ? nullptr : &pairs);
        EXPECT_EQ(after ? ProfileInvariants::Shown(*after) : "<absent>",
                  expected ? ProfileInvariants::Shown(*expected) : "<absent>")
            << what;
    }
    std::printf("[figures] sections written whole: %d runs, %d written, %d refused\n", runs, written, refused);
}

}  // namespace
