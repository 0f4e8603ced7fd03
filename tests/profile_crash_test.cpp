// kitlevel ended abruptly at each step of a rewrite (MORVEK_FAULT=<service>:<n>:exit
// ends the process in place of that call, as a crash or power cut would).
// Whatever the step, the profile is then the old one or the new one whole,
// never a mixture and never missing; readers pass over the dead writer's
// copy; and the next writer goes through and clears the copy away.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
using WriteCases::NextOnAfter;
using WriteCases::NextOnBefore;
using WriteCases::WriteCase;

using HostFault::AllServices;

std::string State(const TestSupport::ScratchDir &dir) {
    return TestSupport::Exists(dir / "morvek.ini") ? ReadBytes(dir / "morvek.ini") : Absent;
}

void Prepare(const TestSupport::ScratchDir &dir, const WriteCase &c) {
    std::remove((dir / "morvek.ini").c_str());
    if (c.before) WriteBytes(dir / "morvek.ini", Before(c));
}

std::string Read(const std::string &path, const WriteCase &c) {
    char result[64];
    GetPrivateProfileString(c.section, c.entry, WriteCases::Missing, result, sizeof result, path.c_str());
    return result;
}

TEST(ProfileCrash, AWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    const std::string kitlevel = TestSupport::Programs::Kitlevel;
    int crashPoints = 0, oldSeen = 0, newSeen = 0, copiesLeft = 0;
    for (const WriteCase &c : Cases) {
        if (!c.kit) continue;  // the forked writer's test below
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        // The calls one undisturbed write makes, counted in this process.
        Prepare(dir, c);
        HostFault::Reset();
        ASSERT_NE(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), 0);
        std::vector<int> calls;
        for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
        HostFault::Reset();
        ASSERT_EQ(State(dir), After(c));

        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            for (int n = 1; n <= calls[s] + 1; ++n) {
                std::string fault =
                    std::string(HostFault::ServiceName(AllServices[s])) + ":" + std::to_string(n) + ":exit";
                SCOPED_TRACE(std::string(c.name) + ": MORVEK_FAULT=" + fault);
                Prepare(dir, c);
                auto r = TestSupport::Run(kitlevel, {c.kit, c.level}, {{"ETC", dir.path}, {"MORVEK_FAULT", fault}});
                const std::string state = State(dir);
                if (n == calls[s] + 1) {  // no such call: the run completes
                    EXPECT_EQ(r.status, 0);
                    EXPECT_EQ(state, After(c));
                    continue;
                }
                ++crashPoints;
                EXPECT_EQ(r.status, HostFault::CrashStatus);
                EXPECT_EQ(r.output, "");  // ended before any confirmation
                EXPECT_TRUE(state == Before(c) || state == After(c)) << state;
                (state == After(c) ? newSeen : oldSeen) += 1;

                // Beside the profile there is at most the dead writer's copy.
                std::vector<std::string> names = TestSupport::ListDir(dir.path);
                for (const std::string &name : names) {
                    if (name == "morvek.ini") continue;
                    ++copiesLeft;
                    EXPECT_EQ(name, ".morvek.ini.new");
                }
                // A reader sees the profile as it stands, not the copy.
                const bool isNew = state == After(c);
                EXPECT_EQ(Read(path, c), isNew ? c.entryAfter : c.entryBefore);

                // The next writer neither blocks nor keeps the copy, and its
                // update joins whichever profile the crash left.
                auto next = TestSupport::Run(kitlevel, {"orwyn", "9"}, {{"ETC", dir.path}, {"MORVEK_FAULT", ""}});
                EXPECT_EQ(next.status, 0) << next.output;
                EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"morvek.ini"});
                EXPECT_EQ(State(dir), isNew ? NextOnAfter(c) : NextOnBefore(c));
            }
        }
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("crash_points", crashPoints);
    std::cout << "[figures] crash test: " << crashPoints << " crash points tried; the profile was old whole " << oldSeen
              << " times and new whole " << newSeen << " times; the dead writer's copy was left " << copiesLeft
              << " times and every time removed by the next writer\n";
}

// The same loop over the in-memory file system with DOS rules, in this
// process: the "exit" fault there freezes the disk (what was not committed
// is lost) instead of ending the process; the next call recovers.
// Each case also runs as apply makes its writes: an edit over one image
// (begin, an edit that changes nothing, the case's edit, commit).
TEST(ProfileCrash, OverTheDosFileSystemAWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    const std::string path = "C:\\NET\\ETC\\morvek.ini";
    int crashPoints = 0, oldSeen = 0, newSeen = 0;
    MemoryFiles::Use();
    for (int pass = 0; pass < 2; ++pass)
        for (const WriteCase &c : Cases) {
            auto write = [&] {
                if (pass == 0) return WritePrivateProfileString(c.section, c.key, c.value, path.c_str());
                if (!BeginProfileEdit(path.c_str())) return int16_t(0);
                if (!EditProfile("Zz", nullptr, nullptr) || !EditProfile(c.section, c.key, c.value)) {
                    AbandonProfileEdit();
                    return int16_t(0);
                }
                return CommitProfileEdit();
            };
            auto prepare = [&] {
                MemoryFiles::Clear();
                if (c.before) MemoryFiles::Put(path, Before(c));
                HostFault::Reset();
            };
            auto state = [&] { return MemoryFiles::Exists(path) ? MemoryFiles::Get(path) : Absent; };
            prepare();
            ASSERT_NE(write(), 0);
            std::vector<int> calls;
            for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
            for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
                for (int n = 1; n <= calls[s]; ++n) {
                    SCOPED_TRACE(std::string(pass ? "edit over one image, " : "") + c.name + ": " +
                                 HostFault::ServiceName(AllServices[s]) + " call " + std::to_string(n) + " crashes");
                    prepare();
                    HostFault::ArmExit(AllServices[s], n);
                    write();
                    ASSERT_TRUE(MemoryFiles::Crashed());
                    ForgetFileReplacement();
                    MemoryFiles::Restart();
                    HostFault::Reset();
                    ++crashPoints;
                    // A reader settles the cut-short replacement and sees the old
                    // profile or the new one.
                    const std::string value = Read(path, c);
                    const bool isNew = state() == After(c);
                    EXPECT_TRUE(isNew || state() == Before(c)) << state();
                    EXPECT_EQ(value, isNew ? c.entryAfter : c.entryBefore);
                    (isNew ? newSeen : oldSeen) += 1;
                    EXPECT_EQ(MemoryFiles::List("C:\\NET\\ETC"),
                              state() == Absent ? std::vector<std::string>{} : std::vector<std::string>{"MORVEK.INI"});
                    EXPECT_NE(WritePrivateProfileString("Version", "Orwyn", "9", path.c_str()), 0);
                    EXPECT_EQ(state(), isNew ? NextOnAfter(c) : NextOnBefore(c));
                    EXPECT_EQ(MemoryFiles::List("C:\\NET\\ETC"), std::vector<std::string>{"MORVEK.INI"});
                }
            }
        }
    MemoryFiles::Stop();
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("dos_memory_crash_points", crashPoints);
    std::cout << "[figures] crash test over the DOS-semantics file system: " << crashPoints
              << " crash points tried; the profile was old whole " << oldSeen << " times and new whole " << newSeen
              << " times\n";
}

// The writes kitlevel cannot make (the deletions), made by a forked child
// that ends at each step.
TEST(ProfileCrash, ADeletingWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    int crashPoints = 0;
    for (const WriteCase &c : Cases) {
        if (c.kit) continue;  // kitlevel's own test above
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(c.name) + ": " + HostFault::ServiceName(AllServices[s]) + " call " +
                             std::to_string(n));
                Prepare(dir, c);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    HostFault::Reset();
                    HostFault::ArmExit(AllServices[s], n);
                    _exit(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()) ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFEXITED(status));
                const std::string state = State(dir);
                if (WEXITSTATUS(status) != HostFault::CrashStatus) {  // no such call: the write completed
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    EXPECT_EQ(state, After(c));
                    break;
                }
                ++crashPoints;
                EXPECT_TRUE(state == Before(c) || state == After(c)) << state;
                const bool isNew = state == After(c);
                EXPECT_EQ(Read(path, c), isNew ? c.entryAfter : c.entryBefore);
                // The next writer clears the dead one's copy away, and its
                // update joins whichever profile the crash left.
                EXPECT_NE(WritePrivateProfileString("Version", "Orwyn", "9", path.c_str()), 0);
                EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"morvek.ini"});
                EXPECT_EQ(State(dir), isNew ? NextOnAfter(c) : NextOnBefore(c));
                if (n > 100) {
                    ADD_FAILURE() << "the crash loop does not end";
                    break;
                }
            }
        }
    }
    EXPECT_GT(crashPoints, 0);
    RecordProperty("crash_points", crashPoints);
    std::cout << "[figures] crash test, deleting writes: " << crashPoints << " crash points tried\n";
}

}  // namespace
