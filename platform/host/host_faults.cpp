/*
 * Decides for each counted system call whether it goes ahead, fails, is cut short or ends the
 * process, and makes the calls themselves. A wrapper asks Next first; Next counts the call and
 * compares the count with the one arming its service can have. Armings come from the test
 * functions or, at the first counted call, from the environment, and land in the same tables. An
 * injected failure reaches the caller as a real one would, mostly as -1 and errno. The tables are
 * plain globals without locks, so the counts are exact only while one thread makes the calls.
 */
#include "platform/host/host_faults.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/host_errno.h"

namespace HostFault {
namespace {

enum class Action { Fail, Short, Exit };

struct Arming {
    int nth;  // 0: not armed
    bool persistent;
    int error;
    Action action;
};

// Picks the names out of the service list in the order of the enumeration, so int(service) indexes
// Names.
#define HOST_FAULT_NAME(service, name) name,
const char *const Names[ServiceCount] = {HOST_FAULT_SERVICES(HOST_FAULT_NAME)};
#undef HOST_FAULT_NAME

// Static storage starts as zeros, and nth 0 means not armed; Reset returns to that state with
// memset.
Arming Armings[ServiceCount];
int Calls[ServiceCount];
bool AnyArmed = false;
// Set by the arming functions and Reset too, so that the first call afterwards does not add the
// environment's faults to the test's own.
bool EnvironmentRead = false;

void Set(Service service, int nth, bool persistent, int error, Action action) {
    // An nth below 1 is dropped and leaves an earlier arming of the service in place.
    if (nth < 1) return;
    // Without this a wrapper would return -1 with errno 0, a failure without a reason.
    if (action == Action::Fail && error == 0) error = EIO;
    Armings[int(service)] = Arming{nth, persistent, error, action};
    AnyArmed = true;
}

bool ParseService(const std::string &text, Service *service) {
    for (int i = 0; i < ServiceCount; ++i)
        if (text == Names[i]) {
            *service = Service(i);
            return true;
        }
    return false;
}

bool ParseNumber(const std::string &text, int *value) {
    // Nine digits give at most 999999999, which fits an int, so the loop needs no overflow check.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Tries the two words, then the names in Errors, then a decimal number. On false, *action and
// *error may already have been written, and the caller must drop them.
bool ParseAction(const std::string &text, Action *action, int *error) {
    *error = 0;
    if (text == "exit") {
        *action = Action::Exit;
        return true;
    }
    if (text == "short") {
        *action = Action::Short;
        return true;
    }
    *action = Action::Fail;
    for (const NamedError &e : Errors)
        if (text == e.name) {
            *error = e.value;
            return true;
        }
    // "5" gives errno 5; "0" is refused, because it would be no failure; "ENOTDIR" is refused,
    // because Errors does not list it.
    return ParseNumber(text, error) && *error > 0;
}

// Splits at the colons and arms only when all fields have been read. "open:2:EMFILE:always" gives
// four fields and a persistent fault; "write::exit" gives an empty second field, which ParseNumber
// refuses.
bool ParseFault(const std::string &fault) {
    std::vector<std::string> field;
    size_t start = 0;
    for (;;) {
        size_t colon = fault.find(':', start);
        field.push_back(fault.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    size_t fields = field.size();
    if (fields != 3 && fields != 4) return false;
    Service service;
    int nth;
    Action action;
    int error;
    if (!ParseService(field[0], &service) || !ParseNumber(field[1], &nth) || nth < 1 ||
        !ParseAction(field[2], &action, &error))
        return false;
    if (fields == 4 && field[3] != "always") return false;
    Set(service, nth, fields == 4, error, action);
    return true;
}

void (*CrashHandler)() = nullptr;

}  // namespace

// With nth 3, calls 1 and 2 proceed and call 3 is hit; call 4 proceeds again unless the arming is
// persistent. *error is written only together with Fail.
Outcome Next(Service service, int *error) {
    // Must come before the count: an unreadable text ends in Reset, which would wipe out the call
    // just counted.
    if (!EnvironmentRead) ArmFromEnvironment();
    int i = int(service);
    // Counted even with nothing armed, so a test can run once, read CallCount and then arm each
    // call in turn.
    int n = ++Calls[i];
    if (!AnyArmed) return Outcome::Proceed;
    const Arming &a = Armings[i];
    if (a.nth == 0 || n < a.nth || (n > a.nth && !a.persistent)) return Outcome::Proceed;
    switch (a.action) {
    case Action::Exit:
        // _exit runs no exit handlers and flushes no stdio buffers, so unwritten data is lost as
        // in a crash.
        if (!CrashHandler) _exit(CrashStatus);
        // The handler may return; the call is then not made and fails with EIO.
        CrashHandler();
        *error = EIO;
        return Outcome::Fail;
    case Action::Short: return Outcome::Short;
    case Action::Fail: break;
    }
    *error = a.error;
    return Outcome::Fail;
}

void SetCrashHandler(void (*handler)()) { CrashHandler = handler; }

void Arm(Service service, int nth, bool persistent, int error, bool shortTransfer) {
    EnvironmentRead = true;
    Set(service, nth, persistent, error, shortTransfer ? Action::Short : Action::Fail);
}

void ArmExit(Service service, int nth) {
    EnvironmentRead = true;
    Set(service, nth, false, 0, Action::Exit);
}

// Marks the environment as read, or the next counted call would arm its faults again.
void Reset() {
    EnvironmentRead = true;
    AnyArmed = false;
    memset(Armings, 0, sizeof Armings);
    memset(Calls, 0, sizeof Calls);
}

int CallCount(Service service) { return Calls[int(service)]; }

const char *ServiceName(Service service) { return Names[int(service)]; }

// Adds to the armings already there. A null text arms nothing and counts as success.
bool ArmFromText(const char *text) {
    EnvironmentRead = true;
    if (!text) return true;
    std::string all = text;
    size_t start = 0;
    // The last piece ends at all.size(), and start then moves one past it, which ends the loop:
    // "open:1:EIO" has 10 characters, so start becomes 11. Empty pieces, as in "a,,b", are
    // skipped.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        if (comma > start && !ParseFault(all.substr(start, comma - start))) {
            // Drops the faults already taken from this text, but also earlier armings and the call
            // counts.
            Reset();
            return false;
        }
        start = comma + 1;
    }
    return true;
}

// The library as installed for other programs (MORVEK_NO_FAULT_ENVIRONMENT)
// never takes faults from the environment: a variable meant for this
// project's tests must not make someone else's program fail.
void ArmFromEnvironment() {
    // Set whether or not the variable is looked at, so Next comes here only once.
    EnvironmentRead = true;
#ifndef MORVEK_NO_FAULT_ENVIRONMENT
    const char *text = getenv("MORVEK_FAULT");
    // The result is not needed: after an unreadable text nothing is armed and the program runs
    // normally.
    if (text && *text) ArmFromText(text);
#endif
}

}  // namespace HostFault

namespace HostCall {
namespace {

using HostFault::Service;

// Shared by the wrappers whose call is a plain int-returning system call.
template <typename Call>
int Wrap(Service service, Call call) {
    // Next is asked once, outside the retry loop, so a call repeated after EINTR counts as one. An
    // injected EINTR is not retried but reaches the caller.
    int error = 0;
    // Only Fail matters here. Short has no meaning for these calls, so they are made in full.
    if (HostFault::Next(service, &error) == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    int r;
    do r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

int Open(const char *path, int flags, mode_t mode) {
    return Wrap(Service::Open, [&] { return ::open(path, flags, mode); });
}

int OpenAt(int dirFd, const char *name, int flags, mode_t mode) {
    return Wrap(Service::Open, [&] { return ::openat(dirFd, name, flags, mode); });
}

int StatAt(int dirFd, const char *name, struct stat *st) {
    return Wrap(Service::Stat, [&] { return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW); });
}

int RenameAt(int dirFd, const char *from, const char *to) {
    return Wrap(Service::Rename, [&] { return ::renameat(dirFd, from, dirFd, to); });
}

int UnlinkAt(int dirFd, const char *name) {
    // With flags 0 unlinkat removes no directories.
    return Wrap(Service::Delete, [&] { return ::unlinkat(dirFd, name, 0); });
}

int Close(int fd) {
    int error = 0;
    bool fail = HostFault::Next(Service::Close, &error) == HostFault::Outcome::Fail;
    // Linux releases the descriptor even when close reports an error, and a
    // repeated close could hit a descriptor opened meanwhile: never retry.
    int r = ::close(fd);
    // The injected error replaces the real result, but only after the descriptor is gone; the
    // caller must not close it again in either case.
    if (fail) {
        errno = error;
        return -1;
    }
    return r;
}

int Stat(const char *path, struct stat *st) {
    return Wrap(Service::Stat, [&] { return ::stat(path, st); });
}

int LinkStat(const char *path, struct stat *st) {
    return Wrap(Service::Stat, [&] { return ::lstat(path, st); });
}

int FileStat(int fd, struct stat *st) {
    return Wrap(Service::Stat, [&] { return ::fstat(fd, st); });
}

// The text in area has no final zero; the return value is its length, and a length equal to
// capacity may mean it was cut.
ssize_t ReadLink(const char *path, char *area, size_t capacity) {
    int error = 0;
    if (HostFault::Next(Service::Stat, &error) == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    return ::readlink(path, area, capacity);
}

int Fsync(int fd) {
    return Wrap(Service::Commit, [&] { return ::fsync(fd); });
}

int DirFsync(int fd) {
    return Wrap(Service::DirSync, [&] { return ::fsync(fd); });
}

int Rename(const char *from, const char *to) {
    return Wrap(Service::Rename, [&] { return ::rename(from, to); });
}

int Unlink(const char *path) {
    return Wrap(Service::Delete, [&] { return ::unlink(path); });
}

int LockForWriting(int fd) {
    // The zeroed l_start and l_len cover the file from its start to whatever end it grows to, and
    // open file description locks require l_pid to be 0. F_OFD_SETLK does not wait for a holder.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return Wrap(Service::Lock, [&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
}

int WriterHolds(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_GETLK overwrites lock with a lock that stands in the way, or sets l_type to F_UNLCK if
    // there is none. A lock held through fd's own open file description does not conflict and
    // gives 0.
    int r = Wrap(Service::Lock, [&] { return ::fcntl(fd, F_OFD_GETLK, &lock); });
    return r < 0 ? -1 : lock.l_type == F_WRLCK ? 1 : 0;
}

// The duplicate shares the open file description, so the lock lasts until the last of these
// descriptors is closed.
int Duplicate(int fd) {
    return Wrap(Service::Lock, [&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int LinkUnnamed(int fd, int dirFd, const char *name) {
    std::string path = "/proc/self/fd/" + Decimal((unsigned long)fd);
    // AT_SYMLINK_FOLLOW makes linkat link the open file; without it the /proc entry itself, a
    // symbolic link, would be the source.
    return Wrap(Service::Open, [&] { return ::linkat(AT_FDCWD, path.c_str(), dirFd, name, AT_SYMLINK_FOLLOW); });
}

int Fchmod(int fd, mode_t mode) {
    return Wrap(Service::Chmod, [&] { return ::fchmod(fd, mode); });
}

void *Allocate(size_t bytes) {
    int error = 0;
    if (HostFault::Next(Service::Alloc, &error) == HostFault::Outcome::Fail) {
        // The errno is the one armed, so a test can make an allocation fail with something other
        // than ENOMEM.
        errno = error ? error : ENOMEM;
        return nullptr;
    }
    return malloc(bytes);
}

int Access(int dirFd, const char *name, int mode) {
    return Wrap(Service::Stat, [&] { return ::faccessat(dirFd, name, mode, AT_EACCESS); });
}

namespace {
const char AccessAclName[] = "system.posix_acl_access";
}

int Chown(int fd, uid_t owner, gid_t group) {
    return Wrap(Service::Owner, [&] { return ::fchown(fd, owner, group); });
}

// As with fgetxattr, capacity 0 asks only for the size, and an area too small gives ERANGE.
ssize_t GetAccessAcl(int fd, void *area, size_t capacity) {
    int error = 0;
    if (HostFault::Next(Service::Owner, &error) == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    return ::fgetxattr(fd, AccessAclName, area, capacity);
}

int SetAccessAcl(int fd, const void *acl, size_t size) {
    return Wrap(Service::Owner, [&] { return ::fsetxattr(fd, AccessAclName, acl, size, 0); });
}

int RemoveAccessAcl(int fd) {
    return Wrap(Service::Owner, [&] {
        int r = ::fremovexattr(fd, AccessAclName);
        // ENODATA means there is no ACL on the file, ENOTSUP that the file system keeps none;
        // either way nothing is left to remove.
        return r < 0 && (errno == ENODATA || errno == ENOTSUP) ? 0 : r;
    });
}

int WalkOpen(int dirFd, const char *name, int flags) {
    // openat gets no mode here, and with O_CREAT it would need one; masking the flag keeps the
    // walk from creating files.
    return Wrap(Service::Walk, [&] { return ::openat(dirFd, name, flags & ~O_CREAT); });
}

// The kernel's own walk of a whole path that refuses every link on the way
// (ELOOP); ENOSYS where the kernel has no openat2.
int WalkOpenWithoutLinks(int dirFd, const char *path) {
    struct open_how how;
    // openat2 rejects a non-zero mode when nothing is created, so no field may hold leftovers.
    memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW guards only the last component of the path; RESOLVE_NO_SYMLINKS covers those
    // before it too.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return Wrap(Service::Walk, [&] { return int(::syscall(SYS_openat2, dirFd, path, &how, sizeof how)); });
}

int WalkStat(int dirFd, const char *name, struct stat *st) {
    return Wrap(Service::Walk, [&] { return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW); });
}

int WalkFileStat(int fd, struct stat *st) {
    return Wrap(Service::Walk, [&] { return ::fstat(fd, st); });
}

ssize_t WalkReadLink(int linkFd, char *area, size_t capacity) {
    int error = 0;
    if (HostFault::Next(Service::Walk, &error) == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    // The empty name makes readlinkat read the link that linkFd itself is open on. The text has no
    // final zero.
    return ::readlinkat(linkFd, "", area, capacity);
}

int WalkFileSystemType(int fd, long *type) {
    struct statfs fs;
    int result = Wrap(Service::Walk, [&] { return ::fstatfs(fd, &fs); });
    // *type is left alone on failure.
    if (result == 0) *type = long(fs.f_type);
    return result;
}

// The directory is read through a descriptor of its own, so that dirFd's
// position is left alone.
int WalkListNames(int dirFd, std::vector<std::string> *names) {
    int own = Wrap(Service::Walk, [&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (own < 0) return -1;
    DIR *d = ::fdopendir(own);
    if (!d) {
        // close may change errno, so the reason fdopendir failed is kept across it. Until
        // fdopendir succeeds the descriptor is still ours to close; afterwards closedir does it.
        int error = errno;
        ::close(own);
        errno = error;
        return -1;
    }
    // Names are appended in the directory's own order, unsorted, and what *names already held
    // stays.
    while (struct dirent *e = ::readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    ::closedir(d);
    return 0;
}

int WalkCurrentDirectory(std::string *path) {
    char area[PATH_MAX];
    // Turns getcwd's pointer into the 0 or -1 that Wrap expects. *path changes only on success.
    int r = Wrap(Service::Walk, [&] { return ::getcwd(area, sizeof area) ? 0 : -1; });
    if (r == 0) *path = area;
    return r;
}

extern "C" char **environ;

// An ignored signal stays ignored across exec: the child gets back the
// default action of SIGXFSZ where the caller had set it aside.
int Spawn(const char *path, char *const argv[], bool fileSizeSignalDefault, pid_t *pid) {
    int error = 0;
    // The error is returned, not put in errno, to match posix_spawn.
    if (HostFault::Next(Service::Run, &error) == HostFault::Outcome::Fail) return error;
    posix_spawnattr_t attributes;
    if ((error = ::posix_spawnattr_init(&attributes)) != 0) return error;
    sigset_t defaults;
    ::sigemptyset(&defaults);
    // Otherwise the set stays empty and the child inherits the ignored signal.
    if (fileSizeSignalDefault) ::sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    error = ::posix_spawn(pid, path, nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

int WaitFor(pid_t pid, int *status) {
    // waitpid returns the pid on success, which becomes 0 here.
    return Wrap(Service::Run, [&] { return ::waitpid(pid, status, 0) < 0 ? -1 : 0; });
}

// Counts as one call however many reads it takes. A Short fault with count 100 reads up to 50
// bytes and returns as if the file ended there; with count 1 it reads nothing.
ssize_t ReadFull(int fd, void *buffer, size_t count) {
    int error = 0;
    HostFault::Outcome o = HostFault::Next(Service::Read, &error);
    if (o == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    size_t want = o == HostFault::Outcome::Short ? count / 2 : count;
    size_t done = 0;
    char *p = static_cast<char *>(buffer);
    while (done < want) {
        ssize_t r = ::read(fd, p + done, want - done);
        if (r < 0 && errno == EINTR) continue;
        // Bytes read before the error are not reported; the caller sees only -1.
        if (r < 0) return -1;
        if (r == 0) break;
        done += size_t(r);
    }
    return ssize_t(done);
}

ssize_t WriteFull(int fd, const void *bytes, size_t count) {
    int error = 0;
    HostFault::Outcome o = HostFault::Next(Service::Write, &error);
    if (o == HostFault::Outcome::Fail) {
        errno = error;
        return -1;
    }
    size_t want = o == HostFault::Outcome::Short ? count / 2 : count;
    size_t done = 0;
    const char *p = static_cast<const char *>(bytes);
    while (done < want) {
        ssize_t r = ::write(fd, p + done, want - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // A write that moves nothing would otherwise repeat forever.
        if (r == 0) break;
        done += size_t(r);
    }
    // Reached after an injected short transfer or a write that moved nothing, neither of which
    // sets errno. Real errors have returned -1 above.
    if (done < count) errno = ENOSPC;
    return ssize_t(done);
}

// ---- Calls that are no fault service (host_faults.h says why) -------------

void Release(int fd) { ::close(fd); }

void Free(void *block) { ::free(block); }

// The text belongs to the environment: it must not be freed, and a later change of the variable
// may invalidate it.
const char *Environment(const char *name) { return ::getenv(name); }

uid_t EffectiveUser() { return ::geteuid(); }

mode_t CreationMask() {
    // umask can only be read by setting it. The mask is 0 for the whole process until the next
    // line, so no other thread may create files meanwhile.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

long Milliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345. The monotonic clock does not jump when the wall clock is
    // set, so differences are usable as waiting times.
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct timespec RealTime() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

void Pause(int milliseconds) {
    // 1500 becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second or
    // more.
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

void IgnoreSignal(int signal, bool *wasDefault) {
    struct sigaction ignore, old;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    // *wasDefault is not written when sigaction fails, so the caller must give it a value first.
    if (::sigaction(signal, &ignore, &old) == 0) *wasDefault = old.sa_handler == SIG_DFL;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// May write fewer bytes than asked, unlike WriteFull; the caller has to go on with the rest.
ssize_t WriteOutput(int fd, const void *bytes, size_t count) {
    ssize_t r;
    do r = ::write(fd, bytes, count);
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace HostCall
