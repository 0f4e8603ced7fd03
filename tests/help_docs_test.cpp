// The help, the manual page and docs/commands.md tell one story: every
// option the help of a program names is in its manual page and in its part
// of commands.md, and the three list the same exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using namespace TestSupport::Programs;

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options a text names: /?, /T, --version, -h.
std::set<std::string> OptionsIn(const std::string &text) {
    static const std::regex option(R"((^|[\s(|,;`])(/\?|/[A-Z](?![A-Za-z])|--[a-z]+|-[a-z](?![A-Za-z])))");
    std::set<std::string> found;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), option); m != std::sregex_iterator(); ++m)
        found.insert((*m)[2].str());
    return found;
}

// The statuses of the help's closing "Exit status:" (or "Exit:") part: a
// digit that begins the text, a line, or follows ':', ';' or ','.
std::set<int> StatusesInHelp(const std::string &help) {
    size_t start = help.find("Exit");
    EXPECT_NE(start, std::string::npos) << help;
    const std::string part = start == std::string::npos ? "" : help.substr(start);
    static const std::regex status(R"((^|\n|[:;,] )([0-9]) [a-z])");
    std::set<int> found;
    for (auto m = std::sregex_iterator(part.begin(), part.end(), status); m != std::sregex_iterator(); ++m)
        found.insert(std::stoi((*m)[2].str()));
    return found;
}

// The manual page as text: \- is '-', \e a backslash, font changes dropped.
std::string ManText(const std::string &page) {
    std::string text = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// The statuses of a manual page's EXIT STATUS section: its ".B N" lines.
std::set<int> StatusesInMan(const std::string &page) {
    size_t start = page.find(".SH EXIT STATUS"), end = page.find(".SH", start + 1);
    std::string part = start == std::string::npos ? "" : page.substr(start, end - start);
    static const std::regex status(R"(\n\.B ([0-9])\n)");
    std::set<int> found;
    for (auto m = std::sregex_iterator(part.begin(), part.end(), status); m != std::sregex_iterator(); ++m)
        found.insert(std::stoi((*m)[1].str()));
    return found;
}

// A program's part of commands.md: from its "## " heading to the next.
std::string CommandsPart(const std::string &commands, const std::string &heading) {
    size_t start = commands.find("\n## " + heading);
    EXPECT_NE(start, std::string::npos) << heading;
    size_t end = commands.find("\n## ", start + 1);
    return start == std::string::npos ? "" : commands.substr(start, end - start);
}

// The rows of the part's exit status table: "| N |".
std::set<int> StatusesInTable(const std::string &part) {
    static const std::regex status(R"(\n\| ([0-9]) \|)");
    std::set<int> found;
    for (auto m = std::sregex_iterator(part.begin(), part.end(), status); m != std::sregex_iterator(); ++m)
        found.insert(std::stoi((*m)[1].str()));
    return found;
}

TEST(HelpAndDocs, OptionsAndStatusesAgree) {
    const std::string commands = ReadText(SOURCE_DIR "/docs/commands.md");
    const struct {
        const char *name;
        std::string program;
        const char *heading;
    } programs[] = {
        {"kitlevel", Kitlevel, "kitlevel"},
        {"lodrant", Lodrant, "lodrant"},
        {"ravvel", Ravvel, "ravvel"},
        {"profile", Profile, "profile"},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        const std::string help = TestSupport::Run(p.program, {"--help"}).output;
        const std::string man = ManText(ReadText(std::string(SOURCE_DIR "/man/") + p.name + ".1"));
        const std::string part = CommandsPart(commands, p.heading);
        const std::set<std::string> options = OptionsIn(help);
        for (const char *always : {"/?", "--help", "-h", "--version"})
            EXPECT_EQ(options.count(always), 1u) << "the help does not name " << always;
        const std::set<std::string> inMan = OptionsIn(man), inPart = OptionsIn(part);
        for (const std::string &option : options) {
            EXPECT_EQ(inMan.count(option), 1u) << "man/" << p.name << ".1 does not name " << option;
            EXPECT_EQ(inPart.count(option), 1u) << "commands.md's " << p.heading << " does not name " << option;
        }
        const std::set<int> statuses = StatusesInHelp(help);
        EXPECT_FALSE(statuses.empty());
        EXPECT_EQ(StatusesInMan(man), statuses) << "the statuses of man/" << p.name << ".1";
        EXPECT_EQ(StatusesInTable(part), statuses) << "the statuses of commands.md's " << p.heading;
    }
}

}  // namespace
