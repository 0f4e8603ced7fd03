// Generated awkward profiles (lines ending in CR LF, LF or a lone CR, mixed;
// a byte-order mark; runs of ^Z; tabs, VT and FF; text after a header's
// "]"; lines without '='; repeated names in other letter cases), a few calls
// on each, and after every call the library held against the two plain
// models: it reads as the readers' model does (profile_model.h), a write
// leaves exactly the bytes of the writer's model (profile_writer_model.h),
// and it changes the view of nothing but what it was asked to.
#include <gtest/gtest.h>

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

}  // namespace
