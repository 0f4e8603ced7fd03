// The real file system's reads and searches: the profile library's reads,
// the file questions of lodrant's searches, and the current directory's.
// Every path goes through the one walk (host_walk.h).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_posix.h"
#include "platform/host/host_trust.h"
#include "platform/host/host_walk.h"

namespace Posix {

namespace {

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

}  // namespace

DosError QuerySize(const char *path, uint32_t *size) {
    if (!path || !size) return DosError::FileNotFound;
    HostPlace place;
    if (DosError code = WalkHostPath(path, &place); code != DosError::None) return code;
    struct stat st;
    DosError code = DosError::None;
    if (place.name.empty())
        code = DosError::AccessDenied;
    else if (HostCall::StatAt(place.directory, place.name.c_str(), &st) != 0)
        code = DosErrorFor(errno, DosError::ReadFault);
    else if (!S_ISREG(st.st_mode))
        code = DosError::AccessDenied;
    else
        *size = uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
    CloseHostPlace(&place);
    return code;
}

// The size from the descriptor: the file that was opened, without a walk.
DosError SizeOfOpen(FileHandle handle, const char *, uint32_t *size) {
    struct stat st;
    if (HostCall::FileStat(handle, &st) != 0) return DosErrorFor(errno, DosError::ReadFault);
    if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
    *size = uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
    return DosError::None;
}

// A descriptor opened for reading is kept only for a regular file.
DosError KeepRegular(int fd, FileHandle *handle) {
    struct stat st;
    DosError error = DosError::None;
    if (HostCall::FileStat(fd, &st) != 0)
        error = DosErrorFor(errno, DosError::ReadFault);
    else if (!S_ISREG(st.st_mode))
        error = DosError::AccessDenied;
    if (error != DosError::None) {
        HostCall::Close(fd);
        return error;
    }
    *handle = fd;
    return DosError::None;
}

// The file is opened relative to the directory the walk ended in, without
// following a link: another user's link planted in /tmp as a link to a
// private file is not read for him.
DosError OpenForRead(const char *path, FileHandle *handle) {
    if (!path || !handle) return DosError::FileNotFound;
    HostPlace place;
    if (DosError code = WalkHostPath(path, &place); code != DosError::None) return code;
    if (place.name.empty()) {
        CloseHostPlace(&place);
        return DosError::AccessDenied;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below,
    // and regular files ignore the flag.
    int fd = HostCall::OpenAt(place.directory, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    int error = errno;
    CloseHostPlace(&place);
    if (fd < 0) return DosErrorFor(error, DosError::ReadFault);
    return KeepRegular(fd, handle);
}

DosError Read(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    if (got) *got = 0;
    if (!buffer && count) return DosError::InvalidHandle;
    ssize_t r = HostCall::ReadFull(handle, buffer, count);
    if (r < 0) return DosErrorFor(errno, DosError::ReadFault);
    if (got) *got = uint16_t(r);
    return DosError::None;
}

DosError Close(FileHandle handle) {
    if (HostCall::Close(handle) != 0) return DosErrorFor(errno, DosError::InvalidHandle);
    return DosError::None;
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
bool FindNormalFile(SearchPattern search) {
    const char *pattern = search.text;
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
    area[0] = '\0';
    std::string current;
    if (HostCall::WalkCurrentDirectory(&current) != 0 || current.size() >= capacity) return DosError::PathNotFound;
    memcpy(area, current.c_str(), current.size() + 1);
    return DosError::None;
}

}  // namespace Posix
