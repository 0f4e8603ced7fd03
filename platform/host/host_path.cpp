#include "platform/host/host_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/host_process.h"
#include "platform/platform.h"

namespace {

constexpr int MaxLinkDepth = 40;

std::string foldedNames;

// The walk makes its system calls directly, not through HostCall: the
// faults a test injects, and the calls it counts, stay with the files read
// and written; a failure of the walk itself is reported like theirs.

bool SameFolded(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to case, or name
// itself when there is none (or when it exists exactly as written).
std::string FindComponent(const std::string &dir, const std::string &name) {
    std::string exact = dir + name;
    if (name == "." || name == ".." || Exists(exact)) return name;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (struct dirent *e = readdir(d)) {
        if (SameFolded(name, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The names of the directory open as fd that equal name without regard to
// case. The directory is read through a descriptor of its own, so fd's
// position is left alone.
int NamesFoldingTo(int fd, const std::string &name, std::vector<std::string> *names) {
    int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return DosErrorFor(errno, DosError::AccessDenied);
    DIR *d = fdopendir(own);
    if (!d) {
        close(own);
        return DosError::AccessDenied;
    }
    while (struct dirent *e = readdir(d))
        if (SameFolded(name, e->d_name)) names->push_back(e->d_name);
    closedir(d);
    return 0;
}

// The one name of fd that part stands for: itself when nothing folds to it.
int ActualName(int fd, const std::string &part, std::string *actual) {
    *actual = part;
    if (part == "..") return 0;
    std::vector<std::string> names;
    // A directory the caller may pass through but not read (mode 0711) is
    // taken at its word: the name as written.
    if (int code = NamesFoldingTo(fd, part, &names)) return code == DosError::AccessDenied ? 0 : code;
    if (names.size() == 1) *actual = names[0];
    if (names.size() > 1) {
        std::sort(names.begin(), names.end());
        foldedNames.clear();
        for (const std::string &n : names) foldedNames += (foldedNames.empty() ? "" : " and ") + n;
        foldedNames += " are one name to DOS";
        return DosError::NameNotUnique;
    }
    return 0;
}

// The link called name in fd, read as it is at this moment: opened once
// (O_PATH), its owner and its text taken from that one descriptor.
int ReadLinkIn(int fd, const std::string &name, std::string *text) {
    int link = openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return DosErrorFor(errno, DosError::AccessDenied);
    struct stat st, holder;
    int code = 0;
    char area[PATH_MAX];
    ssize_t n = -1;
    if (fstat(link, &st) != 0 || fstat(fd, &holder) != 0)
        code = DosErrorFor(errno, DosError::AccessDenied);
    else if (!S_ISLNK(st.st_mode))
        code = DosError::PathNotFound;  // replaced meanwhile: not walked on
    else if (!MayFollowLink(st, holder))
        code = DosError::LinkNotFollowed;
    else if ((n = readlinkat(link, "", area, sizeof area)) < 0)
        code = DosErrorFor(errno, DosError::AccessDenied);
    else if (n == 0 || size_t(n) >= sizeof area)
        code = DosError::PathNotFound;
    close(link);
    if (!code) text->assign(area, size_t(n));
    return code;
}

// A directory on the way is entered with O_PATH: passing through needs only
// the right to search it, as the kernel's own walk does, so a directory that
// may be searched but not read (mode 0711) is no dead end.
int EnterDirectory(int fd, const std::string &name) {
    return openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The directory the walk ends in, opened for reading where the caller may
// read it (the writers' lock and its sync need that); otherwise the O_PATH
// descriptor stays, which still opens, reads and looks up what is in it.
int Readable(int fd) {
    int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return fd;
    close(fd);
    return readable;
}

int OpenRoot(bool absolute) {
    return open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::string HostPathFor(const char *dosPath) {
    std::string in = dosPath ? dosPath : "";
    for (char &c : in)
        if (c == '\\') c = '/';
    // Most paths exist exactly as written: one look settles them.
    if (Exists(in)) return in;
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '/') {
            out += '/';
            ++i;
            continue;
        }
        size_t end = in.find('/', i);
        if (end == std::string::npos) end = in.size();
        out += FindComponent(out, in.substr(i, end - i));
        i = end;
    }
    return out;
}

void CloseHostPlace(HostPlace *place) {
    if (place->directory >= 0) close(place->directory);
    place->directory = -1;
}

const char *FoldedNames() { return foldedNames.c_str(); }

int WalkHostPath(const char *dosPath, HostPlace *place) {
    place->directory = -1;
    place->name.clear();
    std::string rest = dosPath ? dosPath : "";
    for (char &c : rest)
        if (c == '\\') c = '/';
    if (rest.empty()) return DosError::FileNotFound;
    int fd = OpenRoot(rest[0] == '/');
    struct stat here;  // the directory open as fd
    if (fd < 0 || fstat(fd, &here) != 0) {
        int code = DosErrorFor(errno, DosError::AccessDenied);
        if (fd >= 0) close(fd);
        return code;
    }
    int links = 0, code = 0;
    std::string name;
    while (!code && !rest.empty()) {
        size_t slash = rest.find('/');
        std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        bool last = rest.empty();
        name.clear();
        if (part.empty() || part == ".") continue;
        // The name as written settles a directory on the way that only its
        // owner may write; the file itself, a part in a shared directory
        // (where another user may have added a second spelling) and a part
        // not found as written are looked up among all the names.
        std::string actual = part;
        bool scan = part != ".." && (last || IsSharedDirectory(here));
        if (scan && (code = ActualName(fd, part, &actual)) != 0) continue;
        // A directory on the way is entered at once, without following a
        // link: a part swapped for a link since anything looked at it ends
        // the walk rather than leads elsewhere. Only when that fails is the
        // part looked at (a link to follow, a file, another spelling).
        if (!last) {
            int next = EnterDirectory(fd, actual);
            if (next < 0 && errno == ENOENT && !scan && part != "..") {
                if ((code = ActualName(fd, part, &actual)) != 0) continue;
                if (actual != part) next = EnterDirectory(fd, actual);
            }
            if (next >= 0) {
                if (fstat(next, &here) != 0) code = DosErrorFor(errno, DosError::AccessDenied);
                close(fd);
                fd = next;
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR) {
                code = errno == ENOENT ? DosError::PathNotFound : DosErrorFor(errno, DosError::AccessDenied);
                continue;
            }
        }
        struct stat st;
        int missing = fstatat(fd, actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        if (missing == ENOENT && !scan && part != "..") {
            if ((code = ActualName(fd, part, &actual)) != 0) continue;
            if (actual != part) missing = fstatat(fd, actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        }
        if (missing) {
            // A missing last part may be created; a missing directory ends the walk.
            if (missing == ENOENT && last) name = actual;
            else code = missing == ENOENT ? DosError::PathNotFound : DosErrorFor(missing, DosError::AccessDenied);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            if (++links > MaxLinkDepth) code = DosError::PathNotFound;
            else code = ReadLinkIn(fd, actual, &target);
            if (code) continue;
            if (target[0] == '/') {
                close(fd);
                fd = OpenRoot(true);
                if (fd < 0 || fstat(fd, &here) != 0) code = DosErrorFor(errno, DosError::AccessDenied);
            }
            rest = rest.empty() ? target : target + "/" + rest;
            continue;
        }
        if (!last) {
            code = DosError::PathNotFound;  // a file where a directory was named
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            name = actual;
            continue;
        }
        // The last part names a directory: the walk ends inside it.
        int next = EnterDirectory(fd, actual);
        if (next < 0 || fstat(next, &here) != 0) {
            code = errno == ENOENT ? DosError::PathNotFound : DosErrorFor(errno, DosError::AccessDenied);
            if (next >= 0) close(next);
            continue;
        }
        close(fd);
        fd = next;
    }
    if (code) {
        if (fd >= 0) close(fd);
        return code;
    }
    place->directory = Readable(fd);
    place->name = name;
    return 0;
}
