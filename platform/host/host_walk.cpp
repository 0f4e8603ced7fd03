// The walk of host_walk.h, in steps: start, take the next part, find its one
// spelling, enter a directory on the way, follow a link, settle the last part.
// Its system calls go through the HostCall wrappers of the walk's own fault
// service (host_faults.h), so that the calls a test counts on the files read
// and written stay theirs.
//
// A DOS spelling is checked only for the last part and for a part not found
// as written; any other directory on the way is entered by the name as
// written. The check costs what the name's spellings cost, not what the
// directory holds (see "The one DOS spelling of a name" below).
#include "platform/host/host_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "platform/errors.h"
#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_trust.h"

namespace {

constexpr int MaxLinkDepth = 40;

// The text the failure record points to.
std::string Refusal;

// One walk under way.
struct Walk {
    int fd = -1;       // the directory reached
    struct stat here;  // its status
    std::string at;    // its path as walked, for messages
    std::string rest;  // the parts left, '/' between them
    int links = 0;     // links followed so far
    WalkFor purpose = WalkFor::File;
    std::string shown;    // the parts of the path as given, spelled as found
    size_t borrowed = 0;  // the characters at the front of rest that were not given (a link's text)
    bool given = true;    // whether the part taken was given, not borrowed
    bool first = true;    // no given part shown yet
};

DosError Failed(DosError otherwise) { return DosErrorFor(errno, otherwise); }

std::string Slashed(const char *dosPath) {
    std::string text = dosPath ? dosPath : "";
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string Below(const std::string &at, const std::string &name) {
    return at.empty() || at.back() == '/' ? at + name : at + "/" + name;
}

// Moves the walk into the directory open as next (its status st).
void MoveTo(Walk &w, int next, const struct stat &st, const std::string &name) {
    HostCall::Release(w.fd);
    w.fd = next;
    w.here = st;
    w.at = name == "/" ? "/" : Below(w.at, name);
}

// Opens the directory the walk starts in: the root for an absolute path; the
// current directory, or for a program the root with the current directory's
// full path before the rest.
DosError Start(const char *dosPath, WalkFor purpose, Walk *w) {
    w->purpose = purpose;
    w->rest = Slashed(dosPath);
    if (w->rest.empty()) return DosError::FileNotFound;
    bool absolute = w->rest[0] == '/';
    if (!absolute && purpose == WalkFor::Program) {
        std::string current;
        if (HostCall::WalkCurrentDirectory(&current) != 0) return Failed(DosError::PathNotFound);
        w->rest = current + "/" + w->rest;
        w->borrowed = current.size() + 1;
        absolute = true;
    }
    w->fd = HostCall::WalkOpen(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (w->fd < 0 || HostCall::WalkFileStat(w->fd, &w->here) != 0) return Failed(DosError::AccessDenied);
    w->at = absolute ? "/" : "";
    return DosError::None;
}

// Takes the next part off what is left; false when nothing is left.
bool NextPart(Walk &w, std::string *part) {
    if (w.rest.empty()) return false;
    size_t slash = w.rest.find('/');
    *part = w.rest.substr(0, slash);
    w.rest = slash == std::string::npos ? "" : w.rest.substr(slash + 1);
    size_t taken = part->size() + (slash == std::string::npos ? 0 : 1);
    w.given = w.borrowed == 0;
    w.borrowed = w.borrowed > taken ? w.borrowed - taken : 0;
    return true;
}

// Adds a given part, as spelled, to the shown text.
void Show(Walk &w, const std::string &spelled) {
    if (!w.given) return;
    w.shown += (w.first ? "" : "/") + spelled;
    w.first = false;
}

// ---- The one DOS spelling of a name ----------------------------------------------
//
// Which names of a directory fold to a part (a-z/A-Z only) is found without
// a cost that grows with the directory: by asking for each spelling that
// folds to it (2^k names for k letters, at most 2,048 for a DOS name of 11
// letters), or, where that is dearer, in a small directory, by listing it.
// What was found is remembered for the process until the directory changes
// (its change time, which every name added, removed or renamed moves and no
// user can set back), on a local file system whose change times are fine
// enough to tell the change from the look.

// Letters past which a name's spellings are not asked for one by one.
constexpr int ProbedLettersMax = 11;
// Spellings are asked for where the directory's size in bytes, divided by
// this, is at least their number; it is listed otherwise. A look that
// misses costs about two and a half times what one entry of a listing does,
// and an ext4 directory takes some 26 bytes an entry: MORVEK.INI's 512
// spellings are asked for from 32 KiB (about 1,250 entries) on.
constexpr off_t DirectoryBytesPerProbe = 64;
// A look is remembered only for a directory unchanged this long before it:
// far more than the kernel's clock tick, so that a change after the look
// cannot carry the same time, and than a writer takes between changing a
// directory and looking in it again, so that the calls one write makes do
// not depend on how fast it runs.
constexpr long SettledNanoseconds = 1000 * 1000 * 1000L;
constexpr size_t MemoCapacity = 32;

// What a look found in one directory, as it stood.
struct Memo {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {0, 0};
    std::string folded;  // the part, in capitals
    std::string actual;  // its one spelling there, or "" for none
};
Memo Memos[MemoCapacity];
size_t NextMemo = 0;

std::string Folded(const std::string &part) {
    std::string f = part;
    for (char &c : f) c = Text::Fold(c);
    return f;
}

// The letters of a name: the bytes DOS folds (Text::Fold), in either case.
bool IsLetter(char c) { return Text::Fold(char(c | 0x20)) != char(c | 0x20); }

bool Same(const struct timespec &a, const struct timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Memo *Remembered(const struct stat &here, const std::string &folded) {
    for (Memo &m : Memos)
        if (m.inode == here.st_ino && m.device == here.st_dev && Same(m.changed, here.st_ctim) && m.folded == folded)
            return &m;
    return nullptr;
}

// The file systems on which a directory's change time is kept to the
// nanosecond and read from the disk itself (ext2/3/4, XFS, Btrfs, tmpfs);
// a network file system may answer from a cache.
bool FineChangeTimes(long type) {
    return type == 0xEF53 || type == 0x58465342 || type == 0x9123683E || type == 0x01021994;
}

// Remembers what the look that began at start found, where the directory
// had settled before it. The file system is asked for at every look, so that
// a look makes the same calls however old its directory is; one that cannot
// tell what it is (ENOSYS, ENOTSUP, EINVAL) is not remembered, any other
// failure of the question is the walk's.
DosError Remember(const Walk &w, const struct timespec &start, const std::string &folded, const std::string &actual) {
    const struct timespec &c = w.here.st_ctim;
    long long age = (long long)(start.tv_sec - c.tv_sec) * 1000000000LL + (start.tv_nsec - c.tv_nsec);
    long type = 0;
    if (HostCall::WalkFileSystemType(w.fd, &type) != 0)
        return errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL
                   ? DosError::None
                   : Failed(DosError::ReadFault);
    if (!FineChangeTimes(type) || age < SettledNanoseconds || c.tv_nsec == 0) return DosError::None;
    Memo &m = Memos[NextMemo++ % MemoCapacity];
    m.device = w.here.st_dev;
    m.inode = w.here.st_ino;
    m.changed = c;
    m.folded = folded;
    m.actual = actual;
    return DosError::None;
}

// What asking for each spelling told.
enum class Probing { Found, Unsure, Failed };

// The names of the directory reached that fold to part, asked for one
// spelling at a time. Unsure where that cannot tell (a file met under two
// spellings: a file system that folds names itself, or hard links); Failed
// with *code, 0 where the directory may not be searched (taken at its word).
Probing Probe(Walk &w, const std::string &part, std::vector<std::string> *names, DosError *code) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < part.size(); i++)
        if (IsLetter(part[i])) letters.push_back(i);
    std::string spelling = part;
    std::vector<struct stat> found;
    for (unsigned long mask = 0; mask < (1UL << letters.size()); mask++) {
        for (size_t b = 0; b < letters.size(); b++) {
            char lower = char(part[letters[b]] | 0x20);
            spelling[letters[b]] = (mask >> b) & 1 ? Text::Fold(lower) : lower;
        }
        struct stat st;
        if (HostCall::WalkStat(w.fd, spelling.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            *code = errno == EACCES ? DosError::None : Failed(DosError::ReadFault);
            return Probing::Failed;
        }
        for (const struct stat &f : found)
            if (f.st_ino == st.st_ino && f.st_dev == st.st_dev) return Probing::Unsure;
        found.push_back(st);
        names->push_back(spelling);
    }
    return Probing::Found;
}

// Whether asking for each spelling of part costs less than listing the
// directory reached.
bool Probed(const Walk &w, const std::string &part) {
    int letters = 0;
    for (char c : part)
        if (IsLetter(c)) letters++;
    return letters <= ProbedLettersMax && (off_t(1) << letters) <= w.here.st_size / DirectoryBytesPerProbe;
}

// The one name of the directory reached that part stands for: itself when
// nothing folds to it. A directory that may be searched but not read (mode
// 0711) is taken at its word: the name as written.
DosError Spelling(Walk &w, const std::string &part, std::string *actual) {
    *actual = part;
    if (part == "..") return DosError::None;
    std::string folded = Folded(part);
    if (Memo *m = Remembered(w.here, folded)) {
        if (!m->actual.empty()) *actual = m->actual;
        return DosError::None;
    }
    struct timespec start = HostCall::RealTime();
    std::vector<std::string> names;
    DosError code = DosError::None;
    Probing probing = Probed(w, part) ? Probe(w, part, &names, &code) : Probing::Unsure;
    if (probing == Probing::Failed) return code;
    if (probing == Probing::Unsure) {
        std::vector<std::string> all;
        names.clear();
        if (HostCall::WalkListNames(w.fd, &all) != 0)
            return errno == EACCES ? DosError::None : Failed(DosError::ReadFault);
        for (const std::string &n : all)
            if (Text::EqualFolded(part.c_str(), n.c_str())) names.push_back(n);
    }
    if (names.size() == 1) *actual = names[0];
    if (names.size() < 2) return Remember(w, start, folded, names.empty() ? "" : names[0]);
    std::sort(names.begin(), names.end());
    std::string same;
    for (const std::string &n : names) same += (same.empty() ? "" : " and ") + n;
    return RecordRefusal(DosError::NameNotUnique, same + " are one name to DOS");
}

// Refuses an entry of the directory reached that another user may replace:
// a link always, anything else where a program is walked for.
DosError Trust(Walk &w, const std::string &name, const struct stat &entry) {
    std::string who;
    bool byEntry = false;
    bool link = S_ISLNK(entry.st_mode);
    if (!link && w.purpose != WalkFor::Program) return DosError::None;
    if (!OthersMayReplace(w.here, entry, &who, &byEntry)) return DosError::None;
    std::string part = Below(w.at, name);
    return RecordRefusal(link ? DosError::LinkNotFollowed : DosError::OthersControl,
                         part + (link ? " is a link another user may replace" : " may be replaced by another user") +
                             " (" + (byEntry ? who : who.substr(0, who.size() - 2) + (w.at.empty() ? "." : w.at)) +
                             ")");
}

// Refuses a program, or a file taken for what it says, that another user
// may write.
DosError TrustFile(Walk &w, const std::string &name, const struct stat &st) {
    std::string who;
    if (w.purpose != WalkFor::Program || !OthersMayWrite(st, &who)) return DosError::None;
    return RecordRefusal(DosError::OthersControl, Below(w.at, name) + " may be written by another user (" + who + ")");
}

// Enter a directory on the way: name, opened without following a link (a
// part swapped for a link since anything looked at it ends the walk rather
// than leads elsewhere); passing through needs only the right to search it.
// false with errno when name is no directory to enter; otherwise true and
// in *code None or why it may not be passed through.
bool Enter(Walk &w, const std::string &name, DosError *code) {
    int next = HostCall::WalkOpen(w.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return false;
    struct stat st;
    *code = HostCall::WalkFileStat(next, &st) != 0 ? Failed(DosError::AccessDenied) : DosError::None;
    if (*code == DosError::None && name != "..") *code = Trust(w, name, st);
    if (*code != DosError::None) {
        HostCall::Release(next);
        return true;
    }
    MoveTo(w, next, st, name);
    return true;
}

// Follow a link: the link called name, opened once (O_PATH) so that its
// owner is checked and its text read on one descriptor, is put before what
// is left to walk.
DosError Follow(Walk &w, const std::string &name) {
    if (++w.links > MaxLinkDepth) return DosError::PathNotFound;
    int link = HostCall::WalkOpen(w.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return Failed(DosError::AccessDenied);
    struct stat st;
    char area[PATH_MAX];
    ssize_t n = -1;
    DosError code = HostCall::WalkFileStat(link, &st) != 0 ? Failed(DosError::AccessDenied) : DosError::None;
    if (code == DosError::None && !S_ISLNK(st.st_mode))
        code = DosError::PathNotFound;  // replaced meanwhile: not walked on
    if (code == DosError::None) code = Trust(w, name, st);
    if (code == DosError::None && (n = HostCall::WalkReadLink(link, area, sizeof area)) < 0)
        code = Failed(DosError::AccessDenied);
    if (code == DosError::None && (n == 0 || size_t(n) >= sizeof area)) code = DosError::PathNotFound;
    HostCall::Release(link);
    if (code != DosError::None) return code;
    std::string target(area, size_t(n));
    w.borrowed += target.size() + (w.rest.empty() ? 0 : 1);
    w.rest = w.rest.empty() ? target : target + "/" + w.rest;
    if (target[0] != '/') return DosError::None;
    int root = HostCall::WalkOpen(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0 || HostCall::WalkFileStat(root, &st) != 0) return Failed(DosError::AccessDenied);
    MoveTo(w, root, st, "/");
    return DosError::None;
}

// Looks at the entry that part names, trying its other spellings where the
// name as written is missing and was not listed yet; 0 or the errno.
int Look(Walk &w, const std::string &part, bool listed, std::string *actual, struct stat *st, DosError *code) {
    int missing = HostCall::WalkStat(w.fd, actual->c_str(), st) == 0 ? 0 : errno;
    if (missing != ENOENT || listed || part == "..") return missing;
    if ((*code = Spelling(w, part, actual)) != DosError::None || *actual == part) return missing;
    return HostCall::WalkStat(w.fd, actual->c_str(), st) == 0 ? 0 : errno;
}

// Settle the last part: a file, or a name not there yet that may be created,
// stays as place's name; a directory is entered and the walk ends inside it.
DosError Settle(Walk &w, const std::string &name, int missing, const struct stat &st, HostPlace *place) {
    bool file = w.purpose != WalkFor::Program;
    if (missing == ENOENT && file) place->name = name;
    if (missing) return missing == ENOENT && file ? DosError::None : DosErrorFor(missing, DosError::AccessDenied);
    if (!S_ISDIR(st.st_mode)) {
        place->name = name;
        DosError code = Trust(w, name, st);
        return code != DosError::None ? code : TrustFile(w, name, st);
    }
    DosError code;
    if (!Enter(w, name, &code)) return errno == ENOENT ? DosError::PathNotFound : Failed(DosError::AccessDenied);
    return code;
}

// One part of the path. The name as written settles a directory on the way;
// the last part, and a part not found as written, are looked for among all
// the spellings that fold to it.
DosError TakePart(Walk &w, const std::string &part, HostPlace *place) {
    place->name.clear();
    if (part.empty() || part == ".") {
        Show(w, part);
        return DosError::None;
    }
    bool last = w.rest.empty();
    bool listed = part != ".." && last;
    std::string actual = part;
    DosError code = listed ? Spelling(w, part, &actual) : DosError::None;
    if (code != DosError::None) return code;
    Show(w, actual);
    if (!last) {
        // Entered at once; only when that fails is the part looked at.
        if (Enter(w, actual, &code)) return code;
        if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT) return Failed(DosError::AccessDenied);
    }
    struct stat st;
    std::string before = actual;
    code = DosError::None;
    int missing = Look(w, part, listed, &actual, &st, &code);
    if (code != DosError::None) return code;
    if (actual != before && w.given) w.shown.replace(w.shown.size() - before.size(), before.size(), actual);
    if (!missing && S_ISLNK(st.st_mode)) return Follow(w, actual);
    if (last) return Settle(w, actual, missing, st, place);
    if (!missing && S_ISDIR(st.st_mode) && Enter(w, actual, &code)) return code;  // another spelling
    if (missing && missing != ENOENT) return DosErrorFor(missing, DosError::AccessDenied);
    return DosError::PathNotFound;  // missing, or a file where a directory was named
}

// The directory the walk ends in, opened for reading for a replacement (the
// writers' lock and its sync need that); otherwise the O_PATH descriptor
// stays, which still opens, reads and looks up what is in it.
DosError Readable(Walk &w) {
    if (w.purpose != WalkFor::Replacement) return DosError::None;
    int readable = HostCall::WalkOpen(w.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return Failed(DosError::AccessDenied);
    HostCall::Release(w.fd);
    w.fd = readable;
    return DosError::None;
}

// Starts the walk at the directory that holds the last part, reached by the
// kernel in one call, where that is what the walk part by part would reach:
// a file (not a program), every part on the way a plain name found as
// written, and no link anywhere on the way (the call refuses them). Anything
// else (a part spelled otherwise, a link, ".", "..", a kernel without the
// call, a refusal whose reason the walk tells) is left to the walk part by
// part, from the start: then false and *code 0. A failure of the system
// (EIO, EMFILE...) is *code.
bool StartDirect(const char *dosPath, WalkFor purpose, Walk *w, DosError *code) {
    *code = DosError::None;
    if (purpose == WalkFor::Program) return false;
    std::string text = Slashed(dosPath);
    size_t slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    std::string directory = slash == std::string::npos ? "" : text.substr(0, slash);
    for (size_t at = directory[0] == '/' ? 1 : 0, end; slash != std::string::npos && at <= directory.size();
         at = end + 1) {
        end = std::min(directory.find('/', at), directory.size());
        std::string part = directory.substr(at, end - at);
        if ((part.empty() && slash != 0) || part == "." || part == "..") return false;
    }
    int fd = HostCall::WalkOpenWithoutLinks(AT_FDCWD, directory.empty() ? (slash == 0 ? "/" : ".") : directory.c_str());
    if (fd < 0) {
        bool walked = errno == ELOOP || errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENOSYS ||
                      errno == EPERM || errno == EINVAL || errno == E2BIG || errno == EXDEV || errno == EAGAIN ||
                      errno == ENAMETOOLONG;
        if (!walked) *code = Failed(DosError::AccessDenied);
        return false;
    }
    if (HostCall::WalkFileStat(fd, &w->here) != 0) {
        *code = Failed(DosError::AccessDenied);
        HostCall::Release(fd);
        return false;
    }
    w->fd = fd;
    w->purpose = purpose;
    w->rest = name;
    w->at = slash == 0 ? "/" : directory;
    w->shown = directory;
    w->first = slash == std::string::npos;
    return true;
}

}  // namespace

DosError WalkHostPath(const char *dosPath, HostPlace *place, WalkFor purpose) {
    place->directory = -1;
    place->name.clear();
    Walk w;
    DosError code = DosError::None;
    if (!StartDirect(dosPath, purpose, &w, &code) && code == DosError::None) code = Start(dosPath, purpose, &w);
    std::string part;
    while (code == DosError::None && NextPart(w, &part)) code = TakePart(w, part, place);
    if (code == DosError::None) code = Readable(w);
    if (code != DosError::None) {
        if (w.fd >= 0) HostCall::Release(w.fd);
        place->name.clear();
        return code;
    }
    place->directory = w.fd;
    place->shown = w.shown;
    return DosError::None;
}

void CloseHostPlace(HostPlace *place) {
    if (place->directory >= 0) HostCall::Release(place->directory);
    place->directory = -1;
}

FailureRecord LastFailure;

DosError RecordRefusal(DosError code, const std::string &text) {
    Refusal = text;
    LastFailure = {Passed(code), Refusal.c_str()};
    return code;
}

std::string HostPathFor(const char *dosPath) {
    HostPlace place;
    if (WalkHostPath(dosPath, &place) != DosError::None) return Slashed(dosPath);
    CloseHostPlace(&place);
    return place.shown;
}
