// The profile command run as a process over the table in profile_rows.txt
// (the DOSBox lane runs the same table): each row's output, exit status and
// the profile afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "morvek_version.h"
#include "support/test_support.h"

namespace {

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;
using TestSupport::Programs::Profile;

// The command run with its standard output and standard error apart, with
// ETC and the variables of env set (mapped to "": unset); stdoutTo, when
// given, is opened as its standard output instead of a pipe.
struct Ran {
    int status = -1;
    std::string out, err;
};

Ran RunApart(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
             const char *stdoutTo = nullptr, const std::string &cwd = "") {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int target = stdoutTo ? open(stdoutTo, O_WRONLY) : out[1];
        dup2(target, 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        for (const auto &[name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char *> argv{const_cast<char *>(Profile.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(Profile.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Ran r;
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && poll(p, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                --open;
            }
        }
    }
    for (const struct pollfd &f : p)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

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
        } else if (next == 'x' && i + 3 < text.size() + 0 && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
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
        for (size_t at; (at = row.output.find("{version}")) != std::string::npos;)
            row.output.replace(at, 9, MORVEK_VERSION);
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
            if (text[i] == '"')
                quoted = !quoted;
            else
                arg += text[i];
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

// The head of the section that "longvalue" adds to the fixture: one entry,
// whose value brings the profile to 32,767 bytes with its line end.
constexpr char HugeEntry[] = "[Huge]\r\n   Value = ";
std::string LongValue(const std::string &fixture) {
    return std::string(32767 - fixture.size() - (sizeof HugeEntry - 1) - 2, 'v');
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
        // "file": the profile is OLD alone, and afterwards NEW.
        const bool whole = row.setup == "file";
        ASSERT_TRUE(!whole || row.changes);
        std::string before = whole ? row.before : table.fixture;
        std::string etcPath = etc.path;
        if (row.setup == "huge") before = Padded(table.fixture, 32768);
        if (row.setup == "full") before = Padded(table.fixture, 32767);
        if (row.setup == "longvalue") before = table.fixture + HugeEntry + LongValue(table.fixture) + "\r\n";
        if (row.setup == "directory") {
            before.clear();
            mkdir(profile.c_str(), 0755);
        } else {
            WriteBytes(profile, before, row.setup == "readonly" ? 0444 : 0644);
        }
        if (row.setup == "noetc") etcPath = etc / "none";
        if (row.setup == "longetc") etcPath = etc / std::string(190 - etc.path.size() - 1, 'e');
        ASSERT_EQ(row.setup != "longetc" || etcPath.size() == 190, true);

        Ran r = RunApart(SplitCommand(row.command), {{"ETC", etcPath}});
        EXPECT_EQ(r.status, row.status);
        // An ERROR line goes to standard error, so that a captured value is
        // never one; everything else to standard output.
        bool error = row.status >= 2;
        std::string expected = row.output;
        for (size_t at; (at = expected.find("%ETC%")) != std::string::npos;) expected.replace(at, 5, etcPath);
        for (size_t at; (at = expected.find("{longvalue}")) != std::string::npos;)
            expected.replace(at, 11, LongValue(table.fixture));
        EXPECT_EQ(r.out, error ? "" : expected);
        EXPECT_EQ(r.err, error ? expected : "");

        std::string after = before;
        if (whole) {
            after = row.after;
        } else if (row.changes) {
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

namespace {

// What a Linux user expects of a command line tool: help on --help and -h,
// ERROR lines on standard error, output that cannot be written as a failure,
// values byte for byte into a pipe (so that get feeds set), paths with a
// directory used as given, and a DOS drive letter in ETC refused.
TEST(ProfileCommand, LinuxConventions) {
    TestSupport::ScratchDir d;
    const std::string etc = d / "etc", other = d / "other";
    mkdir(etc.c_str(), 0755);
    mkdir(other.c_str(), 0755);
    mkdir((d / "sub").c_str(), 0755);
    const std::string profile =
        "[Sec]\r\n   name = a\tb\x7f"
        "c\r\n   del = a\x7f"
        "b\r\n";
    WriteBytes(etc + "/P.INI", profile);
    WriteBytes(other + "/T.INI", "[Sec]\r\n   name = other\r\n");
    const Ran help = RunApart({"/?"}, {{"ETC", etc}});
    ASSERT_EQ(help.status, 0);
    ASSERT_NE(help.out.find("profile get FILE SECTION KEY [DEFAULT]\n"), std::string::npos);
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string etc;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"--help shows the usage", {"--help"}, etc, 0, help.out, ""},
        {"-h shows the usage", {"-h"}, etc, 0, help.out, ""},
        {"a value goes into a pipe byte for byte",
         {"get", "P", "Sec", "name"},
         etc,
         0,
         "a\tb\x7f"
         "c\n",
         ""},
        {"an absolute FILE is read where it is, not below ETC",
         {"get", other + "/T.INI", "Sec", "name"},
         etc,
         0,
         "other\n",
         ""},
        {"a FILE with a directory is used as given",
         {"get", etc + "/../other/T", "Sec", "name"},
         etc,
         0,
         "other\n",
         ""},
        {"an ERROR line goes to standard error",
         {"get", "P", "", "name"},
         etc,
         2,
         "",
         "ERROR:  Section name required!\n"},
        {"ETC with a DOS drive letter is refused",
         {"get", "P", "Sec", "name"},
         "C:\\NET\\ETC",
         2,
         "",
         "ERROR:  ETC names a DOS drive (C:\\NET\\ETC); on this system give its own path.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = RunApart(c.args, {{"ETC", c.etc}});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }

    // get feeds set: the value read into a pipe is written back unchanged (a
    // tab is no byte a value may be written with; DEL is).
    Ran got = RunApart({"get", "P", "Sec", "del"}, {{"ETC", etc}});
    ASSERT_EQ(got.status, 0);
    std::string value = got.out.substr(0, got.out.size() - 1);
    Ran set = RunApart({"set", "P", "Sec", "copy", value}, {{"ETC", etc}});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadBytes(etc + "/P.INI"), profile +
                                             "   copy = a\x7f"
                                             "b\r\n");

    // set with a directory part writes there (the current directory's sub/
    // here), never below ETC.
    Ran made = RunApart({"set", "./sub/N.INI", "Sec", "name", "x"}, {{"ETC", etc}}, nullptr, d.path);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadBytes(d / "sub/N.INI"), "[Sec]\r\n   name = x\r\n");
    EXPECT_FALSE(TestSupport::Exists(etc + "/sub"));

    // Output that cannot be written is a failure, told on standard error.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"get", "P", "Sec", "name"}, {"sections", "P"}, {"--help"}}) {
        SCOPED_TRACE(args[0]);
        Ran full = RunApart(args, {{"ETC", etc}}, "/dev/full");
        EXPECT_EQ(full.status, 3);
        EXPECT_EQ(full.err, "ERROR:  The output could not be written.\n");
    }
}

// One table makes every usage line: the help's line of each command is the
// ERROR line of that command given no words, and the line for a word that
// is no command names every command of the help, in its order.
TEST(ProfileCommand, UsageLinesAreTheHelps) {
    const Ran help = RunApart({"/?"}, {});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> verbs;
    for (size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = help.out.substr(at, end - at);
        if (line.compare(0, 8, "profile ") != 0 || line.compare(0, 10, "profile /?") == 0 || at == 0) continue;
        const std::string verb = line.substr(8, line.find(' ', 8) - 8);
        verbs.push_back(verb);
        SCOPED_TRACE(verb);
        const Ran bare = RunApart({verb}, {});
        EXPECT_EQ(bare.status, 2);
        EXPECT_EQ(bare.err, "ERROR:  " + line + "\n");
    }
    EXPECT_EQ(verbs.size(), 9u);
    std::string names;
    for (const std::string &verb : verbs) names += (names.empty() ? "" : "|") + verb;
    const Ran unknown = RunApart({"frob"}, {});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "ERROR:  profile " + names + " FILE ... (profile /? tells more)\n");
}

// On a terminal a control byte is shown as '^' and a character.
// What dump --format=sh prints, a POSIX shell evaluates into variables that
// hold every value as data: no byte of a value runs anything, for every
// byte a value can hold, and for the words a shell would expand.
TEST(ProfileCommand, ShellFormEvaluatesToTheValuesAsData) {
    TestSupport::ScratchDir d;
    const std::string mark = d / "ran";
    std::string profile = "[Words]\r\n", script, expected;
    const std::vector<std::string> words = {
        "$(touch " + mark + ")", "`touch " + mark + "`", "it's \"quoted\"", "'",          "''\\'",   "a; touch " + mark,
        "$HOME ${x:-y} \\$ \\",  "a | b & c > " + mark,  "* ? [a] ~",       "trailing  ", "a\t tab",
    };
    for (size_t i = 0; i < words.size(); ++i) {
        profile += "w" + std::to_string(i) + " = " + words[i] + "\r\n";
        script += "printf '%s|\\n' \"$ini_Words_w" + std::to_string(i) + "\"\n";
        expected += words[i] + "|\n";
    }
    // Every byte a value can hold (not NUL, CR or LF, which end it), between
    // two letters so that no leading blank is passed over.
    profile += "[Bytes]\r\n";
    for (int b = 1; b < 256; ++b) {
        if (b == '\r' || b == '\n') continue;
        const std::string key = "b" + std::to_string(b), value = std::string("x") + char(b) + "y";
        profile += key + " = " + value + "\r\n";
        script += "printf '%s|\\n' \"$ini_Bytes_" + key + "\"\n";
        expected += value + "|\n";
    }
    // Names: each byte but a letter or a digit made "_", after "ini_", the
    // section and "_".
    profile += "[Net Setup]\r\n   a-b.c = 1\r\n";
    script += "printf '%s|\\n' \"$ini_Net_Setup_a_b_c\"\n";
    expected += "1|\n";
    WriteBytes(d / "P.INI", profile);
    WriteBytes(d / "show.sh", "eval \"$(\"$1\" dump --format=sh \"$2\")\" || exit 9\n" + script);
    for (const char *shell : {"/bin/sh", "/bin/bash"}) {
        if (access(shell, X_OK) != 0) continue;
        SCOPED_TRACE(shell);
        const std::string out = d / "out";
        const std::string command =
            std::string(shell) + " " + (d / "show.sh") + " " + Profile + " " + (d / "P.INI") + " >" + out;
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadBytes(out), expected);
        EXPECT_NE(access(mark.c_str(), F_OK), 0) << "a value ran a command";
    }
}

// The bat form refuses what a batch file cannot hold, before any line goes
// out: here the environment's 256 bytes, which the 13th text of 20 bytes
// ("ini_V_k12=123456789" and its NUL) passes.
TEST(ProfileCommand, BatchFormRefusesAnEnvironmentTooLarge) {
    TestSupport::ScratchDir d;
    std::string profile = "[V]\r\n";
    for (int i = 0; i < 13; ++i)
        profile += "k" + std::to_string(i) + (i < 10 ? " = 1234567890\r\n" : " = 123456789\r\n");
    WriteBytes(d / "P.INI", profile);
    Ran r = RunApart({"dump", "--format=bat", d / "P.INI"}, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR:  [V] k12: the values take more than the 256 bytes of the DOS environment.\n");
    Ran again = RunApart({"section", "--format=bat", d / "P.INI", "V"}, {});
    EXPECT_EQ(again.status, 2);
    WriteBytes(d / "P.INI", profile.substr(0, profile.find("k12")));
    Ran fits = RunApart({"section", "--format=bat", d / "P.INI", "V"}, {});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.out.find("SET ini_V_k0=1234567890\n"), 0u);
}

// Every byte a value can hold, in the bat form: a `%`, `|`, `<`, `>` or a
// control byte other than tab is refused, status 2, with nothing printed;
// any other comes through in its SET line as it is.
TEST(ProfileCommand, BatchFormTakesOrRefusesEveryByte) {
    TestSupport::ScratchDir d;
    for (int b = 1; b < 256; ++b) {
        if (b == '\r' || b == '\n') continue;
        SCOPED_TRACE(b);
        const std::string value = std::string("x") + char(b) + "y";
        WriteBytes(d / "P.INI", "[V]\r\nk = " + value + "\r\n");
        const Ran r = RunApart({"section", "--format=bat", d / "P.INI", "V"}, {});
        const bool refused = b == '%' || b == '|' || b == '<' || b == '>' || (b < 0x20 && b != '\t');
        if (refused) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                      "ERROR:  [V] k: the value holds % | < > or a control byte, which a batch file cannot hold.\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "SET ini_V_k=" + value + "\n");
        }
    }
}

// apply: ten edits as one replacement. With the eighth refused the profile
// stays byte for byte as it was and the ERROR line names line 8; with it
// mended, the profile is what the same edits give as separate commands.
TEST(ProfileCommand, ApplyIsAllOrNothing) {
    TestSupport::ScratchDir d;
    const std::string profile =
        "; profile\r\n[Network]\r\n   Adapter = NE2000\r\n   Address = 10.1.1.10\r\n"
        "[Network Setup]\r\n   Mode = fast\r\n[Version]\r\n   Ambra = 2.0\r\n   Count = 3\r\n"
        "[Empty]\r\n";
    const std::vector<std::vector<std::string>> edits = {
        {"set", "Network", "Adapter", "NE3000"},
        {"set", "Version", "Tesk", "2.0"},
        {"del", "Network", "Address"},
        {"set", "Network Setup", "Mode", "slow"},
        {"set", "New", "Key", "one"},
        {"del", "Empty"},
        {"set", "Version", "Ambra", "2.1"},
        {"set", "Version", "A=B", "x"},
        {"set", "Version", "Kodra", "1"},
        {"del", "Version", "Count"},
    };
    auto lines = [&](const std::string &eighth) {
        std::string text;
        for (size_t i = 0; i < edits.size(); ++i) {
            std::vector<std::string> e = edits[i];
            if (i == 7) e[2] = eighth;
            for (size_t w = 0; w < e.size(); ++w)
                text += (w ? " " : "") + (e[w].find(' ') != std::string::npos ? "\"" + e[w] + "\"" : e[w]);
            text += i % 2 ? "\n" : "\r\n";
        }
        return text;
    };
    WriteBytes(d / "P.INI", profile);
    WriteBytes(d / "EDITS.TXT", lines("A=B"));
    Ran refused = RunApart({"apply", d / "P.INI", d / "EDITS.TXT"}, {});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ERROR:  Edit line 8: Invalid character in key name! Nothing was written.\n");
    EXPECT_EQ(ReadBytes(d / "P.INI"), profile);

    // The same edits, the eighth mended, as separate commands on a copy.
    WriteBytes(d / "APART.INI", profile);
    for (size_t i = 0; i < edits.size(); ++i) {
        std::vector<std::string> args = edits[i];
        if (i == 7) args[2] = "AB";
        args.insert(args.begin() + 1, d / "APART.INI");
        ASSERT_EQ(RunApart(args, {}).status, 0) << i;
    }
    WriteBytes(d / "EDITS.TXT", "; the edits\r\n\r\n" + lines("AB") + "\x1a");
    Ran applied = RunApart({"apply", d / "P.INI", d / "EDITS.TXT"}, {});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(ReadBytes(d / "P.INI"), ReadBytes(d / "APART.INI"));

    // From standard input, as "PROFILE apply MORVEK.INI < EDITS.TXT" on DOS.
    WriteBytes(d / "P.INI", profile);
    const std::string command = Profile + " apply " + (d / "P.INI") + " < " + (d / "EDITS.TXT");
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(d / "P.INI"), ReadBytes(d / "APART.INI"));

    struct Case {
        const char *what;
        std::string edits;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"an unknown verb", "set V a 1\nput V a 2\n", 2,
         "ERROR:  Edit line 2: set SECTION KEY VALUE or del SECTION [KEY] expected. Nothing was written.\n"},
        {"a set without a value", "set V a\n", 2,
         "ERROR:  Edit line 1: set SECTION KEY VALUE expected. Nothing was written.\n"},
        {"a del with too much", "del V a b\n", 2,
         "ERROR:  Edit line 1: set SECTION KEY VALUE or del SECTION [KEY] expected. Nothing was written.\n"},
        {"a line too long", "set V a " + std::string(300, 'v') + "\n", 2,
         "ERROR:  Edit line 1: The line is too long. Nothing was written.\n"},
        {"a value the line cannot hold", "set V a " + std::string(95, 'v') + "\n", 2,
         "ERROR:  Edit line 1: Line too long for the line buffer! Nothing was written.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(d / "P.INI", profile);
        WriteBytes(d / "EDITS.TXT", c.edits);
        Ran r = RunApart({"apply", d / "P.INI", d / "EDITS.TXT"}, {});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadBytes(d / "P.INI"), profile);
    }
    Ran missing = RunApart({"apply", d / "P.INI", d / "NONE.TXT"}, {});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "ERROR:  The edits file could not be opened.\n");
}

// What get, section and dump print on a terminal, every byte in the shown
// form of messages: a control byte as '^' and a character, DEL as ^?, and on
// Linux 9Bh (which starts an escape sequence) as M-^[.
// apply reads its edits a piece at a time: a CR LF is one line end wherever
// the pieces part it, a lone CR one too, so the refused line is named by its
// number for every length of the lines before it.
TEST(ProfileCommand, ApplyCountsLinesWhereverTheyEnd) {
    TestSupport::ScratchDir d;
    const std::string profile = "[V]\r\n   a = 0\r\n";
    for (size_t pad = 0; pad < 100; ++pad) {
        SCOPED_TRACE(pad);
        WriteBytes(d / "P.INI", profile);
        WriteBytes(d / "EDITS.TXT",
                   "; " + std::string(pad, 'p') + "\r\nset V a 1\r\nset V b 2\rset V c 3\nput V d 4\r\n");
        Ran r = RunApart({"apply", d / "P.INI", d / "EDITS.TXT"}, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "ERROR:  Edit line 5: set SECTION KEY VALUE or del SECTION [KEY] expected. Nothing was written.\n");
        EXPECT_EQ(ReadBytes(d / "P.INI"), profile);
    }
}

TEST(ProfileCommand, ControlBytesAreShownOnlyOnATerminal) {
    TestSupport::ScratchDir etc;
    WriteBytes(etc / "P.INI",
               "[Sec]\r\n   name = a\tb\x7f\x1b[2J\x9b"
               "1m\r\n");
    const struct {
        std::vector<std::string> args;
        const char *shown;  // the terminal writes a line feed as CR LF
    } cases[] = {
        {{"get", "P", "Sec", "name"}, "a^Ib^?^[[2JM-^[1m\r\n"},
        {{"section", "P", "Sec"}, "name=a^Ib^?^[[2JM-^[1m\r\n"},
        {{"dump", "P"}, "[Sec]\r\nname=a^Ib^?^[[2JM-^[1m\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal to be had";
        std::string slave = ptsname(master);
        Ran r = RunApart(c.args, {{"ETC", etc.path}}, slave.c_str());
        std::string shown;
        char buffer[256];
        struct pollfd p = {master, POLLIN, 0};
        while (poll(&p, 1, 200) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, size_t(n));
        }
        close(master);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
