// The host programs in directories that other users can write to, tried as an
// attacker would: an unprivileged user (a bare uid, no account needed) plants
// links, files and directories, holds the writers' lock or races the writer,
// and root (or a second unprivileged user) then runs kitlevel or ravvel. Each
// row says what must hold afterwards: the attacked file byte for byte as it
// was, the profile the old one or the new one, no file left behind, and the
// exit status with one ERROR line where the program refuses.
//
// Most tests need root (to be the other users); without it they are skipped
// with the reason. Another user runs a copy of the program that he can reach
// (TestSupport::RunnableByOthers), wherever the build lies.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using TestSupport::Exists;
using TestSupport::ListDir;
using TestSupport::ReadBytes;
using TestSupport::WriteBytes;
using TestSupport::Programs::Kitlevel;
using TestSupport::Programs::Lodrant;
using TestSupport::Programs::Ravvel;
using TestSupport::Programs::Standin;

// Who runs a step: uid, primary group, supplementary groups.
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const Identity Root{0, 0, {}};
const Identity Attacker{4711, 4711, {}};
const Identity Member{4712, 4712, {4800}};  // a member of the shared group 4800
constexpr gid_t SharedGroup = 4800;
// Whoever runs the tests: root (as Root) when they run as root, else the user
// as he is. For the rows that need no other user.
const Identity Caller{uid_t(-1), gid_t(-1), {}};

std::string WhyNotAsOtherUsers() {
    if (geteuid() != 0) return "needs root, to act as other users";
    return TestSupport::OthersCannotRun();
}
#define REQUIRE_ROOT() \
    if (std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why

// Takes on who's identity, as setpriv --reuid --regid --clear-groups (or
// --groups) does: in a child process only.
bool Become(const Identity &who) {
    if (who.uid == Caller.uid) return geteuid() != 0 || Become(Root);
    return setgroups(who.groups.size(), who.groups.data()) == 0 && setresgid(who.gid, who.gid, who.gid) == 0 &&
           setresuid(who.uid, who.uid, who.uid) == 0;
}

// The program as who may run it: another user runs a copy he can reach.
std::string ProgramFor(const Identity &who, const std::string &program) {
    return who.uid == Caller.uid || who.uid == geteuid() ? program : TestSupport::RunnableByOthers(program);
}

// Runs action as who in a child process; true when it returned true.
bool As(const Identity &who, const std::function<bool()> &action) {
    pid_t pid = fork();
    if (pid == 0) _exit(Become(who) && action() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program started as a process and how it ended.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // exactly this environment
    Identity who = Caller;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // ulimit -f, in bytes
    mode_t umask = 022;
    int timeoutSeconds = 30;  // then it is killed: a hang fails the row, not the run
    std::string cwd;          // empty: the test's own
    bool errorsToo = true;    // standard error captured with standard output, as a terminal shows them
};
struct Outcome {
    int status = -1;  // exit status; 128 + the signal when a signal ended it; -1 when it hung
    std::string output;
};

Outcome Start(const Launch &l) {
    const std::string program = ProgramFor(l.who, l.program);
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (l.errorsToo) dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        clearenv();
        for (const auto &[name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
        umask(l.umask);
        if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
        struct rlimit limit = {l.fileSizeLimit, l.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !Become(l.who)) {
            std::fprintf(stderr, "cannot set the limit or become uid %d: %s\n", int(l.who.uid), std::strerror(errno));
            _exit(126);
        }
        std::vector<char *> argv{const_cast<char *>(l.program.c_str())};
        for (const std::string &a : l.args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    close(out[1]);
    Outcome o;
    o.status = TestSupport::CollectChild(out[0], pid, l.timeoutSeconds, &o.output);
    return o;
}

// Exactly one line, and it is an ERROR line.
::testing::AssertionResult OneErrorLine(const std::string &output) {
    size_t breaks = 0;
    for (char c : output) breaks += c == '\n';
    if (output.rfind("ERROR:  ", 0) == 0 && breaks == 1 && output.back() == '\n') return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not one ERROR line: [" << output << "]";
}

struct stat LinkStat(const std::string &path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

bool IsLink(const std::string &path) { return S_ISLNK(LinkStat(path).st_mode); }

std::string LinkTarget(const std::string &path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "" : std::string(target, size_t(n));
}

bool Own(const std::string &path, const Identity &who, mode_t mode) {
    return lchown(path.c_str(), who.uid, who.gid) == 0 &&
           (S_ISLNK(LinkStat(path).st_mode) || chmod(path.c_str(), mode) == 0);
}

const std::string OldProfile = "; the package profile\r\n[Version]\r\n   Tesk = 1.0\r\n";
const std::string NewProfile = "; the package profile\r\n[Version]\r\n   Tesk = 2.1\r\n";
const std::string Confirmation = "\nThe Version Level for the Tesk Kit has been set to 2.1\n";
const std::string VictimBytes = "root:x:0:0:root's own file\n";
const std::string Packed = std::string("MZ packed\r\n\0\xff", 13) + std::string(3000, 'p');

// The tree of one attack, below a scratch directory others may enter:
//   t/shared   ETC, sticky and world-writable as /tmp is, owned by root
//   t/victim   root's own file (0644), which no attack may change
//   t/secret   root's private file (0600), which no other user may read
//   t/home     the attacker's own directory (0755)
struct Tree {
    TestSupport::ScratchDir dir;
    std::string t = dir.path;
    std::string shared = t + "/shared";
    std::string victim = t + "/victim";
    std::string secret = t + "/secret";
    std::string home = t + "/home";
    std::string profile = shared + "/morvek.ini";
    std::string etc = shared;  // ETC of a run (the shared directory unless a row says otherwise)
    std::string cwd;           // the current directory of a run (empty: the test's own)

    Tree() {
        chmod(t.c_str(), 0755);
        mkdir(shared.c_str(), 0755);
        chmod(shared.c_str(), 01777);
        mkdir(home.c_str(), 0755);
        Own(home, Attacker, 0755);
        WriteBytes(victim, VictimBytes, 0644);
        WriteBytes(secret, "[Secret]\r\n   Key = s3cr3t\r\n", 0600);
    }

    Outcome Kitlevel(const Identity &who = Root, const std::string &etc = "") const {
        Launch l{::Kitlevel, {"tesk", "2.1"}, {{"ETC", etc.empty() ? shared : etc}}};
        l.who = who;
        l.cwd = cwd;
        return Start(l);
    }
    // What lodrant installs from and into, all root's: t/W (WIN.COM and
    // SYSTEM), t/S (the packed SAMPLE.DL#), t/E (ETC) with t/BIN/ravvel
    // beside it, and t/P/COMMAND.COM (the stand-in interpreter).
    void InstallTree() const {
        mkdir((t + "/W").c_str(), 0755);
        mkdir((t + "/W/SYSTEM").c_str(), 0755);
        WriteBytes(t + "/W/WIN.COM", "win");
        WriteBytes(t + "/S/SAMPLE.DL#", Packed);
        mkdir((t + "/E").c_str(), 0755);
        mkdir((t + "/BIN").c_str(), 0755);
        symlink(::Ravvel.c_str(), (t + "/BIN/ravvel").c_str());
        mkdir((t + "/P").c_str(), 0755);
        symlink(Standin.c_str(), (t + "/P/COMMAND.COM").c_str());
    }
    Outcome Ravvel(const std::string &destination, const Identity &who = Root) const {
        WriteBytes(t + "/packed", Packed, 0644);
        Launch l{::Ravvel, {t + "/packed", destination}, {}};
        l.who = who;
        return Start(l);
    }
};

// The copy a writer creates beside a profile, found as a crashed writer
// leaves it (the writer ended at its first write).
std::string CopyNameOf(const std::string &name) {
    TestSupport::ScratchDir probe;
    WriteBytes(probe / name, OldProfile);
    Launch l{Kitlevel, {"tesk", "2.1"}, {{"ETC", probe.path}, {"MORVEK_FAULT", "write:1:exit"}}};
    Start(l);
    for (const std::string &n : ListDir(probe.path))
        if (n != name) return n;
    return "";
}

// ---- Planted links, files and directories ----------------------------------------

// One attack on kitlevel's profile: what is planted, who writes, and what
// must hold afterwards besides the victim and the secret staying as they were.
struct Attack {
    const char *what;
    std::function<void(Tree &)> plant;
    Identity writer;
    int status;
    const char *errorText;  // a part of the one ERROR line; null: success expected
    std::function<void(const Tree &)> check;
};

TEST(SharedDirectory, AttacksOnTheProfile) {
    REQUIRE_ROOT();
    const std::string copyName = CopyNameOf("morvek.ini");
    ASSERT_FALSE(copyName.empty());
    const Attack attacks[] = {
        {"another user's link to root's file is not followed",
         [](Tree &x) { As(Attacker, [&] { return symlink(x.victim.c_str(), x.profile.c_str()) == 0; }); }, Root, 1,
         "link",
         [](const Tree &x) {
             EXPECT_EQ(LinkTarget(x.profile), x.victim);
             EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"morvek.ini"});
         }},
        {"another user's dangling link creates nothing",
         [](Tree &x) { As(Attacker, [&] { return symlink((x.t + "/created").c_str(), x.profile.c_str()) == 0; }); },
         Root, 1, "link",
         [](const Tree &x) {
             EXPECT_FALSE(Exists(x.t + "/created"));
             EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"morvek.ini"});
         }},
        {"another user's link to a link of root's is not followed",
         [](Tree &x) {
             symlink(x.victim.c_str(), (x.t + "/root-link").c_str());
             As(Attacker, [&] { return symlink((x.t + "/root-link").c_str(), x.profile.c_str()) == 0; });
         },
         Root, 1, "link", [](const Tree &x) { EXPECT_TRUE(IsLink(x.profile)); }},
        {"another user's link as ETC itself is not followed",
         [](Tree &x) {
             mkdir((x.t + "/root-etc").c_str(), 0755);
             WriteBytes(x.t + "/root-etc/morvek.ini", OldProfile, 0644);
             x.etc = x.shared + "/etc";
             As(Attacker, [&] { return symlink((x.t + "/root-etc").c_str(), x.etc.c_str()) == 0; });
         },
         Root, 1, "link",
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.t + "/root-etc/morvek.ini"), OldProfile);
             EXPECT_EQ(ListDir(x.t + "/root-etc"), std::vector<std::string>{"morvek.ini"});
         }},
        {"root's own link in the shared directory is followed",
         [](Tree &x) {
             WriteBytes(x.t + "/mine.ini", OldProfile, 0640);
             symlink((x.t + "/mine.ini").c_str(), x.profile.c_str());
         },
         Root, 0, nullptr,
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.t + "/mine.ini"), NewProfile);
             EXPECT_EQ(LinkStat(x.t + "/mine.ini").st_mode & 07777, 0640u);
             EXPECT_TRUE(IsLink(x.profile));
             EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"morvek.ini"});
         }},
        // Another user's own directory is hers to change: a link there is
        // never followed, whoever owns it, for she may point it anywhere.
        {"a link in another user's own directory is not followed",
         [](Tree &x) {
             x.etc = x.home;
             As(Attacker, [&] {
                 WriteBytes(x.home + "/his.ini", OldProfile, 0644);
                 return symlink("his.ini", (x.home + "/morvek.ini").c_str()) == 0;
             });
         },
         Root, 1, "is a link another user may replace (user 4711 owns",
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.home + "/his.ini"), OldProfile);
             EXPECT_TRUE(IsLink(x.home + "/morvek.ini"));
         }},
        {"a plain profile in another user's own directory is written there and stays hers",
         [](Tree &x) {
             x.etc = x.home;
             As(Attacker, [&] {
                 WriteBytes(x.home + "/morvek.ini", OldProfile, 0640);
                 return true;
             });
         },
         Root, 0, nullptr,
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.home + "/morvek.ini"), NewProfile);
             struct stat st = LinkStat(x.home + "/morvek.ini");
             EXPECT_EQ(st.st_uid, Attacker.uid);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         }},
        {"another user's plain file as the profile is edited and stays his",
         [](Tree &x) {
             As(Attacker, [&] {
                 WriteBytes(x.profile, OldProfile, 0644);
                 return true;
             });
         },
         Root, 0, nullptr,
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.profile), NewProfile);
             struct stat st = LinkStat(x.profile);
             EXPECT_EQ(st.st_uid, Attacker.uid);
             EXPECT_EQ(st.st_gid, Attacker.gid);
             EXPECT_EQ(st.st_mode & 07777, 0644u);
         }},
        {"a link at the copy's name is not followed",
         [copyName](Tree &x) {
             WriteBytes(x.profile, OldProfile, 0644);
             As(Attacker, [&] { return symlink(x.victim.c_str(), (x.shared + "/" + copyName).c_str()) == 0; });
         },
         Root, 0, nullptr,
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.profile), NewProfile);
             EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"morvek.ini"});
         }},
        {"a directory at the copy's name that root may not remove",
         [copyName](Tree &x) {
             WriteBytes(x.profile, OldProfile, 0644);
             As(Attacker, [&] {
                 std::string d = x.shared + "/" + copyName;
                 return mkdir(d.c_str(), 0755) == 0 && (WriteBytes(d + "/keep", "his"), true);
             });
         },
         Root, 1, "taken",
         [copyName](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.profile), OldProfile);
             EXPECT_EQ(ReadBytes(x.shared + "/" + copyName + "/keep"), "his");
         }},
        {"another user's file at the copy's name, the writer not root",
         [copyName](Tree &x) {
             WriteBytes(x.profile, OldProfile, 0644);
             Own(x.profile, Member, 0644);
             As(Attacker, [&] {
                 WriteBytes(x.shared + "/" + copyName, "his", 0644);
                 return true;
             });
         },
         Member, 1, "taken",
         [copyName](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.profile), OldProfile);
             EXPECT_EQ(ReadBytes(x.shared + "/" + copyName), "his");
         }},
        {"a group member's link in a group-writable set-group-ID tree is not followed",
         [](Tree &x) {
             x.etc = x.t + "/group";
             mkdir(x.etc.c_str(), 0755);
             chown(x.etc.c_str(), Root.uid, SharedGroup);
             chmod(x.etc.c_str(), 02775);
             As(Member, [&] { return symlink(x.victim.c_str(), (x.etc + "/morvek.ini").c_str()) == 0; });
         },
         Root, 1, "link",
         [](const Tree &x) {
             EXPECT_EQ(LinkTarget(x.etc + "/morvek.ini"), x.victim);
             EXPECT_EQ(ListDir(x.etc), std::vector<std::string>{"morvek.ini"});
         }},
        {"a group member's link in a group-writable directory on the way is not followed",
         [](Tree &x) {
             std::string group = x.t + "/group";
             mkdir(group.c_str(), 0755);
             chown(group.c_str(), Root.uid, SharedGroup);
             chmod(group.c_str(), 02775);
             mkdir((x.t + "/root-etc").c_str(), 0755);
             WriteBytes(x.t + "/root-etc/morvek.ini", OldProfile, 0644);
             x.etc = group + "/etc";
             As(Member, [&] { return symlink((x.t + "/root-etc").c_str(), x.etc.c_str()) == 0; });
         },
         Root, 1, "link", [](const Tree &x) { EXPECT_EQ(ReadBytes(x.t + "/root-etc/morvek.ini"), OldProfile); }},
        {"another user's morvek.ini beside root's MORVEK.INI is refused, not picked",
         [](Tree &x) {
             WriteBytes(x.shared + "/MORVEK.INI", OldProfile, 0644);
             As(Attacker, [&] {
                 WriteBytes(x.profile, "[Version]\r\n; his\r\n", 0666);
                 return true;
             });
         },
         Root, 1, "MORVEK.INI and morvek.ini are one name to DOS",
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.shared + "/MORVEK.INI"), OldProfile);
             EXPECT_EQ(ReadBytes(x.profile), "[Version]\r\n; his\r\n");
             EXPECT_EQ(ListDir(x.shared), (std::vector<std::string>{"MORVEK.INI", "morvek.ini"}));
         }},
        {"ETC with a DOS drive letter is not read below the current directory",
         [](Tree &x) {
             x.cwd = x.shared;
             x.etc = "C:\\NET\\ETC";
             As(Attacker, [&] {
                 mkdir((x.shared + "/C:").c_str(), 0755);
                 mkdir((x.shared + "/C:/NET").c_str(), 0755);
                 mkdir((x.shared + "/C:/NET/ETC").c_str(), 0755);
                 WriteBytes(x.shared + "/C:/NET/ETC/morvek.ini", OldProfile, 0644);
                 return true;
             });
         },
         Root, 1, "ETC names a DOS drive (C:\\NET\\ETC)",
         [](const Tree &x) { EXPECT_EQ(ReadBytes(x.shared + "/C:/NET/ETC/morvek.ini"), OldProfile); }},
        {"another user's read-only profile, the writer not root",
         [](Tree &x) {
             As(Attacker, [&] {
                 WriteBytes(x.profile, OldProfile, 0644);
                 return true;
             });
         },
         Member, 1, "Profile may not be written!",
         [](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.profile), OldProfile);
             EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"morvek.ini"});
         }},
    };
    for (const Attack &a : attacks) {
        SCOPED_TRACE(a.what);
        Tree x;
        a.plant(x);
        Outcome o = x.Kitlevel(a.writer, x.etc);
        EXPECT_EQ(o.status, a.status) << o.output;
        if (a.errorText) {
            EXPECT_TRUE(OneErrorLine(o.output));
            EXPECT_NE(o.output.find(a.errorText), std::string::npos) << o.output;
        } else {
            EXPECT_EQ(o.output, Confirmation);
        }
        EXPECT_EQ(ReadBytes(x.victim), VictimBytes);
        EXPECT_EQ(LinkStat(x.victim).st_mode & 07777, 0644u);
        EXPECT_EQ(ReadBytes(x.secret), "[Secret]\r\n   Key = s3cr3t\r\n");
        a.check(x);
    }
}

// The same links as ravvel's destination, in a shared SYSTEM directory.
TEST(SharedDirectory, AttacksOnTheUnpackedFile) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        std::function<void(Tree &, const std::string &)> plant;
        int status;
    };
    const Row rows[] = {
        {"another user's link to root's file is not followed",
         [](Tree &x, const std::string &d) { As(Attacker, [&] { return symlink(x.victim.c_str(), d.c_str()) == 0; }); },
         1},
        {"another user's dangling link creates nothing",
         [](Tree &x, const std::string &d) {
             As(Attacker, [&] { return symlink((x.t + "/created").c_str(), d.c_str()) == 0; });
         },
         1},
        {"root's own link is followed",
         [](Tree &x, const std::string &d) { symlink((x.t + "/created").c_str(), d.c_str()); }, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        std::string destination = x.shared + "/SAMPLE.DLL";
        r.plant(x, destination);
        Outcome o = x.Ravvel(destination);
        EXPECT_EQ(o.status, r.status) << o.output;
        EXPECT_EQ(ReadBytes(x.victim), VictimBytes);
        EXPECT_TRUE(IsLink(destination));
        EXPECT_EQ(ListDir(x.shared), std::vector<std::string>{"SAMPLE.DLL"});
        if (r.status == 0) {
            EXPECT_EQ(o.output, "");
            EXPECT_EQ(ReadBytes(x.t + "/created"), Packed);
        } else {
            EXPECT_TRUE(OneErrorLine(o.output));
            EXPECT_NE(o.output.find("link"), std::string::npos) << o.output;
            EXPECT_FALSE(Exists(x.t + "/created"));
        }
    }
}

// The packed file as another user's link to root's private file: ravvel does
// not copy root's secret into a file of its own making.
TEST(SharedDirectory, APackedFileLinkedToAPrivateFileIsNotRead) {
    REQUIRE_ROOT();
    Tree x;
    std::string packed = x.shared + "/SAMPLE.DL#";
    As(Attacker, [&] { return symlink(x.secret.c_str(), packed.c_str()) == 0; });
    Outcome o = Start(Launch{Ravvel, {packed, x.t + "/SAMPLE.DLL"}, {}});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(OneErrorLine(o.output));
    EXPECT_NE(o.output.find("link"), std::string::npos) << o.output;
    EXPECT_FALSE(Exists(x.t + "/SAMPLE.DLL"));
}

// A member of a group-writable tree replaces a folder of it (ETC, SYSTEM, a
// source folder) by a 0755 directory of her own holding links into places
// only root may write or read. Her links are not followed, whoever the
// tree's owner is: root's private files stay as they were, no root file
// gets her bytes, nothing is created where a link points, and no private
// byte lands in a file she may read.
TEST(SharedDirectory, HerOwnDirectoryInASharedTreeLeadsNowhere) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        int program;  // 0 kitlevel (ETC hers), 1 ravvel destination (SYSTEM hers), 2 ravvel source (hers)
        std::function<void(const Tree &, const std::string &)> plant;  // in her directory
        std::function<void(const Tree &)> check;
    };
    const std::string setuid = "#!/bin/sh\nexit 0\n";
    const Row rows[] = {
        {"ETC: her link to root's 0600 profile in a 0700 directory", 0,
         [](const Tree &x, const std::string &hers) {
             mkdir((x.t + "/private").c_str(), 0700);
             WriteBytes(x.t + "/private/root.ini", OldProfile, 0600);
             As(Member,
                [&] { return symlink((x.t + "/private/root.ini").c_str(), (hers + "/morvek.ini").c_str()) == 0; });
         },
         [](const Tree &x) { EXPECT_EQ(ReadBytes(x.t + "/private/root.ini"), OldProfile); }},
        {"SYSTEM: her link to a root 4755 program", 1,
         [setuid](const Tree &x, const std::string &hers) {
             WriteBytes(x.t + "/suid", setuid, 0755);
             chmod((x.t + "/suid").c_str(), 04755);
             As(Member, [&] { return symlink((x.t + "/suid").c_str(), (hers + "/SAMPLE.DLL").c_str()) == 0; });
         },
         [setuid](const Tree &x) {
             EXPECT_EQ(ReadBytes(x.t + "/suid"), setuid);
             EXPECT_EQ(LinkStat(x.t + "/suid").st_mode & 07777, 04755u);
         }},
        {"SYSTEM: her dangling link into a root-only directory", 1,
         [](const Tree &x, const std::string &hers) {
             mkdir((x.t + "/private").c_str(), 0700);
             As(Member, [&] { return symlink((x.t + "/private/made").c_str(), (hers + "/SAMPLE.DLL").c_str()) == 0; });
         },
         [](const Tree &x) { EXPECT_FALSE(Exists(x.t + "/private/made")); }},
        {"source: her link to root's 0600 file", 2,
         [](const Tree &x, const std::string &hers) {
             As(Member, [&] { return symlink(x.secret.c_str(), (hers + "/SAMPLE.DL#").c_str()) == 0; });
         },
         [](const Tree &x) { EXPECT_FALSE(Exists(x.t + "/out/SAMPLE.DLL")); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        const std::string tree = x.t + "/tree";
        mkdir(tree.c_str(), 0755);
        chown(tree.c_str(), Root.uid, SharedGroup);
        chmod(tree.c_str(), 02775);
        const std::string hers = tree + "/hers";
        ASSERT_TRUE(As(Member, [&] { return mkdir(hers.c_str(), 0755) == 0; }));
        r.plant(x, hers);
        mkdir((x.t + "/out").c_str(), 0755);
        Outcome o;
        if (r.program == 0) o = x.Kitlevel(Root, hers);
        if (r.program == 1) o = x.Ravvel(hers + "/SAMPLE.DLL");
        if (r.program == 2) o = Start(Launch{Ravvel, {hers + "/SAMPLE.DL#", x.t + "/out/SAMPLE.DLL"}, {}});
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_NE(o.output.find("is a link another user may replace (user 4712 owns"), std::string::npos) << o.output;
        EXPECT_EQ(ReadBytes(x.victim), VictimBytes);
        EXPECT_EQ(ReadBytes(x.secret), "[Secret]\r\n   Key = s3cr3t\r\n");
        r.check(x);
    }
}

// ---- Rights of the new copy ----------------------------------------------------------

// A writer stopped while the new copy exists (ended at a step of the rewrite,
// the copy left as a crash leaves it) under umask 000: another user can
// neither read nor write the copy of a 0600 profile.
TEST(SharedDirectory, TheCopyOfAPrivateProfileIsPrivateFromTheStart) {
    REQUIRE_ROOT();
    for (const char *fault : {"chmod:1:exit", "write:1:exit", "commit:1:exit"}) {
        SCOPED_TRACE(fault);
        Tree x;
        WriteBytes(x.profile, OldProfile, 0600);
        Launch l{Kitlevel, {"tesk", "2.1"}, {{"ETC", x.shared}, {"MORVEK_FAULT", fault}}};
        l.umask = 0;
        Start(l);
        EXPECT_EQ(ReadBytes(x.profile), OldProfile);
        for (const std::string &name : ListDir(x.shared)) {
            std::string path = x.shared + "/" + name;
            SCOPED_TRACE(name);
            EXPECT_EQ(LinkStat(path).st_mode & 077, 0u);
            EXPECT_FALSE(As(Attacker, [&] { return open(path.c_str(), O_RDONLY) >= 0; }));
            EXPECT_FALSE(As(Attacker, [&] { return open(path.c_str(), O_WRONLY) >= 0; }));
        }
    }
}

// An access ACL as the kernel stores it (system.posix_acl_access and
// system.posix_acl_default): version 2, then (tag, permissions, id) entries
// in the order of their tags.
std::string Acl(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) put(tag, 2), put(permissions, 2), put(id, 4);
    return bytes;
}
constexpr uint16_t AclOwner = 0x01, AclUser = 0x02, AclGroup = 0x04, AclMask = 0x10, AclOther = 0x20;
constexpr uint32_t AclNoId = 0xFFFFFFFF;

// The ACL stored under name, or "" for none.
std::string AclOf(const std::string &path, const char *name = "system.posix_acl_access") {
    char area[1024];
    ssize_t n = getxattr(path.c_str(), name, area, sizeof area);
    return n < 0 ? "" : std::string(area, size_t(n));
}

// Root rewrites a profile: whatever the directory would give a file made in
// it (its group through the set-group-ID bit, entries of its default ACL),
// the profile keeps exactly its owner, group, mode and access ACL, and no
// one gains a way to read or write it.
TEST(SharedDirectory, TheProfileKeepsExactlyItsOwnerGroupModeAndAcl) {
    REQUIRE_ROOT();
    const std::string grant = Acl({{AclOwner, 6, AclNoId},
                                   {AclUser, 6, Member.uid},
                                   {AclGroup, 4, AclNoId},
                                   {AclMask, 6, AclNoId},
                                   {AclOther, 0, AclNoId}});
    const std::string defaults = Acl({{AclOwner, 6, AclNoId},
                                      {AclUser, 4, Attacker.uid},
                                      {AclGroup, 4, AclNoId},
                                      {AclMask, 4, AclNoId},
                                      {AclOther, 0, AclNoId}});
    struct Row {
        const char *what;
        mode_t directory;     // with the shared group as the directory's
        std::string dirAcl;   // its default ACL
        std::string fileAcl;  // the profile's access ACL
        mode_t mode;
    };
    const Row rows[] = {
        {"a set-group-ID directory of the shared group", 02775, "", "", 0640},
        {"a named user's entry in the profile's ACL", 0755, "", grant, 0660},
        {"a default ACL granting another user read", 0755, defaults, "", 0640},
        {"both, in a set-group-ID directory", 02775, defaults, grant, 0660},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        std::string etc = x.t + "/group";
        mkdir(etc.c_str(), 0755);
        chown(etc.c_str(), Root.uid, SharedGroup);
        chmod(etc.c_str(), r.directory);
        std::string profile = etc + "/morvek.ini";
        WriteBytes(profile, OldProfile, r.mode);
        chown(profile.c_str(), Root.uid, Root.gid);
        chmod(profile.c_str(), r.mode);
        if (!r.fileAcl.empty())
            ASSERT_EQ(setxattr(profile.c_str(), "system.posix_acl_access", r.fileAcl.data(), r.fileAcl.size(), 0), 0);
        if (!r.dirAcl.empty())
            ASSERT_EQ(setxattr(etc.c_str(), "system.posix_acl_default", r.dirAcl.data(), r.dirAcl.size(), 0), 0);
        const std::string aclBefore = AclOf(profile);
        Outcome o = x.Kitlevel(Root, etc);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(ReadBytes(profile), NewProfile);
        struct stat st = LinkStat(profile);
        EXPECT_EQ(st.st_uid, Root.uid);
        EXPECT_EQ(st.st_gid, Root.gid);
        EXPECT_EQ(st.st_mode & 07777, r.mode);
        EXPECT_EQ(AclOf(profile), aclBefore);
        EXPECT_FALSE(As(Attacker, [&] { return open(profile.c_str(), O_RDONLY) >= 0; }));
        EXPECT_EQ(As(Member, [&] { return open(profile.c_str(), O_RDWR) >= 0; }), !r.fileAcl.empty());
    }
}

// A member of the profile's group who is not its owner rewrites it: the group
// stays, so the other members keep their access; the mode stays too. Root
// keeps owner and group.
TEST(SharedDirectory, TheProfileKeepsItsGroupAndMode) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        Identity writer;
        uid_t owner;  // the profile's owner afterwards
    };
    const Row rows[] = {
        {"a group member who is not the owner", Member, Member.uid},
        {"root", Root, Attacker.uid},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        std::string etc = x.t + "/group";
        mkdir(etc.c_str(), 0775);
        chown(etc.c_str(), Attacker.uid, SharedGroup);
        chmod(etc.c_str(), 0775);  // not set-group-ID: the new copy's group is the writer's
        std::string profile = etc + "/morvek.ini";
        WriteBytes(profile, OldProfile, 0664);
        chown(profile.c_str(), Attacker.uid, SharedGroup);
        Outcome o = x.Kitlevel(r.writer, etc);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(ReadBytes(profile), NewProfile);
        struct stat st = LinkStat(profile);
        EXPECT_EQ(st.st_gid, SharedGroup);
        EXPECT_EQ(st.st_uid, r.owner);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(ListDir(etc), std::vector<std::string>{"morvek.ini"});
    }
}

// ---- The writers' lock ------------------------------------------------------------------

// The writers' lock is something only a writer can hold. Another user who
// may only read ETC holds every lock a reader can take there (the
// directory's flock, a lock for reading on the profile): the writer does not
// wait. A writer that holds its new copy and never goes on (stopped, hung)
// makes the next writer wait a bounded time, then refuse with one line that
// says whose copy it waited for; nothing changed.
TEST(SharedDirectory, OnlyAWriterCanHoldUpAWriter) {
    REQUIRE_ROOT();
    const std::string copyName = CopyNameOf("morvek.ini");
    ASSERT_FALSE(copyName.empty());
    struct Row {
        const char *what;
        Identity holder;
        bool writer;  // the holder writes: it holds the new copy as a writer does
    };
    const Row rows[] = {
        {"a reader holds the directory's flock and a read lock on the profile", Attacker, false},
        {"a writer of root's holds its new copy", Root, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        std::string etc = x.t + "/etc";
        mkdir(etc.c_str(), 0755);
        WriteBytes(etc + "/morvek.ini", OldProfile, 0644);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t holder = fork();
        if (holder == 0) {
            close(ready[0]);
            bool ok = Become(r.holder);
            struct flock lock = {};
            lock.l_whence = SEEK_SET;
            if (r.writer) {
                int copy = open((etc + "/" + copyName).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                lock.l_type = F_WRLCK;
                ok = ok && copy >= 0 && fcntl(copy, F_OFD_SETLK, &lock) == 0;
            } else {
                int directory = open(etc.c_str(), O_RDONLY | O_DIRECTORY);
                int profile = open((etc + "/morvek.ini").c_str(), O_RDONLY);
                lock.l_type = F_RDLCK;
                ok = ok && directory >= 0 && flock(directory, LOCK_EX) == 0 && profile >= 0 &&
                     fcntl(profile, F_OFD_SETLK, &lock) == 0;
            }
            char answer = ok ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = 'n';
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        ASSERT_EQ(ok, 'y');
        auto start = std::chrono::steady_clock::now();
        Outcome o = x.Kitlevel(Root, etc);
        auto waited = std::chrono::steady_clock::now() - start;
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        if (!r.writer) {
            EXPECT_EQ(o.status, 0) << o.output;
            EXPECT_EQ(ReadBytes(etc + "/morvek.ini"), NewProfile);
            EXPECT_LT(waited, std::chrono::seconds(4));  // no lock wait (that is 5 s)
            continue;
        }
        EXPECT_EQ(o.status, 1) << "-1: it never gave up";
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_NE(
            o.output.find("another program holds it: a writer of user 0 has been writing its new copy " + copyName),
            std::string::npos)
            << o.output;
        EXPECT_EQ(ReadBytes(etc + "/morvek.ini"), OldProfile);
        EXPECT_EQ(ListDir(etc), (std::vector<std::string>{copyName, "morvek.ini"}));
    }
}

// ---- Causes told apart ----------------------------------------------------------------------

// A full disk is not reported as a profile that may not be written: on a
// small file system of its own (tmpfs, mounted for the test), no inode left
// for the copy, and no room for its content, each say so; the profile stays
// as it was and nothing is left beside it. (A name taken and rights refused
// are rows of the attacks above.)
TEST(SharedDirectory, NoRoomOrNoInodeIsToldAsSuch) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        const char *options;
        bool fill;  // a file takes the room left
    };
    const Row rows[] = {
        {"no inode left for the copy", "size=64k,nr_inodes=2", false},
        {"no room left for the copy's content", "size=8k,nr_inodes=16", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        TestSupport::ScratchDir d;
        std::string disk = d / "disk";
        mkdir(disk.c_str(), 0755);
        if (mount("none", disk.c_str(), "tmpfs", 0, r.options) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        std::string profile = OldProfile;
        while (profile.size() < 3000) profile += "; a line of filler for a profile of one page\r\n";
        WriteBytes(disk + "/morvek.ini", profile, 0644);
        if (r.fill) WriteBytes(disk + "/filler", std::string(4096, 'f'), 0644);
        std::vector<std::string> before = ListDir(disk);
        Outcome o = Start(Launch{Kitlevel, {"tesk", "2.1"}, {{"ETC", disk}}});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_NE(o.output.find("no room or no inode left on the disk"), std::string::npos) << o.output;
        EXPECT_EQ(ReadBytes(disk + "/morvek.ini"), profile);
        EXPECT_EQ(ListDir(disk), before);
        umount(disk.c_str());
    }
}

// ---- Resource limits ----------------------------------------------------------------------

// A file-size limit below the new copy's size is a failed write: exit 1, one
// ERROR line, the old file as it was and no copy left, for kitlevel and ravvel.
TEST(SharedDirectory, AFileSizeLimitIsAnOrdinaryWriteFailure) {
    TestSupport::ScratchDir d;
    std::string big = OldProfile;
    while (big.size() < 4000) big += "; filler so that the copy passes the file-size limit\r\n";
    WriteBytes(d / "morvek.ini", big, 0644);
    WriteBytes(d / "SAMPLE.DLL", "old", 0644);
    WriteBytes(d / "packed", Packed, 0644);
    const Launch runs[] = {
        {Kitlevel, {"tesk", "2.1"}, {{"ETC", d.path}}, Caller, 1024},
        {Ravvel, {d / "packed", d / "SAMPLE.DLL"}, {}, Caller, 1024},
    };
    for (const Launch &l : runs) {
        SCOPED_TRACE(l.program);
        Outcome o = Start(l);
        EXPECT_EQ(o.status, 1) << "153: ended by SIGXFSZ";
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_EQ(ReadBytes(d / "morvek.ini"), big);
        EXPECT_EQ(ReadBytes(d / "SAMPLE.DLL"), "old");
        EXPECT_EQ(ListDir(d.path), (std::vector<std::string>{"SAMPLE.DLL", "morvek.ini", "packed"}));
    }
}

// ---- Messages that say what happened -------------------------------------------------------

// A failure is told by its cause, and one after the new profile took the old
// one's place says that it did: a directory sync the file system cannot do
// is no failure; any other failed sync leaves the new level recorded, with
// its own status; too many open files, no memory and an I/O error have
// words of their own rather than "may not be written".
TEST(SharedDirectory, EachCauseIsToldAsItIs) {
    struct Row {
        std::string fault;  // errors by number where the fault text has no name for them
        int status;
        const char *line;  // the whole output: the confirmation, or a part of the ERROR line
        bool recorded;
    };
    const Row rows[] = {
        {"dirsync:1:" + std::to_string(EINVAL), 0, "\nThe Version Level for the Tesk Kit has been set to 2.1\n", true},
        {"dirsync:1:" + std::to_string(EOPNOTSUPP), 0, "\nThe Version Level for the Tesk Kit has been set to 2.1\n",
         true},
        {"dirsync:1:EIO", 2, "ERROR:  The Version Level was recorded in ", true},
        {"open:1:EMFILE", 1, "too many files are open", false},
        {"write:1:EIO", 1, "the disk reported an input/output error", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        TestSupport::ScratchDir d;
        WriteBytes(d / "morvek.ini", OldProfile, 0644);
        Outcome o = Start(Launch{Kitlevel, {"tesk", "2.1"}, {{"ETC", d.path}, {"MORVEK_FAULT", r.fault}}});
        EXPECT_EQ(o.status, r.status) << o.output;
        if (r.status == 0) {
            EXPECT_EQ(o.output, r.line);
        } else {
            EXPECT_TRUE(OneErrorLine(o.output));
            EXPECT_NE(o.output.find(r.line), std::string::npos) << o.output;
        }
        EXPECT_EQ(ReadBytes(d / "morvek.ini"), r.recorded ? NewProfile : OldProfile);
        EXPECT_EQ(ListDir(d.path), std::vector<std::string>{"morvek.ini"});
    }
}

// ---- Control bytes in messages -------------------------------------------------------------

// A path from outside that holds control bytes is shown with them escaped:
// the ERROR line stays one line, and no escape sequence reaches the terminal.
TEST(SharedDirectory, ControlBytesInAPathAreShownEscapedOnOneLine) {
    TestSupport::ScratchDir d;
    struct Row {
        Launch run;
        std::string shown;  // the part of the ERROR line that names the path
    };
    const Row rows[] = {
        {{Kitlevel, {"tesk", "2.1"}, {{"ETC", d.path + "/x\nERROR:  fake"}}}, d.path + "/x^JERROR:  fake/morvek.ini"},
        {{Kitlevel, {"tesk", "2.1"}, {{"ETC", d.path + "/\x1b]0;title\x07\r\t"}}},
         d.path + "/^[]0;title^G^M^I/morvek.ini"},
        {{Ravvel, {d.path + "/in\x1b[2J", d / "out"}, {}},
         "ERROR:  Cannot read the packed file " + d.path + "/in^[[2J.\n"},
        // DEL, and the C1 controls 80h-9Fh (9Bh starts an escape sequence on
        // a terminal as ESC [ does): shown as ^? and M- with the C0 form.
        {{Ravvel,
          {d.path + "/in\x9b"
                    "2J\x7f\x80\x9f\xa0",
           d / "out"},
          {}},
         "ERROR:  Cannot read the packed file " + d.path + "/inM-^[2J^?M-^@M-^_\xa0.\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shown);
        Outcome o = Start(r.run);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_NE(o.output.find(r.shown), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find('\x1b'), std::string::npos);
        EXPECT_EQ(o.output.find('\x9b'), std::string::npos);
    }
}

// ---- The interpreter from the current directory -------------------------------------------

// lodrant falls back to command.com, first from the current directory. A
// current directory others may write to is passed over, with a line saying
// so, and the search goes on along PATH; the user's own directory still comes
// first.
TEST(SharedDirectory, CommandComIsNotTakenFromADirectoryOthersMayWrite) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        mode_t mode;
        const Identity *owner;
        bool planted;        // a command.com lies in the current directory
        bool skipped;        // ... and is passed over
        bool group = false;  // the directory's group is the shared group, and a member plants
    };
    const Row rows[] = {
        {"group-writable and set-group-ID", 02775, &Root, true, true, true},
        {"sticky and world-writable", 01777, &Root, true, true},
        {"world-writable", 0777, &Root, true, true},
        {"owned by another user", 0755, &Attacker, true, true},
        {"sticky and world-writable, nothing planted", 01777, &Root, false, false},
        {"the caller's own", 0755, &Root, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        std::string cwd = x.t + "/cwd";
        mkdir(cwd.c_str(), 0755);
        Own(cwd, *r.owner, r.mode);
        if (r.group) chown(cwd.c_str(), r.owner->uid, SharedGroup), chmod(cwd.c_str(), r.mode);
        x.InstallTree();
        const std::string marker = x.t + "/planted-ran";
        const Identity &planter = r.group ? Member : r.owner == &Root && !(r.mode & S_IWOTH) ? Root : Attacker;
        if (r.planted)
            As(planter, [&] {
                WriteBytes(cwd + "/COMMAND.COM", "#!/bin/sh\n: > " + marker + "\n", 0755);
                return true;
            });
        std::string command = x.t + "/E\\..\\BIN\\ravvel " + x.t + "/S/SAMPLE.DL# " + x.t + "/W\\SYSTEM\\SAMPLE.DLL";
        for (char &c : command)
            if (c == '/') c = '\\';  // lodrant writes every separator as '\'
        Launch l{Lodrant,
                 {x.t + "/S/", "SAMPLE.DLL"},
                 {{"ETC", x.t + "/E"}, {"PATH", x.t + "/W:" + x.t + "/P"}, {"COMSPEC", x.t + "/NONE.COM"}}};
        l.cwd = cwd;
        Outcome o = Start(l);
        if (r.planted && !r.skipped) {
            EXPECT_TRUE(Exists(marker));
            continue;
        }
        EXPECT_FALSE(Exists(marker));
        std::string warning =
            r.skipped ? "WARNING:  command.com in the current directory is not run: other users may write there.\n"
                      : "";
        EXPECT_EQ(o.output, warning + "\n" + command + "\n");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(ReadBytes(x.t + "/W/SYSTEM/SAMPLE.DLL"), Packed);
    }
}

// The Windows installation and the installed file are looked for in the
// current directory first. One that others may write to is passed over for
// both, with a line saying so: another user's WIN.COM there, with his
// SYSTEM/SAMPLE.DLL linked to a file of root's choosing, would otherwise make
// root create that file; his SYSTEM/SAMPLE.DLL alone would make lodrant take
// the file for installed.
TEST(SharedDirectory, WindowsAndTheInstalledFileAreNotTakenFromADirectoryOthersMayWrite) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        bool windows;  // a WIN.COM is planted in the current directory
        bool target;   // ... and SYSTEM/SAMPLE.DLL as a link to a new file of root's
    };
    const Row rows[] = {
        {"WIN.COM and a SYSTEM file linked elsewhere", true, true},
        {"WIN.COM alone", true, false},
        {"a SYSTEM file alone", false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        const std::string cwd = x.shared;
        const std::string created = x.t + "/anywhere-newfile";
        As(Attacker, [&] {
            if (r.windows) WriteBytes(cwd + "/WIN.COM", "his win", 0644);
            mkdir((cwd + "/SYSTEM").c_str(), 0755);
            if (r.target) {
                if (!r.windows) return WriteBytes(cwd + "/SYSTEM/SAMPLE.DLL", "his", 0644), true;
                return symlink(created.c_str(), (cwd + "/SYSTEM/SAMPLE.DLL").c_str()) == 0;
            }
            return true;
        });
        x.InstallTree();
        Launch l{Lodrant,
                 {x.t + "/S/", "SAMPLE.DLL"},
                 {{"ETC", x.t + "/E"}, {"PATH", x.t + "/W:" + x.t + "/P"}, {"COMSPEC", x.t + "/P/COMMAND.COM"}}};
        l.cwd = cwd;
        Outcome o = Start(l);
        std::string command = x.t + "/E\\..\\BIN\\ravvel " + x.t + "/S/SAMPLE.DL# " + x.t + "/W\\SYSTEM\\SAMPLE.DLL";
        for (char &c : command)
            if (c == '/') c = '\\';
        std::string warnings;
        if (r.target && !r.windows)
            warnings +=
                "WARNING:  SYSTEM\\SAMPLE.DLL in the current directory is not used: other users may write there.\n";
        if (r.windows)
            warnings += "WARNING:  WIN.COM in the current directory is not used: other users may write there.\n";
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.output, warnings + "\n" + command + "\n");
        EXPECT_FALSE(Exists(created));
        EXPECT_EQ(ReadBytes(x.t + "/W/SYSTEM/SAMPLE.DLL"), Packed);
    }
}

// DOS values of ETC, COMSPEC and PATH on the host would be read below the
// current directory, where another user may have made a directory "C:":
// lodrant refuses them, naming the variable, and runs nothing of his.
TEST(SharedDirectory, DosDriveValuesAreNotReadBelowTheCurrentDirectory) {
    REQUIRE_ROOT();
    struct Row {
        const char *variable;
        const char *value;
        const char *planted;  // his program there, below the current directory
    };
    const Row rows[] = {
        {"ETC", "C:\\NET\\ETC", "C:/NET/BIN/ravvel"},
        {"COMSPEC", "C:\\COMMAND.COM", "C:/COMMAND.COM"},
        {"PATH", "C:\\WINDOWS", "C:/WINDOWS/command.com"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.variable);
        Tree x;
        const std::string cwd = x.shared;
        const std::string marker = x.t + "/planted-ran";
        As(Attacker, [&] {
            std::string dir = cwd;
            std::string rest = r.planted;
            for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
                dir += "/" + rest.substr(0, slash);
                mkdir(dir.c_str(), 0755);
            }
            WriteBytes(cwd + "/" + r.planted, "#!/bin/sh\n: > " + marker + "\n", 0755);
            mkdir((cwd + "/C:/WINDOWS/SYSTEM").c_str(), 0755);
            WriteBytes(cwd + "/C:/WINDOWS/WIN.COM", "his win", 0644);
            return true;
        });
        x.InstallTree();
        std::map<std::string, std::string> env = {
            {"ETC", x.t + "/E"}, {"PATH", x.t + "/W"}, {"COMSPEC", x.t + "/NONE.COM"}};
        env[r.variable] = r.value;
        Launch l{Lodrant, {x.t + "/S/", "SAMPLE.DLL"}, env};
        l.cwd = cwd;
        Outcome o = Start(l);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.output, std::string("ERROR:  ") + r.variable + " names a DOS drive (" + r.value +
                                "); on this system give its own path.\n");
        EXPECT_FALSE(Exists(marker));
        EXPECT_FALSE(Exists(x.t + "/W/SYSTEM/SAMPLE.DLL"));
    }
}

// The same squatting against the profile command: neither file is read for
// root nor written, and the line names both.
TEST(SharedDirectory, TheProfileCommandRefusesNamesFoldingTogether) {
    REQUIRE_ROOT();
    using TestSupport::Programs::Profile;
    struct Row {
        std::vector<std::string> args;
        std::string line;
    };
    const Row rows[] = {
        {{"set", "morvek", "Login", "Password", "x"}, "MORVEK.INI and morvek.ini are one name to DOS"},
        {{"set", "MORVEK.INI", "Login", "Password", "x"}, "MORVEK.INI and morvek.ini are one name to DOS"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args[1]);
        Tree x;
        WriteBytes(x.shared + "/MORVEK.INI", OldProfile, 0600);
        As(Attacker, [&] {
            WriteBytes(x.profile, "[Login]\r\n", 0666);
            return true;
        });
        Launch l{Profile, r.args, {{"ETC", x.shared}}};
        l.errorsToo = true;
        Outcome o = Start(l);
        EXPECT_EQ(o.status, 3);
        EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_NE(o.output.find(r.line), std::string::npos) << o.output;
        EXPECT_EQ(ReadBytes(x.shared + "/MORVEK.INI"), OldProfile);
        EXPECT_EQ(ReadBytes(x.profile), "[Login]\r\n");
    }
}

// ---- Readers of what root installs ----------------------------------------------------------

// Root's own link as the packed file, to root's private file: the new
// destination is no more readable than the file it came from. (Another
// user's link there is not followed at all.)
TEST(SharedDirectory, ANewDestinationIsNoWiderThanThePackedFile) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        mode_t packed;
        mode_t umask;
        mode_t installed;
    };
    const Row rows[] = {
        {"a private file stays private", 0600, 022, 0600},
        {"a file only the group may read", 0640, 022, 0640},
        {"the umask still narrows it", 0644, 027, 0640},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        chmod(x.secret.c_str(), r.packed);
        const std::string packed = x.t + "/SAMPLE.DL#";
        symlink(x.secret.c_str(), packed.c_str());
        mkdir((x.t + "/SYSTEM").c_str(), 0755);
        Launch l{Ravvel, {packed, x.t + "/SYSTEM/SAMPLE.DLL"}, {}};
        l.umask = r.umask;
        Outcome o = Start(l);
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(LinkStat(x.t + "/SYSTEM/SAMPLE.DLL").st_mode & 07777, r.installed);
        EXPECT_EQ(As(Attacker, [&] { return open((x.t + "/SYSTEM/SAMPLE.DLL").c_str(), O_RDONLY) >= 0; }),
                  (r.installed & 004) != 0);
    }
}

// ---- The race between the check and the use ------------------------------------------------

// The attacker's link in his own directory (followed, as the kernel follows
// it) flips between his own profile and root's private file while root runs
// kitlevel again and again. Whichever file root takes, it takes whole: root's
// secret never lands in a file the attacker can read, and the attacker's text
// never lands in root's file.
TEST(SharedDirectory, ALinkFlippedDuringTheRewriteGainsNothing) {
    REQUIRE_ROOT();
    constexpr int Seconds = 3;
    Tree x;
    const std::string his = x.home + "/his.ini";
    const std::string link = x.home + "/morvek.ini";
    const std::string secretBytes = ReadBytes(x.secret);
    As(Attacker, [&] {
        WriteBytes(his, "[Version]\r\n; his own text\r\n", 0644);
        return symlink("his.ini", link.c_str()) == 0;
    });
    pid_t flipper = fork();
    if (flipper == 0) {
        if (!Become(Attacker)) _exit(1);
        const std::string targets[] = {"his.ini", x.secret};
        const std::string next = x.home + "/next";
        for (unsigned i = 0;; ++i) {
            symlink(targets[i & 1].c_str(), next.c_str());
            rename(next.c_str(), link.c_str());
        }
    }
    int runs = 0, written = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < end) {
        Outcome o = x.Kitlevel(Root, x.home);
        ++runs;
        if (o.status == 0) {
            ++written;
            EXPECT_EQ(o.output, Confirmation);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_TRUE(OneErrorLine(o.output));
        }
        if (HasFailure()) break;
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    RecordProperty("runs", runs);
    RecordProperty("written", written);
    for (const std::string &name : ListDir(x.home)) {
        std::string path = x.home + "/" + name;
        struct stat st = LinkStat(path);
        if (!S_ISREG(st.st_mode)) continue;
        SCOPED_TRACE(name);
        bool attackerReads = st.st_uid == Attacker.uid || (st.st_mode & 004);
        if (attackerReads) EXPECT_EQ(ReadBytes(path).find("s3cr3t"), std::string::npos);
    }
    std::string secret = ReadBytes(x.secret);
    EXPECT_EQ(secret.rfind(secretBytes, 0), 0u) << secret;
    EXPECT_EQ(secret.find("his own"), std::string::npos) << secret;
    struct stat st = LinkStat(x.secret);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Another user swaps a directory on the way to ETC for his link to root's
// own directory, again and again (renameat2 with RENAME_EXCHANGE), while root
// writes: each part is opened by descriptor without following a link, so
// root writes either where the path led when he looked, or nowhere; never
// into his own directory through the other user's link.
TEST(SharedDirectory, ADirectorySwappedForALinkDuringTheWalkGainsNothing) {
    REQUIRE_ROOT();
    constexpr int Seconds = 4;
    Tree x;
    const std::string rootEtc = x.t + "/root-etc";
    mkdir(rootEtc.c_str(), 0755);
    WriteBytes(rootEtc + "/morvek.ini", OldProfile, 0644);
    const std::string etc = x.shared + "/etc", swap = x.shared + "/swap";
    ASSERT_TRUE(As(Attacker, [&] {
        return mkdir(etc.c_str(), 0755) == 0 && (WriteBytes(etc + "/morvek.ini", OldProfile, 0666), true) &&
               symlink(rootEtc.c_str(), swap.c_str()) == 0;
    }));
    pid_t flipper = fork();
    if (flipper == 0) {
        if (!Become(Attacker)) _exit(1);
        for (;;) renameat2(AT_FDCWD, etc.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
    int runs = 0, written = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < end) {
        Outcome o = x.Kitlevel(Root, etc);
        ++runs;
        if (o.status == 0) {
            ++written;
            EXPECT_EQ(o.output, Confirmation);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_TRUE(OneErrorLine(o.output));
        }
        if (ReadBytes(rootEtc + "/morvek.ini") != OldProfile) break;
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    RecordProperty("runs", runs);
    RecordProperty("written", written);
    std::cout << "[figures] directory swap race: " << runs << " runs, " << written << " written\n";
    EXPECT_EQ(ReadBytes(rootEtc + "/morvek.ini"), OldProfile) << "after " << runs << " runs";
    EXPECT_EQ(ListDir(rootEtc), std::vector<std::string>{"morvek.ini"});
}

}  // namespace

// ---- What lodrant runs and takes for installed ------------------------------------------

// lodrant runs the interpreter, and through it ETC\..\BIN\ravvel, as root:
// one that another user may replace or write, or that lies where she may
// replace a directory on its way, is not run, with one ERROR line; a file
// of the installed name where she may have put it is not taken for
// installed, with a WARNING. Either way the exit status says nothing was
// installed, and nothing of hers ran.
TEST(SharedDirectory, LodrantRunsAndTakesNothingAnotherUserControls) {
    REQUIRE_ROOT();
    struct Row {
        const char *what;
        std::function<void(Tree &, std::map<std::string, std::string> &, const std::string &)> plant;
        const char *text;  // a part of the one line printed
        bool warning;      // a WARNING line, not an ERROR line
    };
    // A program of hers that leaves a marker when it runs.
    auto hers = [](const std::string &path, const std::string &marker) {
        As(Attacker, [&] { return WriteBytes(path, "#!/bin/sh\n: > " + marker + "\n", 0755), true; });
    };
    const Row rows[] = {
        {"COMSPEC in her own directory",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &marker) {
             hers(x.home + "/SHELL.COM", marker);
             env["COMSPEC"] = x.home + "/SHELL.COM";
         },
         "SHELL.COM is not run: ", false},
        {"COMSPEC root's, in a directory the group may write",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &marker) {
             std::string group = x.t + "/group";
             mkdir(group.c_str(), 0755);
             chown(group.c_str(), Root.uid, SharedGroup);
             chmod(group.c_str(), 02775);
             WriteBytes(group + "/SHELL.COM", "#!/bin/sh\n: > " + marker + "\n", 0755);
             env["COMSPEC"] = group + "/SHELL.COM";
         },
         "the group 4800 may write", false},
        {"COMSPEC root's file, writable by the group",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &marker) {
             WriteBytes(x.t + "/P/SHELL.COM", "#!/bin/sh\n: > " + marker + "\n", 0775);
             chown((x.t + "/P/SHELL.COM").c_str(), Root.uid, SharedGroup);
             chmod((x.t + "/P/SHELL.COM").c_str(), 0775);
             env["COMSPEC"] = x.t + "/P/SHELL.COM";
         },
         "may be written by another user (the group 4800 may write it)", false},
        {"command.com along PATH in her own directory",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &marker) {
             hers(x.home + "/COMMAND.COM", marker);
             env["PATH"] = x.t + "/W:" + x.home + ":" + x.t + "/P";
             env["COMSPEC"] = x.t + "/NONE.COM";
         },
         "command.com is not run: ", false},
        {"command.com along PATH as her link in her own directory",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &) {
             As(Attacker, [&] { return symlink(Standin.c_str(), (x.home + "/COMMAND.COM").c_str()) == 0; });
             env["PATH"] = x.t + "/W:" + x.home + ":" + x.t + "/P";
             env["COMSPEC"] = x.t + "/NONE.COM";
         },
         "is a link another user may replace (user 4711 owns", false},
        {"ETC\\..\\BIN\\ravvel hers",
         [&](Tree &x, std::map<std::string, std::string> &, const std::string &marker) {
             unlink((x.t + "/BIN/ravvel").c_str());
             Own(x.t + "/BIN", Attacker, 0755);
             hers(x.t + "/BIN/ravvel", marker);
         },
         "The unpacking program ", false},
        {"ETC itself her directory, ..\\BIN beside it root's",
         [&](Tree &x, std::map<std::string, std::string> &env, const std::string &) {
             Own(x.t + "/E", Attacker, 0755);
             env["ETC"] = x.t + "/E";
             // ..\BIN is root's: a directory of hers on the way to it changes nothing.
         },
         nullptr, false},
        {"SYSTEM\\SAMPLE.DLL planted in a SYSTEM directory of hers",
         [&](Tree &x, std::map<std::string, std::string> &, const std::string &) {
             Own(x.t + "/W/SYSTEM", Attacker, 0755);
             As(Attacker, [&] { return WriteBytes(x.t + "/W/SYSTEM/SAMPLE.DLL", "hers", 0644), true; });
         },
         "SAMPLE.DLL is not taken for the installed file: ", true},
        {"SYSTEM\\SAMPLE.DLL a hard link of root's file in a sticky SYSTEM (whoever made the name)",
         [&](Tree &x, std::map<std::string, std::string> &, const std::string &) {
             chmod((x.t + "/W/SYSTEM").c_str(), 01777);
             link(x.victim.c_str(), (x.t + "/W/SYSTEM/SAMPLE.DLL").c_str());
         },
         "it is a hard link, which another user may have made", true},
        {"SAMPLE.DLL planted in a shared current directory",
         [&](Tree &x, std::map<std::string, std::string> &, const std::string &) {
             x.cwd = x.shared;
             As(Attacker, [&] { return WriteBytes(x.shared + "/SAMPLE.DLL", "hers", 0644), true; });
         },
         "SAMPLE.DLL is not taken for the installed file: other users may write the current directory", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Tree x;
        x.InstallTree();
        const std::string marker = x.t + "/hers-ran";
        std::map<std::string, std::string> env{
            {"ETC", x.t + "/E"}, {"PATH", x.t + "/W:" + x.t + "/P"}, {"COMSPEC", x.t + "/P/COMMAND.COM"}};
        r.plant(x, env, marker);
        Launch l{Lodrant, {x.t + "/S/", "SAMPLE.DLL"}, env};
        l.cwd = x.cwd;
        Outcome o = Start(l);
        EXPECT_FALSE(Exists(marker));
        if (!r.text) {
            EXPECT_EQ(o.status, 0) << o.output;
            EXPECT_EQ(ReadBytes(x.t + "/W/SYSTEM/SAMPLE.DLL"), Packed);
            continue;
        }
        EXPECT_EQ(o.status, 2) << o.output;
        EXPECT_NE(o.output.find(r.text), std::string::npos) << o.output;
        if (r.warning)
            EXPECT_EQ(o.output.rfind("WARNING:  ", 0), 0u) << o.output;
        else
            EXPECT_TRUE(OneErrorLine(o.output));
        EXPECT_FALSE(ReadBytes(x.t + "/W/SYSTEM/SAMPLE.DLL") == Packed);
    }
}
