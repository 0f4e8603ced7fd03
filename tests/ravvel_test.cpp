// The stand-in ravvel run as a process: the destination is the packed
// content unchanged, or, on any failure, one "ERROR:  " line, status 1, and
// no partial destination (an older one stays as it was).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using TestSupport::Exists;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

using TestSupport::Programs::Ravvel;

// Drives ravvel as a separate process and judges it by its exit status, its captured output and
// the files it leaves. Tests build a small tree in a scratch directory, call RunRavvel with that
// directory as current, then compare the destination's bytes and the directory listing. Refusals
// all go through ExpectOneErrorLine, and Pattern supplies binary content of a chosen length. A
// fault text reaches the program through MORVEK_FAULT, which is absent from the environment map
// when no fault is asked for.
TestSupport::RunResult RunRavvel(const std::vector<std::string> &args, const std::string &cwd,
                                 const std::string &fault = "") {
    std::map<std::string, std::string> env;
    if (!fault.empty()) env["MORVEK_FAULT"] = fault;
    return TestSupport::RunExact(Ravvel, args, cwd, env);
}

void ExpectOneErrorLine(const TestSupport::RunResult &r) {
    EXPECT_EQ(r.output.rfind("ERROR:  ", 0), 0u) << r.output;
    // The first line break must also be the last byte, so a second line or a missing break fails.
    // With empty output both sides equal npos, so it is the prefix check above that rejects
    // silence.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    EXPECT_EQ(r.status, 1);
}

std::string Pattern(size_t length) {
    std::string bytes;
    // 31 is odd, so each run of 256 bytes holds every byte value once, NUL, CR and LF included: 7,
    // 38, 69 and so on.
    for (size_t i = 0; i < length; ++i) bytes += char((i * 31 + 7) & 0xFF);
    return bytes;
}

// The help: what ravvel does, its arguments and exit statuses; nothing written.
TEST(RavvelStandIn, HelpNamesTheArgumentsAndExitStatuses) {
    TestSupport::ScratchDir dir;
    TestSupport::RunResult r = RunRavvel({"/?"}, dir.path);
    EXPECT_EQ(r.status, 0);
    for (const char *text :
         {"ravvel <packed> <destination>\n", "packed ", "destination ", "Exit status: 0 ", "\n8 not enough memory"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;
    EXPECT_TRUE(TestSupport::ListDir(dir.path).empty());
}

TEST(RavvelStandIn, CopiesTheContentUnchanged) {
    // The third entry needs its explicit length of 18, since a plain literal would end at the NUL
    // after 9 bytes. The patterns sit just below, at and above 1024, then well past it.
    const std::vector<std::string> contents = {
        "",
        "A",
        std::string("line\r\nnul\0high\xff\x80\r\n", 18),
        "no line end",
        Pattern(1023),
        Pattern(1024),
        Pattern(1025),
        Pattern(5000),
    };
    for (const std::string &bytes : contents) {
        SCOPED_TRACE(bytes.size());
        TestSupport::ScratchDir t;
        WriteBytes(t.path + "/S/SAMPLE.DL#", bytes);
        std::filesystem::create_directories(t.path + "/D");
        TestSupport::RunResult r = RunRavvel({t.path + "/S/SAMPLE.DL#", t.path + "/D/SAMPLE.DLL"}, t.path);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadBytes(t.path + "/D/SAMPLE.DLL"), bytes);
        // An exact listing also catches a temporary copy left beside the destination.
        EXPECT_EQ(TestSupport::ListDir(t.path + "/D"), std::vector<std::string>{"SAMPLE.DLL"});
    }
}

TEST(RavvelStandIn, ReadsDosPathTexts) {
    TestSupport::ScratchDir t;
    WriteBytes(t.path + "/S/SAMPLE.DL#", "packed");
    std::filesystem::create_directories(t.path + "/W/SYSTEM");
    // Both paths are relative to the scratch directory, and the lower-case parts must find
    // S/SAMPLE.DL# and W/SYSTEM.
    TestSupport::RunResult r = RunRavvel({"s\\sample.dl#", "W\\system\\SAMPLE.DLL"}, t.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadBytes(t.path + "/W/SYSTEM/SAMPLE.DLL"), "packed");
}

TEST(RavvelStandIn, ReplacesAnOlderDestination) {
    TestSupport::ScratchDir t;
    WriteBytes(t.path + "/P.DL#", "new content");
    // 26 bytes against the new 11, so writing over the old file without truncating it would leave
    // a visible tail.
    WriteBytes(t.path + "/P.DLL", "old content that is longer");
    TestSupport::RunResult r = RunRavvel({"P.DL#", "P.DLL"}, t.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadBytes(t.path + "/P.DLL"), "new content");
}

TEST(RavvelStandIn, WrongArgumentsAreRefused) {
    TestSupport::ScratchDir t;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"P.DL#"}, {"P.DL#", "P.DLL", "x"}, {"", "P.DLL"}, {"P.DL#", ""}}) {
        ExpectOneErrorLine(RunRavvel(args, t.path));
    }
    EXPECT_EQ(TestSupport::ListDir(t.path), std::vector<std::string>{});
}

// Each failure leaves the destination directory as it was: no destination,
// or the older one byte for byte, and no new copy beside it.
TEST(RavvelStandIn, FailuresLeaveNoPartialDestination) {
    struct Case {
        const char *what;
        const char *packed;  // relative to the tree
        const char *destination;
        // Operation, which call of it, and the effect: write:2:ENOSPC fails the second write.
        // Empty means no fault.
        const char *fault;
    } cases[] = {
        {"no packed file", "NONE.DL#", "D/P.DLL", ""},
        {"packed is a directory", "S", "D/P.DLL", ""},
        {"destination directory missing", "S/P.DL#", "NONE/P.DLL", ""},
        {"destination is a directory", "S/P.DL#", "D", ""},
        {"read fails in the second chunk", "S/P.DL#", "D/P.DLL", "read:2:EIO"},
        {"write fails in the second chunk", "S/P.DL#", "D/P.DLL", "write:2:ENOSPC"},
        {"short write", "S/P.DL#", "D/P.DLL", "write:1:short"},
        {"making the copy durable fails", "S/P.DL#", "D/P.DLL", "commit:1:EIO"},
        {"putting the copy in place fails", "S/P.DL#", "D/P.DLL", "rename:1:EIO"},
    };
    for (bool older : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (older ? ", older destination" : ""));
            TestSupport::ScratchDir t;
            // Long enough to need the second chunk that read:2 and write:2 aim at.
            WriteBytes(t.path + "/S/P.DL#", Pattern(3000));
            std::filesystem::create_directories(t.path + "/D");
            if (older) WriteBytes(t.path + "/D/P.DLL", "older");
            // Taken after the older file is planted, so it is either empty or just P.DLL.
            std::vector<std::string> before = TestSupport::ListDir(t.path + "/D");

            ExpectOneErrorLine(RunRavvel({c.packed, c.destination}, t.path, c.fault));
            EXPECT_EQ(TestSupport::ListDir(t.path + "/D"), before);
            // The listing compares names only, so the content needs its own check.
            if (older) EXPECT_EQ(ReadBytes(t.path + "/D/P.DLL"), "older");
            // A missing destination directory must not be created on the way to failing.
            EXPECT_FALSE(Exists(t.path + "/NONE"));
        }
    }
}

}  // namespace
