// lodrant's searches and runs over the in-memory file system with DOS rules:
// the file in the current directory, SYSTEM\<name> and WIN.COM in the
// current directory and along PATH, and the command interpreter from COMSPEC
// or as command.com, each found as DOS finds it (letters in any case, ';'
// between PATH entries, a drive-relative entry, hidden files no normal files,
// only .COM and .EXE started).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lodrant/lodrant.h"
#include "platform/files.h"
#include "platform/host/host_faults.h"
#include "tests/memfs/memory_files.h"

namespace {

// The command line up to its destination, ending in a space so that a case only appends a path. It
// fits the ETC value and the arguments that the test sets: SAMPLE.DLL loses its last character and
// gains '#', giving SAMPLE.DL#. Change the three together.
const char Line[] = "C:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DL# ";

struct File {
    const char *path;
    uint8_t attributes;  // DosAttribute::Directory: a directory
};

// One run of lodrant: the tree and variables it starts from, and what it must show, return and
// start.
struct Case {
    const char *name;
    std::vector<File> files;  // the current directory is C:\WORK
    // Null removes the variable for the run, which is not the same as setting it to an empty
    // string.
    const char *path;         // PATH, or null
    const char *comspec;      // COMSPEC, or null
    bool running;             // no third argument
    // In a case that names an interpreter, this must be a newline, the command line and a newline,
    // because the test cuts the expected command out of it. An empty text there would make substr
    // throw.
    std::string shown;        // standard output
    int status;
    std::string started;  // the interpreter started, or ""
    // Empty means standard error is not compared, not that it must be empty.
    std::string errors;   // standard error, where the case says what it holds
};

std::vector<Case> Cases() {
    return {
        {"the example: Windows on PATH, nothing installed, shown only",
         {{"C:\\WINDOWS\\WIN.COM", 0}},
         "C:\\DOS;C:\\WINDOWS",
         nullptr,
         false,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"the first Windows along PATH",
         {{"C:\\WIN31\\WIN.COM", 0}, {"C:\\WINDOWS\\WIN.COM", 0}},
         ";;C:\\WIN31\\;C:\\WINDOWS",
         nullptr,
         false,
         std::string("\n") + Line + "C:\\WIN31\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"WIN.COM in the current directory before PATH",
         {{"C:\\WORK\\WIN.COM", 0}, {"C:\\WINDOWS\\WIN.COM", 0}},
         "C:\\WINDOWS",
         nullptr,
         false,
         std::string("\n") + Line + "C:\\WORK\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"letters in any case",
         {{"c:\\windows\\win.com", 0}},
         "c:\\Windows",
         nullptr,
         false,
         std::string("\n") + Line + "c:\\Windows\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"a drive-only PATH entry: D:WIN.COM, the Windows directory D:",
         {{"D:\\WIN.COM", 0}},
         "D:",
         nullptr,
         false,
         std::string("\n") + Line + "D:SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"installed below a PATH directory",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL", 0}},
         "C:\\WINDOWS",
         nullptr,
         false,
         "",
         0,
         "",
         ""},
        {"installed below the current directory, hidden",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WORK\\SYSTEM\\SAMPLE.DLL", DosAttribute::Hidden}},
         "C:\\WINDOWS",
         nullptr,
         false,
         "",
         0,
         "",
         ""},
        {"the file in the current directory",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WORK\\sample.dll", 0}},
         "C:\\WINDOWS",
         nullptr,
         false,
         "",
         0,
         "",
         ""},
        {"a hidden file in the current directory is no normal file",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WORK\\SAMPLE.DLL", DosAttribute::Hidden}},
         "C:\\WINDOWS",
         nullptr,
         false,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "",
         ""},
        {"no Windows: a directory called WIN.COM is none",
         {{"C:\\WIN.COM", DosAttribute::Directory}},
         "C:\\;C:\\WINDOWS",
         nullptr,
         false,
         "",
         0,
         "",
         ""},
        {"run through COMSPEC",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\DOS\\COMMAND.COM", 0}},
         "C:\\WINDOWS",
         "C:\\DOS\\COMMAND.COM",
         true,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "C:\\DOS\\COMMAND.COM",
         ""},
        {"COMSPEC without an extension: .com first",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\4DOS\\4DOS.EXE", 0}, {"C:\\4DOS\\4DOS.COM", 0}},
         "C:\\WINDOWS",
         "C:\\4DOS\\4DOS",
         true,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "C:\\4DOS\\4DOS.COM",
         ""},
        {"COMSPEC missing: command.com from the current directory",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WORK\\COMMAND.COM", 0}, {"C:\\DOS\\COMMAND.COM", 0}},
         "C:\\DOS;C:\\WINDOWS",
         "C:\\NONE\\COMMAND.COM",
         true,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "C:\\WORK\\COMMAND.COM",
         ""},
        {"COMSPEC not set: command.com along PATH, past a directory without one",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\WINDOWS\\COMMAND.COM", 0}},
         "C:\\DOS;C:\\WINDOWS",
         nullptr,
         true,
         std::string("\n") + Line + "C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL\n",
         0,
         "C:\\WINDOWS\\COMMAND.COM",
         ""},
        {"no interpreter anywhere",
         {{"C:\\WINDOWS\\WIN.COM", 0}, {"C:\\DOS\\COMMAND.COM", DosAttribute::Directory}},
         "C:\\DOS;C:\\WINDOWS",
         nullptr,
         true,
         "",
         2,
         "",
         "ERROR:  COMMAND.COM was not found.\n"},
    };
}

// The variables lodrant reads, kept and put back.
class LodrantDos : public ::testing::Test {
protected:
    // The values are copied before a case changes the environment, since a pointer from getenv may
    // not survive a later setenv.
    void SetUp() override {
        for (const char *name : {"ETC", "PATH", "COMSPEC"}) {
            const char *value = getenv(name);
            saved.push_back({name, value ? value : "", value != nullptr});
        }
        MemoryFiles::Use();
        HostFault::Reset();
    }
    // Runs after failed expectations too, so the variables are restored for later tests in the
    // same process. A variable that was set but empty comes back empty, and one that was unset is
    // removed again.
    void TearDown() override {
        MemoryFiles::Stop();
        for (const Saved &s : saved)
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
    }
    // Null has to go to unsetenv, as setenv needs a real string.
    static void Set(const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // The flag separates an unset variable from an empty one, as both are stored with an empty
    // value. The name pointer may be kept because it points to a string literal.
    struct Saved {
        const char *name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
};

// The cases share one fixture and process, so each pass sets up the tree, variables and callback
// anew. Only non-fatal expectations are used, so one failing case does not hide the rest.
TEST_F(LodrantDos, FindsAndRunsAsDosDoes) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Without this, a WIN.COM or an installed SAMPLE.DLL from the case before could be found
        // by the next search.
        MemoryFiles::Clear();
        MemoryFiles::SetCurrentDirectory("C:\\WORK");
        for (const File &f : c.files)
            if (f.attributes & DosAttribute::Directory)
                MemoryFiles::MakeDirectory(f.path);
            else
                MemoryFiles::Put(f.path, "x", f.attributes);
        Set("ETC", "C:\\NET\\ETC");
        Set("PATH", c.path);
        Set("COMSPEC", c.comspec);
        // The interpreter "runs" the command line: the unpacker writes the
        // destination, its last field.
        std::vector<std::string> started;
        // The callback holds a reference to this pass's list, so it must not be called once the
        // pass has ended.
        MemoryFiles::OnRun([&](const std::string &program, const std::string &argument1, const std::string &line) {
            started.push_back(program + " " + argument1 + " " + line);
            // Takes the text after the last space, which works while the destination holds no
            // space: a line ending in "SAMPLE.DL# C:\WINDOWS\SYSTEM\SAMPLE.DLL" writes
            // C:\WINDOWS\SYSTEM\SAMPLE.DLL.
            MemoryFiles::Put(line.substr(line.rfind(' ') + 1), "unpacked");
            return uint16_t(0);
        });
        // Writable strings, because argv takes char pointers that are not const.
        std::string program = "lodrant", source = "A:\\", file = "SAMPLE.DLL", no = "NO";
        char *argv[] = {&program[0], &source[0], &file[0], &no[0], nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A count of 3 leaves "NO" outside the arguments although it is still in the array; 4
        // includes it, so the line is only shown.
        int status = Lodrant::Run(c.running ? 3 : 4, argv);
        // Both captures must be ended in every pass, since the test framework allows one capture
        // of a stream at a time.
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
        EXPECT_EQ(status, c.status);
        if (!c.errors.empty()) EXPECT_EQ(errors, c.errors);
        std::vector<std::string> expected;
        // Drops the newline at each end of the shown text: "\nab\n" has 4 characters, so substr(1,
        // 2) leaves "ab". The interpreter must receive exactly the line the user saw, after /c.
        if (!c.started.empty()) expected.push_back(c.started + " /c " + c.shown.substr(1, c.shown.size() - 2));
        // Comparing whole lists also proves that a case without an interpreter started nothing,
        // and that the others started one exactly once.
        EXPECT_EQ(started, expected);
        // The path is fixed because the cases that start an interpreter all have Windows in
        // C:\WINDOWS; one with another directory would need its own path here.
        if (!c.started.empty()) EXPECT_EQ(MemoryFiles::Get("C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL"), "unpacked");
    }
}

}  // namespace
