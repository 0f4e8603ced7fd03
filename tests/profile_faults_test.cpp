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
#include "replace/replace.h"
#include "support/test_support.h"
#include "support/write_cases.h"
#include "tests/memfs/memory_files.h"

using HostFault::Service;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

namespace {

using WriteCases::Absent;

using WriteCases::After;
using WriteCases::Before;
using WriteCases::Cases;
using WriteCases::WriteCase;

using HostFault::AllServices;

enum class Mode { Once, Persistent, Short };
const Mode AllModes[] = {Mode::Once, Mode::Persistent, Mode::Short};

const char *ModeName(Mode mode) {
    return mode == Mode::Once ? "once" : mode == Mode::Persistent ? "from then on" : "short";
}

bool Applies(Service service, Mode mode) {
    return mode != Mode::Short || service == Service::Read || service == Service::Write;
}

using WriteCases::InjectedError;

// Where the loop runs: a scratch directory of the real file system, or the
// in-memory one with DOS rules (then the DOS replacement protocol runs).
struct Disk {
    bool memory;
    TestSupport::ScratchDir dir;
    std::string Directory() const { return memory ? std::string("C:\\NET\\ETC") : dir.path; }
    std::string Profile() const { return memory ? Directory() + "\\morvek.ini" : dir / "morvek.ini"; }
    std::string ProfileName() const { return memory ? "MORVEK.INI" : "morvek.ini"; }
};

void Prepare(const Disk &disk, const WriteCase &c) {
    if (disk.memory) {
        MemoryFiles::Clear();
        if (c.before) MemoryFiles::Put(disk.Profile(), c.before);
        return;
    }
    std::remove(disk.Profile().c_str());
    if (c.before) WriteBytes(disk.Profile(), c.before);
}

std::string State(const Disk &disk) {
    if (disk.memory) return MemoryFiles::Exists(disk.Profile()) ? MemoryFiles::Get(disk.Profile()) : Absent;
    return TestSupport::Exists(disk.Profile()) ? ReadBytes(disk.Profile()) : Absent;
}

std::vector<std::string> Listing(const Disk &disk) {
    return disk.memory ? MemoryFiles::List(disk.Directory()) : TestSupport::ListDir(disk.dir.path);
}

std::vector<std::string> OnlyProfile(const Disk &disk, const std::string &state) {
    return state == Absent ? std::vector<std::string>{} : std::vector<std::string>{disk.ProfileName()};
}

// Whether the loop writes through an edit over one image (apply's path:
// begin, an edit that changes nothing, the case's edit, commit) rather than
// one WritePrivateProfileString.
bool throughEdit = false;

int16_t Write(const WriteCase &c, const std::string &path) {
    if (!throughEdit) return WritePrivateProfileString(c.section, c.key, c.value, path.c_str());
    if (!BeginProfileEdit(path.c_str())) return 0;
    if (!EditProfile("Zz", nullptr, nullptr) || !EditProfile(c.section, c.key, c.value)) {
        AbandonProfileEdit();
        return 0;
    }
    return CommitProfileEdit();
}

// Calls of each service one undisturbed run of the case makes.
std::vector<int> CountCalls(const Disk &disk, const WriteCase &c) {
    Prepare(disk, c);
    HostFault::Reset();
    EXPECT_NE(Write(c, disk.Profile()), 0) << c.name;
    std::vector<int> calls;
    for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
    HostFault::Reset();
    EXPECT_EQ(State(disk), After(c)) << c.name;
    return calls;
}

// The value the case's own entry reads as in the profile at path.
std::string ValueIn(const WriteCase &c, const std::string &path) {
    char result[64];
    GetPrivateProfileString(c.section, c.entry, WriteCases::Missing, result, sizeof result, path.c_str());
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

// The loop, over the real file system or the in-memory one. On DOS a
// failure past the first rename may leave the old file whole beside its
// place, which the next call's recovery puts back: the listing and the
// state are checked after that read.
Figures FaultLoop(bool memory) {
    Figures figures;
    if (memory) MemoryFiles::Use();
    for (const WriteCase &c : Cases) {
        Disk disk{memory, {}};
        const std::string path = disk.Profile();
        const std::vector<int> calls = CountCalls(disk, c);
        // What the case's entry reads before and after.
        const std::string oldValue = c.entryBefore, newValue = c.entryAfter;

        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            Service service = AllServices[s];
            for (Mode mode : AllModes) {
                if (!Applies(service, mode)) continue;
                for (int n = 1;; ++n) {
                    const HostFault::NamedError &error = InjectedError(service, n);
                    SCOPED_TRACE(std::string(memory ? "in memory, " : "") + c.name + ": " +
                                 HostFault::ServiceName(service) + " call " + std::to_string(n) + " " + ModeName(mode) +
                                 " " + error.name);
                    Prepare(disk, c);
                    HostFault::Reset();
                    HostFault::Arm(service, n, mode == Mode::Persistent, error.value, mode == Mode::Short);
                    int16_t result = Write(c, path);
                    bool reached = HostFault::CallCount(service) >= n;
                    HostFault::Reset();
                    const std::string state = State(disk);

                    if (!reached) {  // the run completed with nothing injected
                        EXPECT_EQ(n, calls[s] + 1);
                        EXPECT_NE(result, 0);
                        EXPECT_EQ(state, After(c));
                        EXPECT_EQ(Listing(disk), OnlyProfile(disk, After(c)));
                        break;
                    }
                    ++figures.injected;
                    std::string expected;
                    if (result != 0) {
                        // Reported as done: then it must be done, whole.
                        ++figures.harmless;
                        expected = After(c);
                    } else {
                        ++figures.failed;
                        EXPECT_NE(ProfileErrorText(), nullptr);
                        // Past the rename only the directory's fsync remains.
                        expected = service == Service::DirSync ? After(c) : Before(c);
                    }
                    if (!memory) {
                        EXPECT_EQ(state, expected);
                        EXPECT_EQ(Listing(disk), OnlyProfile(disk, state));
                    } else if (state != expected) {
                        EXPECT_EQ(result, 0);
                        EXPECT_EQ(state, Absent);
                        EXPECT_EQ(MemoryFiles::Get(disk.Directory() + "\\MORVEK.$$O"), Before(c));
                    }

                    // The next calls work: a query reads what the file holds,
                    // and the write, repeated, completes.
                    EXPECT_EQ(ValueIn(c, path), expected == After(c) ? newValue : oldValue);
                    EXPECT_EQ(State(disk), expected);
                    EXPECT_EQ(Listing(disk), OnlyProfile(disk, expected));
                    EXPECT_NE(Write(c, path), 0);
                    EXPECT_EQ(State(disk), After(c));
                    EXPECT_EQ(Listing(disk), OnlyProfile(disk, After(c)));
                    if (n > 100) {
                        ADD_FAILURE() << "the fault loop does not end";
                        break;
                    }
                }
            }
        }
    }
    MemoryFiles::Stop();
    return figures;
}

TEST_F(ProfileFaults, EveryFaultOfEveryWriteCaseIsReportedAndLosesNothing) {
    for (bool memory : {false, true}) {
        Figures figures = FaultLoop(memory);
        throughEdit = true;
        Figures edited = FaultLoop(memory);
        throughEdit = false;
        EXPECT_GT(edited.failed, 0);
        std::cout << "[figures] the same loop through an edit over one image"
                  << (memory ? " (DOS file system): " : ": ") << edited.injected << " faults injected, "
                  << edited.failed << " failed with the profile intact, " << edited.harmless
                  << " survived with the write complete\n";
        EXPECT_GT(figures.failed, 0);
        const std::string where = memory ? "dos_memory_" : "";
        RecordProperty(where + "faults_injected", figures.injected);
        RecordProperty(where + "faults_failed_cleanly", figures.failed);
        RecordProperty(where + "faults_ignored_harmlessly", figures.harmless);
        std::cout << "[figures] library fault loop" << (memory ? " over the DOS-semantics file system: " : ": ")
                  << figures.injected << " faults injected, " << figures.failed
                  << " reported as failure with the profile intact, " << figures.harmless
                  << " survived with the write complete\n";
    }
}

// A copy that cannot be removed after a failed write (the unlink fails too)
// is left behind; the profile is intact, and the next writer, holding the
// lock, removes it.
TEST_F(ProfileFaults, ACopyThatCannotBeRemovedIsRemovedByTheNextWriter) {
    for (const WriteCase &c : Cases) {
        SCOPED_TRACE(c.name);
        Disk disk{false, {}};
        const TestSupport::ScratchDir &dir = disk.dir;
        const std::string path = dir / "morvek.ini";
        Prepare(disk, c);
        HostFault::Reset();
        HostFault::Arm(Service::Write, 1, false, ENOSPC);
        HostFault::Arm(Service::Delete, 1, true, EIO);
        EXPECT_EQ(Write(c, path), 0);
        HostFault::Reset();
        EXPECT_EQ(State(disk), Before(c));
        std::vector<std::string> left = TestSupport::ListDir(dir.path);
        std::vector<std::string> copies;
        for (const std::string &name : left)
            if (name != "morvek.ini") copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0], ".morvek.ini.new");

        EXPECT_NE(Write(c, path), 0);
        EXPECT_EQ(State(disk), After(c));
        EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(disk, After(c)));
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
        Disk disk{false, {}};
        const TestSupport::ScratchDir &dir = disk.dir;
        const std::vector<int> calls = CountCalls(disk, c);
        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            Service service = AllServices[s];
            for (Mode mode : AllModes) {
                if (!Applies(service, mode)) continue;
                for (int n = 1; n <= calls[s] + 1; ++n) {
                    std::string fault = std::string(HostFault::ServiceName(service)) + ":" + std::to_string(n) + ":" +
                                        (mode == Mode::Short ? "short" : InjectedError(service, n).name) +
                                        (mode == Mode::Persistent ? ":always" : "");
                    SCOPED_TRACE(std::string(c.name) + ": MORVEK_FAULT=" + fault);
                    Prepare(disk, c);
                    auto r = TestSupport::Run(kitlevel, {c.kit, c.level}, {{"ETC", dir.path}, {"MORVEK_FAULT", fault}});
                    const std::string state = State(disk);
                    EXPECT_EQ(TestSupport::ListDir(dir.path), OnlyProfile(disk, state));
                    if (n == calls[s] + 1) {  // nothing injected
                        EXPECT_EQ(r.status, 0) << r.output;
                        EXPECT_EQ(state, After(c));
                        continue;
                    }
                    ++figures.injected;
                    if (r.status == 0) {
                        ++figures.harmless;
                        EXPECT_EQ(state, After(c));
                        EXPECT_EQ(r.output, std::string("\nThe Version Level for the ") + c.kitName +
                                                " has been set to " + c.level + "\n");
                        continue;
                    }
                    ++figures.failed;
                    // A failed sync of the directory comes after the rename:
                    // the level is recorded, and the line says so.
                    bool recorded = service == Service::DirSync;
                    EXPECT_EQ(r.status, recorded ? 2 : 1);
                    EXPECT_EQ(r.output.rfind(std::string("ERROR:  The Version Level was ") +
                                                 (recorded ? "recorded in " : "not recorded in ") + dir.path,
                                             0),
                              0u)
                        << r.output;
                    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
                    EXPECT_EQ(state, service == Service::DirSync ? After(c) : Before(c));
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
