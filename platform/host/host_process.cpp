// Host implementation of the directory search, the current directory, program
// runs and the process set-up of host_process.h. DOS path texts go through
// HostPathFor.
#include "platform/files.h"
#include "platform/host/host_path.h"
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

extern char **environ;

namespace {

// Whether SIGXFSZ had its default action before IgnoreFileSizeSignal.
bool fileSizeSignalWasDefault = false;

// Same limit as the DOS command tail: " " + argument1 + " " + argument2.
constexpr size_t CommandTailLimit = 125;

char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// '?' matches one character, '*' any run; letters compare without regard
// to case. On a mismatch the last '*' takes one more character.
bool MatchesWildcards(const char *pattern, const char *name) {
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || FoldLetter(*pattern) == FoldLetter(*name))) {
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

int RunErrorFor(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return RunError::NoSuchFile;
    case EACCES: case EPERM: case EISDIR: return RunError::AccessDenied;
    case ENOEXEC: return RunError::ExecFormat;
    case ENOMEM: case EAGAIN: return RunError::NoMemory;
    case E2BIG: return RunError::ArgumentsTooLong;
    default: return error != 0 ? error : RunError::NoSuchFile;
    }
}

}  // namespace

void IgnoreFileSizeSignal() {
    struct sigaction ignore, old;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &old) == 0) fileSizeSignalWasDefault = old.sa_handler == SIG_DFL;
}

// A directory is shared when anyone but its owner may write it. Its group
// bits count whether they come from the mode or from an ACL: with an ACL the
// group bits are the ACL's mask, which bounds what every named user and group
// entry grants, so an ACL that lets someone else write shows there too.
bool IsSharedDirectory(const struct stat &directory) {
    return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool CurrentDirectoryIsShared() {
    struct stat st;
    // A directory that cannot be looked at is not trusted either.
    if (stat(".", &st) != 0) return true;
    return IsSharedDirectory(st) || (st.st_mode & S_ISVTX) || st.st_uid != geteuid();
}

bool MayFollowLink(const struct stat &link, const struct stat &directory) {
    return !IsSharedDirectory(directory) || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

const char *NamesNotUnique() { return FoldedNames(); }

bool IsRegularFile(const char *path) {
    if (!path || !*path) return false;
    HostPlace place;
    if (WalkHostPath(path, &place) != 0) return false;
    struct stat st;
    bool regular = !place.name.empty() && fstatat(place.directory, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(st.st_mode);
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
    if (WalkHostPath(directory.empty() ? "." : (directory + ".").c_str(), &place) != 0) return false;
    int own = openat(place.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    CloseHostPlace(&place);
    DIR *d = own >= 0 ? fdopendir(own) : nullptr;
    if (!d) {
        if (own >= 0) close(own);
        return false;
    }
    bool found = false;
    while (!found) {
        struct dirent *entry = readdir(d);
        if (!entry) break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        struct stat st;
        found = MatchesWildcards(name, entry->d_name) &&
                fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    closedir(d);
    return found;
}

int GetCurrentDirectory(char *area, uint16_t capacity) {
    if (!area || capacity == 0) return DosError::PathNotFound;
    if (!getcwd(area, capacity)) {
        area[0] = '\0';
        return DosError::PathNotFound;
    }
    return 0;
}

int RunProgram(const char *program, const char *argument1, const char *argument2,
               uint16_t *returnWord) {
    *returnWord = 0;
    std::string first = argument1 ? argument1 : "";
    std::string second = argument2 ? argument2 : "";
    if (1 + first.size() + 1 + second.size() > CommandTailLimit) return RunError::ArgumentsTooLong;
    std::string path = HostPathFor(program);
    if (path.empty()) return RunError::NoSuchFile;

    char *argv[] = {&path[0], &first[0], &second[0], nullptr};
    // An ignored signal stays ignored across exec: the child gets back the
    // default action of SIGXFSZ that this program set aside.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return RunError::NoMemory;
    sigset_t defaults;
    sigemptyset(&defaults);
    if (fileSizeSignalWasDefault) sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return RunErrorFor(error);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return RunErrorFor(errno);
    }
    // A program killed by a signal ended abnormally, as a Ctrl-C ends a DOS
    // program: high byte 1, the signal number in the low byte.
    if (WIFSIGNALED(status)) *returnWord = uint16_t(0x100 | (WTERMSIG(status) & 0xFF));
    else *returnWord = uint16_t(WEXITSTATUS(status) & 0xFF);
    return 0;
}

extern const uint16_t MaxDirectoryLength = PATH_MAX - 1;
extern const bool ErrorLinesToErrorOutput = true;
extern const bool HighControlsExist = true;
char PathSeparator() { return DriveLettersExist() ? '\\' : '/'; }
char PathListSeparator() { return DriveLettersExist() ? ';' : ':'; }
