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
#include "tests/memfs/memory_files.h"

using HostFault::Service;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

namespace {

const std::string Absent = "<absent>";
const std::string Five = "[Version]\r\n   Ambra = 2.0\r\n\r\n[Other]\r\nx=1\r\n";

struct KitCase {
    const char *name;
    std::string before;  // Absent: no file
    const char *kit, *level;
    const char *key;       // the entry under [Version] the kit writes
    const char *oldValue;  // what that entry reads as before
    std::string after;
    // The profile after a further "kitlevel orwyn 9" on the old and on the new one.
    std::string nextOnOld, nextOnNew;
};

const KitCase Cases[] = {
    {"NewProfile", Absent, "tesk", "2.1", "Tesk", "<default>", "[Version]\r\n   Tesk = 2.1\r\n",
     "[Version]\r\n   Orwyn = 9\r\n", "[Version]\r\n   Tesk = 2.1\r\n   Orwyn = 9\r\n"},
    {"NewSection", "[Other]\r\nx=1\r\n", "tesk", "2.1", "Tesk", "<default>",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Tesk = 2.1\r\n",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Orwyn = 9\r\n",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Tesk = 2.1\r\n   Orwyn = 9\r\n"},
    {"NewEntry", Five, "tesk", "1.0", "Tesk", "<default>",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Tesk = 1.0\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Tesk = 1.0\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n"},
    {"Replace", Five, "ambra", "2.1", "Ambra", "2.0", "[Version]\r\n   Ambra = 2.1\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.1\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n"},
};

const Service AllServices[] = {Service::Open,   Service::Read,  Service::Write,   Service::Commit,
                               Service::Close,  Service::Rename, Service::Delete, Service::Alloc,
                               Service::DirSync, Service::Stat, Service::Lock,   Service::Chmod};

std::string State(const TestSupport::ScratchDir &dir) {
    return TestSupport::Exists(dir / "morvek.ini") ? ReadBytes(dir / "morvek.ini") : Absent;
}

void Prepare(const TestSupport::ScratchDir &dir, const KitCase &c) {
    std::remove((dir / "morvek.ini").c_str());
    if (c.before != Absent) WriteBytes(dir / "morvek.ini", c.before);
}

std::string Read(const std::string &path, const char *key) {
    char result[64];
    GetPrivateProfileString("Version", key, "<default>", result, sizeof result, path.c_str());
    return result;
}

TEST(ProfileCrash, AWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    const std::string kitlevel = TestSupport::Programs::Kitlevel;
    int crashPoints = 0, oldSeen = 0, newSeen = 0, copiesLeft = 0;
    for (const KitCase &c : Cases) {
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        // The calls one undisturbed write makes, counted in this process.
        Prepare(dir, c);
        HostFault::Reset();
        ASSERT_NE(WritePrivateProfileString("Version", c.key, c.level, path.c_str()), 0);
        std::vector<int> calls;
        for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
        HostFault::Reset();
        ASSERT_EQ(State(dir), c.after);

        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            for (int n = 1; n <= calls[s] + 1; ++n) {
                std::string fault = std::string(HostFault::ServiceName(AllServices[s])) + ":" + std::to_string(n) + ":exit";
                SCOPED_TRACE(std::string(c.name) + ": MORVEK_FAULT=" + fault);
                Prepare(dir, c);
                auto r = TestSupport::Run(kitlevel, {c.kit, c.level}, {{"ETC", dir.path}, {"MORVEK_FAULT", fault}});
                const std::string state = State(dir);
                if (n == calls[s] + 1) {  // no such call: the run completes
                    EXPECT_EQ(r.status, 0);
                    EXPECT_EQ(state, c.after);
                    continue;
                }
                ++crashPoints;
                EXPECT_EQ(r.status, HostFault::CrashStatus);
                EXPECT_EQ(r.output, "");  // ended before any confirmation
                EXPECT_TRUE(state == c.before || state == c.after) << state;
                (state == c.after ? newSeen : oldSeen) += 1;

                // Beside the profile there is at most the dead writer's copy.
                std::vector<std::string> names = TestSupport::ListDir(dir.path);
                for (const std::string &name : names) {
                    if (name == "morvek.ini") continue;
                    ++copiesLeft;
                    EXPECT_EQ(name, ".morvek.ini.new");
                }
                // A reader sees the profile as it stands, not the copy.
                const bool isNew = state == c.after;
                EXPECT_EQ(Read(path, c.key), isNew ? c.level : c.oldValue);

                // The next writer neither blocks nor keeps the copy, and its
                // update joins whichever profile the crash left.
                auto next = TestSupport::Run(kitlevel, {"orwyn", "9"}, {{"ETC", dir.path}, {"MORVEK_FAULT", ""}});
                EXPECT_EQ(next.status, 0) << next.output;
                EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"morvek.ini"});
                EXPECT_EQ(State(dir), isNew ? c.nextOnNew : c.nextOnOld);
            }
        }
    }
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    RecordProperty("crash_points", crashPoints);
    std::cout << "[figures] crash test: " << crashPoints << " crash points tried; the profile was old whole "
              << oldSeen << " times and new whole " << newSeen << " times; the dead writer's copy was left "
              << copiesLeft << " times and every time removed by the next writer\n";
}

// The same loop over the in-memory file system with DOS rules, in this
// process: the "exit" fault there freezes the disk (what was not committed
// is lost) instead of ending the process; the next call recovers.
TEST(ProfileCrash, OverTheDosFileSystemAWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    const std::string path = "C:\\NET\\ETC\\morvek.ini";
    int crashPoints = 0, oldSeen = 0, newSeen = 0;
    MemoryFiles::Use();
    for (const KitCase &c : Cases) {
        auto prepare = [&] {
            MemoryFiles::Clear();
            if (c.before != Absent) MemoryFiles::Put(path, c.before);
            HostFault::Reset();
        };
        auto state = [&] { return MemoryFiles::Exists(path) ? MemoryFiles::Get(path) : Absent; };
        prepare();
        ASSERT_NE(WritePrivateProfileString("Version", c.key, c.level, path.c_str()), 0);
        std::vector<int> calls;
        for (Service service : AllServices) calls.push_back(HostFault::CallCount(service));
        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            for (int n = 1; n <= calls[s]; ++n) {
                SCOPED_TRACE(std::string(c.name) + ": " + HostFault::ServiceName(AllServices[s]) + " call " +
                             std::to_string(n) + " crashes");
                prepare();
                HostFault::ArmExit(AllServices[s], n);
                WritePrivateProfileString("Version", c.key, c.level, path.c_str());
                ASSERT_TRUE(MemoryFiles::Crashed());
                ForgetFileReplacement();
                MemoryFiles::Restart();
                HostFault::Reset();
                ++crashPoints;
                // A reader settles the cut-short replacement and sees the old
                // profile or the new one.
                const std::string value = Read(path, c.key);
                const bool isNew = state() == c.after;
                EXPECT_TRUE(isNew || state() == c.before) << state();
                EXPECT_EQ(value, isNew ? c.level : c.oldValue);
                (isNew ? newSeen : oldSeen) += 1;
                EXPECT_EQ(MemoryFiles::List("C:\\NET\\ETC"),
                          state() == Absent ? std::vector<std::string>{} : std::vector<std::string>{"MORVEK.INI"});
                EXPECT_NE(WritePrivateProfileString("Version", "Orwyn", "9", path.c_str()), 0);
                EXPECT_EQ(state(), isNew ? c.nextOnNew : c.nextOnOld);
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

// The deleting writes, made by a forked child that ends at each step.
TEST(ProfileCrash, ADeletingWriterEndedAtAnyStepLeavesTheOldOrTheNewProfileWhole) {
    const struct {
        const char *name;
        const char *key;  // null: the whole section
        std::string after;
    } cases[] = {
        {"DeleteEntry", "Ambra", "[Version]\r\n[Other]\r\nx=1\r\n"},
        {"DeleteSection", nullptr, "[Other]\r\nx=1\r\n"},
    };
    int crashPoints = 0;
    for (const auto &c : cases) {
        TestSupport::ScratchDir dir;
        const std::string path = dir / "morvek.ini";
        for (size_t s = 0; s < sizeof AllServices / sizeof AllServices[0]; ++s) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(c.name) + ": " + HostFault::ServiceName(AllServices[s]) + " call " +
                             std::to_string(n));
                WriteBytes(path, Five);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    HostFault::Reset();
                    HostFault::ArmExit(AllServices[s], n);
                    _exit(WritePrivateProfileString("Version", c.key, nullptr, path.c_str()) ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFEXITED(status));
                const std::string state = State(dir);
                if (WEXITSTATUS(status) != HostFault::CrashStatus) {  // no such call: the write completed
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    EXPECT_EQ(state, c.after);
                    break;
                }
                ++crashPoints;
                EXPECT_TRUE(state == Five || state == c.after) << state;
                EXPECT_EQ(Read(path, "Ambra"), state == Five ? "2.0" : "<default>");
                // The next writer clears the dead one's copy away.
                EXPECT_NE(WritePrivateProfileString("Other", "y", "2", path.c_str()), 0);
                EXPECT_EQ(TestSupport::ListDir(dir.path), std::vector<std::string>{"morvek.ini"});
                EXPECT_EQ(State(dir), (state == Five ? Five : c.after) + "   y = 2\r\n");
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
