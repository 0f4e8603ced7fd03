// Concurrent writers of one profile: kitlevel processes for the four kits and
// forked children calling the library for entries of their own, all started
// at once, round after round, with writers that die in mid-rewrite among
// them. Every update that reported success must be in the profile, none may
// be lost, the profile is never a mixture of two rewrites, and a dead
// writer's lock never holds up the writers after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host_faults.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "replace/replace.h"
#include "support/test_support.h"

using HostFault::Service;
using TestSupport::ReadBytes;

namespace {

struct Kit {
    const char *keyword, *key;
};
const Kit Kits[] = {{"ambra", "Ambra"}, {"tesk", "Tesk"}, {"kodra", "Kodra"}, {"orwyn", "Orwyn"}};
constexpr int Children = 4;  // library writers, section Lib, keys Child0...
constexpr int Rounds = 20;

// A writer started for one round.
struct Writer {
    pid_t pid;
    std::string section, key, value;
    bool expectCrash;  // armed to end in mid-rewrite: its update never lands
    std::string outputFile;
    int status = -2;
};

pid_t StartKitlevel(const std::string &etc, const Kit &kit, const std::string &level, const std::string &fault,
                    const std::string &outputFile) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        setenv("ETC", etc.c_str(), 1);
        if (fault.empty())
            unsetenv("MORVEK_FAULT");
        else
            setenv("MORVEK_FAULT", fault.c_str(), 1);
        std::string program = TestSupport::Programs::Kitlevel;
        execl(program.c_str(), program.c_str(), kit.keyword, level.c_str(), (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// A forked child making one library write; crash ends it in place of the
// rename, holding the writers' lock and a complete new copy.
pid_t StartLibraryWriter(const std::string &path, const std::string &section, const std::string &key,
                         const std::string &value, bool crash) {
    pid_t pid = fork();
    if (pid == 0) {
        HostFault::Reset();
        if (crash) HostFault::ArmExit(Service::Rename, 1);
        _exit(WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), path.c_str()) ? 0 : 1);
    }
    return pid;
}

// Waits for every writer. A writer still running after a long time means
// the writers are stuck on each other: they are killed and the test fails.
bool WaitAll(std::vector<Writer> &writers) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    size_t left = writers.size();
    while (left > 0) {
        for (Writer &w : writers) {
            if (w.status != -2) continue;
            int status = 0;
            pid_t done = waitpid(w.pid, &status, WNOHANG);
            if (done == w.pid) {
                w.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                --left;
            }
        }
        if (left == 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            for (Writer &w : writers)
                if (w.status == -2) {
                    kill(w.pid, SIGKILL);
                    waitpid(w.pid, nullptr, 0);
                }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> Lines(const std::string &bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Read(const std::string &path, const std::string &section, const std::string &key) {
    char result[64];
    GetPrivateProfileString(section.c_str(), key.c_str(), "<missing>", result, sizeof result, path.c_str());
    return result;
}

TEST(ConcurrentWriters, EveryReportedUpdateLandsAndTheProfileIsNeverAMixture) {
    TestSupport::ScratchDir etc, outputs;
    const std::string path = etc / "morvek.ini";
    // The value each entry should hold: the last update reported as done.
    std::map<std::pair<std::string, std::string>, std::string> expected;
    int writersRun = 0, reportedFailures = 0, crashed = 0, lost = 0;

    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string level = "r" + std::to_string(round);
        std::vector<Writer> writers;
        for (const Kit &kit : Kits) {
            std::string out = outputs / (std::string(kit.key) + level);
            writers.push_back({StartKitlevel(etc.path, kit, level, "", out), "Version", kit.key, level, false, out});
        }
        // A kitlevel for one of the kits that dies with its new copy complete
        // but not yet in place, and a library writer that dies the same way.
        const Kit &doomed = Kits[round % 4];
        std::string out = outputs / ("crash" + level);
        writers.push_back({StartKitlevel(etc.path, doomed, "crash" + level, "rename:1:exit", out), "Version",
                           doomed.key, "crash" + level, true, out});
        writers.push_back({StartLibraryWriter(path, "Crash", "Child", level, true), "Crash", "Child", level, true, ""});
        for (int c = 0; c < Children; ++c) {
            std::string key = "Child" + std::to_string(c);
            writers.push_back({StartLibraryWriter(path, "Lib", key, level, false), "Lib", key, level, false, ""});
        }
        ASSERT_TRUE(WaitAll(writers)) << "writers were still waiting for each other";

        for (const Writer &w : writers) {
            ++writersRun;
            SCOPED_TRACE(w.section + "/" + w.key + " = " + w.value);
            if (w.expectCrash) {
                EXPECT_EQ(w.status, HostFault::CrashStatus);
                ++crashed;
                continue;
            }
            if (w.status == 0) {
                expected[{w.section, w.key}] = w.value;
            } else {
                // A failure must have been reported, in kitlevel's one line.
                ++reportedFailures;
                EXPECT_EQ(w.status, 1);
                if (!w.outputFile.empty()) {
                    std::string output = ReadBytes(w.outputFile);
                    EXPECT_EQ(output.rfind("ERROR:  ", 0), 0u) << output;
                }
            }
        }

        // The profile holds exactly the two headers and each entry once with
        // its value; besides, the empty line written before the section
        // appended second, until a replaced value in front of it takes it
        // along (a value's extent runs over the empty lines after it).
        std::vector<std::string> lines = {"[Version]", "[Lib]"};
        for (const auto &[entry, value] : expected) lines.push_back("   " + entry.second + " = " + value);
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> found = Lines(ReadBytes(path));
        if (!found.empty() && found[0].empty()) found.erase(found.begin());
        EXPECT_EQ(found, lines);
        for (const auto &[entry, value] : expected) {
            std::string now = Read(path, entry.first, entry.second);
            if (now != value) ++lost;
            EXPECT_EQ(now, value) << entry.first << "/" << entry.second;
        }
        EXPECT_EQ(Read(path, "Crash", "Child"), "<missing>");
    }
    // A profile of its own for the copies: only the profile itself remains
    // once the last live writer has passed.
    EXPECT_NE(WritePrivateProfileString("Lib", "Last", "1", path.c_str()), 0);
    EXPECT_EQ(TestSupport::ListDir(etc.path), std::vector<std::string>{"morvek.ini"});
    EXPECT_EQ(lost, 0);
    RecordProperty("concurrent_writers_run", writersRun);
    RecordProperty("updates_lost", lost);
    std::cout << "[figures] concurrent writers: " << writersRun << " writers run in " << Rounds << " rounds ("
              << crashed << " of them ended in mid-rewrite on purpose), " << reportedFailures << " reported failure, "
              << lost << " updates lost\n";
}

// A writer killed while it holds the writers' lock (with its new copy
// created) does not hold up kitlevel, which then also clears the copy away.
TEST(ConcurrentWriters, AWriterKilledHoldingTheLockBlocksNobody) {
    TestSupport::ScratchDir etc;
    const std::string path = etc / "morvek.ini";
    TestSupport::WriteBytes(path, "[Version]\r\n   Ambra = 1\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        HostFault::Reset();
        ReplacementError code = BeginFileReplacement(path.c_str());
        if (code == ReplacementError::None) code = WriteFileReplacement("partial", 7);
        char byte = code == ReplacementError::None ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(TestSupport::ListDir(etc.path).size(), 2u);  // the profile and the holder's copy
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    std::vector<Writer> next;
    next.push_back({StartKitlevel(etc.path, Kits[1], "2", "", etc.path + ".out"), "Version", "Tesk", "2", false, ""});
    ASSERT_TRUE(WaitAll(next)) << "kitlevel waited for a dead writer";
    EXPECT_EQ(next[0].status, 0);
    std::remove((etc.path + ".out").c_str());
    EXPECT_EQ(ReadBytes(path), "[Version]\r\n   Ambra = 1\r\n   Tesk = 2\r\n");
    EXPECT_EQ(TestSupport::ListDir(etc.path), std::vector<std::string>{"morvek.ini"});
}

}  // namespace
