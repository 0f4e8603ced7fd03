// The thread rule the header states: one working state per process, so a
// program's threads make their calls one at a time under a lock of their own;
// done so, any thread may call and every call does what it says, and what a
// call leaves behind (the latest failure, a listing under way) is the
// process's, whichever thread looks.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "profile/profile.h"
#include "support/test_support.h"

using TestSupport::ReadBytes;
using TestSupport::ScratchDir;

namespace {

// Threads take turns under one lock: each records its own entries, in the
// profile they share and in one of its own, and reads each back at once.
TEST(Threads, CallsMadeOneAtATimeFromSeveralThreadsEachDoWhatTheySay) {
    ScratchDir dir;
    const std::string shared = dir / "SHARED.INI";
    constexpr int Threads = 4, Rounds = 25;
    std::mutex libraryLock;
    std::vector<std::string> problems[Threads];
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dir / ("OWN" + std::to_string(t) + ".INI");
            const std::string key = "Thread" + std::to_string(t);
            for (int round = 0; round < Rounds; ++round) {
                const std::string value = std::to_string(round);
                std::lock_guard<std::mutex> hold(libraryLock);
                for (const std::string *file : {&shared, &own}) {
                    if (!WritePrivateProfileString("Threads", key.c_str(), value.c_str(), file->c_str()))
                        problems[t].push_back("write failed: " + std::string(ProfileErrorText()));
                    char answer[16];
                    GetPrivateProfileString("Threads", key.c_str(), "", answer, sizeof answer, file->c_str());
                    if (value != answer) problems[t].push_back(*file + " read " + answer + ", wrote " + value);
                    if (GetPrivateProfileInt("Threads", key.c_str(), -1, file->c_str()) != round)
                        problems[t].push_back(*file + ": the number read is not the one written");
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::string expectedShared = "[Threads]\r\n";
    for (int t = 0; t < Threads; ++t) {
        EXPECT_TRUE(problems[t].empty()) << "thread " << t << ": " << problems[t].front();
        const std::string line = "   Thread" + std::to_string(t) + " = " + std::to_string(Rounds - 1) + "\r\n";
        EXPECT_EQ(ReadBytes(dir / ("OWN" + std::to_string(t) + ".INI")), "[Threads]\r\n" + line);
    }
    // Every thread's entry once, with its last value, whatever the order the
    // threads first came in.
    const std::string all = ReadBytes(shared);
    EXPECT_EQ(all.rfind("[Threads]\r\n", 0), 0u) << all;
    for (int t = 0; t < Threads; ++t) {
        const std::string line = "   Thread" + std::to_string(t) + " = " + std::to_string(Rounds - 1) + "\r\n";
        EXPECT_NE(all.find(line), std::string::npos) << all;
    }
    EXPECT_EQ(all.size(), std::string("[Threads]\r\n").size() + Threads * std::string("   Thread0 = 24\r\n").size());
}

// Why calls must not overlap: the state is one for the process. A failure
// met in one thread is what the next look from another thread sees, and a
// call from another thread ends a listing that one thread has open.
TEST(Threads, TheLatestFailureAndAnOpenListingAreTheProcesssNotTheThreads) {
    ScratchDir dir;
    const std::string file = dir / "LIST.INI";
    TestSupport::WriteBytes(file, "[Names]\r\nOne=1\r\nTwo=2\r\n");

    ASSERT_TRUE(WritePrivateProfileString("Names", "Three", "3", file.c_str()));
    ASSERT_EQ(ProfileErrorKind(), ProfileFailure::None);
    std::thread([] {
        // A section name longer than any the library takes.
        EXPECT_FALSE(WritePrivateProfileString(std::string(ProfileLimits::SectionNameMax + 1, 'S').c_str(), "Key", "1",
                                               "/nonexistent/X.INI"));
    }).join();
    EXPECT_EQ(ProfileErrorKind(), ProfileFailure::Refused);
    EXPECT_NE(ProfileErrorText(), nullptr);

    ASSERT_TRUE(OpenProfileNames("Names", file.c_str()));
    const char *name;
    uint16_t length;
    ASSERT_TRUE(NextProfileName(&name, &length));
    EXPECT_EQ(std::string(name, length), "One");
    int otherThreadRead = 0;
    std::thread([&] { otherThreadRead = GetPrivateProfileInt("Names", "Two", -1, file.c_str()); }).join();
    EXPECT_EQ(otherThreadRead, 2);
    EXPECT_FALSE(NextProfileName(&name, &length)) << "the listing went on after another thread's call";
    CloseProfileNames();
}

}  // namespace
