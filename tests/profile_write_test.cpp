// Rewriting profiles: every case compares the whole file, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/test_support.h"
#include "support/write_cases.h"

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

namespace {

const char *Null = nullptr;
const std::string Absent = "<absent>";

// The profile of the rewrite examples: [Version], an entry, an empty line, [Other], x=1.
const std::string Five = "[Version]\r\n   Ambra = 2.0\r\n\r\n[Other]\r\nx=1\r\n";

struct WriteCase {
    const char *name;
    std::string before;  // Absent: no file
    const char *section;
    const char *key;
    const char *value;
    int16_t result;     // 0 failure, nonzero success
    std::string after;  // Absent: no file
};

std::string Kb(size_t fill, const std::string &head) {
    // head, then comment lines padding the profile to exactly fill bytes.
    std::string s = head;
    while (s.size() + 40 <= fill) s += ";" + std::string(37, 'c') + "\r\n";
    s += ";" + std::string(fill - s.size() - 3, 'd') + "\r\n";
    return s;
}

const std::string Big32767 = Kb(32767, "[V]\r\nx=1\r\n");
std::string With(std::string s, const std::string &from, const std::string &to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

const std::string Value87(87, 'v');
const std::string Value97(97, 'v');
const std::string Value98(98, 'v');
const std::string Section96(96, 's');

const WriteCase Cases[] = {
    {"NewProfile", Absent, "Version", "Ambra", "2.1", 1, "[Version]\r\n   Ambra = 2.1\r\n"},
    {"EmptyFileIsNewProfile", "", "Version", "Tesk", "2.1", 1, "[Version]\r\n   Tesk = 2.1\r\n"},
    {"ReplaceIgnoresCase", Five, "VERSION", "ambra", "2.1", 1, "[Version]\r\n   Ambra = 2.1\r\n\r\n[Other]\r\nx=1\r\n"},
    {"NewSection", Five, "Extra", "Ambra", "2.1", 1, Five + "\r\n[Extra]\r\n   Ambra = 2.1\r\n"},
    {"ReplaceOnLastLine", Five, "Other", "x", "2", 1, "[Version]\r\n   Ambra = 2.0\r\n\r\n[Other]\r\nx=2\r\n"},
    {"NewEntryInLastSection", Five, "Other", "y", "3", 1, Five + "y=3\r\n"},
    {"TabEndsValueCommentStays", "[Version]\r\n   Ambra = 2.0\t; note\r\n", "Version", "Ambra", "2.1", 1,
     "[Version]\r\n   Ambra = 2.1\r\n; note\r\n"},
    {"TabIndentedEntryDeleted", "[V]\r\n\tAmbra = 1\r\nx=2\r\n", "V", "Ambra", Null, 1, "[V]\r\nx=2\r\n"},
    {"NewEntryBeforeIndentedHeader", "[A]\r\na=1\r\n  [B]\r\n", "A", "k", "v", 1, "[A]\r\na=1\r\nk=v\r\n  [B]\r\n"},
    {"EmptyValueReplaced", "[V]\r\n   Ambra =\r\n   Tesk = 3\r\n", "V", "Ambra", "1", 1,
     "[V]\r\n   Ambra =1\r\n   Tesk = 3\r\n"},
    {"KeyInLaterSectionNotFound", "[A]\r\n[B]\r\nk=1\r\n", "A", "k", "2", 1, "[A]\r\n   k = 2\r\n[B]\r\nk=1\r\n"},
    {"CommentedEntryNotFound", "[V]\r\n; Ambra = 1\r\n", "V", "Ambra", "2", 1,
     "[V]\r\n; Ambra = 1\r\n   Ambra = 2\r\n"},
    {"BlanksInBracketsAreOtherSection", "[ Version ]\r\nA=1\r\n", "Version", "A", "2", 1,
     "[ Version ]\r\nA=1\r\n\r\n[Version]\r\n   A = 2\r\n"},

    // Whole keys: Tesk never touches TeskDir, Kodra never Kodrax.
    {"TeskBesideTeskDir", "[Version]\r\n   TeskDir = C:\\TESK\r\n   Tesk = 1.0\r\n", "Version", "Tesk", "2.1", 1,
     "[Version]\r\n   TeskDir = C:\\TESK\r\n   Tesk = 2.1\r\n"},
    {"KodraBesideKodrax", "[Version]\r\n   Kodrax = 1\r\n", "Version", "Kodra", "2", 1,
     "[Version]\r\n   Kodrax = 1\r\n   Kodra = 2\r\n"},
    {"KodraxNotDeletedForKodra", "[Version]\r\n   Kodrax = 1\r\n", "Version", "Kodra", Null, 1,
     "[Version]\r\n   Kodrax = 1\r\n"},
    {"BlanksBeforeEquals", "[V]\r\n  Tesk \t = 1\r\n", "V", "Tesk", "2", 1, "[V]\r\n  Tesk \t = 2\r\n"},

    // A replaced value keeps its line's end and everything after it; a last
    // line without its line end gets one only when a line follows it.
    {"ShortTailKept", "[V]\r\nx=1\ny\n", "V", "x", "2", 1, "[V]\r\nx=2\ny\n"},
    {"LastLineWithoutBreakKept", "[V]\r\nx=1\r\ny", "V", "x", "2", 1, "[V]\r\nx=2\r\ny"},
    {"LastValueWithoutBreakReplaced", "[V]\r\nx=1", "V", "x", "2", 1, "[V]\r\nx=2"},
    {"EntryAfterLastLineWithoutBreak", "[V]\nx=1", "V", "y", "2", 1, "[V]\nx=1\ny=2\n"},
    {"WhiteTailKept", "[V]\r\nx=1\r\n \r\n", "V", "x", "2", 1, "[V]\r\nx=2\r\n \r\n"},

    // ^Z, the DOS end-of-file mark: a run of them ends the file, after every
    // line written; a ^Z elsewhere is an ordinary byte.
    {"CtrlZAfterLastLine", "[V]\r\nx=1\r\n\x1A", "V", "y", "2", 1, "[V]\r\nx=1\r\ny=2\r\n\x1A"},
    {"CtrlZRunStaysLast", "k = 1\r\n\x1A\x1A\x1A", "S", "k", "5", 1, "k = 1\r\n\r\n[S]\r\n   k = 5\r\n\x1A\x1A\x1A"},
    {"CtrlZEndsLastLine", "[V]\r\nx=1\x1A", "V", "x", "2", 1, "[V]\r\nx=2\x1A"},
    {"CtrlZThenTextIsValue", "[V]\r\nx=1\x1Ajunk", "V", "x", "2", 1, "[V]\r\nx=2"},
    {"OnlyCtrlZ", "\x1A", "V", "x", "2", 1, "[V]\r\n   x = 2\r\n\x1A"},

    // An entry on its section's header line: deleting it removes the text
    // after the header's ']' and leaves the header its line end; nothing of
    // the next line joins it.
    {"DeleteEntryOnHeaderLine", "[Version] Ambra = 1\r\n   Tesk = 2\r\n", "Version", "Ambra", Null, 1,
     "[Version]\r\n   Tesk = 2\r\n"},
    {"DeleteEntryAfterTabOnHeaderLine", "[Version]\tAmbra = 1\r\n[Other]\r\nx=1\r\n", "Version", "Ambra", Null, 1,
     "[Version]\r\n[Other]\r\nx=1\r\n"},
    {"DeleteEntryRightAfterHeader", "[V]a=1\r\n[W]\r\nw=1\r\n", "V", "a", Null, 1, "[V]\r\n[W]\r\nw=1\r\n"},
    {"DeleteEntryRightAfterHeaderOnLastLine", "[V]a=1\r\n", "V", "a", Null, 1, "[V]\r\n"},
    {"DeleteEntryOnHeaderLineOnLastLine", "[V] a=1\r\n", "V", "a", Null, 1, "[V]\r\n"},
    {"DeleteEntryOnHeaderLineWithoutLineBreak", "[V]\ta=1", "V", "a", Null, 1, "[V]"},
    {"DeleteEntryOnHeaderLineKeepsEmptyLines", "[V]a=1\r\n\r\n\r\n[W]\r\n", "V", "a", Null, 1,
     "[V]\r\n\r\n\r\n[W]\r\n"},
    {"DeleteEntryOnHeaderLineTakesItsNote", "[V]\ta=1\t; note\r\nx=2\r\n", "V", "a", Null, 1, "[V]\r\nx=2\r\n"},
    {"ReplaceEntryOnHeaderLine", "[Version] Ambra = 1\r\n   Tesk = 2\r\n", "Version", "Ambra", "3", 1,
     "[Version] Ambra = 3\r\n   Tesk = 2\r\n"},

    // A matched line without '='.
    {"LineWithoutEqualsCompleted", "[V]\r\n  Tesk  \r\nx=1\r\n", "V", "Tesk", "3", 1, "[V]\r\n  Tesk   = 3\r\nx=1\r\n"},
    {"LineWithoutEqualsDeleted", "[V]\r\n  Tesk\r\nx=1\r\n[W]\r\n", "V", "Tesk", Null, 1, "[V]\r\nx=1\r\n[W]\r\n"},
    {"LineWithoutEqualsOnHeaderDeleted", "[V] Tesk\r\nx=1\r\n", "V", "Tesk", Null, 1, "[V]\r\nx=1\r\n"},
    {"LineWithoutEqualsOnLastHeaderLineDeleted", "[V]\tTesk", "V", "Tesk", Null, 1, "[V]"},
    // Every line of the name goes, with '=' and without.
    {"DeleteEveryLineOfTheKey", "[S]\r\nk\r\nk = 1\r\nj=2\r\nK=3\r\n", "S", "k", Null, 1, "[S]\r\nj=2\r\n"},

    // Deleting what is not there changes nothing and succeeds.
    {"DeleteMissingEntry", Five, "Version", "Tesk", Null, 1, Five},
    {"DeleteInMissingSection", Five, "Extra", "Tesk", Null, 1, Five},
    {"DeleteFromAbsentProfile", Absent, "Version", "Tesk", Null, 1, Absent},
    {"DeleteSectionFromAbsentProfile", Absent, "Version", Null, Null, 1, Absent},

    // A null key removes the whole section.
    {"DeleteSection", "[A]\r\na=1\r\n[B]\r\nb=1\r\n\r\n[C]\r\n", "b", Null, Null, 1, "[A]\r\na=1\r\n[C]\r\n"},
    {"DeleteFirstSectionIndentedNext", "[A]\r\na=1\r\n  [B]\r\nb=1\r\n", "A", Null, "ignored", 1, "  [B]\r\nb=1\r\n"},
    {"DeleteLastSection", "[A]\r\na=1\r\n[B]\r\nb=1\r\n", "B", Null, Null, 1, "[A]\r\na=1\r\n"},
    {"DeleteMissingSection", Five, "Extra", Null, Null, 1, Five},
    // ... also when the next header stands on the deleted header's line.
    {"DeleteSectionSharingItsHeaderLine", "[Extra][Z]\r\n", "Extra", Null, Null, 1, "[Z]\r\n"},
    {"DeleteSectionBeforeBareCarriageReturn", "[Net]\r[Net]\r\n", "Net", Null, Null, 1, ""},
    {"DeleteSectionSharingItsLineAmongOthers", "[A]\r\na=1\r\n  [Extra] [Z]\r\nz=1\r\n", "Extra", Null, Null, 1,
     "[A]\r\na=1\r\n [Z]\r\nz=1\r\n"},
    // Every section of the name goes: no shadowed copy comes forward.
    {"DeleteEverySectionOfTheName", "[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=9\r\nz=3\r\n", "A", Null, Null, 1, "[B]\r\n"},

    // A write keeps every byte it was not asked to change: the lines after a
    // replaced value, empty or not, stay (Replace); a deleted entry's line
    // goes whole, its note after a tab with it; a new entry follows the
    // section's empty lines (NewEntry).
    {"LinesAfterReplacedValueKept", "[V]\r\na=1\r\n\r\n\tb=2\r\n", "V", "a", "3", 1, "[V]\r\na=3\r\n\r\n\tb=2\r\n"},
    {"DeleteEntryTakesItsNote", "[V]\r\na=1\t; note\r\nb=2\r\n", "V", "a", Null, 1, "[V]\r\nb=2\r\n"},
    {"CtrlZInTheMiddleKept",
     "[V]\r\nx=1\x1A"
     "2\r\ny=3\r\n",
     "V", "y", "4", 1,
     "[V]\r\nx=1\x1A"
     "2\r\ny=4\r\n"},

    // A write changes the view of nothing else. Text after a control byte in
    // a value stands on a line of its own only where it reads as a comment
    // (TabEndsValueCommentStays); otherwise it is part of the value and goes
    // with it. A lone CR ends a line.
    {"LoneCarriageReturnEndsTheLine", "[S]\r\na = 1\r[T]\r\nb = 2\r\n", "S", "a", "5", 1,
     "[S]\r\na = 5\r[T]\r\nb = 2\r\n"},
    {"EntryAfterTabGoesWithValue", "[S]\r\na = 1\tb = 5\r\n", "S", "a", "2", 1, "[S]\r\na = 2\r\n"},
    {"EntryAfterTabGoesWithDeletedEntry", "[S]\r\na = 1\tb = 5\r\nc = 3\r\n", "S", "a", Null, 1, "[S]\r\nc = 3\r\n"},
    {"NulThenTextGoesWithValue", std::string("[S]\r\na = 1\0[T]\r\n", 16), "S", "a", "2", 1, "[S]\r\na = 2\r\n"},
    {"NewEntryBeforeSecondHeaderOnHeaderLine", "[A][B]\r\nx=1\r\n", "A", "k", "v", 1, "[A]   k = v\r\n[B]\r\nx=1\r\n"},
    {"LineWithoutEqualsHidesNoEntry", "[S]\r\nkey\r\nkey = 1\r\n", "S", "key", "2", 1, "[S]\r\nkey\r\nkey = 2\r\n"},
    {"NextLineControlByteKept",
     "[V]\r\na=1\r\n\x01"
     "b=2\r\n",
     "V", "a", "3", 1,
     "[V]\r\na=3\r\n\x01"
     "b=2\r\n"},
    {"DeleteSectionAfterHeaderOnItsLine", "[A][B]\r\nx=1\r\n[C]\r\n", "B", Null, Null, 1, "[A]\r\n[C]\r\n"},
    {"DeleteSectionAfterHeaderOnLastLine", "[A] [B]\r\nx=1\r\n", "b", Null, Null, 1, "[A]\r\n"},

    // Refused, file unchanged.
    {"EmptySection", Five, "", "k", "v", 0, Five},
    {"NullSection", Five, Null, "k", "v", 0, Five},
    {"EmptyKey", Five, "Version", "", "v", 0, Five},
    {"KeyStartsWithComment", Five, "Version", ";k", "v", 0, Five},
    {"KeyStartsWithBracket", Five, "Version", "[k", "v", 0, Five},
    {"KeyStartsWithBlank", Five, "Version", " k", "v", 0, Five},
    {"KeyWithEquals", Five, "Version", "a=b", "v", 0, Five},
    {"SectionWithBracket", Five, "Ver]sion", "k", "v", 0, Five},
    {"ControlInSection", Five, "Ver\tsion", "k", "v", 0, Five},
    {"ControlInKey", Five, "Version", "k\r\n[x]", "v", 0, Five},
    {"ControlInValue", Five, "Version", "Ambra", "1\r\n[Evil]", 0, Five},
    {"ValueLineAtItsLimit", "[V]\r\nA=1\r\n", "V", "A", Value97.c_str(), 1, "[V]\r\nA=" + Value97 + "\r\n"},
    {"SectionOf48", Five, "S23456789012345678901234567890123456789012345678", "k", "v", 0, Five},
    {"EntryLineTooLong", Five, "Version", "Ambrax", Value87.c_str(), 0, Five},
    {"ValueLineTooLong", Five, "Version", "Ambra", Value98.c_str(), 0, Five},
    {"NewSectionOf96", Absent, Section96.c_str(), "k", "v", 0, Absent},
    {"NewProfileSectionOf48", Absent, "S23456789012345678901234567890123456789012345678", "k", "v", 0, Absent},
    {"NewProfileSectionOf47", Absent, "S2345678901234567890123456789012345678901234567", "k", "v", 1,
     "[S2345678901234567890123456789012345678901234567]\r\n   k = v\r\n"},
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, WholeFileAfterwards) {
    const WriteCase &c = GetParam();
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\morvek.ini";
    std::string host = dir / "morvek.ini";
    if (c.before != Absent) WriteBytes(host, c.before);
    int16_t result = WritePrivateProfileString(c.section, c.key, c.value, file.c_str());
    EXPECT_EQ(result != 0, c.result != 0) << (ProfileErrorText() ? ProfileErrorText() : "");
    if (c.after == Absent)
        EXPECT_FALSE(TestSupport::Exists(host));
    else
        EXPECT_EQ(ReadBytes(host), c.after);
    // Nothing but the profile is left in the directory.
    EXPECT_LE(TestSupport::ListDir(dir.path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Profile, WriteTable, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The write cases the fault and crash loops share (support/write_cases.h).
std::vector<WriteCase> SharedCases() {
    std::vector<WriteCase> cases;
    for (const WriteCases::WriteCase &c : WriteCases::Cases)
        cases.push_back(
            {c.name, c.before ? c.before : Absent, c.section, c.key, c.value, 1, c.after ? c.after : Absent});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shared, WriteTable, ::testing::ValuesIn(SharedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileWrite, EntryLineAtItsLimitFits) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    std::string value(86, 'v');  // key Ambra (5) + 86 = 91
    ASSERT_NE(WritePrivateProfileString("Version", "Ambra", value.c_str(), file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), "[Version]\r\n   Ambra = " + value + "\r\n");
}

TEST(ProfileWrite, ProfileOf32767BytesIsRewritten) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    ASSERT_EQ(Big32767.size(), 32767u);
    WriteBytes(dir / "p.ini", Big32767);
    ASSERT_NE(WritePrivateProfileString("V", "x", "2", file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), With(Big32767, "x=1", "x=2"));
}

TEST(ProfileWrite, ProfileOf32768BytesIsRefused) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    std::string big = Kb(32768, "[V]\r\nx=1\r\n");
    WriteBytes(dir / "p.ini", big);
    EXPECT_EQ(WritePrivateProfileString("V", "x", "2", file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), big);
}

TEST(ProfileWrite, GrowingPast32767IsRefused) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    WriteBytes(dir / "p.ini", Big32767);
    EXPECT_EQ(WritePrivateProfileString("V", "x", "22", file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), Big32767);
    EXPECT_STREQ(ProfileErrorText(), "Profile would reach 32768 bytes or more!");
}

TEST(ProfileWrite, UnresolvablePathCreatesNothing) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\";
    EXPECT_EQ(WritePrivateProfileString("Version", "Ambra", "2.1", file.c_str()), 0);
    EXPECT_STREQ(ProfileErrorText(), "Invalid INI filename!");
    EXPECT_TRUE(TestSupport::ListDir(dir.path).empty());
}

TEST(ProfileWrite, ReadOnlyProfileUnchanged) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    WriteBytes(dir / "p.ini", Five);
    chmod((dir / "p.ini").c_str(), 0444);
    EXPECT_EQ(WritePrivateProfileString("Version", "Ambra", "2.1", file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), Five);
    EXPECT_EQ(TestSupport::ListDir(dir.path).size(), 1u);
}

// Deleting what is not there writes nothing, so it succeeds whatever the
// rights of the profile or its directory; a write that changes something is
// refused.
TEST(ProfileWrite, DeletingWhatIsNotThereNeedsNoRightToWrite) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    WriteBytes(dir / "p.ini", Five, 0444);
    EXPECT_NE(WritePrivateProfileString("Version", "zz", Null, file.c_str()), 0);
    EXPECT_EQ(ProfileErrorText(), nullptr);
    EXPECT_NE(WritePrivateProfileString("Extra", "zz", Null, file.c_str()), 0);
    EXPECT_NE(WritePrivateProfileString("Extra", Null, Null, file.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("Version", "Ambra", Null, file.c_str()), 0);
    EXPECT_STREQ(ProfileErrorText(), "Profile may not be written!");
    EXPECT_EQ(WritePrivateProfileString("Other", Null, Null, file.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "p.ini"), Five);
    EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"p.ini"});

    // A profile whose directory is missing is not there to have nothing
    // deleted from: every write fails, naming the directory.
    std::string missing = dir.path + "\\none\\p.ini";
    const std::string gone = "the directory " + dir.path + "\\none does not exist";
    EXPECT_EQ(WritePrivateProfileString("Version", "zz", Null, missing.c_str()), 0);
    EXPECT_EQ(ProfileErrorText(), gone);
    EXPECT_EQ(WritePrivateProfileString("Version", Null, Null, missing.c_str()), 0);
    EXPECT_EQ(ProfileErrorText(), gone);
    EXPECT_EQ(WritePrivateProfileString("Version", "zz", "1", missing.c_str()), 0);
    EXPECT_EQ(ProfileErrorText(), gone);
    EXPECT_FALSE(TestSupport::Exists(dir / "none"));
}

// The readers' view: every section, its entry names and their values, as
// the listings and the string query give them.
using View = std::map<std::string, std::map<std::string, std::string>>;

std::vector<std::string> Listing(const char *section, const std::string &file) {
    char area[2000];
    int16_t total = GetPrivateProfileString(section, Null, "", area, sizeof area, file.c_str());
    std::vector<std::string> names;
    for (int at = 0; at < total; at += int(names.back().size()) + 1) names.push_back(area + at);
    return names;
}

View ReadersView(const std::string &file) {
    View view;
    for (const std::string &section : Listing(Null, file)) {
        auto &entries = view[section];
        for (const std::string &key : Listing(section.c_str(), file)) {
            char value[200];
            GetPrivateProfileString(section.c_str(), key.c_str(), "<missing>", value, sizeof value, file.c_str());
            entries[key] = value;
        }
    }
    return view;
}

// Deleting an entry on its header line, or a section whose header shares its
// line with the next one: afterwards the deleted thing is gone and every
// other section reads as before.
TEST(ProfileWrite, DeletionsOnHeaderLinesLeaveOtherSectionsAsTheyRead) {
    const struct {
        const char *name;
        std::string before;
        const char *section, *key;
        View expectedBefore, expectedAfter;
    } cases[] = {
        {"EntryAfterTab",
         "[Version]\tAmbra = 1\r\n[Other]\r\nx=1\r\n",
         "Version",
         "Ambra",
         {{"Version", {{"Ambra", "1"}}}, {"Other", {{"x", "1"}}}},
         {{"Version", {}}, {"Other", {{"x", "1"}}}}},
        {"EntryRightAfterHeader",
         "[V]a=1\r\n[W]\r\nw=1\r\n",
         "V",
         "a",
         {{"V", {{"a", "1"}}}, {"W", {{"w", "1"}}}},
         {{"V", {}}, {"W", {{"w", "1"}}}}},
        {"EntryOnLastLine",
         "[W]\r\nw=1\r\n[V] a=1\r\n",
         "V",
         "a",
         {{"W", {{"w", "1"}}}, {"V", {{"a", "1"}}}},
         {{"W", {{"w", "1"}}}, {"V", {}}}},
        // A second header on a header's line is a header, before and after.
        {"SectionSharingItsLine", "[Extra][Z]\r\n", "Extra", Null, {{"Extra", {}}, {"Z", {}}}, {{"Z", {}}}},
        {"SectionSharingItsLineWithEntries",
         "[A]\r\na=1\r\n[Extra][Z]\r\nz=1\r\n",
         "Extra",
         Null,
         {{"A", {{"a", "1"}}}, {"Extra", {}}, {"Z", {{"z", "1"}}}},
         {{"A", {{"a", "1"}}}, {"Z", {{"z", "1"}}}}},
        // A lone CR ends a line: both headers name Net, and both go.
        {"EverySectionOfTheName",
         "[Net]\r[Net]\r\nn=1\r\n[B]\r\nb=2\r\n",
         "Net",
         Null,
         {{"Net", {}}, {"B", {{"b", "2"}}}},
         {{"B", {{"b", "2"}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::ScratchDir dir;
        std::string file = dir.path + "\\p.ini";
        WriteBytes(dir / "p.ini", c.before);
        EXPECT_EQ(ReadersView(file), c.expectedBefore);
        EXPECT_NE(WritePrivateProfileString(c.section, c.key, Null, file.c_str()), 0);
        EXPECT_EQ(ReadersView(file), c.expectedAfter);
    }
}

TEST(ProfileWrite, UpperCaseProfileRewrittenInPlace) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\morvek.ini";
    WriteBytes(dir / "MORVEK.INI", Five);
    ASSERT_NE(WritePrivateProfileString("Version", "Ambra", "2.1", file.c_str()), 0);
    EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"MORVEK.INI"});
    EXPECT_EQ(ReadBytes(dir / "MORVEK.INI"), "[Version]\r\n   Ambra = 2.1\r\n\r\n[Other]\r\nx=1\r\n");
}

TEST(ProfileWrite, DirectoryInPlaceOfProfileRefused) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    mkdir((dir / "p.ini").c_str(), 0755);
    EXPECT_EQ(WritePrivateProfileString("Version", "Ambra", "2.1", file.c_str()), 0);
    EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"p.ini"});
}

}  // namespace

namespace {

// A section written whole: names kept keep their line with the new value,
// names not given go, new ones are added as a set adds them, comments stay;
// a null list deletes the section; a pair refused writes nothing.
struct SectionWriteCase {
    const char *name;
    std::string before;
    const char *section;
    std::string pairs;  // NUL-separated, closed by a further NUL; "<null>" for a null list
    int16_t result;
    std::string after;
};

const SectionWriteCase SectionWriteCases[] = {
    {"KeptReplacedDeletedAdded", "[S]\r\n; note\r\n  a = 1\r\nb=2\r\n[T]\r\nc=3\r\n", "s",
     std::string("a=9\0new=x\0\0", 11), 1, "[S]\r\n; note\r\n  a = 9\r\n  new = x\r\n[T]\r\nc=3\r\n"},
    // The file's own conventions stay: its byte-order mark, LF lines and ^Z run.
    {"KeepsTheFilesConventions", "\xEF\xBB\xBF[S]\na=1\nb=2\n\x1a\x1a", "S", std::string("a=5\0c=3\0\0", 10), 1,
     "\xEF\xBB\xBF[S]\na=5\nc=3\n\x1a\x1a"},
    {"LoneCarriageReturnsEndLines", "[S]\rk=1\rj=2\r[T]\rm=3\r", "S", std::string("k=5\0\0", 6), 1,
     "[S]\rk=5\r[T]\rm=3\r"},
    {"LongNameNoLongerGivenGoes", "[S]\r\n" + std::string(120, 'n') + " = 1\r\nb=2\r\n", "S", std::string("b=3\0\0", 6),
     1, "[S]\r\nb=3\r\n"},
    {"NameNoLongerGivenGoesWithEveryLine", "[S]\r\nk\r\nk = 1\r\nj=2\r\n", "S", std::string("j=2\0\0", 6), 1,
     "[S]\r\nj=2\r\n"},
    {"NullListDeletesTheSection", "[S]\r\na=1\r\n[T]\r\nc=3\r\n", "S", "<null>", 1, "[T]\r\nc=3\r\n"},
    {"EmptyListKeepsHeaderAndComments", "[S]\r\n; c\r\na=1\r\nb\r\n[T]\r\n", "S", std::string("\0", 1), 1,
     "[S]\r\n; c\r\n[T]\r\n"},
    {"AbsentSectionIsAdded", "[T]\r\nc=3\r\n", "S", std::string("a=1\0b=\0\0", 8), 1,
     "[T]\r\nc=3\r\n\r\n[S]\r\n   a = 1\r\n   b = \r\n"},
    {"NameGivenTwiceTakesTheLaterValue", "[S]\r\n", "S", std::string("a=1\0A=2\0\0", 9), 1, "[S]\r\n   a = 2\r\n"},
    {"AbsentProfileIsCreated", Absent, "S", std::string("k=v\0\0", 5), 1, "[S]\r\n   k = v\r\n"},
    {"RefusedPairWritesNothing", "[S]\r\na=1\r\n", "S", std::string("b=2\0=v\0\0", 8), 0, "[S]\r\na=1\r\n"},
    {"RefusedSectionWritesNothing", "[S]\r\na=1\r\n", "S]", std::string("b=2\0\0", 5), 0, "[S]\r\na=1\r\n"},
    // A string longer than 64 KiB is one pair, and too long: it is not taken
    // for a short name, nor for several pairs.
    {"PairOfMoreThan64KiBRefused", "[S]\r\n", "S", std::string(65537, 'a') + std::string("=1\0\0", 4), 0, "[S]\r\n"},
    {"PairOfMoreThan64KiBBesideAnEntryRefused", "[S]\r\na=1\r\n", "S", std::string(65537, 'a') + std::string("\0\0", 2),
     0, "[S]\r\na=1\r\n"},
};

TEST(ProfileWrite, SectionWrittenWhole) {
    for (const SectionWriteCase &c : SectionWriteCases) {
        SCOPED_TRACE(c.name);
        TestSupport::ScratchDir dir;
        const std::string file = dir.path + "\\p.ini";
        if (c.before != Absent) WriteBytes(dir / "p.ini", c.before);
        const char *pairs = c.pairs == "<null>" ? nullptr : c.pairs.data();
        EXPECT_EQ(WritePrivateProfileSection(c.section, pairs, file.c_str()), c.result);
        EXPECT_EQ(ReadBytes(dir / "p.ini"), c.after);
        EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"p.ini"});
    }
}

}  // namespace
