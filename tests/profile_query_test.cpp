// Entry location and the queries that read through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "profile/profile_internal.h"
#include "support/test_support.h"
#include "tests/profile_invariants.h"

namespace {

struct Loaded {
    TestSupport::ScratchDir dir;
    std::string file;
    explicit Loaded(const std::string &bytes) : file(dir.path + "\\p.ini") {
        TestSupport::WriteBytes(dir / "p.ini", bytes);
    }
};

// Offset of a position in the image, or -1 for null.
long At(const char *p) { return p ? long(p - ProfileState.ProfileBuffer) : -1; }

struct LocateCase {
    const char *name;
    std::string bytes;
    const char *section;
    const char *key;
    long section_start, entry_start, value_start, region_end;
};

const std::string Three = "[Version]\r\n   Ambra = 2.1\r\n[Other]\r\n";  // [Other] at 27

const LocateCase LocateCases[] = {
    // RegionEnd: the end of the value (its line's end), or the start of the
    // next header's line.
    {"ValueAndRegionEnd", Three, "version", "AMBRA", 0, 14, 22, 25},
    {"EmptyLineStaysAfterEntry", "[Version]\r\n   Ambra = 2.1\r\n\r\n[Other]\r\n", "Version", "Ambra", 0, 14, 22, 25},
    {"ValueRunsToLineEnd", "[Version]\r\n   Ambra = 2.1\t; note\r\n", "Version", "Ambra", 0, 14, 22, 32},
    {"EmptyValue", "[V]\r\n   Ambra =\r\n   Tesk = 3\r\n", "V", "Ambra", 0, 8, 15, 15},
    {"SectionAbsent", Three, "Extra", "Ambra", -1, -1, -1, 36},
    {"KeyNull", Three, "Version", nullptr, 0, 27, -1, 27},
    {"KeyAbsent", Three, "Version", "Tesk", 0, -1, -1, 27},
    {"KeyAbsentBeforeIndentedHeader", "[V]\r\nx=1\r\n  [W]\r\n", "V", "Tesk", 0, -1, -1, 10},
    {"KeyWithoutEquals", "[V]\r\n  Tesk\r\n[W]\r\n", "V", "Tesk", 0, 7, -1, 11},
    {"PrefixIsNoMatch", "[V]\r\nKodrax = 1\r\n", "V", "Kodra", 0, -1, -1, 17},
    {"KeyOnlyInLaterSection", "[A]\r\n[B]\r\nk=1\r\n", "A", "k", 0, -1, -1, 5},
    {"CommentedEntry", "[V]\r\n; Ambra = 1\r\n", "V", "Ambra", 0, -1, -1, 18},
    {"BlanksInsideBrackets", "[ Version ]\r\nAmbra=1\r\n", "Version", "Ambra", -1, -1, -1, 22},
    {"HeaderLineEntry", "[V] Ambra = 1\r\nx=2\r\n", "V", "Ambra", 0, 4, 12, 13},
    // A lone CR ends a line: the key's line has no '='.
    {"LoneCarriageReturnAfterKey", "[V]\r\nAmbra \r1\r\n", "V", "Ambra", 0, 5, -1, 11},
    {"KeyAtLineEnd", "[V]\r\nAmbra \r\n[W]\r\n", "V", "Ambra", 0, 5, -1, 11},
    // The byte-order mark is no part of the first line.
    {"ByteOrderMark", "\xEF\xBB\xBF[V]\r\nk=1\r\n", "V", "k", 3, 8, 10, 11},
};

TEST(ProfileLocate, OutcomeTable) {
    for (const LocateCase &c : LocateCases) {
        SCOPED_TRACE(c.name);
        Loaded p(c.bytes);
        ASSERT_TRUE(LoadProfile(p.file.c_str()));
        LocateEntry(c.section, c.key);
        EXPECT_EQ(At(ProfileState.SectionStart), c.section_start);
        EXPECT_EQ(At(ProfileState.EntryStart), c.entry_start);
        EXPECT_EQ(At(ProfileState.ValueStart), c.value_start);
        EXPECT_EQ(At(ProfileState.RegionEnd), c.region_end);
        ReleaseProfile();
    }
}

TEST(ProfileLocate, EmptyProfileHasNoPositions) {
    Loaded p("");
    ASSERT_TRUE(LoadProfile(p.file.c_str()));
    LocateEntry("Version", "Ambra");
    EXPECT_EQ(ProfileState.SectionStart, nullptr);
    EXPECT_EQ(ProfileState.RegionEnd, nullptr);
}

// The search for a section passes over the lines that hold no '[' unread;
// it must find exactly the headers that reading every line finds. Every
// image of up to 7 bytes over brackets, a letter, a blank, '=', ';' and
// both line-end bytes: each header (where it starts, its name, where the
// next line starts) and the section a lookup takes, of a few names.
TEST(ProfileLocate, HeaderSearchFindsTheHeadersEveryLineReadFinds) {
    const char Alphabet[] = "[]a =;\r\n";
    const int Letters = sizeof Alphabet - 1, Longest = 7;
    std::vector<char> buffer(Longest + ProfileLimits::SpareBytes);
    ProfileStateRecord &s = ProfileState;
    long images = 0, headers = 0;
    for (int length = 1; length <= Longest; ++length) {
        long shapes = 1;
        for (int i = 0; i < length; ++i) shapes *= Letters;
        for (long shape = 0; shape < shapes; ++shape, ++images) {
            long n = shape;
            for (int i = 0; i < length; ++i, n /= Letters) buffer[size_t(i)] = Alphabet[n % Letters];
            const std::string bytes(buffer.data(), size_t(length));
            s.ProfileBuffer = buffer.data();
            s.ProfileSize = uint32_t(length);
            PrepareImage();
            char *end = ContentEnd();

            std::vector<Line> everyLine, headersOnly;
            Line line;
            for (char *p = s.LinesStart; p < end; p = line.next) {
                ReadLine(p, &line);
                if (line.kind == LineKind::Header) everyLine.push_back(line);
            }
            for (char *p = NextHeader(s.LinesStart, &line); p < end; p = NextHeader(line.next, &line)) {
                EXPECT_EQ(p, line.start);
                headersOnly.push_back(line);
            }
            ASSERT_EQ(headersOnly.size(), everyLine.size()) << ProfileInvariants::Shown(bytes);
            for (size_t i = 0; i < everyLine.size(); ++i) {
                ASSERT_EQ(headersOnly[i].start, everyLine[i].start) << ProfileInvariants::Shown(bytes);
                ASSERT_EQ(headersOnly[i].name, everyLine[i].name) << ProfileInvariants::Shown(bytes);
                ASSERT_EQ(headersOnly[i].nameLength, everyLine[i].nameLength) << ProfileInvariants::Shown(bytes);
                ASSERT_EQ(headersOnly[i].next, everyLine[i].next) << ProfileInvariants::Shown(bytes);
            }
            headers += long(everyLine.size());

            for (const char *section : {"a", "A", "aa", "a a"}) {
                const char *first = nullptr;
                for (const Line &header : everyLine)
                    if (!first && NamesSection(header, section, uint16_t(std::strlen(section)))) first = header.start;
                LocateEntry(section, nullptr);
                ASSERT_EQ(s.SectionLine, first) << section << " in " << ProfileInvariants::Shown(bytes);
            }
        }
    }
    s.ProfileBuffer = nullptr;
    s.ProfileSize = 0;
    ForgetLineEnds();
    std::printf("[figures] header search: %ld images, %ld headers, every one found alike\n", images, headers);
}
std::string Get(const std::string &file, const char *section, const char *key, const char *def, int16_t size,
                int16_t *count) {
    std::vector<char> area(size_t(size) + 8, '#');
    *count = GetPrivateProfileString(section, key, def, area.data(), size, file.c_str());
    EXPECT_EQ(std::string(area.data() + size, 8), "########") << "written past size";
    return std::string(area.data(), size_t(size));
}

struct StringCase {
    const char *name;
    std::string bytes;
    const char *section, *key, *def;
    int16_t size;
    int16_t count;
    std::string text;  // the result area's text up to its NUL
};

const std::string Values = "[V]\r\na=2.1   \r\nb=2.1\t; note\r\nc=12345\r\nnoequals\r\nd=\r\n";

const StringCase StringCases[] = {
    {"TrailingBlanksKept", Values, "V", "a", "def", 20, 6, "2.1   "},
    {"TabAndCommentKept", Values, "V", "b", "def", 20, 10, "2.1\t; note"},
    {"BoundedBySize", Values, "V", "c", "", 4, 3, "123"},
    {"MissingKeyGivesDefault", Values, "V", "zz", "def", 20, 3, "def"},
    {"MissingSectionGivesDefault", Values, "W", "a", "def", 20, 3, "def"},
    // A line naming the key without '=' is listed, so it reads as an empty value.
    {"LineWithoutEqualsIsEmpty", Values, "V", "noequals", "def", 20, 0, ""},
    {"EmptyValue", Values, "V", "d", "def", 20, 0, ""},
    {"NullDefaultIsEmpty", Values, "V", "zz", nullptr, 20, 0, ""},
    {"DefaultTooLongFails", Values, "V", "a", "0123456789", 10, 0, ""},
    {"PrefixNotMatched", "[V]\r\nTeskDir=C:\\TESK\r\n", "V", "Tesk", "none", 20, 4, "none"},
    {"BareLineFeeds", "[V]\nx=1\ny=2\n", "V", "y", "", 20, 1, "2"},
    // A line without '=' never hides an entry of the same name below it.
    {"LineWithoutEqualsHidesNoEntry", "[S]\r\nkey\r\nkey = 1\r\n", "S", "key", "def", 20, 1, "1"},
    // White space before a name is any of 0x09-0x0D and blank, for lookups as for listings.
    {"VerticalTabBeforeName", "[S]\r\n\x0bk2=3\r\n\x0c;note\r\n", "S", "k2", "def", 20, 1, "3"},
    // A second header on a header's line is a header.
    {"SecondHeaderOnHeaderLine", "[A][B]\r\nx=1\r\n", "B", "x", "def", 20, 1, "1"},
    {"FirstHeaderEndsAtSecond", "[A][B]\r\nx=1\r\n", "A", "x", "def", 20, 3, "def"},
    // A lone CR ends a line: the header after it is a header.
    {"LoneCarriageReturnEndsTheLine", "[S]\r\na = 1\r[T]\r\nb = 2\r\n", "S", "b", "def", 20, 3, "def"},
    {"HeaderAfterLoneCarriageReturn", "[S]\r\na = 1\r[T]\r\nb = 2\r\n", "T", "b", "def", 20, 1, "2"},
    {"CarriageReturnOnlyFile", "[S]\rk=1\rj=2\r[T]\rm=3\r", "T", "m", "def", 20, 1, "3"},
    {"ByteOrderMarkBeforeFirstHeader", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "def", 20, 1, "1"},
    {"CtrlZRunIsNoLine", "[S]\r\nk=1\x1A\x1A", "S", "k", "def", 20, 1, "1"},
};

TEST(ProfileQuery, StringTable) {
    for (const StringCase &c : StringCases) {
        SCOPED_TRACE(c.name);
        Loaded p(c.bytes);
        int16_t count = 0;
        std::string area = Get(p.file, c.section, c.key, c.def, c.size, &count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(std::string(area.c_str()), c.text);
    }
}

TEST(ProfileQuery, MissingProfileGivesDefaults) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\absent.ini";
    int16_t count = 0;
    EXPECT_EQ(std::string(Get(file, "V", "a", "dflt", 10, &count).c_str()), "dflt");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(GetPrivateProfileInt("V", "a", -7, file.c_str()), -7);
}

TEST(ProfileQuery, IntTable) {
    Loaded p("[V]\r\na=12abc\r\nb=abc\r\nc=-3\r\nd=\r\ne=+5\r\nf=70000\r\ng=  42 \r\nh\r\n");
    const struct {
        const char *key;
        int16_t expected;
    } cases[] = {{"a", 12}, {"b", 0}, {"c", -3}, {"d", 0}, {"e", 5}, {"f", 4464}, {"g", 42}, {"h", 0}, {"z", 99}};
    for (const auto &c : cases) EXPECT_EQ(GetPrivateProfileInt("V", c.key, 99, p.file.c_str()), c.expected) << c.key;
    EXPECT_EQ(GetPrivateProfileInt("V", nullptr, 99, p.file.c_str()), 99);
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "a", 99, p.file.c_str()), 99);
}

// GetPrivateProfileNumber reads as GetPrivateProfileInt does and tells
// whether the entry is there; a missing one leaves the number as it was.
TEST(ProfileQuery, NumberTellsAMissingEntry) {
    Loaded p("[V]\r\na=12abc\r\nb=abc\r\nc=-3\r\nd=\r\nf=70000\r\nh\r\n");
    const struct {
        const char *section, *key;
        int16_t there, number;
    } cases[] = {{"V", "a", 1, 12}, {"V", "b", 1, 0},  {"v", "C", 1, -3}, {"V", "d", 1, 0},      {"V", "f", 1, 4464},
                 {"V", "h", 1, 0},  {"V", "z", 0, 99}, {"W", "a", 0, 99}, {"V", nullptr, 0, 99}, {nullptr, "a", 0, 99}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key ? c.key : "(null key)");
        int16_t number = 99;
        EXPECT_EQ(GetPrivateProfileNumber(c.section, c.key, &number, p.file.c_str()) != 0, c.there != 0);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(ProfileErrorText(), nullptr);
    }
    int16_t number = 99;
    EXPECT_EQ(GetPrivateProfileNumber("V", "a=b", &number, p.file.c_str()), 0);
    EXPECT_STREQ(ProfileErrorText(), "Invalid character in key name!");
    EXPECT_EQ(number, 99);
    TestSupport::ScratchDir none;
    const std::string absent = none.path + "\\absent.ini";
    EXPECT_EQ(GetPrivateProfileNumber("V", "a", &number, absent.c_str()), 0);
    EXPECT_EQ(number, 99);
}

const std::string Absent = "<absent>";  // no profile file at all

struct ListCase {
    const char *name;
    std::string bytes;  // Absent: no file
    const char *section;
    const char *def;
    int16_t size;
    int16_t count;
    std::string area;  // the first bytes of the result area
};

const ListCase ListCases[] = {
    {"WrittenEntries", "[Version]\r\n   Ambra = 2.0\r\n   Tesk = 1.0\r\n", "Version", "", 30, 11,
     std::string("Ambra\0Tesk\0\0\0", 13)},
    {"CommentsAndBlankLinesAddNothing", "[V]\r\n   Ambra = 1\r\n; long comment line here\r\n\r\n   Tesk = 2\r\n", "V",
     "", 20, 11, std::string("Ambra\0Tesk\0\0\0", 13)},
    // A list that does not fit is cut where size ends, closed by two NULs,
    // and counts size - 2.
    {"CutListingCountsSizeLessTwo", "[V]\r\n   Ambra = 1\r\n   Tesk = 2\r\n", "V", "", 12, 10,
     std::string("Ambra\0Tesk\0\0", 12)},
    {"ExactFit", "[V]\r\n   Ambra = 1\r\n   Tesk = 2\r\n", "V", "", 13, 11, std::string("Ambra\0Tesk\0\0\0", 13)},
    {"BareLineFeeds", "[V]\nA=1\nB=2\n", "V", "", 10, 4, std::string("A\0B\0\0\0", 6)},
    {"LineWithoutEqualsListed", "[V]\r\n  noequals  \r\n", "V", "", 20, 9, std::string("noequals\0\0\0", 11)},
    {"EmptySection", "[V]\r\n[W]\r\nx=1\r\n", "V", "", 10, 0, std::string("\0\0", 2)},
    {"MissingSection", "[V]\r\nx=1\r\n", "W", "", 10, 0, std::string("\0\0", 2)},
    {"AllSections", "x=0\r\n[A]\r\na=1\r\n  [ B ] tail\r\n;[C]\r\n[]\r\n[D\r\n", nullptr, "", 20, 6,
     std::string("A\0 B \0\0\0", 8)},

    // What is not there lists as the default and its length, with a second
    // NUL after it where size allows; an existing section without entries,
    // or a profile without sections, lists as two NULs and 0.
    {"MissingSectionGivesDefault", "[V]\r\nx=1\r\n", "W", "dflt", 10, 4, std::string("dflt\0\0", 6)},
    {"OverlongSectionGivesDefault", "[V]\r\nx=1\r\n", "S23456789012345678901234567890123456789012345678", "dflt", 10, 4,
     std::string("dflt\0\0", 6)},
    {"AbsentProfileKeysGiveDefault", Absent, "V", "dflt", 10, 4, std::string("dflt\0\0", 6)},
    {"AbsentProfileSectionsGiveDefault", Absent, nullptr, "dflt", 10, 4, std::string("dflt\0\0", 6)},
    {"EmptyProfileKeysGiveDefault", "", "V", "dflt", 10, 4, std::string("dflt\0\0", 6)},
    {"EmptyProfileSectionsGiveDefault", "", nullptr, "dflt", 10, 4, std::string("dflt\0\0", 6)},
    {"DefaultFillingTheAreaHasOneNul", "", nullptr, "dflt", 5, 4, std::string("dflt\0", 5)},
    {"EmptySectionIgnoresDefault", "[V]\r\n[W]\r\nx=1\r\n", "V", "dflt", 10, 0, std::string("\0\0", 2)},
    {"NoSectionsIgnoresDefault", "x=1\r\n", nullptr, "dflt", 10, 0, std::string("\0\0", 2)},
    {"SectionsReplaceDefault", "[V]\r\n", nullptr, "dflt", 10, 2, std::string("V\0\0\0", 4)},

    // Listings give the names the lookups take: white space of 0x09-0x0D
    // trimmed, comments behind it left out, no section or key a lookup
    // refuses, and a second header on a header's line.
    {"VerticalTabAndFormFeed", "[S]\r\n\x0bk2=3\r\n\x0c;note\r\n", "S", "", 20, 3, std::string("k2\0\0\0", 5)},
    {"BareCarriageReturnBeforeName", "[OTHER]\r\n\r   Kodra  \r\n", "OTHER", "", 20, 6, std::string("Kodra\0\0\0", 8)},
    {"UnaskableSectionsNotListed", "[" + std::string(48, 'L') + "]\r\nx=1\r\n[a\tb]\r\n[S]\r\n", nullptr, "", 20, 2,
     std::string("S\0\0\0", 4)},
    {"UnaskableKeysNotListed",
     "[S]\r\na\tb=1\r\n\x01"
     "c=2\r\nd=3\r\n",
     "S", "", 20, 2, std::string("d\0\0\0", 4)},
    {"HeadersSharingALine", "[A][B]\r\nx=1\r\n", nullptr, "", 20, 4, std::string("A\0B\0\0\0", 6)},
    {"KeysAfterSecondHeader", "[A][B]\r\nx=1\r\n", "B", "", 20, 2, std::string("x\0\0\0", 4)},
    {"CutListingOfThreeKeys", "[S]\r\nk=1\r\nlong=2\r\nx=3\r\n", "S", "", 8, 6, std::string("k\0long\0\0", 8)},
    {"CutSectionListing", "[Alpha]\r\n[Beta]\r\n", nullptr, "", 9, 7, std::string("Alpha\0B\0\0", 9)},
};

TEST(ProfileQuery, ListingTable) {
    for (const ListCase &c : ListCases) {
        SCOPED_TRACE(c.name);
        Loaded p(c.bytes == Absent ? "" : c.bytes);
        if (c.bytes == Absent) std::remove((p.dir / "p.ini").c_str());
        int16_t count = 0;
        std::string area = Get(p.file, c.section, nullptr, c.def, c.size, &count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(area.substr(0, c.area.size()), c.area);
    }
}

// Every name of a listing, passed back as a key, finds its value; what a
// write puts in, the next query reads.
TEST(ProfileQuery, ListingAndWritesAgreeWithLookups) {
    TestSupport::ScratchDir dir;
    std::string file = dir.path + "\\p.ini";
    TestSupport::WriteBytes(dir / "p.ini", "[V]\r\n\tTabbed = t\r\n  Spaced  =  s\r\n;c=1\r\n[W]\r\nw=1\r\n");
    ASSERT_NE(WritePrivateProfileString("V", "Ambra", "2.1", file.c_str()), 0);
    ASSERT_NE(WritePrivateProfileString("New", "Tesk", "1.0", file.c_str()), 0);
    char names[200];
    int16_t total = GetPrivateProfileString("V", nullptr, nullptr, names, sizeof names, file.c_str());
    std::vector<std::string> seen;
    for (const char *n = names; *n; n += std::string(n).size() + 1) {
        char value[50];
        seen.push_back(n);
        EXPECT_GT(GetPrivateProfileString("V", n, "MISSING", value, sizeof value, file.c_str()), 0) << n;
        EXPECT_STRNE(value, "MISSING") << n;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Tabbed", "Spaced", "Ambra"}));
    EXPECT_EQ(total, 7 + 7 + 6);
    char value[20];
    GetPrivateProfileString("New", "tesk", "", value, sizeof value, file.c_str());
    EXPECT_STREQ(value, "1.0");
    ASSERT_NE(WritePrivateProfileString("V", "Spaced", nullptr, file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("V", "Spaced", "gone", value, sizeof value, file.c_str()), 4);
    EXPECT_STREQ(value, "gone");
}

// An area larger than the library's 32,767 bytes works; only the first
// 32,767 bytes of it are used.
TEST(ProfileQuery, AreaLargerThanTheLimit) {
    Loaded p("[V]\r\nA=1\r\nB=22\r\n");
    std::vector<char> area(40000, '#');
    EXPECT_EQ(GetPrivateProfileString("V", "B", "", area.data(), int(area.size()), p.file.c_str()), 2);
    EXPECT_STREQ(area.data(), "22");
    EXPECT_EQ(GetPrivateProfileString("V", nullptr, "", area.data(), int(area.size()), p.file.c_str()), 4);
    EXPECT_EQ(std::string(area.data(), 6), std::string("A\0B\0\0\0", 6));
    EXPECT_EQ(area[32767], '#');
}

// One name at a time: the names of the listing, pointing into the profile;
// an absent section gives 0 and nothing; a call in between ends the listing.
TEST(ProfileQuery, NamesOneAtATime) {
    Loaded p("[V]\r\n  Ambra = 1\r\n;c\r\nTesk\r\n[W]\r\n");
    const char *name = nullptr;
    uint16_t length = 0;
    std::vector<std::string> names;
    ASSERT_NE(OpenProfileNames("v", p.file.c_str()), 0);
    while (NextProfileName(&name, &length)) names.push_back(std::string(name, length));
    CloseProfileNames();
    EXPECT_EQ(names, (std::vector<std::string>{"Ambra", "Tesk"}));

    names.clear();
    ASSERT_NE(OpenProfileNames(nullptr, p.file.c_str()), 0);
    while (NextProfileName(&name, &length)) names.push_back(std::string(name, length));
    CloseProfileNames();
    EXPECT_EQ(names, (std::vector<std::string>{"V", "W"}));

    EXPECT_NE(OpenProfileNames("W", p.file.c_str()), 0);  // there, with no entries
    EXPECT_EQ(NextProfileName(&name, &length), 0);
    CloseProfileNames();
    EXPECT_EQ(OpenProfileNames("X", p.file.c_str()), 0);
    EXPECT_EQ(ProfileErrorText(), nullptr);
    EXPECT_EQ(NextProfileName(&name, &length), 0);
    EXPECT_EQ(OpenProfileNames("X]", p.file.c_str()), 0);
    EXPECT_STREQ(ProfileErrorText(), "Invalid character in section name!");

    ASSERT_NE(OpenProfileNames("V", p.file.c_str()), 0);
    ASSERT_NE(NextProfileName(&name, &length), 0);
    EXPECT_EQ(GetPrivateProfileInt("V", "Ambra", 0, p.file.c_str()), 1);
    EXPECT_EQ(NextProfileName(&name, &length), 0);
    CloseProfileNames();

    Loaded none("x=1\r\n");
    EXPECT_EQ(OpenProfileNames(nullptr, none.file.c_str()), 0);
}

// A section read whole: one name=value string per name, at the name's first
// line and in its spelling, with the value a lookup of it gives; the list
// closed by a second NUL, or cut at size - 2 like the listings.
struct SectionCase {
    const char *name;
    std::string bytes;
    const char *section;
    int size;
    int count;
    std::string area;  // the area's first bytes afterwards
};

const SectionCase SectionCases[] = {
    {"EntriesInFileOrder", "[V]\r\n   Ambra = 2.0\r\n   Tesk = 1.0\r\n[W]\r\nx=1\r\n", "v", 40, 19,
     std::string("Ambra=2.0\0Tesk=1.0\0\0", 21)},
    {"CommentsBlanksAndUnaskableNamesGiveNothing", "[V]\r\n; c=1\r\n\r\na\tb=2\r\nk=3\r\n", "V", 40, 4,
     std::string("k=3\0\0", 5)},
    // The first line of a name gives its place and spelling; a lookup its
    // value: the first line of the name with '='.
    {"OnePairPerName", "[V]\r\nKey\r\nb=1\r\nkey = 2\r\nKEY=3\r\n", "V", 40, 10, std::string("Key=2\0b=1\0\0", 12)},
    {"NameWithoutEqualsIsEmpty", "[V]\r\n  Tesk\r\n", "V", 40, 6, std::string("Tesk=\0\0", 7)},
    {"ValueKeepsItsBlanksAndTab", "[V]\r\nA = 2.1\t; note  \r\n", "V", 40, 15, std::string("A=2.1\t; note  \0\0", 17)},
    {"FirstSectionOfTheName", "[V]\r\na=1\r\n[v]\r\nb=2\r\n", "V", 40, 4, std::string("a=1\0\0", 5)},
    {"HeaderSharingALine", "[A][B] k=1\r\n", "B", 40, 4, std::string("k=1\0\0", 5)},
    {"EmptySection", "[V]\r\n;c\r\n[W]\r\n", "V", 40, 0, std::string("\0\0", 2)},
    {"AbsentSection", "[V]\r\nx=1\r\n", "W", 40, 0, std::string("\0\0", 2)},
    {"AbsentProfile", Absent, "V", 40, 0, std::string("\0\0", 2)},
    // Cut: the last string cut short, two NULs at the area's end.
    {"CutInAValue", "[V]\r\nk=1\r\nlong=22\r\n", "V", 10, 8, std::string("k=1\0long\0\0", 10)},
    {"CutAtAStringsEnd", "[V]\r\nk=1\r\nx=2\r\n", "V", 8, 6, std::string("k=1\0x=\0\0", 8)},
    {"WholeListFillsTheArea", "[V]\r\nk=1\r\nx=2\r\n", "V", 10, 8, std::string("k=1\0x=2\0\0", 10)},
    {"AreaOfTwo", "[V]\r\nk=1\r\n", "V", 2, 0, std::string("\0\0", 2)},
};

TEST(ProfileQuery, SectionTable) {
    for (const SectionCase &c : SectionCases) {
        SCOPED_TRACE(c.name);
        Loaded p(c.bytes == Absent ? "" : c.bytes);
        if (c.bytes == Absent) std::remove((p.dir / "p.ini").c_str());
        std::vector<char> area(size_t(c.size) + 8, '#');
        EXPECT_EQ(GetPrivateProfileSection(c.section, area.data(), c.size, p.file.c_str()), c.count);
        EXPECT_EQ(std::string(area.data(), c.area.size()), c.area);
        EXPECT_EQ(area[size_t(c.size)], '#');
        EXPECT_EQ(ProfileErrorText(), nullptr);
    }
}

// The section names are the listing of a null section, repeats included;
// an area of one byte gets one NUL; a name no header can hold reads as absent.
TEST(ProfileQuery, SectionNamesAndSmallAreas) {
    Loaded p("x=0\r\n[Net]\r\na=1\r\n[Version]\r\n[net]\r\n");
    char area[40];
    EXPECT_EQ(GetPrivateProfileSectionNames(area, sizeof area, p.file.c_str()), 16);
    EXPECT_EQ(std::string(area, 18), std::string("Net\0Version\0net\0\0", 18));
    EXPECT_EQ(GetPrivateProfileSectionNames(area, 7, p.file.c_str()), 5);
    EXPECT_EQ(std::string(area, 7), std::string("Net\0V\0\0", 7));
    area[1] = '#';
    EXPECT_EQ(GetPrivateProfileSection("Net", area, 1, p.file.c_str()), 0);
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(area[1], '#');
    EXPECT_EQ(GetPrivateProfileSection("Net", area, 0, p.file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection("Net", nullptr, 10, p.file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileSection(std::string(48, 'S').c_str(), area, sizeof area, p.file.c_str()), 0);
    EXPECT_EQ(std::string(area, 2), std::string("\0\0", 2));
    Loaded none("");
    std::remove((none.dir / "p.ini").c_str());
    EXPECT_EQ(GetPrivateProfileSectionNames(area, sizeof area, none.file.c_str()), 0);
    EXPECT_EQ(std::string(area, 2), std::string("\0\0", 2));
}

// Pairs one at a time: each section a lookup takes once, opened by a pair
// without a name, then its pairs as GetPrivateProfileSection gives them.
TEST(ProfileQuery, PairsOneAtATime) {
    Loaded p("k=0\r\n[A]\r\n  x = 1\r\nX=2\r\n[B]\r\ny\r\n[a]\r\nw=9\r\n[]\r\nz=3\r\n");
    auto walk = [&](const char *section) {
        std::string seen;
        ProfilePair pair;
        if (!OpenProfileNames(section, p.file.c_str())) return std::string("<none>");
        while (NextProfilePair(&pair)) {
            seen += std::string(pair.section, pair.sectionLength);
            seen += pair.name ? ":" + std::string(pair.name, pair.nameLength) + "=" +
                                    std::string(pair.value, pair.valueLength) + " "
                              : " ";
        }
        CloseProfileNames();
        return seen;
    };
    // [a] repeats [A], and "[]" names nothing a call can ask for, yet each
    // ends the section above it.
    EXPECT_EQ(walk(nullptr), "A A:x=1 B B:y= ");
    EXPECT_EQ(walk("b"), "B B:y= ");
    EXPECT_EQ(walk("C"), "<none>");
    EXPECT_EQ(NextProfilePair(nullptr), 0);
}

TEST(ProfileQuery, TinyListingAreas) {
    Loaded p("[V]\r\nA=1\r\n");
    char area[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetPrivateProfileString("V", nullptr, nullptr, area, 1, p.file.c_str()), 0);
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(area[1], '#');
    EXPECT_EQ(GetPrivateProfileString("V", "A", nullptr, area, 0, p.file.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("V", "A", nullptr, nullptr, 10, p.file.c_str()), 0);
}

}  // namespace
