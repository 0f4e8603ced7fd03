// The profile command run as a process over the table in profile_rows.txt
// (the DOSBox lane runs the same table): each row's output, exit status and
// the profile afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using TestSupport::Programs::Profile;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// \n \r \t \\ and \xHH; any other backslash stands for itself.
std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '\\') {
            out += text[i];
        } else if (next == 'n' || next == 'r' || next == 't' || next == '\\') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() + 0 && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            out += char(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One blank off each end, where there is one.
std::string TrimOne(std::string text) {
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string TrimAll(const std::string &text) {
    size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

struct Row {
    std::string line;  // as it stands in the table, for the failure message
    std::string where, setup;
    int status = 0;
    std::string command, output;
    bool changes = false;
    std::string before, after;
};

struct Table {
    std::string fixture;
    std::vector<Row> rows;
};

Table ReadTable() {
    Table table;
    std::ifstream in(SOURCE_DIR "/tests/profile_rows.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 2, "= ") == 0) {
            table.fixture += Unescape(line.substr(2));
            continue;
        }
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            start = bar == std::string::npos ? line.size() : bar + 1;
        }
        Row row;
        row.line = line;
        std::string where = TrimAll(fields[0]);
        size_t blank = where.find(' ');
        row.where = where.substr(0, blank);
        row.setup = blank == std::string::npos ? "" : TrimAll(where.substr(blank));
        row.status = std::stoi(TrimAll(fields[1]));
        row.command = Unescape(TrimOne(fields[2]));
        row.output = Unescape(TrimOne(fields[3]));
        if (start < line.size()) {
            std::string change = line.substr(start);
            size_t arrow = change.find("=>");
            row.changes = true;
            row.before = Unescape(TrimOne(change.substr(0, arrow)));
            row.after = Unescape(TrimOne(change.substr(arrow + 2)));
        }
        table.rows.push_back(row);
    }
    return table;
}

// The command text split as DOS splits its command tail: blanks separate
// arguments, double quotes group blanks into one and are dropped.
std::vector<std::string> SplitCommand(const std::string &text) {
    std::vector<std::string> args;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
            if (text[i] == '"') quoted = !quoted;
            else arg += text[i];
        }
        args.push_back(arg);
    }
    return args;
}

// The fixture followed by comment lines up to exactly size bytes.
std::string Padded(const std::string &fixture, size_t size) {
    std::string body = fixture;
    while (body.size() < size) {
        size_t room = size - body.size();
        size_t width = room >= 64 + 8 ? 64 : room;
        body += "; " + std::string(width - 4, 'p') + "\r\n";
    }
    return body;
}

TEST(ProfileCommand, TableRows) {
    Table table = ReadTable();
    ASSERT_GT(table.fixture.size(), 100u);
    ASSERT_GT(table.rows.size(), 50u);
    for (const Row &row : table.rows) {
        if (row.where != "both" && row.where != "host") continue;
        SCOPED_TRACE(row.line);
        TestSupport::ScratchDir etc;
        const std::string profile = etc / "MORVEK.INI";
        std::string before = table.fixture;
        std::string etcPath = etc.path;
        if (row.setup == "huge") before = Padded(table.fixture, 32768);
        if (row.setup == "full") before = Padded(table.fixture, 32767);
        if (row.setup == "directory") {
            before.clear();
            mkdir(profile.c_str(), 0755);
        } else {
            WriteBytes(profile, before, row.setup == "readonly" ? 0444 : 0644);
        }
        if (row.setup == "noetc") etcPath = etc / "none";
        if (row.setup == "longetc") etcPath = etc / std::string(190 - etc.path.size() - 1, 'e');
        ASSERT_EQ(row.setup != "longetc" || etcPath.size() == 190, true);

        auto r = TestSupport::Run(Profile, SplitCommand(row.command), {{"ETC", etcPath}});
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.output, row.output);

        std::string after = before;
        if (row.changes) {
            if (row.before.empty()) {
                after += row.after;
            } else {
                size_t at = before.find(row.before);
                ASSERT_NE(at, std::string::npos);
                ASSERT_EQ(before.find(row.before, at + 1), std::string::npos);
                after.replace(at, row.before.size(), row.after);
            }
        }
        if (row.setup != "directory") EXPECT_EQ(ReadBytes(profile), after);
        EXPECT_EQ(TestSupport::ListDir(etc.path), std::vector<std::string>{"MORVEK.INI"});
    }
}

// The example: a bare name in ETC, a value of several words, read
// back, a missing key branched on, the sections listed; and a profile made
// where there was none.
TEST(ProfileCommand, SampleProfileSession) {
    TestSupport::ScratchDir etc;
    const std::string sample = ReadBytes(SOURCE_DIR "/sample/C/NET/ETC/MORVEK.INI");
    ASSERT_FALSE(sample.empty());
    WriteBytes(etc / "MORVEK.INI", sample);
    const std::map<std::string, std::string> env = {{"ETC", etc.path}};
    EXPECT_EQ(TestSupport::Run(Profile, {"set", "morvek", "Network", "Adapter", "NE2000", "Plus"}, env).status, 0);
    auto got = TestSupport::Run(Profile, {"get", "morvek", "Network", "Adapter"}, env);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.output, "NE2000 Plus\n");
    EXPECT_EQ(TestSupport::Run(Profile, {"get", "morvek", "Network", "Driver"}, env).status, 1);
    auto sections = TestSupport::Run(Profile, {"sections", "morvek"}, env);
    EXPECT_EQ(sections.status, 0);
    EXPECT_EQ(sections.output, "Network\nVersion\n");

    TestSupport::ScratchDir empty;
    auto made = TestSupport::Run(Profile, {"set", "new", "A Section", "Key", "one", "two"}, {{"ETC", empty.path}});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.output, "");
    EXPECT_EQ(ReadBytes(empty / "new.INI"), "[A Section]\r\n   Key = one two\r\n");
}

}  // namespace
