// Fault injection for the host platform layer. Every system call of
// platform/host goes through one of the HostCall wrappers below, and no other
// file of it makes one. Each wrapper of a fault service counts its service's
// calls, and a test can make the Nth call fail with a chosen errno, once or
// from then on, make it a short transfer, or end the process right there (to
// simulate a crash at that step of a rewrite).
//
// With nothing armed a wrapper costs one counter increment and one test.
//
// A child process (a program under test) is armed from the environment:
//
//   MORVEK_FAULT=fault[,fault...]     fault = service:nth:action[:always]
//
//   service  a name of HOST_FAULT_SERVICES below (open, read, write...)
//   nth      1 for the first call of that service, 2 for the second...
//   action   exit     _exit(99) instead of making the call
//            short    read or write only half of the bytes asked for
//            a name of Errors below (EIO, ENOSPC...) or a decimal errno:
//            the call fails so
//   always   the fault repeats at every later call too
//
// Examples: "write:3:exit", "rename:1:EIO", "write:1:short",
// "open:2:EMFILE:always". A fault that cannot be read is ignored.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

// Every service, once: its name in the code and as MORVEK_FAULT spells it.
// The enumeration, the names and AllServices are made from this list, and
// every fault and crash loop of the tests runs over AllServices, so a new
// service is one line here.
#define HOST_FAULT_SERVICES(X)                                        \
    X(Open, "open")                                                   \
    X(Read, "read")                                                   \
    X(Write, "write")                                                 \
    X(Commit, "commit") /* the fsync of the new copy */               \
    X(Close, "close")                                                 \
    X(Rename, "rename")                                               \
    X(Delete, "delete")   /* unlink */                                \
    X(Alloc, "alloc")     /* a memory block */                        \
    X(DirSync, "dirsync") /* the fsync of the new copy's directory */ \
    X(Stat, "stat")       /* any stat, fstat, lstat or readlink */    \
    X(Lock, "lock")       /* the writers' lock */                     \
    X(Chmod, "chmod")                                                 \
    X(Owner, "owner") /* the copy's owner, group and access ACL */    \
    X(Walk, "walk")   /* the path walk: its opens, looks, listings */ \
    X(Run, "run")     /* a program started and waited for */

namespace HostFault {

#define HOST_FAULT_ENUMERATOR(service, name) service,
enum class Service : int { HOST_FAULT_SERVICES(HOST_FAULT_ENUMERATOR) Count };
#undef HOST_FAULT_ENUMERATOR

#define HOST_FAULT_ITEM(service, name) Service::service,
inline constexpr Service AllServices[] = {HOST_FAULT_SERVICES(HOST_FAULT_ITEM)};
#undef HOST_FAULT_ITEM
constexpr int ServiceCount = int(Service::Count);

// The errors MORVEK_FAULT takes by name. The tests hand them out in this
// order (ENOENT last: a profile that stat reports missing is, to any reader,
// a missing profile, so the loops leave it out).
struct NamedError {
    const char *name;
    int value;
};
inline constexpr NamedError Errors[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EROFS", EROFS},
                                        {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}, {"EDQUOT", EDQUOT}, {"EPERM", EPERM},
                                        {"EBADF", EBADF},   {"EINTR", EINTR},   {"ENOENT", ENOENT}};

// The process exit status of the "exit" action.
constexpr int CrashStatus = 99;

// Arms service: its nth call (counted since the last Reset) fails with error,
// or with shortTransfer moves only half of the bytes; with persistent every
// later call does the same. One arming per service; a new one replaces it.
void Arm(Service service, int nth, bool persistent, int error, bool shortTransfer = false);

// Arms service so that its nth call ends the process with CrashStatus.
void ArmExit(Service service, int nth);

// Disarms everything (the environment's arming too) and zeroes the counts.
void Reset();

// Calls of service since the last Reset, the failed ones included.
int CallCount(Service service);

// The service's name as MORVEK_FAULT spells it.
const char *ServiceName(Service service);

// The decision for one call of service (counted like every wrapper's):
// Proceed, Fail with *error set, or Short. An "exit" arming ends the process
// there, unless a crash handler is set: then the handler runs and the call
// fails with EIO (the in-memory file system stops there instead).
enum class Outcome { Proceed, Fail, Short };
Outcome Next(Service service, int *error);
void SetCrashHandler(void (*handler)());

// Arms from a MORVEK_FAULT text; false (and nothing armed) when any fault in
// it cannot be read. ArmFromEnvironment reads the variable itself; the first
// wrapper call does that on its own when no test armed anything before.
bool ArmFromText(const char *text);
void ArmFromEnvironment();

}  // namespace HostFault

// The wrappers: the system call's own contract (-1 and errno on failure),
// with EINTR retried where the call may be repeated.
namespace HostCall {

int Open(const char *path, int flags, mode_t mode = 0);               // Service::Open
int OpenAt(int dirFd, const char *name, int flags, mode_t mode = 0);  // Service::Open
int Close(int fd);                                                // Service::Close (fd is released even when it fails)
int Stat(const char *path, struct stat *st);                      // Service::Stat (follows links)
int LinkStat(const char *path, struct stat *st);                  // Service::Stat (does not)
int FileStat(int fd, struct stat *st);                            // Service::Stat
int StatAt(int dirFd, const char *name, struct stat *st);         // Service::Stat (does not follow links)
ssize_t ReadLink(const char *path, char *area, size_t capacity);  // Service::Stat
int Fsync(int fd);                                                // Service::Commit
int DirFsync(int fd);                                             // Service::DirSync
int Rename(const char *from, const char *to);                     // Service::Rename
int RenameAt(int dirFd, const char *from, const char *to);        // Service::Rename
int Unlink(const char *path);                                     // Service::Delete
int UnlinkAt(int dirFd, const char *name);                        // Service::Delete
// The writers' lock: an open file description lock for writing on the
// whole file (fd open for writing), whether a writer holds one (1, with its
// fd open for anything; 0 when none or only readers do), and a duplicate of
// a descriptor that keeps it.
int LockForWriting(int fd);  // Service::Lock (EAGAIN when held)
int WriterHolds(int fd);     // Service::Lock (-1 and errno on failure)
int Duplicate(int fd);       // Service::Lock
// Gives the unnamed file open as fd (O_TMPFILE) its name in dirFd.
int LinkUnnamed(int fd, int dirFd, const char *name);  // Service::Open (EEXIST when taken)
int Fchmod(int fd, mode_t mode);                       // Service::Chmod
void *Allocate(size_t bytes);                          // Service::Alloc (null on failure)
int Access(int dirFd, const char *name, int mode);     // Service::Stat (faccessat, effective ids)

// The copy's owner and access ACL (the ACL as its extended attribute; a
// file without one gives -1 and ENODATA).
int Chown(int fd, uid_t owner, gid_t group);                // Service::Owner
ssize_t GetAccessAcl(int fd, void *area, size_t capacity);  // Service::Owner
int SetAccessAcl(int fd, const void *acl, size_t size);     // Service::Owner
int RemoveAccessAcl(int fd);                                // Service::Owner (no ACL to remove is no failure)

// The path walk's calls, all counted as Service::Walk.
int WalkOpen(int dirFd, const char *name, int flags);           // openat, never creating
int WalkOpenWithoutLinks(int dirFd, const char *path);          // openat2 of a directory, O_PATH, no link followed
int WalkStat(int dirFd, const char *name, struct stat *st);     // fstatat, not following a link
int WalkFileStat(int fd, struct stat *st);                      // fstat
ssize_t WalkReadLink(int linkFd, char *area, size_t capacity);  // readlinkat of an O_PATH descriptor
int WalkListNames(int dirFd, std::vector<std::string> *names);  // every name of the directory but . and ..
int WalkFileSystemType(int fd, long *type);                     // fstatfs: the file system's magic number
int WalkCurrentDirectory(std::string *path);                    // getcwd

// Starts the file path (a /proc/self/fd path of a descriptor kept open) with
// argv and the process's environment, the default action of SIGXFSZ given
// back to the child where fileSizeSignalDefault says it had it; 0 and *pid,
// or the error number (posix_spawn's contract). WaitFor waits for pid to end:
// 0 and its status, or -1 and errno.
int Spawn(const char *path, char *const argv[], bool fileSizeSignalDefault, pid_t *pid);  // Service::Run
int WaitFor(pid_t pid, int *status);                                                      // Service::Run

// ReadFull reads until count bytes arrived or the end of the file; WriteFull
// writes all count bytes, resuming partial writes. Both return the bytes
// moved, or -1. A count below the one asked means the end of the file (read)
// or a failure with errno set (write); an injected short transfer looks the same.
ssize_t ReadFull(int fd, void *buffer, size_t count);        // Service::Read
ssize_t WriteFull(int fd, const void *bytes, size_t count);  // Service::Write

// ---- Calls that are no fault service --------------------------------------
// Not counted and never failed on purpose, each for its reason:
// - Release: closes a descriptor whose closing decides nothing (a directory
//   of the walk or of a replacement, given up).
// - Free: free cannot fail.
// - Environment: getenv cannot fail; a variable that is not there is a test
//   that unsets it.
// - EffectiveUser: geteuid cannot fail.
// - CreationMask: umask, read and put back, cannot fail.
// - Milliseconds, RealTime, Pause: a clock cannot fail, and an interrupted
//   pause only polls sooner (the writers' lock wait).
// - IgnoreSignal: start-up; where it fails the action stays the default.
// - IsTerminal, WriteOutput: standard output is no file the programs keep.
//   Its real failures (a full device, a closed pipe) are what the program
//   tests make; counted, it would throw off the loops that arm a program
//   through MORVEK_FAULT at the calls they count in process, where nothing
//   is printed.
void Release(int fd);
void Free(void *block);
const char *Environment(const char *name);
uid_t EffectiveUser();
mode_t CreationMask();
long Milliseconds();         // since some fixed start
struct timespec RealTime();  // the wall clock (CLOCK_REALTIME), as file times are kept
void Pause(int milliseconds);
// Ignores the signal; *wasDefault tells whether its action was the default.
void IgnoreSignal(int signal, bool *wasDefault);
bool IsTerminal(int fd);
// write(2) once, EINTR retried: the bytes written, or -1 and errno.
ssize_t WriteOutput(int fd, const void *bytes, size_t count);

}  // namespace HostCall
