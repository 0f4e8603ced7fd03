// The DOS replacement protocol, run on the host over the in-memory file
// system with DOS rules (tests/memfs/memory_files.h): every fault at every
// call and every crash point of every write case (the profile library's and
// ravvel's copy), recovery cut short and run again, other files of the
// directory untouched, two writers interleaved call by call, and the
// leftovers of another file or of a user.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/host/host_faults.h"
#include "profile/profile.h"
#include "replace/replace.h"
#include "support/write_cases.h"
#include "tests/memfs/memory_files.h"

// ravvel's own program, run in this process over the in-memory disk.
#include "ravvel/ravvel.h"

namespace DosReplacementTest {

using HostFault::Service;
namespace Memory = MemoryFiles;

const char *const Null = nullptr;
using WriteCases::Absent;
const std::string Five = WriteCases::Five;
const std::string OldDll = std::string(700, 'o') + "old DLL";
const std::string NewDll = std::string(1500, 'n') + "new DLL";

const std::string Etc = "C:\\NET\\ETC\\";
const std::string System = "C:\\WINDOWS\\SYSTEM\\";
const std::string Packed = "A:\\SAMPLE.DL#";

// Files beside the target that share its base name, or are a user's own
// work-looking file; no run may touch them.
struct Bystander {
    const char *name;
    std::string bytes;
};
const Bystander EtcBystanders[] = {{"MORVEK.CFG", "config\r\n"}, {"X.$$$", "a user's own\r\n"}, {"X.INI", "[x]\r\n"}};
const Bystander SystemBystanders[] = {{"SAMPLE.DRV", "driver"}, {"SAMPLE.TXT", "notes"}};

struct WriteCase {
    const char *name;
    bool ravvel;  // the ravvel copy of Packed to System\SAMPLE.DLL
    std::string before;
    const char *section, *key, *value;
    std::string after;
};

// This test's own cases, run after the shared write cases of the profile
// library (support/write_cases.h).
const WriteCase OwnCases[] = {
    {"RavvelNew", true, Absent, Null, Null, Null, NewDll},
    {"RavvelOver", true, OldDll, Null, Null, Null, NewDll},
};

std::vector<WriteCase> AllCases() {
    std::vector<WriteCase> cases;
    for (const WriteCases::WriteCase &c : WriteCases::Cases)
        cases.push_back(
            {c.name, false, WriteCases::Bytes(c.before), c.section, c.key, c.value, WriteCases::Bytes(c.after)});
    cases.insert(cases.end(), std::begin(OwnCases), std::end(OwnCases));
    return cases;
}
const std::vector<WriteCase> Cases = AllCases();

const WriteCase &Case(const char *name) {
    for (const WriteCase &c : Cases)
        if (std::string(c.name) == name) return c;
    ADD_FAILURE() << "no write case " << name;
    return Cases[0];
}

std::string Directory(const WriteCase &c) { return c.ravvel ? System : Etc; }
std::string Target(const WriteCase &c) { return Directory(c) + (c.ravvel ? "SAMPLE.DLL" : "MORVEK.INI"); }

void Prepare(const WriteCase &c) {
    Memory::Clear();
    HostFault::Reset();
    Memory::MakeDirectory("C:\\NET");
    Memory::MakeDirectory(Etc);
    Memory::MakeDirectory("C:\\WINDOWS");
    Memory::MakeDirectory(System);
    for (const Bystander &b : EtcBystanders) Memory::Put(Etc + b.name, b.bytes);
    for (const Bystander &b : SystemBystanders) Memory::Put(System + b.name, b.bytes);
    Memory::Put(Packed, NewDll);
    if (c.before != Absent) Memory::Put(Target(c), c.before);
    Memory::ResetCounts();
}

bool RunCase(const WriteCase &c) {
    if (c.ravvel) {
        std::string program = "ravvel", packed = Packed, target = Target(c);
        char *argv[] = {&program[0], &packed[0], &target[0], nullptr};
        return Ravvel::Run(3, argv) == 0;
    }
    return WritePrivateProfileString(c.section, c.key, c.value, (Etc + "morvek.ini").c_str()) != 0;
}

// What the next run does first: settle a cut-short replacement.
void Recover(const WriteCase &c) { RecoverFileReplacement(Target(c).c_str()); }

std::string Aside(const WriteCase &c) { return Directory(c) + (c.ravvel ? "SAMPLE.$$O" : "MORVEK.$$O"); }

std::string State(const WriteCase &c) { return Memory::Exists(Target(c)) ? Memory::Get(Target(c)) : Absent; }

// The directory holds the target (when state is not Absent) and the
// bystanders, unchanged, and nothing else.
void ExpectOnlyTarget(const WriteCase &c, const std::string &state) {
    std::set<std::string> expected;
    if (state != Absent) expected.insert(c.ravvel ? "SAMPLE.DLL" : "MORVEK.INI");
    const std::vector<Bystander> bystanders =
        c.ravvel ? std::vector<Bystander>(std::begin(SystemBystanders), std::end(SystemBystanders))
                 : std::vector<Bystander>(std::begin(EtcBystanders), std::end(EtcBystanders));
    for (const Bystander &b : bystanders) {
        expected.insert(b.name);
        EXPECT_EQ(Memory::Get(Directory(c) + b.name), b.bytes) << b.name;
    }
    std::vector<std::string> listed = Memory::List(Directory(c));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_FALSE(Memory::Corrupted());
}

enum class Mode { Once, Persistent, Short };
const Mode AllModes[] = {Mode::Once, Mode::Persistent, Mode::Short};

class DosReplacement : public ::testing::Test {
protected:
    void SetUp() override { Memory::Use(); }
    void TearDown() override {
        Memory::Stop();
        HostFault::Reset();
        ForgetFileReplacement();
    }
};

TEST_F(DosReplacement, EveryWriteCaseCompletesWithOnlyItsFileLeft) {
    for (const WriteCase &c : Cases) {
        SCOPED_TRACE(c.name);
        Prepare(c);
        EXPECT_TRUE(RunCase(c));
        EXPECT_EQ(State(c), c.after);
        ExpectOnlyTarget(c, c.after);
        EXPECT_EQ(Memory::OpenHandles(), 0);
    }
}

// Each call of each service fails in turn (once, from then on, or cut
// short): the run reports it and the file is the old one, byte for byte (or
// the run reports success and the file is the new one); after the next run's
// recovery no work file is left; no handle stays open.
TEST_F(DosReplacement, EveryFaultAtEveryCallFailsCleanly) {
    int injected = 0, failed = 0, setAside = 0;
    for (const WriteCase &c : Cases) {
        for (Service service : HostFault::AllServices) {
            for (Mode mode : AllModes) {
                if (mode == Mode::Short && service != Service::Read && service != Service::Write) continue;
                for (int n = 1;; ++n) {
                    int error = WriteCases::InjectedError(service, n).value;
                    SCOPED_TRACE(std::string(c.name) + ": " + HostFault::ServiceName(service) + " call " +
                                 std::to_string(n) + (mode == Mode::Persistent ? " from then on" : "") +
                                 (mode == Mode::Short ? " short" : ""));
                    Prepare(c);
                    HostFault::Arm(service, n, mode == Mode::Persistent, error, mode == Mode::Short);
                    bool ok = RunCase(c);
                    bool reached = HostFault::CallCount(service) >= n;
                    HostFault::Reset();
                    EXPECT_EQ(Memory::OpenHandles(), 0);
                    const std::string state = State(c);
                    if (!reached) {
                        EXPECT_TRUE(ok);
                        EXPECT_EQ(state, c.after);
                        ExpectOnlyTarget(c, state);
                        break;
                    }
                    ++injected;
                    if (!ok) ++failed;
                    const std::string expected = ok ? c.after : c.before;
                    if (state != expected) {
                        // Only where the rename back failed as well: the old
                        // file is whole in its place aside, for recovery.
                        ++setAside;
                        EXPECT_FALSE(ok);
                        EXPECT_EQ(state, Absent);
                        EXPECT_EQ(Memory::Get(Aside(c)), c.before);
                    }
                    Recover(c);
                    EXPECT_EQ(State(c), expected);
                    ExpectOnlyTarget(c, expected);
                    // The write, repeated, completes.
                    EXPECT_TRUE(RunCase(c));
                    EXPECT_EQ(State(c), c.after);
                    ExpectOnlyTarget(c, c.after);
                    if (n > 200) {
                        ADD_FAILURE() << "the fault loop does not end";
                        break;
                    }
                }
            }
        }
    }
    EXPECT_GT(failed, 0);
    RecordProperty("dos_faults_injected", injected);
    std::cout << "[figures] DOS protocol fault loop: " << injected << " faults injected, " << failed
              << " reported as failure with the file intact (" << setAside
              << " of them with the old file left whole aside, where the rename back failed too, and put back by the"
                 " next run's recovery)\n";
}

// Recovery of the state a crash left, itself cut short at each of its calls
// and run again: the file is then the old or the new one, whole, and no work
// file is left.
int CheckRecoveries(const WriteCase &c, const std::string &crashed, int *trials) {
    Memory::Restore(crashed);
    Memory::ResetCounts();
    Recover(c);
    const int calls = Memory::CallsMade();
    const std::string settled = State(c);
    EXPECT_TRUE(settled == c.before || settled == c.after) << settled;
    ExpectOnlyTarget(c, settled);
    for (int m = 1; m <= calls; ++m) {
        SCOPED_TRACE("recovery cut at its call " + std::to_string(m));
        Memory::Restore(crashed);
        Memory::ResetCounts();
        Memory::CrashAt(m);
        Recover(c);
        ForgetFileReplacement();
        Memory::Restart();
        Recover(c);
        ++*trials;
        EXPECT_EQ(State(c), settled);
        ExpectOnlyTarget(c, settled);
    }
    return calls;
}

// Run with commits kept, and with bytes reaching the disk only at a close
// (as DOSBox keeps them).
TEST_F(DosReplacement, EveryCrashPointIsSettledByRecoveryEvenWhenRecoveryIsCutShort) {
    for (bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "bytes on the disk at close only" : "commits kept");
        Memory::BytesReachDiskAtClose(atClose);
        int crashPoints = 0, recoveryTrials = 0, oldSeen = 0, newSeen = 0;
        for (const WriteCase &c : Cases) {
            Prepare(c);
            ASSERT_TRUE(RunCase(c));
            const int calls = Memory::CallsMade();
            for (int k = 1; k <= calls; ++k) {
                SCOPED_TRACE(std::string(c.name) + ": crash at call " + std::to_string(k));
                Prepare(c);
                Memory::CrashAt(k);
                RunCase(c);
                ASSERT_TRUE(Memory::Crashed());
                ForgetFileReplacement();
                Memory::Restart();
                ++crashPoints;
                const std::string crashed = Memory::Snapshot();
                CheckRecoveries(c, crashed, &recoveryTrials);
                (State(c) == c.after ? newSeen : oldSeen) += 1;
                // The next writer goes through.
                EXPECT_TRUE(RunCase(c));
                EXPECT_EQ(State(c), c.after);
                ExpectOnlyTarget(c, c.after);
            }
        }
        EXPECT_GT(oldSeen, 0);
        EXPECT_GT(newSeen, 0);
        RecordProperty(atClose ? "dos_crash_points_bytes_at_close" : "dos_crash_points", crashPoints);
        std::cout << "[figures] DOS protocol crash loop" << (atClose ? " (bytes on the disk at close only)" : "")
                  << ": " << crashPoints << " crash points (old whole " << oldSeen << ", new whole " << newSeen << "), "
                  << recoveryTrials << " recoveries cut short and run again\n";
    }
}

// ---- Two writers interleaved call by call ------------------------------------
//
// Writer B runs whole, as another process, just before each call of writer
// A in turn: in a forked copy of this process, whose disk comes back as a
// snapshot. Each writer that reports success has its entry in the result.

bool SecondWriterResult = false;

void RunSecondWriter() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        ForgetFileReplacement();
        HostFault::Reset();
        Memory::SetProcess(2);
        bool ok = WritePrivateProfileString("Other", "y", "2", (Etc + "MORVEK.INI").c_str()) != 0;
        std::string out = std::string(ok ? "1" : "0") + Memory::Snapshot();
        size_t done = 0;
        while (done < out.size()) {
            ssize_t w = write(pipeFds[1], out.data() + done, out.size() - done);
            if (w <= 0) break;
            done += size_t(w);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string in;
    char buffer[4096];
    ssize_t r;
    while ((r = read(pipeFds[0], buffer, sizeof buffer)) > 0) in.append(buffer, size_t(r));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (in.empty()) return;
    SecondWriterResult = in[0] == '1';
    Memory::Restore(in.substr(1));
}

TEST_F(DosReplacement, TwoWritersInterleavedCallByCallLoseNoUpdate) {
    const WriteCase &a = Case("NewEntry");  // Tesk = 1.0 into [Version]
    Prepare(a);
    ASSERT_TRUE(RunCase(a));
    const int calls = Memory::CallsMade();
    int bothDone = 0, refused = 0;
    for (int k = 1; k <= calls + 1; ++k) {
        SCOPED_TRACE("second writer before call " + std::to_string(k));
        Prepare(a);
        SecondWriterResult = false;
        Memory::BeforeCall(k, RunSecondWriter);
        bool ok = RunCase(a);
        Memory::BeforeCall(0, nullptr);
        char value[16];
        GetPrivateProfileString("Version", "Tesk", "-", value, sizeof value, (Etc + "MORVEK.INI").c_str());
        if (ok) EXPECT_STREQ(value, "1.0");
        GetPrivateProfileString("Other", "y", "-", value, sizeof value, (Etc + "MORVEK.INI").c_str());
        if (SecondWriterResult) EXPECT_STREQ(value, "2");
        EXPECT_TRUE(ok || SecondWriterResult);
        (ok && SecondWriterResult ? bothDone : refused) += 1;
        ExpectOnlyTarget(a, State(a));
    }
    std::cout << "[figures] interleaved writers: " << calls + 1 << " interleavings, both updates kept in " << bothDone
              << ", one writer refused (lock held) in " << refused << ", no update lost\n";
}

// ---- Leftovers that belong to another file or to a user ------------------------

TEST_F(DosReplacement, ACutShortReplacementOfAnotherFileWithTheSameBaseIsSettledForThatFile) {
    Prepare(Case("RavvelNew"));  // no SAMPLE.DLL in place
    // SAMPLE.DLL cut between the renames: its old copy aside, its new one complete.
    Memory::Put(System + "SAMPLE.$$L", "SAMPLE.DLL\r\n");
    Memory::Put(System + "SAMPLE.$$O", OldDll);
    Memory::Put(System + "SAMPLE.$$$", NewDll);
    Memory::Put(System + "SAMPLE.DRV", "old driver");
    Memory::Put("A:\\SAMPLE.DR#", "new driver");
    std::string program = "ravvel", packed = "A:\\SAMPLE.DR#", target = System + "SAMPLE.DRV";
    char *argv[] = {&program[0], &packed[0], &target[0], nullptr};
    EXPECT_EQ(Ravvel::Run(3, argv), 0);
    EXPECT_EQ(Memory::Get(System + "SAMPLE.DLL"), NewDll);
    EXPECT_EQ(Memory::Get(System + "SAMPLE.DRV"), "new driver");
    EXPECT_EQ(Memory::List(System), (std::vector<std::string>{"SAMPLE.DLL", "SAMPLE.DRV", "SAMPLE.TXT"}));
}

TEST_F(DosReplacement, WorkLookingFilesWithoutARecordAreNeverTouched) {
    const struct {
        const char *name;
        std::vector<Bystander> files;
    } rows[] = {
        {"a user's MORVEK.$$$", {{"MORVEK.$$$", "mine"}}},
        {"a user's MORVEK.$$O", {{"MORVEK.$$O", "mine too"}}},
        {"leftovers of an older program", {{"MORVEK.$$$", "new?"}, {"MORVEK.$$O", "old?"}}},
        {"a lock file with an empty record", {{"MORVEK.$$L", ""}, {"MORVEK.$$$", "mine"}}},
        {"a record naming a file of another base", {{"MORVEK.$$L", "OTHER.INI"}, {"MORVEK.$$O", "mine"}}},
    };
    const WriteCase &c = Case("Replace");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Prepare(c);
        for (const Bystander &b : row.files) Memory::Put(Etc + b.name, b.bytes);
        char value[16];
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, (Etc + "MORVEK.INI").c_str());
        EXPECT_STREQ(value, "2.0");
        // The write needs a name that is taken: refused, everything kept.
        EXPECT_FALSE(RunCase(c));
        EXPECT_EQ(State(c), Five);
        for (const Bystander &b : row.files)
            if (std::string(b.name) != "MORVEK.$$L") EXPECT_EQ(Memory::Get(Etc + b.name), b.bytes) << b.name;
        EXPECT_FALSE(Memory::Exists(Etc + "MORVEK.$$L") && Memory::Get(Etc + "MORVEK.$$L") == "morvek.ini\r\n");
    }
}

TEST_F(DosReplacement, AFileNamedLikeAWorkFileOrNot83IsRefusedUntouched) {
    Prepare(Case("Replace"));
    for (const char *name : {"MORVEK.$$L", "MORVEK.$$$", "morvek.$$o", ".INI", "A.B.C", "MY FILE.INI"}) {
        SCOPED_TRACE(name);
        Memory::Put(Etc + name, "keep");
        EXPECT_EQ(BeginFileReplacement((Etc + name).c_str()), ReplacementError::NotDosName);
        // The read refuses the name by the same rule.
        char value[16];
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, (Etc + name).c_str());
        EXPECT_STREQ(value, "-");
        EXPECT_STREQ(ProfileErrorText(), NotDosNameText);
        RecoverFileReplacement((Etc + name).c_str());
        EXPECT_EQ(Memory::Get(Etc + name), "keep");
        EXPECT_EQ(Memory::OpenHandles(), 0);
    }
    EXPECT_EQ(Memory::Get(Etc + "MORVEK.INI"), Five);
}

TEST_F(DosReplacement, ADirectoryAtAWorkNameIsNeverRenamedOrRemoved) {
    const WriteCase &c = Case("Replace");
    Prepare(c);
    Memory::Put(Etc + "MORVEK.$$L", "MORVEK.INI\r\n");
    Memory::MakeDirectory(Etc + "MORVEK.$$O");
    Memory::Put(Target(c), "");
    Memory::Put(Etc + "MORVEK.$$O\\KEEP.TXT", "kept");
    // The profile is missing and a directory stands where its old copy would.
    FileDirectory d;
    char name[FileNameCapacity];
    ASSERT_EQ(OpenFileDirectory(Target(c).c_str(), &d, name, sizeof name), DosError::None);
    ASSERT_EQ(DeleteFile(d, name), DosError::None);
    RecoverFileReplacement(Target(c).c_str());
    EXPECT_EQ(Memory::Attributes(Etc + "MORVEK.$$O"), 0);
    EXPECT_TRUE(Memory::Exists(Etc + "MORVEK.$$O\\KEEP.TXT"));
    EXPECT_FALSE(Memory::Exists(Target(c)));
    EXPECT_FALSE(RunCase(c));
    EXPECT_TRUE(Memory::Exists(Etc + "MORVEK.$$O\\KEEP.TXT"));
}

// What a lock file may hold, and what becomes of it. Only a record this
// program wrote (its 8.3 name of the lock's own base, closed by CR LF) is
// settled, or an empty lock file (a crash before the record); anything else
// blocks the write with a cause naming the file in the way, and stays.
TEST_F(DosReplacement, ALockFileIsTakenOverOnlyWhenItHoldsARecordOfThisProgram) {
    const std::string Directory = "<directory>";
    const struct {
        const char *name;
        std::string lock;  // the bytes of MORVEK.$$L, or Directory
        bool takenOver;
    } rows[] = {
        {"short: five bytes of someone else's", "ABCDE", false},
        {"long: a user's file of 40 bytes", std::string(38, 'u') + "\r\n", false},
        {"13 bytes, one more than a name", "MORVEK.INIXY\r", false},
        {"foreign: a record of another base", "OTHER.INI\r\n", false},
        {"a record cut short", "MORVEK.IN", false},
        {"a record cut before its LF", "MORVEK.INI\r", false},
        {"an older version's record, without CR LF", "MORVEK.INI", false},
        {"a record naming a work file", "MORVEK.$$O\r\n", false},
        {"a record with stale bytes after it", "MORVEK.INI\r\nINI", false},
        {"a record holding a blank", "MORVEK .INI\r\n", false},
        {"a directory", Directory, false},
        {"empty: cut before the record", "", true},
        {"this program's record", "MORVEK.INI\r\n", true},
        {"this program's record in lower case", "morvek.ini\r\n", true},
    };
    const WriteCase &c = Case("Replace");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Prepare(c);
        if (row.lock == Directory)
            Memory::MakeDirectory(Etc + "MORVEK.$$L");
        else
            Memory::Put(Etc + "MORVEK.$$L", row.lock);
        const std::string before = Memory::Snapshot();
        char value[16];
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, (Etc + "MORVEK.INI").c_str());
        EXPECT_STREQ(value, "2.0");
        bool ok = RunCase(c);
        EXPECT_EQ(ok, row.takenOver);
        if (row.takenOver) {
            EXPECT_EQ(State(c), c.after);
            ExpectOnlyTarget(c, c.after);
            continue;
        }
        EXPECT_EQ(Memory::Snapshot(), before);
        ASSERT_NE(ProfileErrorText(), nullptr);
        EXPECT_NE(std::string(ProfileErrorText()).find("C:\\NET\\ETC\\MORVEK.$$L"), std::string::npos)
            << ProfileErrorText();
        EXPECT_EQ(Memory::OpenHandles(), 0);
    }
}

// The record this program writes: the file's name as DOS opens it, CR LF.
TEST_F(DosReplacement, TheRecordIsTheNameAndCrLf) {
    Prepare(Case("Replace"));
    ASSERT_EQ(BeginFileReplacement((Etc + "morvek.ini").c_str()), ReplacementError::None);
    EXPECT_EQ(Memory::Get(Etc + "MORVEK.$$L"), "morvek.ini\r\n");
    AbandonFileReplacement();
    ASSERT_EQ(BeginFileReplacement((Etc + "VeryLongName.Text").c_str()), ReplacementError::None);
    EXPECT_EQ(Memory::Get(Etc + "VERYLONG.$$L"), "VeryLong.Tex\r\n");
    AbandonFileReplacement();
    EXPECT_EQ(Memory::List(Etc), (std::vector<std::string>{"MORVEK.CFG", "MORVEK.INI", "X.$$$", "X.INI"}));
}

// A profile missing while its copies stay beside a lock file no one settles:
// the read says so, naming the copy, rather than reading an absent profile.
TEST_F(DosReplacement, AProfileFoundOnlyAsItsCopiesIsReportedAsSuch) {
    const struct {
        const char *name;
        std::vector<Bystander> files;
        const char *named;  // the file the reason names, or null: read as absent
    } rows[] = {
        {"both copies beside a short lock",
         {{"MORVEK.$$L", "ABCDE"}, {"MORVEK.$$O", Five}, {"MORVEK.$$$", Five}},
         "C:\\NET\\ETC\\MORVEK.$$O"},
        {"the new copy beside an older record",
         {{"MORVEK.$$L", "MORVEK.INI"}, {"MORVEK.$$$", Five}},
         "C:\\NET\\ETC\\MORVEK.$$$"},
        {"a user's copy and no lock file", {{"MORVEK.$$O", Five}}, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Prepare(Case("NewProfile"));
        for (const Bystander &b : row.files) Memory::Put(Etc + b.name, b.bytes);
        const std::string before = Memory::Snapshot();
        char value[16];
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, (Etc + "morvek.ini").c_str());
        EXPECT_STREQ(value, "-");
        const char *why = ProfileErrorText();
        if (row.named) {
            ASSERT_NE(why, nullptr);
            EXPECT_NE(std::string(why).find(row.named), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, nullptr) << why;
        }
        EXPECT_EQ(Memory::Snapshot(), before);
        // No writer makes the profile anew over its copy: a set and a
        // delete are refused, naming the work file, and nothing changes.
        // (Without a record the delete finds nothing to delete: it
        // succeeds, writing nothing.)
        const char *copy = row.named ? row.named : "C:\\NET\\ETC\\MORVEK.$$O";
        const std::vector<std::string> names = Memory::List(Etc);
        EXPECT_EQ(WritePrivateProfileString("Version", "Tesk", "2.1", (Etc + "morvek.ini").c_str()), 0);
        ASSERT_NE(ProfileErrorText(), nullptr);
        EXPECT_NE(std::string(ProfileErrorText()).find(copy), std::string::npos) << ProfileErrorText();
        EXPECT_EQ(ProfileErrorKind(), ProfileFailure::InputOutput);
        EXPECT_EQ(WritePrivateProfileString("Version", "Tesk", Null, (Etc + "morvek.ini").c_str()) != 0,
                  row.named == nullptr);
        EXPECT_EQ(Memory::List(Etc), names);
        for (const Bystander &b : row.files) EXPECT_EQ(Memory::Get(Etc + b.name), b.bytes);
        EXPECT_EQ(Memory::OpenHandles(), 0);
    }
}

// An empty lock file is what a writer leaves only before it made any work
// file: beside a $$$ or $$O it is someone else's, kept and named.
TEST_F(DosReplacement, AnEmptyLockFileBesideAWorkFileIsNotTakenOver) {
    for (const char *work : {"MORVEK.$$O", "MORVEK.$$$"}) {
        SCOPED_TRACE(work);
        Prepare(Case("Replace"));
        Memory::Put(Etc + "MORVEK.$$L", "");
        Memory::Put(Etc + work, "a user's file\r\n");
        const std::string before = Memory::Snapshot();
        EXPECT_FALSE(RunCase(Case("Replace")));
        ASSERT_NE(ProfileErrorText(), nullptr);
        EXPECT_NE(std::string(ProfileErrorText()).find("the lock file C:\\NET\\ETC\\MORVEK.$$L holds no record"),
                  std::string::npos)
            << ProfileErrorText();
        EXPECT_EQ(Memory::Snapshot(), before);
    }
}

// A replacement cut between its renames whose new copy was made read-only
// since it was written leaves, once a later run settles it, a whole profile
// that can be written again: the old copy, since the bit cannot be taken off
// everywhere. So with set-attributes working, and ignored as on a FAT image
// under DOSBox 0.74.
TEST_F(DosReplacement, AReadOnlyWorkFileIsSettledAndTheProfileStaysWritable) {
    const WriteCase &c = Case("Replace");
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "set-attributes ignored" : "set-attributes working");
        Prepare(Case("NewProfile"));
        Memory::AttributesOnlyAtCreate(ignored);
        Memory::Put(Etc + "MORVEK.$$L", "MORVEK.INI\r\n");
        Memory::Put(Etc + "MORVEK.$$O", c.before);
        Memory::Put(Etc + "MORVEK.$$$", "[Version]\r\n   Ambra = 0.1\r\n", DosAttribute::ReadOnly);
        ASSERT_EQ(RecoverFileReplacement((Etc + "MORVEK.INI").c_str()), ReplacementError::None);
        EXPECT_EQ(Memory::Get(Etc + "MORVEK.INI"), c.before);
        EXPECT_EQ(Memory::Attributes(Etc + "MORVEK.INI") & DosAttribute::ReadOnly, 0);
        EXPECT_TRUE(RunCase(c)) << ProfileErrorText();
        EXPECT_EQ(State(c), c.after);
        ExpectOnlyTarget(c, c.after);
        // The profile whole beside a read-only leftover: the leftover goes.
        Prepare(c);
        Memory::Put(Etc + "MORVEK.$$L", "MORVEK.INI\r\n");
        Memory::Put(Etc + "MORVEK.$$$", "[Version]\r\n", DosAttribute::ReadOnly);
        EXPECT_TRUE(RunCase(c)) << ProfileErrorText();
        EXPECT_EQ(State(c), c.after);
        ExpectOnlyTarget(c, c.after);
        Memory::AttributesOnlyAtCreate(false);
    }
}

// A refusal names the file in the way: a user's file on a work name, a
// directory where a work file must go.
TEST_F(DosReplacement, ARefusalNamesTheFileInTheWay) {
    const struct {
        const char *name;
        const char *path;
        bool directory;
    } rows[] = {
        {"a user's MORVEK.$$$", "MORVEK.$$$", false},
        {"a user's MORVEK.$$O", "MORVEK.$$O", false},
        {"a directory MORVEK.$$$", "MORVEK.$$$", true},
    };
    const WriteCase &c = Case("Replace");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Prepare(c);
        if (row.directory)
            Memory::MakeDirectory(Etc + row.path);
        else
            Memory::Put(Etc + row.path, "mine");
        EXPECT_FALSE(RunCase(c));
        ASSERT_NE(ProfileErrorText(), nullptr);
        EXPECT_NE(std::string(ProfileErrorText()).find("C:\\NET\\ETC\\" + std::string(row.path)), std::string::npos)
            << ProfileErrorText();
        EXPECT_EQ(State(c), Five);
        EXPECT_FALSE(Memory::Exists(Etc + "MORVEK.$$L"));
    }
}

// A name longer than 8.3 is the file DOS opens for it, for the read and the
// write alike.
TEST_F(DosReplacement, ALongNameIsTheFileDosOpensForIt) {
    const struct {
        const char *given;
        const char *opened;
    } rows[] = {
        {"VERYLONGNAME.INI", "VERYLONG.INI"},
        {"verylongname.inifile", "VERYLONG.INI"},
        {"profile.text", "PROFILE.TEX"},
        {"morvek.ini", "MORVEK.INI"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.given);
        Prepare(Case("NewProfile"));
        Memory::Put(Etc + row.opened, Five);
        const std::string path = Etc + row.given;
        char value[16];
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, path.c_str());
        EXPECT_STREQ(value, "2.0");
        EXPECT_NE(WritePrivateProfileString("Version", "Ambra", "2.1", path.c_str()), 0) << ProfileErrorText();
        EXPECT_EQ(Memory::Get(Etc + row.opened), "[Version]\r\n   Ambra = 2.1\r\n\r\n[Other]\r\nx=1\r\n");
        GetPrivateProfileString("Version", "Ambra", "-", value, sizeof value, path.c_str());
        EXPECT_STREQ(value, "2.1");
        std::vector<std::string> listed = Memory::List(Etc);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
                  (std::set<std::string>{"MORVEK.CFG", "X.$$$", "X.INI", row.opened}));
    }
}

// The install disk's checks of a target directory (ravvel /T) and its
// advice (ravvel /A), over the DOS file system.
TEST_F(DosReplacement, AnInstallTargetIsCheckedBeforeAnythingIsCopied) {
    const struct {
        const char *target;
        int status;
        const char *shown;  // the one line, or the advice's first line
    } rows[] = {
        {"C:\\NET", 0, ""},
        {"C:\\NET\\", 0, ""},
        {"c:\\net", 0, ""},
        {"C:\\", 0, ""},
        {"C:/NET", 1, "ERROR:  C:/NET holds '/': name the directory with '\\' only, as C:\\NET.\n"},
        {"NET", 1,
         "ERROR:  NET is relative: name the full path, as C:\\NET (the advice for AUTOEXEC.BAT must not "
         "depend on the current directory).\n"},
        {"C:NET", 1,
         "ERROR:  C:NET is relative: name the full path, as C:\\NET (the advice for AUTOEXEC.BAT must "
         "not depend on the current directory).\n"},
        {"C:\\NONE", 1, "ERROR:  C:\\NONE does not exist: make it first, or name another directory.\n"},
        {"C:\\FILE.TXT", 1, "ERROR:  C:\\FILE.TXT is a file, not a directory: name a directory to install into.\n"},
        {"C:\\NET2", 1,
         "ERROR:  C:\\NET2\\BIN is a file: move it away, the programs go into a directory of that "
         "name.\n"},
        {"C:\\NET4", 1,
         "ERROR:  C:\\NET4\\ETC is a file: move it away, the profile goes into a directory of that "
         "name.\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        Prepare(Case("NewProfile"));
        Memory::Put("C:\\FILE.TXT", "a user's file");
        Memory::MakeDirectory("C:\\NET2");
        Memory::Put("C:\\NET2\\BIN", "a user's file named BIN");
        Memory::MakeDirectory("C:\\NET4");
        Memory::Put("C:\\NET4\\ETC", "a user's file named ETC");
        const std::string before = Memory::Snapshot();
        std::string program = "ravvel", option = "/T", target = row.target;
        char *argv[] = {&program[0], &option[0], &target[0], nullptr};
        // ERROR lines go to standard error on the host.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Ravvel::Run(3, argv), row.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.shown);
        EXPECT_EQ(Memory::Snapshot(), before);
    }
    // The advice, without the trailing backslash.
    Prepare(Case("NewProfile"));
    std::string program = "ravvel", option = "/A", target = "C:\\NET\\";
    char *argv[] = {&program[0], &option[0], &target[0], nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ravvel::Run(3, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The programs are installed in C:\\NET\\BIN.\n"
              "Add to AUTOEXEC.BAT:  SET ETC=C:\\NET\\ETC  and  SET PATH=%PATH%;C:\\NET\\BIN\n");
}

TEST_F(DosReplacement, SlashAndBackslashBothSeparate) {
    const WriteCase &c = Case("NewProfile");
    Prepare(c);
    Memory::MakeDirectory("C:\\NET.V2");
    EXPECT_NE(WritePrivateProfileString("Version", "Tesk", "2.1", "C:/NET.V2/morvek.ini"), 0);
    EXPECT_EQ(Memory::Get("C:\\NET.V2\\MORVEK.INI"), c.after);
    EXPECT_NE(WritePrivateProfileString("Version", "Tesk", "2.2", "C:/NET.V2\\morvek.ini"), 0);
    // A name without an extension, replaced twice: its work names stay in its directory.
    for (const char *content : {"one", "two"}) {
        ASSERT_EQ(BeginFileReplacement("C:/NET.V2/morvek"), ReplacementError::None);
        ASSERT_EQ(WriteFileReplacement(content, 3), ReplacementError::None);
        ASSERT_EQ(CommitFileReplacement(), ReplacementError::None);
    }
    EXPECT_EQ(Memory::Get("C:\\NET.V2\\MORVEK"), "two");
    EXPECT_EQ(Memory::List("C:\\NET.V2"), (std::vector<std::string>{"MORVEK", "MORVEK.INI"}));
    EXPECT_EQ(Memory::List("C:\\"), (std::vector<std::string>{"NET", "NET.V2", "WINDOWS"}));
}

TEST_F(DosReplacement, NoFileIsCreatedWithoutRoomForTheWorkFiles) {
    const WriteCase &c = Case("Replace");
    for (uint16_t free : {0, 1}) {
        SCOPED_TRACE(free);
        Prepare(c);
        Memory::SetFreeClusters(free);
        EXPECT_FALSE(RunCase(c));
        EXPECT_FALSE(Memory::Corrupted());
        EXPECT_EQ(State(c), Five);
        ExpectOnlyTarget(c, Five);
    }
    // A disk that fills up during the write: a short write, the old file kept.
    Prepare(c);
    Memory::SetFreeClusters(2);
    Memory::Put(Target(c), Five + std::string(600, ';') + "\r\n");
    Memory::SetFreeClusters(2);
    EXPECT_FALSE(RunCase(c));
    EXPECT_EQ(Memory::Get(Target(c)), Five + std::string(600, ';') + "\r\n");
}

// A profile that may not be written is refused. A write keeps the hidden
// and system bits and sets the archive bit, as DOS does on a file written,
// whatever the bits were; so also where set-attributes is ignored (a FAT
// image under DOSBox 0.74): the new copy is created with them.
TEST_F(DosReplacement, AReadOnlyOrHiddenProfile) {
    // Every set of the four attributes: a read-only profile is refused and
    // left as it was; any other keeps its hidden and system bits through the
    // write and gets the archive bit, also where DOS ignores set-attributes.
    const WriteCase &c = Case("Replace");
    constexpr uint8_t R = DosAttribute::ReadOnly, H = DosAttribute::Hidden, S = DosAttribute::System,
                      A = DosAttribute::Archive;
    for (bool ignored : {false, true})
        for (uint8_t before = 0; before <= (R | H | S | A); ++before) {
            if (before & ~(R | H | S | A)) continue;
            SCOPED_TRACE(testing::Message()
                         << (ignored ? "set-attributes ignored, " : "") << "attributes " << int(before));
            Prepare(c);
            Memory::AttributesOnlyAtCreate(ignored);
            Memory::Put(Target(c), Five, before);
            if (before & R) {
                EXPECT_FALSE(RunCase(c));
                EXPECT_STREQ(ProfileErrorText(), "Profile may not be written!");
                ExpectOnlyTarget(c, Five);
                EXPECT_EQ(Memory::Attributes(Target(c)), before);
            } else {
                EXPECT_TRUE(RunCase(c)) << ProfileErrorText();
                EXPECT_EQ(State(c), c.after);
                EXPECT_EQ(Memory::Attributes(Target(c)), uint8_t((before & (H | S)) | A));
            }
            Memory::AttributesOnlyAtCreate(false);
        }
    // A profile made new is a file written too.
    Prepare(Case("NewProfile"));
    EXPECT_TRUE(RunCase(Case("NewProfile"))) << ProfileErrorText();
    EXPECT_EQ(Memory::Attributes(Target(Case("NewProfile"))), DosAttribute::Archive);
}

}  // namespace DosReplacementTest

namespace DosReplacementTest {

// The behaviours that once differed between the platforms, now one: on the
// real file system (atomic rename) and on the DOS one alike.
TEST(OneReplacementBehaviour, ASecondBeginIsRefusedAndAFailedWriteDiscardsTheCopy) {
    char scratch[] = "/tmp/mvXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "DOS file system" : "host file system");
        if (memory) Memory::Use();
        const std::string dir = memory ? std::string("C:\\ETC") : std::string(scratch);
        const std::string path = dir + (memory ? "\\MORVEK.INI" : "/morvek.ini");
        auto listing = [&] {
            if (memory) return Memory::List(dir);
            std::vector<std::string> names;
            for (const char *name : {"morvek.ini", ".morvek.ini.new", "other.ini", ".other.ini.new"})
                if (access((dir + "/" + name).c_str(), F_OK) == 0) names.push_back(name);
            return names;
        };

        // A second Begin while one is active: refused, the first goes on.
        ASSERT_EQ(BeginFileReplacement(path.c_str()), ReplacementError::None);
        EXPECT_EQ(BeginFileReplacement((dir + (memory ? "\\OTHER.INI" : "/other.ini")).c_str()),
                  Passed(DosError::AccessDenied));
        EXPECT_EQ(WriteFileReplacement("one", 3), ReplacementError::None);
        EXPECT_EQ(CommitFileReplacement(), ReplacementError::None);
        EXPECT_EQ(listing(), std::vector<std::string>{memory ? "MORVEK.INI" : "morvek.ini"});

        // A failed write: the copy is discarded at once, the old file kept,
        // and the replacement is over (a commit has nothing to commit).
        ASSERT_EQ(BeginFileReplacement(path.c_str()), ReplacementError::None);
        HostFault::Reset();
        HostFault::Arm(HostFault::Service::Write, 1, false, ENOSPC);
        EXPECT_NE(WriteFileReplacement("two", 3), ReplacementError::None);
        HostFault::Reset();
        EXPECT_EQ(listing(), std::vector<std::string>{memory ? "MORVEK.INI" : "morvek.ini"});
        EXPECT_EQ(CommitFileReplacement(), Passed(DosError::InvalidHandle));
        EXPECT_EQ(BeginFileReplacement(path.c_str()), ReplacementError::None);  // and the lock was released
        AbandonFileReplacement();
        EXPECT_EQ(listing(), std::vector<std::string>{memory ? "MORVEK.INI" : "morvek.ini"});
        if (memory) Memory::Stop();
    }
    unlink((std::string(scratch) + "/morvek.ini").c_str());
    rmdir(scratch);
}

}  // namespace DosReplacementTest
