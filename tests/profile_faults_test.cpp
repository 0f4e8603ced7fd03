// Every write case of the profile library under injected faults: each call
// of each service fails in turn (once, from then on, or as a short
// transfer), through the library in this process and through kitlevel as a
// process armed by MORVEK_FAULT. A failure must be reported, must leave the
// profile byte for byte as it was (the complete new one only when the
// directory's fsync after the rename failed), must leave no new copy, and
// must not disturb the next call.
#include <errno.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/host/host_faults.h"
#include "profile/profile.h"
#include "support/test_support.h"

using HostFault::Service;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

namespace {

const char *const Null = nullptr;
const std::string Absent = "<absent>";

// [Version], an entry, an empty line, [Other], x=1.
const std::string Five = "[Version]\r\n   Ambra = 2.0\r\n\r\n[Other]\r\nx=1\r\n";

struct WriteCase {
    const char *name;
    std::string before;  // Absent: no file
    const char *section, *key, *value;
    std::string after;
    // What kitlevel is run with for the same change (null: not a kitlevel case).
    const char *kit, *level;
};

const WriteCase Cases[] = {
    {"NewProfile", Absent, "Version", "Tesk", "2.1", "[Version]\r\n   Tesk = 2.1\r\n", "tesk", "2.1"},
    {"NewSection", "[Other]\r\nx=1\r\n", "Version", "Tesk", "2.1",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Tesk = 2.1\r\n", "TESK", "2.1"},
    {"NewEntry", Five, "Version", "Tesk", "1.0", "[Version]\r\n   Ambra = 2.0\r\n\r\n   Tesk = 1.0\r\n[Other]\r\nx=1\r\n",
     "Tesk", "1.0"},
    {"Replace", Five, "Version", "Ambra", "2.1", "[Version]\r\n   Ambra = 2.1\r\n[Other]\r\nx=1\r\n", "ambra", "2.1"},
    {"DeleteEntry", Five, "Version", "Ambra", Null, "[Version]\r\n[Other]\r\nx=1\r\n", Null, Null},
    {"DeleteSection", Five, "Version", Null, Null, "[Other]\r\nx=1\r\n", Null, Null},
};

const Service AllServices[] = {Service::Open,   Service::Read,  Service::Write,   Service::Commit,
                               Service::Close,  Service::Rename, Service::Delete, Service::Alloc,
                               Service::DirSync, Service::Stat, Service::Lock,   Service::Chmod};

enum class Mode { Once, Persistent, Short };
const Mode AllModes[] = {Mode::Once, Mode::Persistent, Mode::Short};

const char *ModeName(Mode mode) {
    return mode == Mode::Once ? "once" : mode == Mode::Persistent ? "from then on" : "short";
}

bool Applies(Service service, Mode mode) {
    return mode != Mode::Short || service == Service::Read || service == Service::Write;
}

// The errors handed out in turn. ENOENT is not among them: a profile that
// stat reports missing is, to any reader, a missing profile.
struct NamedError {
    const char *name;
    int value;
};
const NamedError Errors[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},
                             {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}, {"EDQUOT", EDQUOT}, {"EPERM", EPERM},
                             {"EBADF", EBADF},   {"EINTR", EINTR}};

const NamedError &ErrorFor(Service service, int n) {
    return Errors[(int(service) + n) % (sizeof Errors / sizeof Errors[0])];
}

void Prepare(const TestSupport::ScratchDir &dir, const WriteCase &c) {
    std::remove((dir / "morvek.ini").c_str());
    if (c.before != Absent) WriteBytes(dir / "morvek.ini", c.before);
}

std::string State(const TestSupport::ScratchDir &dir) {
    return TestSupport::Exists(dir / "morvek.ini") ? ReadBytes(dir / "morvek.ini") : Absent;
}

std::vector<std::string> OnlyProfile(const std::string &state) {
    return state == Absent ? std::vector<std::string>{} : std::vector<std::string>{"morvek.ini"};
}

int16_t Write(const WriteCase &c, const std::string &path) {
    return WritePrivateProfileString(c.section, c.key, c.value, path.c_str());
}

// Calls of each service one undisturbed run of the case makes.
std::vector<int> CountCalls(const TestSupport::ScratchDir &dir, const WriteCase &c) {
    Prepare(dir, c);
    HostFault::Reset();
    EXPECT_NE(Write(c, dir / "morvek.ini"), 0) << c.name;
    std::vector<int> calls;
    for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
    HostFault::Reset();
    EXPECT_EQ(State(dir), c.after) << c.name;
    return calls;
}

// The value the case's own entry reads as in a profile holding state.
std::string ValueIn(const WriteCase &c, const std::string &path) {
    char result[64];
    const char *key = c.key ? c.key : "Ambra";
    GetPrivateProfileString(c.section, key, "<default>", result, sizeof result, path.c_str());
    return result;
}

struct Figures {
    int injected = 0;  // runs in which a fault was injected
    int failed = 0;    // ... and the call reported failure
    int harmless = 0;  // ... and the call still did all it was asked (a fault it may ignore)
};

class ProfileFaults : public ::testing::Test {
protected:
    void SetUp() override { HostFault::Reset(); }
    void TearDown() override { HostFault::Reset(); }
};

TEST_F(ProfileFaults, EveryFaultOfEveryWriteCaseIsReportedAndLosesNothing) {
    Figures figures;
    for (const WriteCase &c : Cases) {
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        const std::vector<int> calls = CountCalls(dir, c);
        // What the case's entry reads before and after (a deleted section
        // takes Ambra with it).
        Prepare(dir, c);
        const std::string oldValue = ValueIn(c, path);
        WriteBytes(dir / "scratch.ini", c.after);
        const std::string newValue = ValueIn(c, dir / "scratch.ini");
        std::remove((dir / "scratch.ini").c_str());

        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            Service service = AllServices[s];
            for (Mode mode : AllModes) {
                if (!Applies(service, mode)) continue;
                for (int n = 1;; ++n) {
                    const NamedError &error = ErrorFor(service, n);
                    SCOPED_TRACE(std::string(c.name) + ": " + HostFault::ServiceName(service) + " call " +
                                 std::to_string(n) + " " + ModeName(mode) + " " + error.name);
                    Prepare(dir, c);
                    HostFault::Reset();
                    HostFault::Arm(service, n, mode == Mode::Persistent, error.value, mode == Mode::Short);
                    int16_t result = Write(c, path);
                    bool reached = HostFault::CallCount(service) >= n;
                    HostFault::Reset();
                    const std::string state = State(dir);

                    if (!reached) {  // the run completed with nothing injected
                        EXPECT_EQ(n, calls[s] + 1);
                        EXPECT_NE(result, 0);
                        EXPECT_EQ(state, c.after);
                        EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(c.after));
                        break;
                    }
                    ++figures.injected;
                    if (result != 0) {
                        // Reported as done: then it must be done, whole.
                        ++figures.harmless;
                        EXPECT_EQ(state, c.after);
                    } else {
                        ++figures.failed;
                        EXPECT_NE(ProfileErrorText(), nullptr);
                        // Past the rename only the directory's fsync remains.
                        EXPECT_EQ(state, service == Service::DirSync ? c.after : c.before);
                    }
                    EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(state));

                    // The next calls work: a query reads what the file holds,
                    // and the write, repeated, completes.
                    EXPECT_EQ(ValueIn(c, path), state == c.after ? newValue : oldValue);
                    EXPECT_NE(Write(c, path), 0);
                    EXPECT_EQ(State(dir), c.after);
                    EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(c.after));
                    if (n > 100) {
                        ADD_FAILURE() << "the fault loop does not end";
                        break;
                    }
                }
            }
        }
    }
    EXPECT_GT(figures.failed, 0);
    RecordProperty("faults_injected", figures.injected);
    RecordProperty("faults_failed_cleanly", figures.failed);
    RecordProperty("faults_ignored_harmlessly", figures.harmless);
    std::cout << "[figures] library fault loop: " << figures.injected << " faults injected, " << figures.failed
              << " reported as failure with the profile intact, " << figures.harmless
              << " survived with the write complete\n";
}

// A copy that cannot be removed after a failed write (the unlink fails too)
// is left behind; the profile is intact, and the next writer, holding the
// lock, removes it.
TEST_F(ProfileFaults, ACopyThatCannotBeRemovedIsRemovedByTheNextWriter) {
    for (const WriteCase &c : Cases) {
        SCOPED_TRACE(c.name);
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        Prepare(dir, c);
        HostFault::Reset();
        HostFault::Arm(Service::Write, 1, false, ENOSPC);
        HostFault::Arm(Service::Delete, 1, true, EIO);
        EXPECT_EQ(Write(c, path), 0);
        HostFault::Reset();
        EXPECT_EQ(State(dir), c.before);
        std::vector<std::string> left = TestSupport::ListDir(dir.path);
        std::vector<std::string> copies;
        for (const std::string &name : left)
            if (name != "morvek.ini") copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0], ".morvek.ini.new");

        EXPECT_NE(Write(c, path), 0);
        EXPECT_EQ(State(dir), c.after);
        EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(c.after));
    }
}

// kitlevel as a process, armed through MORVEK_FAULT at each call of each
// service in turn. The number of calls comes from the same write made in
// this process; the run one past the last call must go through untouched.
TEST_F(ProfileFaults, KitlevelReportsEveryFaultAndLeavesTheProfileIntact) {
    const std::string kitlevel = TestSupport::Programs::Kitlevel;
    Figures figures;
    for (const WriteCase &c : Cases) {
        if (!c.kit) continue;
        TestSupport::ScratchDir dir;
        const std::vector<int> calls = CountCalls(dir, c);
        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            Service service = AllServices[s];
            for (Mode mode : AllModes) {
                if (!Applies(service, mode)) continue;
                for (int n = 1; n <= calls[s] + 1; ++n) {
                    std::string fault = std::string(HostFault::ServiceName(service)) + ":" + std::to_string(n) +
                                       ":" + (mode == Mode::Short ? "short" : ErrorFor(service, n).name) +
                                       (mode == Mode::Persistent ? ":always" : "");
                    SCOPED_TRACE(std::string(c.name) + ": MORVEK_FAULT=" + fault);
                    Prepare(dir, c);
                    auto r = TestSupport::Run(kitlevel, {c.kit, c.level},
                                              {{"ETC", dir.path}, {"MORVEK_FAULT", fault}});
                    const std::string state = State(dir);
                    EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(state));
                    if (n == calls[s] + 1) {  // nothing injected
                        EXPECT_EQ(r.status, 0) << r.output;
                        EXPECT_EQ(state, c.after);
                        continue;
                    }
                    ++figures.injected;
                    if (r.status == 0) {
                        ++figures.harmless;
                        EXPECT_EQ(state, c.after);
                        EXPECT_EQ(r.output, std::string("\nThe Version Level for the ") +
                                                (c.key == std::string("Tesk") ? "Tesk Kit" : "Ambra Kit") +
                                                " has been set to " + c.level + "\n");
                        continue;
                    }
                    ++figures.failed;
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.output.rfind("ERROR:  The Version Level was not recorded in " + dir.path, 0), 0u)
                        << r.output;
                    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
                    EXPECT_EQ(state, service == Service::DirSync ? c.after : c.before);
                }
            }
        }
    }
    EXPECT_GT(figures.failed, 0);
    RecordProperty("kitlevel_faults_injected", figures.injected);
    RecordProperty("kitlevel_faults_failed_cleanly", figures.failed);
    std::cout << "[figures] kitlevel fault loop: " << figures.injected << " faults injected, " << figures.failed
              << " reported with exit status 1 and the profile intact, " << figures.harmless
              << " survived with the write complete\n";
}

}  // namespace
