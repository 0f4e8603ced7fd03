// Host implementation of the directory search, the current directory, program
// runs and the process set-up of host_process.h. Every path goes through the
// one walk (host_walk.h), a program's under the trust rule for programs.
#include "common/text.h"
#include "platform/files.h"
#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_trust.h"
#include "platform/host/host_walk.h"
#include "platform/host/host_process.h"
#include "platform/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

// Whether SIGXFSZ had its default action before IgnoreFileSizeSignal.
bool FileSizeSignalWasDefault = false;

// '?' matches one character, '*' any run; letters compare without regard
// to case. On a mismatch the last '*' takes one more character.
bool MatchesWildcards(const char *pattern, const char *name) {
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || Text::Fold(*pattern) == Text::Fold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Other errno values pass on as their numbers, as the C runtime's spawn
// codes are errno's.
RunError RunErrorFor(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return RunError::NoSuchFile;
    case EACCES:
    case EPERM:
    case EISDIR: return RunError::AccessDenied;
    case ENOEXEC: return RunError::ExecFormat;
    case ENOMEM:
    case EAGAIN: return RunError::NoMemory;
    case E2BIG: return RunError::ArgumentsTooLong;
    default: return error != 0 ? RunError(error) : RunError::NoSuchFile;
    }
}

// Starts started (the file to run) with argv[0] shown, the two arguments,
// and waits for it: None and its return word, or a RunError code.
RunError Spawn(const char *started, char *shown, char *first, char *second, uint16_t *returnWord) {
    char *argv[] = {shown, first, second, nullptr};
    // An ignored signal stays ignored across exec: the child gets back the
    // default action of SIGXFSZ that this program set aside.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return RunError::NoMemory;
    sigset_t defaults;
    sigemptyset(&defaults);
    if (FileSizeSignalWasDefault) sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = posix_spawn(&pid, started, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return RunErrorFor(error);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return RunErrorFor(errno);
    }
    // A program killed by a signal ended abnormally, as a Ctrl-C ends a DOS
    // program: high byte 1, the signal number in the low byte.
    if (WIFSIGNALED(status))
        *returnWord = uint16_t(0x100 | (WTERMSIG(status) & 0xFF));
    else
        *returnWord = uint16_t(WEXITSTATUS(status) & 0xFF);
    return RunError::None;
}

}  // namespace

void IgnoreFileSizeSignal() {
    struct sigaction ignore, old;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &old) == 0) FileSizeSignalWasDefault = old.sa_handler == SIG_DFL;
}

bool CurrentDirectoryIsShared() {
    struct stat st;
    // A directory that cannot be looked at is not trusted either.
    if (HostCall::WalkStat(AT_FDCWD, ".", &st) != 0) return true;
    return OthersMayAddTo(st);
}

// Only an existing file is asked about: a part others control on the way
// to nothing leads to nothing that could be taken or run.
const char *OthersControl(const char *path) {
    if (!path || !*path) return nullptr;
    HostPlace place;
    struct stat st;
    DosError code = WalkHostPath(path, &place);
    bool exists =
        code == DosError::LinkNotFollowed || (code == DosError::None && !place.name.empty() &&
                                              HostCall::WalkStat(place.directory, place.name.c_str(), &st) == 0);
    CloseHostPlace(&place);
    if (!exists) return nullptr;
    code = WalkHostPath(path, &place, WalkFor::Program);
    CloseHostPlace(&place);
    return code == DosError::OthersControl || code == DosError::LinkNotFollowed ? InTheWayOf(Passed(code)) : nullptr;
}

bool IsRegularFile(const char *path) {
    if (!path || !*path) return false;
    HostPlace place;
    if (WalkHostPath(path, &place) != DosError::None) return false;
    struct stat st;
    bool regular =
        !place.name.empty() && HostCall::WalkStat(place.directory, place.name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    CloseHostPlace(&place);
    return regular;
}

// The directory part is walked as every path is; its entries are then looked
// at relative to it, without following links (a link there is no normal file).
bool FindNormalFile(const char *pattern) {
    if (!pattern) return false;
    const char *name = pattern;
    for (const char *p = pattern; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    if (*name == '\0') return false;
    std::string directory(pattern, name);
    HostPlace place;
    if (WalkHostPath(directory.empty() ? "." : (directory + ".").c_str(), &place) != DosError::None) return false;
    std::vector<std::string> names;
    int listed = HostCall::WalkListNames(place.directory, &names);
    bool found = false;
    for (size_t i = 0; listed == 0 && !found && i < names.size(); ++i) {
        struct stat st;
        found = MatchesWildcards(name, names[i].c_str()) &&
                HostCall::WalkStat(place.directory, names[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    CloseHostPlace(&place);
    return found;
}

DosError GetCurrentDirectory(char *area, uint16_t capacity) {
    if (!area || capacity == 0) return DosError::PathNotFound;
    if (!getcwd(area, capacity)) {
        area[0] = '\0';
        return DosError::PathNotFound;
    }
    return DosError::None;
}

RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord) {
    *returnWord = 0;
    std::string first = argument1 ? argument1 : "";
    std::string second = argument2 ? argument2 : "";
    // The program is walked for as a program: nothing on its way, nor the
    // file, that another user may replace or write. It is started through
    // the descriptor of the file checked (kept open across exec, so that an
    // interpreter of a script can open it too), never by its name again.
    HostPlace place;
    DosError code = WalkHostPath(program, &place, WalkFor::Program);
    int file =
        code != DosError::None ? -1 : HostCall::WalkOpen(place.directory, place.name.c_str(), O_PATH | O_NOFOLLOW);
    CloseHostPlace(&place);
    if (code == DosError::FileNotFound || code == DosError::PathNotFound) return RunError::NoSuchFile;
    if (code != DosError::None || place.name.empty()) return RunError::AccessDenied;
    if (file < 0) return RunErrorFor(errno);
    std::string path = place.shown;
    std::string started = "/proc/self/fd/" + Decimal((unsigned long)file);
    RunError error = Spawn(started.c_str(), &path[0], &first[0], &second[0], returnWord);
    HostCall::Release(file);
    return error;
}

extern const uint16_t MaxDirectoryLength = PATH_MAX - 1;
extern const bool ErrorLinesToErrorOutput = true;
extern const bool HighControlsExist = true;
char PathSeparator() { return DriveLettersExist() ? '\\' : '/'; }
char PathListSeparator() { return DriveLettersExist() ? ';' : ':'; }
