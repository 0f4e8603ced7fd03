// The shown form of a byte in messages, and the walk of PATH and the join of
// its entries, the rules the programs share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/path.h"
#include "console/console.h"

namespace {

// The promise (docs/commands.md): in messages a byte below 20h is shown as
// '^' and the character 40h above it, DEL as "^?", and on Linux the bytes
// 80h-9Fh as "M-" and the form of the byte 80h below; every other byte as
// itself. Checked for every byte against that rule written out plainly.
std::string Model(unsigned char c) {
    if (c < 0x20) return std::string("^") + char(c + 0x40);
    if (c == 0x7F) return "^?";
    if (c >= 0x80 && c < 0xA0) return "M-" + Model(static_cast<unsigned char>(c - 0x80));
    return "";
}

TEST(ShownForm, EveryByteAsTheRuleSays) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        char shown[Console::ShownMax] = {};
        uint8_t n = Console::ShownForm(char(c), shown);
        EXPECT_EQ(std::string(shown, n), Model(static_cast<unsigned char>(c)));
        // What is shown never holds a byte that would itself need showing.
        for (uint8_t i = 0; i < n; ++i) EXPECT_TRUE(shown[i] >= 0x20 && shown[i] < 0x7F) << int(shown[i]);
    }
}

std::vector<std::string> Entries(const char *value, char separator) {
    std::vector<std::string> entries;
    const char *cursor = value, *entry = nullptr;
    uint16_t length = 0;
    while (Path::NextEntry(&cursor, &entry, &length, separator)) entries.emplace_back(entry, length);
    return entries;
}

TEST(PathEntries, SplitAtTheSeparatorGivenEmptyEntriesSkipped) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Entries("/usr/bin:/bin", ':'), (V{"/usr/bin", "/bin"}));
    EXPECT_EQ(Entries("::/a::/b:", ':'), (V{"/a", "/b"}));
    EXPECT_EQ(Entries("C:\\WINDOWS;;Z:\\", ';'), (V{"C:\\WINDOWS", "Z:\\"}));
    EXPECT_EQ(Entries("/a;/b", ':'), (V{"/a;/b"}));
    EXPECT_EQ(Entries("", ':'), V{});
    EXPECT_EQ(Entries(nullptr, ':'), V{});
}

// An entry gets the separator before the name unless it ends with '\', '/'
// or a drive's colon: D: names that drive's current directory, D:WIN.COM.
TEST(PathEntries, OneJoinForEverySearch) {
    const struct {
        const char *entry, *name;
        char separator;
        const char *joined;
    } rows[] = {
        {"C:\\WINDOWS", "WIN.COM", '\\', "C:\\WINDOWS\\WIN.COM"},
        {"C:\\WINDOWS\\", "WIN.COM", '\\', "C:\\WINDOWS\\WIN.COM"},
        {"C:/WINDOWS/", "command.com", '\\', "C:/WINDOWS/command.com"},
        {"D:", "WIN.COM", '\\', "D:WIN.COM"},
        {"D:", "command.com", '\\', "D:command.com"},
        {"/usr/bin", "sh", '/', "/usr/bin/sh"},
        {"/", "sh", '/', "/sh"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.joined);
        char result[32];
        ASSERT_TRUE(Path::JoinEntry(row.entry, uint16_t(std::string(row.entry).size()), row.name, result, sizeof result,
                                    row.separator));
        EXPECT_STREQ(result, row.joined);
    }
    // A join that does not fit is refused, the result left empty.
    char small[10] = "x";
    EXPECT_FALSE(Path::JoinEntry("C:\\WINDOWS", 10, "WIN.COM", small, sizeof small, '\\'));
    EXPECT_STREQ(small, "");
}

}  // namespace
