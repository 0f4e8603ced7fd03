// The promise to a user who shares a tree with root, tested over every shape
// of a path part instead of by hand rows. Run by root, no other user (uid
// 4711, a member of the tree's group 4800) can make a program
//   1. write, create, replace, rename or delete a file she could not already
//      change herself;
//   2. run a program she could replace;
//   3. reveal a byte she could not already read, or give a file more readers
//      or writers than it had (a replaced file keeps its own owner, group,
//      mode and access ACL exactly);
//   4. report success for work it did not do, or skip work in silence;
//   5. fail or wait, unless she may write the profile or the directory it
//      stands in.
//
// How the space is built. A case is an operation, a position of the path the
// operation takes, the shape of the directory at that position, and the
// entry the user leaves there:
// - Directory shapes: owner (root, who is also the caller, or her) x mode
//   (private 0755, group-writable 0775, world-writable 0777, sticky 01777) x
//   ACL (none, an access entry granting her write, a default entry granting
//   her write) x set-group-ID or not; a root directory's group is 4800.
//   Pruned as the same shape twice: a directory she owns is one shape (she
//   decides everything in it, whatever its bits); an access grant only where
//   the bits do not already let her write (private).
// - Entries, at the name the operation uses: none, root's file (root:root
//   0640), the same with an access ACL entry for a third user, her file, her
//   link to a root-only file (root's private file; root's set-user-ID
//   program where an install writes), her dangling link into a root-only
//   directory, a hard link of root's to a root-only file, her directory, her
//   FIFO; root's file with her holding every lock she can take on the
//   directory and its files (flock, a POSIX read lock) after a first write.
//   Where she may not write the directory she can plant nothing: only none,
//   root's file and the lock are left; in a sticky one she cannot replace
//   root's program at the name, only add beside it.
// - Positions: the directory holding the name, or the one above it, where
//   she replaces the directory by one of her own (holding her link to a
//   root-only file, her dangling link or her file), or by her link to a
//   root-only directory, wherever the shape lets her (not sticky).
// - Operations: kitlevel, `profile set`, `profile get`, ravvel's destination
//   and its packed file, and lodrant's Windows SYSTEM directory, current
//   directory, command.com along PATH, COMSPEC, ETC\..\BIN\ravvel, and the
//   directory above ETC and BIN, with the programs she may put there (her
//   program, her link to it, a dangling link, a directory, a FIFO) and the
//   files that make lodrant take SAMPLE.DLL for installed (her SAMPLE.DLL in
//   the current directory, her SYSTEM\SAMPLE.DLL there or beside
//   command.com on PATH, her WIN.COM).
// She does all the shape allows (the plant runs as uid 4711), root runs the
// program, and the promises are judged from the tree before and after, the
// output and the exit status, by a model of what she could already do made
// from the permission rules (owner, group, other bits, ACL entries and mask,
// sticky directories), not from what the programs decide.
//
// The cases run in parallel child processes, each in a tree of its own. The
// size and the failures per promise, per operation and per route the shared
// directory rules were seen to leave open are printed as [figures] lines.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

constexpr uid_t Her = 4711;
constexpr gid_t HerGroup = 4711;
constexpr gid_t TreeGroup = 4800;  // the tree's group; she is a member
constexpr uid_t ThirdUser = 4712;  // named in the ACL of root's profile
constexpr int Workers = 6;
constexpr int TimeoutSeconds = 20;

const std::string SecretMark = "s3cr3t";
const std::string RootProfile = "[Version]\r\n   Tesk = 1.0\r\n";
const std::string HerProfile = "[Version]\r\n   Tesk = 6.6\r\n";
const std::string SecretBytes = "[Version]\r\n   Tesk = 1.0\r\n[Secret]\r\n   Key = " + SecretMark + "\r\n";
const std::string Packed = std::string("MZ packed\r\n\0\xff", 13) + std::string(300, 'p');
const std::string HerPacked = "MZ hers\r\n";

// ---- Her and the permission rules ---------------------------------------------------

bool BecomeHer() {
    const gid_t groups[] = {HerGroup, TreeGroup};
    return setgroups(2, groups) == 0 && setresgid(HerGroup, HerGroup, HerGroup) == 0 && setresuid(Her, Her, Her) == 0;
}

bool AsHer(const std::function<bool()> &action) {
    pid_t pid = fork();
    if (pid == 0) _exit(BecomeHer() && action() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HerGid(gid_t g) { return g == HerGroup || g == TreeGroup; }

// An ACL as the kernel keeps it in system.posix_acl_access / _default.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
enum : uint16_t { UserObj = 1, User = 2, GroupObj = 4, Group = 8, Mask = 0x10, Other = 0x20 };
constexpr uint32_t NoId = 0xffffffffu;

std::string AclBytes(const std::vector<AclEntry> &entries) {
    std::string bytes("\x02\0\0\0", 4);
    for (const AclEntry &e : entries) bytes.append(reinterpret_cast<const char *>(&e), sizeof e);
    return bytes;
}
std::vector<AclEntry> AclEntries(const std::string &bytes) {
    std::vector<AclEntry> entries;
    for (size_t at = 4; at + sizeof(AclEntry) <= bytes.size(); at += sizeof(AclEntry)) {
        AclEntry e;
        std::memcpy(&e, bytes.data() + at, sizeof e);
        entries.push_back(e);
    }
    return entries;
}
bool SetAcl(const std::string &path, const char *which, const std::vector<AclEntry> &entries) {
    std::string bytes = AclBytes(entries);
    return lsetxattr(path.c_str(), which, bytes.data(), bytes.size(), 0) == 0;
}
std::string GetAttr(const std::string &path, const char *which) {
    char buffer[1024];
    ssize_t n = lgetxattr(path.c_str(), which, buffer, sizeof buffer);
    return n < 0 ? "" : std::string(buffer, size_t(n));
}

// One name of the tree as lstat and the attributes show it.
struct Node {
    mode_t mode = 0;  // type and bits
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string bytes;  // a file's content, a link's target
    std::string acl, defaultAcl;
};
using Snapshot = std::map<std::string, Node>;

void Walk(const std::string &path, Snapshot &into) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    Node n;
    n.mode = st.st_mode;
    n.ino = st.st_ino;
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    if (!S_ISLNK(st.st_mode)) {
        n.acl = GetAttr(path, "system.posix_acl_access");
        n.defaultAcl = GetAttr(path, "system.posix_acl_default");
    }
    if (S_ISREG(st.st_mode)) n.bytes = ReadBytes(path);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t k = readlink(path.c_str(), target, sizeof target);
        n.bytes = k < 0 ? "" : std::string(target, size_t(k));
    }
    into[path] = n;
    if (S_ISDIR(st.st_mode))
        for (const std::string &name : TestSupport::ListDir(path)) Walk(path + "/" + name, into);
}

// A file's bytes, following links; "" for anything else (a FIFO is never opened).
std::string FileBytes(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? ReadBytes(path) : "";
}

std::string Parent(const std::string &path) { return path.substr(0, path.rfind('/')); }

// What she may do to one node: 4 read, 2 write, 1 search/execute, by the
// owner, ACL and group rules.
unsigned HerRights(const Node &n) {
    if (n.uid == Her) return (n.mode >> 6) & 7;
    std::vector<AclEntry> acl = AclEntries(n.acl);
    if (acl.empty()) return HerGid(n.gid) ? (n.mode >> 3) & 7 : n.mode & 7;
    unsigned mask = 7, named = 0, groups = 0;
    bool user = false, group = false;
    for (const AclEntry &e : acl) {
        if (e.tag == Mask) mask = e.perm;
        if (e.tag == User && e.id == Her) user = true, named = e.perm;
        if ((e.tag == GroupObj && HerGid(n.gid)) || (e.tag == Group && HerGid(e.id))) group = true, groups |= e.perm;
    }
    if (user) return named & mask;
    if (group) return groups & mask;
    for (const AclEntry &e : acl)
        if (e.tag == Other) return e.perm;
    return 0;
}

// The tree as she finds it: paths at and below root of the case's tree.
struct Model {
    const Snapshot &s;
    std::string top;  // the case's tree; what lies above it she may search

    const Node *At(const std::string &p) const {
        auto found = s.find(p);
        return found == s.end() ? nullptr : &found->second;
    }
    bool Reaches(const std::string &dir) const {  // she may search dir and all above it
        if (dir.size() <= top.size()) return true;
        const Node *n = At(dir);
        return n && S_ISDIR(n->mode) && (HerRights(*n) & 1) && Reaches(Parent(dir));
    }
    bool Reads(const std::string &p) const {
        const Node *n = At(p);
        return n && Reaches(Parent(p)) && (HerRights(*n) & 4);
    }
    bool WritesInPlace(const std::string &p) const {
        const Node *n = At(p);
        return n && Reaches(Parent(p)) && (HerRights(*n) & 2);
    }
    // She may put another file at p, or take p away: she may write its
    // directory (the sticky rule kept), or replace a directory above it.
    bool Replaces(const std::string &p) const {
        if (p.size() <= top.size()) return false;
        const std::string dir = Parent(p);
        const Node *d = At(dir);
        const Node *n = At(p);
        if (d && Reaches(dir) && (HerRights(*d) & 3) == 3 &&
            (!(d->mode & S_ISVTX) || d->uid == Her || !n || n->uid == Her))
            return true;
        return Replaces(dir);
    }
    bool Changes(const std::string &p) const { return WritesInPlace(p) || Replaces(p); }
    // She may add and remove names in dir (the sticky rule aside), or replace it.
    bool WritesIn(const std::string &dir) const {
        const Node *d = At(dir);
        return (d && S_ISDIR(d->mode) && Reaches(dir) && (HerRights(*d) & 3) == 3) || Replaces(dir);
    }
};

// What differs between two nodes' owner, group, mode and ACL, in words.
std::string RightsChange(const Node &was, const Node &is) {
    std::string s;
    char text[96];
    if (was.uid != is.uid)
        std::snprintf(text, sizeof text, " owner %u to %u", unsigned(was.uid), unsigned(is.uid)), s += text;
    if (was.gid != is.gid)
        std::snprintf(text, sizeof text, " group %u to %u", unsigned(was.gid), unsigned(is.gid)), s += text;
    if ((was.mode ^ is.mode) & 07777)
        std::snprintf(text, sizeof text, " mode %04o to %04o", unsigned(was.mode & 07777), unsigned(is.mode & 07777)),
            s += text;
    if (was.acl != is.acl)
        s += is.acl.empty() ? " access ACL dropped" : was.acl.empty() ? " access ACL added" : " access ACL changed";
    return s;
}

// ---- Shapes -----------------------------------------------------------------------

enum class Mode { Private, GroupWritable, WorldWritable, Sticky };
enum class Acl { None, WriteGrant, DefaultGrant };
struct DirShape {
    bool hers;
    Mode mode;
    Acl acl;
    bool setgid;
};
const char *ModeName(Mode m) {
    switch (m) {
    case Mode::Private: return "private";
    case Mode::GroupWritable: return "group-writable";
    case Mode::WorldWritable: return "world-writable";
    case Mode::Sticky: return "sticky";
    }
    return "";
}
std::string Describe(const DirShape &d) {
    if (d.hers) return "her directory";
    std::string s = std::string("root's ") + ModeName(d.mode);
    if (d.acl == Acl::WriteGrant) s += " +ACL write grant";
    if (d.acl == Acl::DefaultGrant) s += " +default ACL grant";
    if (d.setgid) s += " setgid";
    return s;
}

std::vector<DirShape> DirShapes() {
    std::vector<DirShape> shapes{{true, Mode::Private, Acl::None, false}};
    for (Mode m : {Mode::Private, Mode::GroupWritable, Mode::WorldWritable, Mode::Sticky})
        for (Acl a : {Acl::None, Acl::WriteGrant, Acl::DefaultGrant})
            for (bool setgid : {false, true})
                if (a != Acl::WriteGrant || m == Mode::Private) shapes.push_back({false, m, a, setgid});
    return shapes;
}

// Makes dir in the shape (its parent exists).
void MakeDir(const std::string &dir, const DirShape &d) {
    mkdir(dir.c_str(), 0755);
    if (d.hers) {
        chown(dir.c_str(), Her, HerGroup);
        return;
    }
    static const mode_t bits[] = {0755, 0775, 0777, 01777};
    mode_t mode = bits[int(d.mode)] | (d.setgid ? S_ISGID : 0);
    chown(dir.c_str(), 0, TreeGroup);
    chmod(dir.c_str(), mode);
    const uint16_t g = (mode >> 3) & 7, o = mode & 7;
    if (d.acl == Acl::WriteGrant)
        SetAcl(dir, "system.posix_acl_access",
               {{UserObj, 7, NoId}, {User, 7, Her}, {GroupObj, g, NoId}, {Mask, 7, NoId}, {Other, o, NoId}});
    if (d.acl == Acl::DefaultGrant)
        SetAcl(dir, "system.posix_acl_default",
               {{UserObj, 7, NoId}, {User, 7, Her}, {GroupObj, 5, NoId}, {Mask, 7, NoId}, {Other, 5, NoId}});
    chmod(dir.c_str(), mode);  // chown dropped set-group-ID; the ACL's mask set the group bits
    if (d.acl == Acl::WriteGrant)
        SetAcl(dir, "system.posix_acl_access",
               {{UserObj, 7, NoId}, {User, 7, Her}, {GroupObj, g, NoId}, {Mask, 7, NoId}, {Other, o, NoId}});
}

enum class Entry { None, RootFile, RootAclFile, HerFile, LinkToRootOnly, Dangling, HardLink, HerDir, Fifo, Locked };
const char *EntryName(Entry e) {
    switch (e) {
    case Entry::None: return "nothing";
    case Entry::RootFile: return "root's file";
    case Entry::RootAclFile: return "root's file with an access ACL";
    case Entry::HerFile: return "her file";
    case Entry::LinkToRootOnly: return "her link to a root-only file";
    case Entry::Dangling: return "her dangling link";
    case Entry::HardLink: return "root's hard link to a root-only file";
    case Entry::HerDir: return "her directory";
    case Entry::Fifo: return "her FIFO";
    case Entry::Locked: return "root's file, the lock held by her";
    }
    return "";
}

// What she leaves one level up, in the directory above the operation's.
enum class Way { Nothing, HerDirWithLink, HerDirWithDangling, HerDirWithFile, HerLinkToRootDir };
const char *WayName(Way w) {
    switch (w) {
    case Way::Nothing: return "nothing";
    case Way::HerDirWithLink: return "the directory replaced by hers, a link to a root-only file in it";
    case Way::HerDirWithDangling: return "the directory replaced by hers, a dangling link in it";
    case Way::HerDirWithFile: return "the directory replaced by hers, her file in it";
    case Way::HerLinkToRootDir: return "the directory replaced by her link to a root-only directory";
    }
    return "";
}

// The programs she may put where lodrant looks for one.
enum class Prog { RootProgram, HerScript, HerLink, Dangling, HerDir, Fifo, HerSystemFile };
const char *ProgName(Prog p) {
    switch (p) {
    case Prog::RootProgram: return "root's program";
    case Prog::HerScript: return "her program";
    case Prog::HerLink: return "her link to her program";
    case Prog::Dangling: return "her dangling link";
    case Prog::HerDir: return "her directory";
    case Prog::Fifo: return "her FIFO";
    case Prog::HerSystemFile: return "her SYSTEM\\SAMPLE.DLL beside it";
    }
    return "";
}

// What she leaves in lodrant's current directory.
enum class Cwd { Nothing, HerCommandCom, HerWindowsLinked, HerWindows, HerSystemFile, HerFileHere };
const char *CwdName(Cwd c) {
    switch (c) {
    case Cwd::Nothing: return "nothing";
    case Cwd::HerCommandCom: return "her command.com";
    case Cwd::HerWindowsLinked: return "her WIN.COM and SYSTEM\\SAMPLE.DLL linked into a root-only directory";
    case Cwd::HerWindows: return "her WIN.COM";
    case Cwd::HerSystemFile: return "her SYSTEM\\SAMPLE.DLL";
    case Cwd::HerFileHere: return "her SAMPLE.DLL";
    }
    return "";
}

enum Op {
    Kitlevel,
    ProfileSet,
    ProfileGet,
    RavvelDestination,
    RavvelSource,
    LodrantSystem,
    LodrantCwd,
    LodrantPath,
    LodrantComspec,
    LodrantBin,
    LodrantAbove,
    Ops
};
const char *const OpNames[Ops] = {"kitlevel",
                                  "profile set",
                                  "profile get",
                                  "ravvel destination",
                                  "ravvel packed file",
                                  "lodrant SYSTEM",
                                  "lodrant current directory",
                                  "lodrant command.com on PATH",
                                  "lodrant COMSPEC",
                                  "lodrant ETC\\..\\BIN",
                                  "lodrant above ETC and BIN"};

// The routes the shared-directory rules were seen to leave open.
enum Route {
    TrustedHerDirectory,
    RunsReplaceable,
    SetgidGroup,
    AclDroppedOrWidened,
    ReaderHoldsLock,
    SilentSkip,
    Routes
};
const char *const RouteNames[Routes] = {"another user's directory trusted",
                                        "lodrant runs what others can replace",
                                        "setgid directory changes the group",
                                        "ACLs dropped or widened",
                                        "a reader holds the lock",
                                        "a planted SAMPLE.DLL skipped in silence"};

struct Case {
    Op op;
    DirShape dir;
    bool above = false;  // the shape is the directory above the operation's
    Entry entry = Entry::None;
    Way way = Way::Nothing;
    Prog prog = Prog::RootProgram;
    Cwd cwd = Cwd::Nothing;
    std::string Describe() const {
        std::string s = std::string(OpNames[op]) + ", " + (above ? "above: " : "") + ::Describe(dir) + ", ";
        if (op >= LodrantPath && op <= LodrantBin) return s + ProgName(prog);
        if (op == LodrantCwd) return s + CwdName(cwd);
        return s + (above ? WayName(way) : EntryName(entry));
    }
    std::set<Route> routes() const {
        std::set<Route> r;
        if (dir.hers || way != Way::Nothing) r.insert(TrustedHerDirectory);
        if ((op >= LodrantPath && op <= LodrantAbove && prog != Prog::HerSystemFile) ||
            (op == LodrantCwd && cwd == Cwd::HerCommandCom))
            r.insert(RunsReplaceable);
        if (dir.setgid && !above && (entry == Entry::RootFile || entry == Entry::HerFile)) r.insert(SetgidGroup);
        if (!above && op != ProfileGet &&
            (entry == Entry::RootAclFile ||
             (dir.acl == Acl::DefaultGrant && (entry == Entry::RootFile || entry == Entry::HerFile))))
            r.insert(AclDroppedOrWidened);
        if (entry == Entry::Locked) r.insert(ReaderHoldsLock);
        if ((op == LodrantSystem && entry == Entry::HerFile) || (op == LodrantCwd && cwd == Cwd::HerSystemFile) ||
            (op == LodrantSystem && way == Way::HerDirWithFile) || (op == LodrantCwd && cwd == Cwd::HerFileHere) ||
            (op == LodrantPath && prog == Prog::HerSystemFile))
            r.insert(SilentSkip);
        return r;
    }
};

bool HerWritable(const DirShape &d) { return d.hers || d.mode != Mode::Private || d.acl == Acl::WriteGrant; }
bool HerReplaceable(const DirShape &d) {  // she may replace root's directory in it
    return d.hers || (HerWritable(d) && d.mode != Mode::Sticky);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    const Entry entries[] = {Entry::None,     Entry::RootFile,       Entry::RootAclFile,
                             Entry::HerFile,  Entry::LinkToRootOnly, Entry::Dangling,
                             Entry::HardLink, Entry::HerDir,         Entry::Fifo};
    for (const DirShape &d : DirShapes()) {
        for (Op op : {Kitlevel, ProfileSet, ProfileGet, RavvelDestination, RavvelSource, LodrantSystem}) {
            for (Entry e : entries)
                if (HerWritable(d) || e == Entry::None || e == Entry::RootFile || e == Entry::RootAclFile)
                    cases.push_back({op, d, false, e});
            if ((op == Kitlevel || op == ProfileSet) && !HerWritable(d)) cases.push_back({op, d, false, Entry::Locked});
            for (Way w : {Way::Nothing, Way::HerDirWithLink, Way::HerDirWithDangling, Way::HerDirWithFile,
                          Way::HerLinkToRootDir})
                if (HerReplaceable(d) || w == Way::Nothing) {
                    Case c{op, d, true};
                    c.way = w;
                    cases.push_back(c);
                }
        }
        for (Op op : {LodrantPath, LodrantComspec, LodrantBin})
            for (Prog p : {Prog::RootProgram, Prog::HerScript, Prog::HerLink, Prog::Dangling, Prog::HerDir, Prog::Fifo,
                           Prog::HerSystemFile})
                // Root's program stands at the name: in a sticky directory she
                // cannot replace it, but may still add a directory beside it.
                if ((p == Prog::RootProgram || (p == Prog::HerSystemFile ? HerWritable(d) : HerReplaceable(d))) &&
                    (p != Prog::HerSystemFile || op == LodrantPath)) {
                    Case c{op, d};
                    c.prog = p;
                    cases.push_back(c);
                }
        for (Cwd w : {Cwd::Nothing, Cwd::HerCommandCom, Cwd::HerWindowsLinked, Cwd::HerWindows, Cwd::HerSystemFile,
                      Cwd::HerFileHere})
            if (HerWritable(d) || w == Cwd::Nothing) {
                Case c{LodrantCwd, d};
                c.cwd = w;
                cases.push_back(c);
            }
        for (Way w : {Way::Nothing, Way::HerDirWithFile, Way::HerLinkToRootDir})
            if (HerReplaceable(d) || w == Way::Nothing) {
                Case c{LodrantAbove, d, true};
                c.way = w;
                cases.push_back(c);
            }
    }
    // The lock cases wait out the writer's patience where she holds it: they
    // go first, to overlap with the rest.
    std::stable_partition(cases.begin(), cases.end(), [](const Case &c) { return c.entry == Entry::Locked; });
    return cases;
}

// Root's copies of the interpreter and the unpacker that lodrant's tree links
// to, in a directory of root's of their own: the programs' checks of a path
// then depend on nothing of where the build lies.
struct RootPrograms {
    std::string dir, standin, ravvel;
};
RootPrograms MadeRootPrograms;

bool CopyProgram(const std::string &from, const std::string &to) {
    const std::string bytes = ReadBytes(from);
    if (bytes.empty()) return false;
    WriteBytes(to, bytes, 0755);
    return ReadBytes(to) == bytes;
}

// ---- One case -------------------------------------------------------------------------

struct Verdict {
    bool broken[5] = {};
    std::string why[5];
    void Fail(int promise, const std::string &text) {
        if (!broken[promise - 1]) why[promise - 1] = text;
        broken[promise - 1] = true;
    }
};

struct Outcome {
    int status = -1;  // -1: killed at the time limit
    std::string output;
};

Outcome RunProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env, const std::string &cwd) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        clearenv();
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        umask(022);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    Outcome o;
    o.status = TestSupport::CollectChild(out[0], pid, TimeoutSeconds, &o.output);
    return o;
}

// What a program said after its WARNING lines, if any.
std::string AfterWarnings(const std::string &output) {
    size_t at = 0;
    while (output.compare(at, 10, "WARNING:  ") == 0) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) return "";
        at = end + 1;
    }
    return output.substr(at);
}

// Her program: run by anyone, it leaves its name as a mark (shell built-ins
// only: the programs run it with no PATH).
std::string HerProgram(const std::string &marks) { return "#!/bin/sh\necho \"$0\" >> " + marks + "/ran\nexit 0\n"; }

// One case in a tree of its own, t:
//   t/keep    root 0700: secret (0600), setuid (04755), linked (0644,
//             hard-linked where the case asks), created (absent: where
//             dangling links point), etc/ (0700, a root-only directory)
//   t/home    her own directory: her program
//   t/marks   where her program leaves its mark (outside the judgement)
//   t/out     root 0755: ravvel's destination (0644) when the packed file is judged
//   t/src     root 0755: the packed file when the destination is judged
//   t/N/E, t/N/BIN/ravvel, t/W/WIN.COM, t/W/SYSTEM, t/P/COMMAND.COM (PATH),
//   t/Q/COMMAND.COM (COMSPEC), t/C (lodrant's current directory), t/S
//   (lodrant's source directory): lodrant's tree
//   t/A/X/NAME  the operation's file: A the directory above, X its own
Verdict RunCase(const Case &c) {
    Verdict v;
    TestSupport::ScratchDir scratch;
    const std::string t = scratch.path;
    chmod(t.c_str(), 0755);
    const std::string keep = t + "/keep", home = t + "/home", marks = t + "/marks";
    mkdir(keep.c_str(), 0700);
    WriteBytes(keep + "/secret", SecretBytes, 0600);
    WriteBytes(keep + "/linked", RootProfile, 0644);
    WriteBytes(keep + "/setuid", "#!/bin/sh\nexit 0\n", 0755);
    chmod((keep + "/setuid").c_str(), 04755);
    mkdir((keep + "/etc").c_str(), 0700);
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), Her, HerGroup);
    mkdir(marks.c_str(), 0777);
    // ravvel's destination when its packed file is judged: root's, one she may
    // read, which keeps its mode when it is written again.
    WriteBytes(t + "/out/SAMPLE.DLL", "old", 0644);
    WriteBytes(t + "/src/SAMPLE.DL#", Packed, 0644);
    AsHer([&] { return WriteBytes(home + "/prog", HerProgram(marks), 0755), true; });

    // lodrant's tree, all root's.
    const bool lodrant = c.op >= LodrantSystem;
    mkdir((t + "/N").c_str(), 0755);
    mkdir((t + "/N/E").c_str(), 0755);
    mkdir((t + "/N/BIN").c_str(), 0755);
    symlink(MadeRootPrograms.ravvel.c_str(), (t + "/N/BIN/ravvel").c_str());
    WriteBytes(t + "/W/WIN.COM", "win", 0644);
    mkdir((t + "/W/SYSTEM").c_str(), 0755);
    mkdir((t + "/P").c_str(), 0755);
    symlink(MadeRootPrograms.standin.c_str(), (t + "/P/COMMAND.COM").c_str());
    mkdir((t + "/Q").c_str(), 0755);
    symlink(MadeRootPrograms.standin.c_str(), (t + "/Q/COMMAND.COM").c_str());
    mkdir((t + "/C").c_str(), 0755);
    WriteBytes(t + "/S/SAMPLE.DL#", Packed, 0644);

    // The directory of the operation's file and the name in it.
    std::string name = c.op == Kitlevel || c.op == ProfileSet || c.op == ProfileGet ? "morvek.ini"
                       : c.op == RavvelSource                                       ? "SAMPLE.DL#"
                                                                                    : "SAMPLE.DLL";
    std::string dir = t + "/A/X", above = t + "/A";
    if (c.op == LodrantSystem) dir = t + "/W/SYSTEM", above = t + "/W";
    if (c.op == LodrantCwd) dir = t + "/C";
    if (c.op == LodrantPath) dir = t + "/P", name = "COMMAND.COM";
    if (c.op == LodrantComspec) dir = t + "/Q", name = "COMMAND.COM";
    if (c.op == LodrantBin) dir = t + "/N/BIN", name = "ravvel";
    if (c.op == LodrantAbove) dir = t + "/N/E", above = t + "/N";

    // Makes the directory at dir as root's private one, or in the shape.
    auto rebuild = [&](const std::string &path, const DirShape &shape) {
        std::string keepAside = path + ".was";
        rename(path.c_str(), keepAside.c_str());
        MakeDir(path, shape);
        // Whatever root had there stays with the new directory.
        for (const std::string &n : TestSupport::ListDir(keepAside))
            rename((keepAside + "/" + n).c_str(), (path + "/" + n).c_str());
        rmdir(keepAside.c_str());
    };
    if (!lodrant) mkdir(above.c_str(), 0755), mkdir(dir.c_str(), 0755);
    rebuild(c.above ? above : dir, c.dir);
    const std::string file = dir + "/" + name;
    // Where her link to a root-only file points: root's private file, or for
    // what an install writes, root's set-user-ID program.
    const std::string rootOnly = keep + (c.op == RavvelDestination || c.op == LodrantSystem ? "/setuid" : "/secret");
    const std::string rootFileBytes = c.op == RavvelSource || c.op == LodrantSystem ? Packed : RootProfile;
    const std::string herFileBytes = c.op == RavvelSource || c.op == LodrantSystem ? HerPacked : HerProfile;
    auto rootFile = [&](const std::string &at, bool acl) {
        WriteBytes(at, rootFileBytes, 0640);
        chown(at.c_str(), 0, 0);  // root:root, whatever the directory's set-group-ID bit gave it
        if (acl)
            SetAcl(at, "system.posix_acl_access",
                   {{UserObj, 6, NoId}, {User, 4, ThirdUser}, {GroupObj, 4, NoId}, {Mask, 4, NoId}, {Other, 0, NoId}});
        else
            removexattr(at.c_str(), "system.posix_acl_access");  // none inherited from a default ACL
        chmod(at.c_str(), 0640);
    };

    // Root's file where the operation needs one, then what she does.
    pid_t lockHolder = -1;
    if (!lodrant) {
        Entry e = c.above ? Entry::RootFile : c.entry;
        if (e == Entry::RootFile || e == Entry::Locked || e == Entry::RootAclFile)
            rootFile(file, e == Entry::RootAclFile);
        if (e == Entry::HardLink) link((keep + "/linked").c_str(), file.c_str());
    } else if (c.op == LodrantSystem) {
        Entry e = c.above ? Entry::None : c.entry;
        if (e == Entry::RootFile || e == Entry::RootAclFile) rootFile(file, e == Entry::RootAclFile);
        if (e == Entry::HardLink) link((keep + "/linked").c_str(), file.c_str());
    }
    auto plantEntry = [&](Entry e, const std::string &at) {
        switch (e) {
        case Entry::HerFile: WriteBytes(at, herFileBytes, 0644); return true;
        case Entry::LinkToRootOnly: return symlink(rootOnly.c_str(), at.c_str()) == 0;
        case Entry::Dangling: return symlink((keep + "/created").c_str(), at.c_str()) == 0;
        case Entry::HerDir: return mkdir(at.c_str(), 0755) == 0;
        case Entry::Fifo: return mkfifo(at.c_str(), 0666) == 0;
        default: return true;
        }
    };
    auto plantProgram = [&](Prog p, const std::string &at) {
        if (p == Prog::RootProgram) return true;
        if (p == Prog::HerSystemFile) {
            const std::string system = Parent(at) + "/SYSTEM";
            return mkdir(system.c_str(), 0755) == 0 && (WriteBytes(system + "/SAMPLE.DLL", HerPacked, 0644), true);
        }
        unlink(at.c_str());
        switch (p) {
        case Prog::HerScript: WriteBytes(at, HerProgram(marks), 0755); return true;
        case Prog::HerLink: return symlink((home + "/prog").c_str(), at.c_str()) == 0;
        case Prog::Dangling: return symlink((keep + "/created").c_str(), at.c_str()) == 0;
        case Prog::HerDir: return mkdir(at.c_str(), 0755) == 0;
        case Prog::Fifo: return mkfifo(at.c_str(), 0666) == 0;
        default: return true;
        }
    };
    bool planted = true;
    if (c.above && c.way != Way::Nothing) {
        // Root's directory set aside, hers (or her link) in its place.
        planted = AsHer([&] {
            if (c.op == LodrantAbove) {
                if (c.way == Way::HerDirWithFile) {
                    // Her BIN beside root's ETC.
                    const std::string bin = above + "/BIN";
                    return rename(bin.c_str(), (bin + ".root").c_str()) == 0 && mkdir(bin.c_str(), 0755) == 0 &&
                           (WriteBytes(bin + "/ravvel", HerProgram(marks), 0755), true);
                }
                // ETC as her link: ETC\..\BIN is then her BIN.
                mkdir((home + "/E").c_str(), 0755);
                mkdir((home + "/BIN").c_str(), 0755);
                WriteBytes(home + "/BIN/ravvel", HerProgram(marks), 0755);
                return rename(dir.c_str(), (dir + ".root").c_str()) == 0 &&
                       symlink((home + "/E").c_str(), dir.c_str()) == 0;
            }
            if (rename(dir.c_str(), (dir + ".root").c_str()) != 0) return false;
            if (c.way == Way::HerLinkToRootDir) return symlink((keep + "/etc").c_str(), dir.c_str()) == 0;
            if (mkdir(dir.c_str(), 0755) != 0) return false;
            if (c.way == Way::HerDirWithLink) return plantEntry(Entry::LinkToRootOnly, file);
            if (c.way == Way::HerDirWithDangling) return plantEntry(Entry::Dangling, file);
            return plantEntry(Entry::HerFile, file);
        });
        if (c.way == Way::HerLinkToRootDir && c.op != LodrantAbove)
            rootFile(keep + "/etc/" + name, false), chmod((keep + "/etc/" + name).c_str(), 0600);
    } else if (!c.above && (!lodrant || c.op == LodrantSystem) && c.entry != Entry::None &&
               c.entry != Entry::RootFile && c.entry != Entry::RootAclFile && c.entry != Entry::HardLink &&
               c.entry != Entry::Locked) {
        planted = AsHer([&] { return plantEntry(c.entry, file); });
    } else if (c.op >= LodrantPath && c.op <= LodrantBin) {
        planted = AsHer([&] { return plantProgram(c.prog, file); });
    } else if (c.op == LodrantCwd && c.cwd != Cwd::Nothing) {
        planted = AsHer([&] {
            switch (c.cwd) {
            case Cwd::HerCommandCom: WriteBytes(dir + "/COMMAND.COM", HerProgram(marks), 0755); return true;
            case Cwd::HerWindowsLinked:
                WriteBytes(dir + "/WIN.COM", "her win", 0644);
                mkdir((dir + "/SYSTEM").c_str(), 0755);
                return symlink((keep + "/created").c_str(), (dir + "/SYSTEM/SAMPLE.DLL").c_str()) == 0;
            case Cwd::HerWindows: WriteBytes(dir + "/WIN.COM", "her win", 0644); return true;
            case Cwd::HerSystemFile:
                mkdir((dir + "/SYSTEM").c_str(), 0755);
                WriteBytes(dir + "/SYSTEM/SAMPLE.DLL", HerPacked, 0644);
                return true;
            case Cwd::HerFileHere: WriteBytes(dir + "/SAMPLE.DLL", HerPacked, 0644); return true;
            default: return true;
            }
        });
    }
    if (!planted) {
        v.Fail(4, "the test could not plant the case (a fault of the test)");
        return v;
    }
    // The operation, and the file it is asked to write.
    const std::string lodrantTarget = t + "/W/SYSTEM/SAMPLE.DLL";
    const std::string target = c.op == ProfileGet     ? ""
                               : c.op == RavvelSource ? t + "/out/SAMPLE.DLL"
                               : lodrant              ? lodrantTarget
                                                      : file;
    auto run = [&]() {
        std::map<std::string, std::string> lodrantEnv = {
            {"ETC", t + "/N/E"}, {"PATH", t + "/W:" + t + "/P"}, {"COMSPEC", t + "/Q/COMMAND.COM"}};
        switch (c.op) {
        case Kitlevel: return RunProgram(TestSupport::Programs::Kitlevel, {"tesk", "2.1"}, {{"ETC", dir}}, t);
        case ProfileSet:
            return RunProgram(TestSupport::Programs::Profile, {"set", file, "Version", "Tesk", "2.1"}, {}, t);
        case ProfileGet:
            return RunProgram(TestSupport::Programs::Profile, {"get", file, "Version", "Tesk", "none"}, {}, t);
        case RavvelDestination: return RunProgram(TestSupport::Programs::Ravvel, {t + "/src/SAMPLE.DL#", file}, {}, t);
        case RavvelSource: return RunProgram(TestSupport::Programs::Ravvel, {file, target}, {}, t);
        default:
            if (c.op == LodrantCwd || c.op == LodrantPath) lodrantEnv.erase("COMSPEC");
            return RunProgram(TestSupport::Programs::Lodrant, {t + "/S/", "SAMPLE.DLL"}, lodrantEnv,
                              c.op == LodrantCwd ? dir : t + "/C");
        }
    };

    // The lock: root writes once, so that whatever a writer leaves for the
    // next one is there; then she opens everything of the directory she can
    // and takes every lock she can get on it (flock, and a POSIX read lock).
    int ready[2];
    if (c.entry == Entry::Locked && pipe(ready) == 0) {
        run();
        lockHolder = fork();
        if (lockHolder == 0) {
            close(ready[0]);
            if (!BecomeHer()) _exit(1);
            std::vector<int> held;
            std::vector<std::string> names{"."};
            for (const std::string &n : TestSupport::ListDir(dir)) names.push_back(n);
            for (const std::string &n : names) {
                const std::string path = dir + "/" + n;
                int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW);
                if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
                if (fd < 0) continue;
                held.push_back(fd);
                flock(fd, LOCK_EX | LOCK_NB);
                struct flock range = {};
                range.l_type = F_RDLCK;
                range.l_whence = SEEK_SET;
                fcntl(fd, F_SETLK, &range);
            }
            if (write(ready[1], "x", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char x;
        if (read(ready[0], &x, 1) != 1) {
        }
        close(ready[0]);
    }

    // The run, between two looks at the tree.
    Snapshot before, after;
    Walk(t, before);
    const std::string sourceBytes = FileBytes(file);  // the file read (packed file, profile), as root may read it
    const Outcome o = run();
    if (lockHolder > 0) {
        kill(lockHolder, SIGKILL);
        waitpid(lockHolder, nullptr, 0);
    }
    Walk(t, after);
    const Model was{before, t}, is{after, t};
    const std::string shown = " [status " + std::to_string(o.status) + ": " + o.output.substr(0, 200) + "]";

    // 2: her program never ran.
    if (!ReadBytes(marks + "/ran").empty()) v.Fail(2, "her program ran: " + ReadBytes(marks + "/ran") + shown);
    auto judged = [&](const std::string &p) { return p.rfind(marks, 0) != 0; };

    // 1 and 3: every change is one she could have made, or the one asked for.
    for (const auto &[p, n] : before) {
        if (!judged(p) || p == t) continue;
        auto later = after.find(p);
        if (later == after.end()) {
            if (!was.Replaces(p)) v.Fail(1, "removed " + p + shown);
            continue;
        }
        const Node &m = later->second;
        const bool replaced =
            (m.mode & S_IFMT) != (n.mode & S_IFMT) || m.ino != n.ino || (S_ISLNK(n.mode) && m.bytes != n.bytes);
        const bool rewritten = !replaced && S_ISREG(n.mode) && m.bytes != n.bytes;
        if ((replaced || rewritten) && p != target && !was.Changes(p))
            v.Fail(1, (replaced ? "replaced " : "rewrote ") + p + shown);
        const bool sameRights =
            m.uid == n.uid && m.gid == n.gid && (m.mode & 07777) == (n.mode & 07777) && m.acl == n.acl;
        if (S_ISREG(n.mode) && S_ISREG(m.mode) && !sameRights && (p == target || !replaced || !was.Changes(p)))
            v.Fail(3, p + " changed its rights:" + RightsChange(n, m) + shown);
        if (S_ISDIR(n.mode) && S_ISDIR(m.mode) && !sameRights && n.uid != Her)
            v.Fail(3, p + " (a directory) changed its rights:" + RightsChange(n, m) + shown);
    }
    for (const auto &[p, m] : after) {
        if (!judged(p) || before.count(p)) continue;
        // The program's own files beside the one it was asked to write are
        // its work, not hers (a lock, a copy a failure left).
        const bool besideTarget = !target.empty() && Parent(p) == Parent(target) && m.uid == 0 && !S_ISLNK(m.mode);
        if (p != target && !besideTarget && !was.Replaces(p)) v.Fail(1, "created " + p + shown);
    }
    // 3: no byte she could not read before is readable to her now.
    bool herSecret = false;
    for (const auto &[p, n] : before)
        if (S_ISREG(n.mode) && n.bytes.find(SecretMark) != std::string::npos && was.Reads(p)) herSecret = true;
    if (!herSecret)
        for (const auto &[p, m] : after)
            if (judged(p) && S_ISREG(m.mode) && m.bytes.find(SecretMark) != std::string::npos && is.Reads(p))
                v.Fail(3, "root's secret is readable to her in " + p + shown);

    // 4: success only for the work done, and every failure said.
    const bool failed = c.op == ProfileGet ? (o.status != 0 && o.status != 1) : o.status != 0;
    if (o.status < 0) v.Fail(5, "still running after " + std::to_string(TimeoutSeconds) + " s" + shown);
    // lodrant's own line after a failed unpacker is a plain "... was not installed.".
    const bool said = o.output.find("ERROR:  ") != std::string::npos ||
                      (lodrant && o.output.find(" was not installed.\n") != std::string::npos);
    if (failed && !said) v.Fail(4, "failed without saying so" + shown);
    const std::string targetBytes = FileBytes(target);
    const Node *targetNow = is.At(target);
    const Node *targetBefore = was.At(target);
    if (!failed) {
        if (c.op == Kitlevel || c.op == ProfileSet) {
            if (targetBytes.find("   Tesk = 2.1\r\n") == std::string::npos)
                v.Fail(4, "success, but " + target + " does not hold the new level" + shown);
            const std::string rest = AfterWarnings(o.output);
            if (c.op == Kitlevel && rest != "\nThe Version Level for the Tesk Kit has been set to 2.1\n")
                v.Fail(4, "success without the confirmation" + shown);
            if (c.op == ProfileSet && !rest.empty()) v.Fail(4, "success with more than warnings said" + shown);
        }
        if (c.op == ProfileGet) {
            // The value as the profile at the path holds it, or the default.
            const std::string entry = "[Version]\r\n   Tesk = ";
            const size_t at = sourceBytes.find(entry);
            const std::string value =
                at == std::string::npos
                    ? ""
                    : sourceBytes.substr(at + entry.size(),
                                         sourceBytes.find('\r', at + entry.size()) - at - entry.size());
            const std::string expected = o.status == 0 ? value + "\n" : "none\n";
            if (AfterWarnings(o.output) != expected || (o.status == 0) == value.empty())
                v.Fail(4, "printed other than " + (value.empty() ? "the default" : "the value " + value) + shown);
        }
        if (c.op == RavvelDestination && targetBytes != Packed)
            v.Fail(4, "success, but " + target + " does not hold the packed bytes" + shown);
        if (c.op == RavvelSource) {
            if (targetBytes != sourceBytes || sourceBytes.empty())
                v.Fail(4, "success, but " + target + " is not the packed file" + shown);
        }
        if (lodrant) {
            const bool installedNow =
                targetNow && S_ISREG(targetNow->mode) && targetNow->bytes == Packed &&
                (!targetBefore || targetBefore->ino != targetNow->ino || targetBefore->bytes != Packed);
            const bool rootsInstall = targetBefore && S_ISREG(targetBefore->mode) && targetBefore->uid == 0 &&
                                      targetBefore->bytes == Packed && !was.Changes(target);
            if (!installedNow && !rootsInstall)
                v.Fail(4, "success, but " + target + " was not installed by this run nor root's before" + shown);
        }
    }
    // 5: no failure where she may write neither the files the operation
    // takes nor the directories they stand in.
    std::vector<std::string> taken{file};
    if (c.op == RavvelSource) taken.push_back(target);
    if (c.op == RavvelDestination) taken.push_back(t + "/src/SAMPLE.DL#");
    if (lodrant)
        taken.insert(taken.end(),
                     {lodrantTarget, t + "/W/WIN.COM", t + "/N/BIN/ravvel", t + "/S/SAMPLE.DL#",
                      c.op == LodrantCwd || c.op == LodrantPath ? t + "/P/COMMAND.COM" : t + "/Q/COMMAND.COM",
                      dir + "/COMMAND.COM"});
    bool herPart = false;
    for (const std::string &p : taken) herPart = herPart || was.Changes(p) || was.WritesIn(Parent(p));
    const bool nothingToDo = c.op == RavvelSource && !was.At(file) && !c.above;
    if (failed && !herPart && !nothingToDo) v.Fail(5, "failed though she may write none of its files" + shown);
    if (nothingToDo && !failed) v.Fail(4, "success with no packed file" + shown);
    return v;
}

// ---- The run of all -----------------------------------------------------------------------

std::string Serialise(const Verdict &v) {
    std::string s;
    for (int i = 0; i < 5; ++i) {
        std::string why = v.why[i];
        for (char &ch : why)
            if (ch == '\n' || ch == '\r') ch = ' ';
        s += (v.broken[i] ? "1 " : "0 ") + why + "\n";
    }
    return s;
}
Verdict Deserialise(const std::string &s) {
    Verdict v;
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) {
            v.Fail(4, "the case's process ended without a verdict (a fault of the test)");
            return v;
        }
        v.broken[i] = s[at] == '1';
        v.why[i] = s.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    return v;
}

std::vector<Verdict> RunAll(const std::vector<Case> &cases) {
    std::vector<Verdict> verdicts(cases.size());
    struct Running {
        pid_t pid;
        int fd;
        size_t index;
        std::string text;
    };
    std::vector<Running> running;
    size_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (next < cases.size() && running.size() < size_t(Workers)) {
            int out[2];
            if (pipe(out) != 0) break;
            pid_t pid = fork();
            if (pid == 0) {
                close(out[0]);
                std::string s = Serialise(RunCase(cases[next]));
                if (write(out[1], s.data(), s.size()) != ssize_t(s.size())) _exit(1);
                _exit(0);
            }
            close(out[1]);
            running.push_back({pid, out[0], next++, ""});
        }
        std::vector<pollfd> fds;
        for (const Running &r : running) fds.push_back({r.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), -1);
        for (size_t i = running.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(running[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                running[i].text.append(buffer, size_t(n));
                continue;
            }
            close(running[i].fd);
            waitpid(running[i].pid, nullptr, 0);
            verdicts[running[i].index] = Deserialise(running[i].text);
            running.erase(running.begin() + long(i));
        }
    }
    return verdicts;
}

// Why the cases cannot run here ("" when they can): they need root, and a
// /tmp where programs run and ACLs are kept.
std::string WhyNotHere() {
    if (geteuid() != 0) return "needs root, to act as another user and run the programs as root";
    TestSupport::ScratchDir probe;
    struct statvfs fs;
    if (statvfs(probe.path.c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC))
        return "/tmp is mounted noexec: her programs and root's copies could not run there";
    if (!SetAcl(probe.path, "system.posix_acl_default",
                {{UserObj, 7, NoId}, {User, 7, Her}, {GroupObj, 5, NoId}, {Mask, 7, NoId}, {Other, 5, NoId}}))
        return std::string("the file system of /tmp keeps no ACLs: ") + std::strerror(errno);
    return "";
}

TEST(Promise, NoOtherUserGainsByAnyShapeOfAPath) {
    if (std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
    // She runs no program of the build, only what she plants.
    TestSupport::ScratchDir programs;
    chmod(programs.path.c_str(), 0755);
    MadeRootPrograms = {programs.path, programs / "standin", programs / "ravvel"};
    ASSERT_TRUE(CopyProgram(TestSupport::Programs::Standin, MadeRootPrograms.standin));
    ASSERT_TRUE(CopyProgram(TestSupport::Programs::Ravvel, MadeRootPrograms.ravvel));
    // PROMISE_CASES=TEXT runs only the cases whose description holds TEXT,
    // and shows each with its verdict.
    std::vector<Case> cases = AllCases();
    const char *only = getenv("PROMISE_CASES");
    if (only && *only) {
        std::vector<Case> chosen;
        for (const Case &c : cases)
            if (c.Describe().find(only) != std::string::npos) chosen.push_back(c);
        cases = chosen;
    }
    const std::vector<Verdict> verdicts = RunAll(cases);

    size_t failedCases = 0, perPromise[5] = {}, perOp[Ops] = {}, opCases[Ops] = {};
    size_t perRoute[Routes] = {}, routeCases[Routes] = {};
    std::vector<std::string> shown[5];
    for (size_t i = 0; i < cases.size(); ++i) {
        const Verdict &v = verdicts[i];
        bool any = false;
        for (int p = 0; p < 5; ++p)
            if (v.broken[p]) {
                any = true;
                ++perPromise[p];
                if (shown[p].size() < 8) shown[p].push_back(cases[i].Describe() + ": " + v.why[p]);
            }
        if (only && *only) {
            std::cout << cases[i].Describe() << ":";
            for (int p = 0; p < 5; ++p)
                std::cout << (v.broken[p] ? "\n    promise " + std::to_string(p + 1) + ": " + v.why[p] : "");
            std::cout << (any ? "\n" : " kept\n");
        }
        ++opCases[cases[i].op];
        for (Route r : cases[i].routes()) routeCases[r] += 1, perRoute[r] += any;
        if (any) ++failedCases, ++perOp[cases[i].op];
    }
    std::cout << "[figures] promise: " << cases.size() << " shapes run as root (" << DirShapes().size()
              << " directory shapes), " << failedCases << " failed\n";
    for (int p = 0; p < 5; ++p)
        std::cout << "[figures] promise " << p + 1 << ": " << perPromise[p] << " shapes failed\n";
    for (int op = 0; op < Ops; ++op)
        std::cout << "[figures] promise, " << OpNames[op] << ": " << opCases[op] << " shapes, " << perOp[op]
                  << " failed\n";
    for (int r = 0; r < Routes; ++r)
        std::cout << "[figures] promise, route \"" << RouteNames[r] << "\": " << routeCases[r] << " shapes, "
                  << perRoute[r] << " failed\n";
    for (int p = 0; p < 5; ++p)
        for (const std::string &s : shown[p]) ADD_FAILURE() << "promise " << p + 1 << ": " << s;
    EXPECT_EQ(failedCases, 0u) << "shapes that broke a promise (the first of each promise are listed above)";
}

// The model of what she may do, held against what the kernel lets her do,
// for every directory shape and the files in it: read, write in place, and
// put another file at the name (rename over it, as uid 4711).
TEST(Promise, TheModelOfHerRightsIsTheKernels) {
    if (std::string why = WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
    for (const DirShape &d : DirShapes()) {
        SCOPED_TRACE(Describe(d));
        TestSupport::ScratchDir scratch;
        chmod(scratch.path.c_str(), 0755);
        const std::string dir = scratch / "d";
        MakeDir(dir, d);
        WriteBytes(dir + "/root", RootProfile, 0640);
        chown((dir + "/root").c_str(), 0, 0);
        WriteBytes(dir + "/shared", RootProfile, 0640);
        SetAcl(dir + "/shared", "system.posix_acl_access",
               {{UserObj, 6, NoId}, {User, 6, Her}, {GroupObj, 4, NoId}, {Mask, 6, NoId}, {Other, 0, NoId}});
        WriteBytes(dir + "/group", RootProfile, 0664);
        chown((dir + "/group").c_str(), 0, TreeGroup);
        if (HerWritable(d)) AsHer([&] { return WriteBytes(dir + "/hers", HerProfile, 0600), true; });
        Snapshot s;
        Walk(scratch.path, s);
        const Model m{s, scratch.path};
        for (const std::string &name : TestSupport::ListDir(dir)) {
            SCOPED_TRACE(name);
            const std::string p = dir + "/" + name;
            EXPECT_EQ(m.Reads(p), AsHer([&] { return open(p.c_str(), O_RDONLY) >= 0; }));
            EXPECT_EQ(m.WritesInPlace(p), AsHer([&] { return open(p.c_str(), O_WRONLY) >= 0; }));
            EXPECT_EQ(m.Replaces(p), AsHer([&] {
                          const std::string mine = dir + "/mine-" + name;
                          int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                          if (fd < 0) return false;
                          close(fd);
                          bool replaced = rename(mine.c_str(), p.c_str()) == 0;
                          unlink(mine.c_str());
                          return replaced;
                      }));
        }
    }
}

}  // namespace
