/*
 * Keeps a DOS-like disk in memory and offers it through a HostFileSystem table, so that file code
 * runs against maps instead of a real drive. A path goes through Normal to a key in Entries and
 * from there to a node in Nodes; an open file is a record in Handles that names its node by
 * number. The primitives that model DOS calls first ask Decide, which counts calls, runs a planted
 * hook or crash and takes injected faults, and only then look at the files. A node holds its
 * present bytes and those that reached the disk, and Crash falls back to the latter. Use comes
 * first; hooks and crash points are set after it, because it clears them.
 */
#include "tests/memfs/memory_files.h"

#include <errno.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "common/path.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_files.h"
#include "replace/replace_state.h"

namespace MemoryFiles {
namespace {

using HostFault::Service;

// The name is not part of the node but the key in Entries, so a rename leaves content, attributes
// and number alone. Only the bytes have a committed copy: creations, renames, removals and
// attribute changes hold at once and survive a crash.
struct Node {
    bool directory = false;
    uint8_t attributes = 0;
    std::string bytes;
    std::string committed;  // what survives a crash
};

// The node is held by number, not by pointer, so that Restore can rebuild Nodes and then drop the
// handles whose number is gone. The process is the value of Process at the time of the open.
struct Handle {
    int node;
    int process;
    bool writable;
    bool exclusive;
    size_t position = 0;
};

// Each number here must have its node in Nodes: lookups use Nodes[number], which would quietly
// make an empty file for a missing one.
std::map<std::string, int> Entries;  // normalised path -> node
std::map<int, Node> Nodes;
std::map<int, Handle> Handles;
// Neither this counter nor NextHandle is set back by Clear, so a number kept from an earlier test
// does not come to mean a new file or handle.
int NextNode = 1;
int NextHandle = 100;
int Process = 1;
// Counted in clusters, not bytes; Account keeps it in step with the content of the nodes.
uint16_t Free = 0xFFFF;
// Set by CreateNew on a full disk, and reset by Clear alone; Restart and Restore leave it.
bool IsCorrupted = false;
bool IsCrashed = false;
int Calls = 0;
uint32_t Written = 0;
int CrashCall = 0;  // as counted in Calls; 0: none
int HookCall = 0;
void (*Hook)() = nullptr;
bool CommitIgnored = false;    // BytesReachDiskAtClose
std::string CurrentDirectory;  // normalised; empty: none, relative paths stand alone
RunHandler Runner;
bool AttributesFixed = false;  // AttributesOnlyAtCreate

// An ordinary failed write can give the same code, so the code alone does not prove a crash;
// IsCrashed does.
constexpr DosError CrashedError = DosError::WriteFault;

// One component as DOS keeps it: folded, the base cut to 8, the extension to 3.
std::string ShortComponent(const std::string &name) {
    if (name == "." || name == "..") return name;
    std::string base, ext;
    // The first dot ends the base: "longfilename.text" becomes "LONGFILE.TEX". A trailing dot
    // leaves an empty extension and goes, so "NAME." and "NAME" are the same entry.
    size_t dot = name.find('.');
    base = name.substr(0, dot);
    if (dot != std::string::npos) ext = name.substr(dot + 1);
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    std::string out = base + (ext.empty() ? "" : "." + ext);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Turns the spellings of a path into one key: "c:/windows//win.ini" becomes "C:\WINDOWS\WIN.INI".
// The components "." and ".." are kept as they stand, not resolved.
std::string Normalise(const std::string &path) {
    std::string out, part;
    // Runs one step past the end, where the '\0' flushes the last component without adding a
    // separator.
    for (size_t i = 0; i <= path.size(); ++i) {
        char c = i < path.size() ? path[i] : '\0';
        if (c == '\\' || c == '/' || c == '\0') {
            if (!part.empty()) out += ShortComponent(part);
            part.clear();
            if (c && (out.empty() || out.back() != '\\')) out += '\\';
        } else if (c == ':' && part.size() == 1 && out.empty()) {
            out = ShortComponent(part) + ":";
            part.clear();
        } else {
            part += c;
        }
    }
    // A directory named with its separator is the same directory; a root keeps it.
    bool root = out == "\\" || (out.size() == 3 && out[1] == ':');
    if (!root && out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

// path made absolute from the current directory, where one is set: a
// relative path below it, a path from a root on its drive, a drive-relative
// path (D:WIN.COM) below it on its drive, or below the root of another drive.
std::string Absolute(const std::string &path) {
    // With C:\WINDOWS as the current directory, "WIN.INI" gives C:\WINDOWS\WIN.INI, "\A.TXT" gives
    // C:\A.TXT and "D:WIN.COM" gives D:\WIN.COM. When the current directory is a root, joining
    // doubles the separator, which Normalise then collapses.
    if (CurrentDirectory.empty()) return path;
    bool driveOfItsOwn = path.size() >= 2 && path[1] == ':';
    if (driveOfItsOwn && path.size() > 2 && (path[2] == '\\' || path[2] == '/')) return path;
    if (!driveOfItsOwn && !path.empty() && (path[0] == '\\' || path[0] == '/'))
        return CurrentDirectory.substr(0, 2) + path;
    if (!driveOfItsOwn) return CurrentDirectory + "\\" + path;
    if (ShortComponent(path.substr(0, 1)) == CurrentDirectory.substr(0, 1))
        return CurrentDirectory + "\\" + path.substr(2);
    return path.substr(0, 2) + "\\" + path.substr(2);
}

// The same few paths come again and again (the fuzzer reads one profile
// thousands of times): their normal forms are kept.
std::map<std::string, std::string> NormalForms;

// The reference points into the cache and dies when the cache is cleared, so copy the result
// before calling Normal again if it is still needed.
const std::string &Normal(const std::string &path) {
    auto found = NormalForms.find(path);
    if (found != NormalForms.end()) return found->second;
    // Dropping everything is enough to bound the cache, as an entry can be worked out again at any
    // time.
    if (NormalForms.size() > 256) NormalForms.clear();
    return NormalForms[path] = Normalise(Absolute(path));
}

// The directory text is put directly before the name, so it must already end in its separator or
// be empty.
std::string Join(const FileDirectory &d, const char *name) { return Normal(std::string(d.text) + name); }

// Rounds up: 0 bytes take no cluster, 1 byte takes one, ClusterBytes + 1 bytes take two.
uint32_t ClustersOf(size_t bytes) { return uint32_t((bytes + ClusterBytes - 1) / ClusterBytes); }

// Gives the clusters of a node's content back (or takes them).
void Account(size_t before, size_t after) {
    // Signed arithmetic, as the change may go either way: growing from 0 to ClusterBytes + 1 bytes
    // gives -2. The result is clamped to what Free can hold rather than wrapping around.
    long change = long(ClustersOf(before)) - long(ClustersOf(after));
    long free = long(Free) + change;
    Free = uint16_t(std::max(0L, std::min(65535L, free)));
}

// The fault decision for a primitive that is one DOS call (count of them).
// None to go on; otherwise the DOS error to return. *shortWrite for "short".
DosError Decide(Service service, int calls, bool *shortWrite = nullptr) {
    if (IsCrashed) return CrashedError;
    // The calls of this primitive are numbered first to Calls. With 4 made so far and 2 more, they
    // are 5 and 6, and a hook or crash set for either one strikes before the primitive has done
    // anything.
    int first = Calls + 1;
    Calls += calls;
    if (HookCall && HookCall >= first && HookCall <= Calls) {
        // Disarmed before it runs, so that file calls made by the hook do not start it again.
        HookCall = 0;
        Hook();
    }
    if (CrashCall && CrashCall >= first && CrashCall <= Calls) {
        CrashCall = 0;
        Crash();
        return CrashedError;
    }
    int error = 0;
    HostFault::Outcome o = HostFault::Next(service, &error);
    if (o == HostFault::Outcome::Fail) {
        // The fault source may itself have run Crash, which Use installs as its crash handler; the
        // call then reports the crash and not the injected error.
        if (IsCrashed) return CrashedError;
        return DosErrorFor(error, service == Service::Write ? DosError::WriteFault : DosError::AccessDenied);
    }
    if (shortWrite) *shortWrite = o == HostFault::Outcome::Short;
    return DosError::None;
}

// The pointer stays good while other nodes come and go, but not after its own node is erased.
Node *Find(const std::string &key) {
    auto e = Entries.find(key);
    return e == Entries.end() ? nullptr : &Nodes[e->second];
}

bool IsOpen(int node) {
    for (auto &h : Handles)
        if (h.second.node == node) return true;
    return false;
}

// Handles of the same process never conflict. Between two processes, one exclusive side is enough,
// whether it is the holder or the newcomer; two shared opens get along.
bool SharingConflict(int node, bool exclusive) {
    for (auto &h : Handles)
        if (h.second.node == node && h.second.process != Process && (exclusive || h.second.exclusive)) return true;
    return false;
}

DosError OpenNode(const std::string &key, bool writable, bool exclusive, FileHandle *handle) {
    auto e = Entries.find(key);
    if (e == Entries.end()) return DosError::FileNotFound;
    Node &n = Nodes[e->second];
    if (n.directory) return DosError::AccessDenied;
    if (writable && (n.attributes & DosAttribute::ReadOnly)) return DosError::AccessDenied;
    if (SharingConflict(e->second, exclusive)) return DosError::SharingViolation;
    // Reached only when all checks have passed, so a refused open uses no handle number and leaves
    // *handle untouched.
    int h = NextHandle++;
    Handles[h] = Handle{e->second, Process, writable, exclusive};
    *handle = h;
    return DosError::None;
}

// ---- the primitives --------------------------------------------------------

DosError QuerySize(const char *path, uint32_t *size) {
    if (!path || !*path) return DosError::FileNotFound;
    // Counts as two DOS calls, so a crash or hook can be set for either of them.
    if (DosError error = Decide(Service::Stat, 2); error != DosError::None) return error;
    Node *n = Find(Normal(path));
    if (!n) return DosError::FileNotFound;
    if (n->directory) return DosError::AccessDenied;
    *size = uint32_t(n->bytes.size());
    return DosError::None;
}

DosError OpenForRead(const char *path, FileHandle *handle) {
    if (!path || !*path) return DosError::FileNotFound;
    if (DosError error = Decide(Service::Open, 1); error != DosError::None) return error;
    return OpenNode(Normal(path), false, false, handle);
}

// DOS tells an open file's size by its name (SizeOfOpenFile).
DosError SizeOfOpen(FileHandle, const char *path, uint32_t *size) { return QuerySize(path, size); }

DosError Read(FileHandle handle, void *buffer, uint16_t count, uint16_t *got) {
    *got = 0;
    bool shortRead = false;
    // A short read is no error: half the count is asked for, so 5 becomes 2, and the caller learns
    // of it only through *got.
    if (DosError error = Decide(Service::Read, 1, &shortRead); error != DosError::None) return error;
    auto h = Handles.find(handle);
    if (h == Handles.end()) return DosError::InvalidHandle;
    const std::string &bytes = Nodes[h->second.node].bytes;
    size_t want = shortRead ? count / 2 : count;
    // At the end of the file this is 0, which gives success with *got at 0.
    size_t n = h->second.position < bytes.size() ? std::min(want, bytes.size() - h->second.position) : 0;
    std::copy(bytes.begin() + long(h->second.position), bytes.begin() + long(h->second.position + n),
              static_cast<char *>(buffer));
    h->second.position += n;
    *got = uint16_t(n);
    return DosError::None;
}

// Closing writes the file's content through, as DOS does; a failed close
// still releases the handle.
DosError Close(FileHandle handle) {
    DosError error = Decide(Service::Close, 1);
    // After a crash nothing is written and the handle stays in the table until Restart. The second
    // test is needed because an ordinary failed close may carry the same code, and that one must
    // still release the handle.
    if (error == CrashedError && IsCrashed) return error;
    auto h = Handles.find(handle);
    if (h == Handles.end()) return DosError::InvalidHandle;
    if (error == DosError::None) Nodes[h->second.node].committed = Nodes[h->second.node].bytes;
    Handles.erase(h);
    return error;
}

// Only splits the path; it makes no counted call, cannot be faulted and does not check that the
// directory exists.
DosError OpenDirectory(const char *path, FileDirectory *directory, char *name, uint16_t capacity) {
    directory->handle = 0;
    directory->text[0] = name[0] = '\0';
    if (!path || !*path) return DosError::FileNotFound;
    uint16_t start = Path::FileNameStart(path);
    std::string dir(path, start), own(path + start);
    // Equal lengths are refused too, since both texts need room for their terminating zero.
    if (dir.size() >= DirectoryTextCapacity || own.size() >= capacity) return DosError::PathNotFound;
    std::copy(dir.begin(), dir.end(), directory->text);
    directory->text[dir.size()] = '\0';
    std::copy(own.begin(), own.end(), name);
    name[own.size()] = '\0';
    return DosError::None;
}

void CloseDirectory(FileDirectory *) {}

// The new handle is writable even when the attributes include ReadOnly, as OpenNode and its check
// are not used. The file is empty and takes no cluster yet; a crash before a commit or close
// leaves it there with no bytes. Its directory need not exist.
DosError CreateNew(const FileDirectory &d, const char *name, FileHandle *handle, uint8_t attributes) {
    if (DosError error = Decide(Service::Open, 1); error != DosError::None) return error;
    std::string key = Join(d, name);
    if (Entries.count(key)) return DosError::FileExists;
    if (Free == 0) IsCorrupted = true;
    int id = NextNode++;
    Nodes[id] = Node{};
    Nodes[id].attributes = uint8_t(attributes & ~DosAttribute::Directory);
    Entries[key] = id;
    int h = NextHandle++;
    Handles[h] = Handle{id, Process, true, false};
    *handle = h;
    return DosError::None;
}

// Exclusive mode brings write access with it; any other mode opens shared and for reading only.
DosError OpenIn(const FileDirectory &d, const char *name, OpenMode mode, FileHandle *handle) {
    if (DosError error = Decide(Service::Open, 1); error != DosError::None) return error;
    bool exclusive = mode == OpenMode::Exclusive;
    return OpenNode(Join(d, name), exclusive, exclusive, handle);
}

DosError Write(FileHandle handle, const void *bytes, uint16_t length) {
    // Returns ahead of Decide, so an empty write is not counted and cannot fail, even after a
    // crash.
    if (length == 0) return DosError::None;
    bool shortWrite = false;
    if (DosError error = Decide(Service::Write, 1, &shortWrite); error != DosError::None) return error;
    auto h = Handles.find(handle);
    if (h == Handles.end() || !h->second.writable) return DosError::AccessDenied;
    std::string &content = Nodes[h->second.node].bytes;
    size_t at = h->second.position;
    size_t want = shortWrite ? length / 2 : length;
    // What fits in the clusters the file has and the free ones.
    size_t room = (size_t(ClustersOf(content.size())) + Free) * ClusterBytes;
    size_t fits = room > at ? std::min(want, room - at) : 0;
    size_t before = content.size();
    // Grows only past the old end. Overwriting inside the file keeps its size, and Account then
    // sees no change.
    if (content.size() < at + fits) content.resize(at + fits);
    std::copy(static_cast<const char *>(bytes), static_cast<const char *>(bytes) + fits, content.begin() + long(at));
    Account(before, content.size());
    h->second.position = at + fits;
    Written += uint32_t(fits);
    // What fitted stays in the file and the position has moved past it, although the caller gets
    // an error. This covers both a short write and a full disk.
    return fits < length ? DosError::WriteFault : DosError::None;
}

DosError Commit(CommitTarget file) {
    if (DosError error = Decide(Service::Commit, 1); error != DosError::None) return error;
    auto h = Handles.find(file.handle);
    if (h == Handles.end()) return DosError::InvalidHandle;
    // When ignored, the commit still reports success; the bytes become durable only at Close.
    if (!CommitIgnored) Nodes[h->second.node].committed = Nodes[h->second.node].bytes;
    return DosError::None;
}

DosError Rename(const FileDirectory &d, const char *from, const char *to) {
    if (DosError error = Decide(Service::Rename, 1); error != DosError::None) return error;
    std::string source = Join(d, from), target = Join(d, to);
    auto e = Entries.find(source);
    if (e == Entries.end()) return DosError::FileNotFound;
    // An existing target is never replaced, which is what renameReplaces = false in the table
    // promises. Renaming a file to its own normalised name is refused for the same reason.
    if (Nodes[e->second].directory || Entries.count(target)) return DosError::AccessDenied;
    if (IsOpen(e->second)) return DosError::SharingViolation;
    // The number is saved first, because erasing the entry invalidates e.
    int id = e->second;
    Entries.erase(e);
    Entries[target] = id;
    return DosError::None;
}

DosError Remove(const FileDirectory &d, const char *name) {
    if (DosError error = Decide(Service::Delete, 1); error != DosError::None) return error;
    auto e = Entries.find(Join(d, name));
    if (e == Entries.end()) return DosError::FileNotFound;
    Node &n = Nodes[e->second];
    // With AttributesFixed, SetAttributes cannot clear ReadOnly beforehand, so the attribute does
    // not stop the removal.
    if (n.directory || (!AttributesFixed && (n.attributes & DosAttribute::ReadOnly))) return DosError::AccessDenied;
    if (IsOpen(e->second)) return DosError::SharingViolation;
    // The size must be read before the node is erased, as n refers into it.
    Account(n.bytes.size(), 0);
    Nodes.erase(e->second);
    Entries.erase(e);
    return DosError::None;
}

DosError GetAttributes(const FileDirectory &d, const char *name, uint8_t *attributes) {
    if (DosError error = Decide(Service::Stat, 1); error != DosError::None) return error;
    Node *n = Find(Join(d, name));
    if (!n) return DosError::FileNotFound;
    *attributes = uint8_t(n->attributes | (n->directory ? DosAttribute::Directory : 0));
    return DosError::None;
}

DosError SetAttributes(const FileDirectory &d, const char *name, uint8_t attributes) {
    if (DosError error = Decide(Service::Chmod, 1); error != DosError::None) return error;
    Node *n = Find(Join(d, name));
    if (!n) return DosError::FileNotFound;
    if (n->directory) return DosError::AccessDenied;
    // With AttributesFixed the call succeeds and changes nothing, so a caller sees the difference
    // only by reading the attributes back.
    if (!AttributesFixed) n->attributes = uint8_t(attributes & ~DosAttribute::Directory);
    return DosError::None;
}

DosError GetFree(const FileDirectory &, uint16_t *clusters) {
    if (DosError error = Decide(Service::Stat, 1); error != DosError::None) return error;
    *clusters = Free;
    return DosError::None;
}

// This and the next two do not go through Decide: they move no call count and take no faults, but
// still fail after a crash.
DosError Nothing(const FileDirectory &) { return IsCrashed ? CrashedError : DosError::None; }
DosError NoSync(SyncTarget) { return IsCrashed ? CrashedError : DosError::None; }
DosError NoOwnership(const FileHandle *, FileHandle) { return IsCrashed ? CrashedError : DosError::None; }
void NoModeLimit(FileHandle) {}

// ---- searches, the current directory, programs ----------------------------

// One find-first call: an existing entry that is no directory.
bool IsRegularFile(const char *path) {
    // A fault or a crash looks the same to the caller as a missing file.
    if (!path || !*path || Decide(Service::Stat, 1) != DosError::None) return false;
    Node *n = Find(Normal(path));
    return n && !n->directory;
}

// The name as a DOS directory search compares it: 8 characters of base and
// 3 of extension, blank-filled, a '*' filling the rest of its field with '?'.
std::string SearchForm(const std::string &name) {
    std::string form(11, ' ');
    size_t dot = name.find('.');
    std::string fields[2] = {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)};
    for (int f = 0; f < 2; ++f) {
        size_t at = f == 0 ? 0 : 8, width = f == 0 ? 8 : 3;
        for (size_t i = 0; i < width && i < fields[f].size(); ++i) {
            if (fields[f][i] == '*') {
                std::fill(form.begin() + long(at + i), form.begin() + long(at + width), '?');
                break;
            }
            form[at + i] = ShortComponent(fields[f].substr(i, 1))[0];
        }
    }
    return form;
}

// The directory that holds the entry key (normalised).
std::string ParentOf(const std::string &key) {
    size_t slash = key.rfind('\\');
    bool drive = key.size() >= 2 && key[1] == ':';
    if (slash == std::string::npos) return drive ? key.substr(0, 2) : "";
    // A root keeps its separator, as in Normalise: C:\WIN.INI lies in "C:\", C:\WINDOWS\WIN.INI in
    // "C:\WINDOWS". FindNormalFile compares the two forms directly, so they must agree.
    return key.substr(0, slash == 0 || (drive && slash == 2) ? slash + 1 : slash);
}

// One find-first call for normal files (not hidden, system or a directory).
bool FindNormalFile(SearchPattern search) {
    if (!search.text || Decide(Service::Stat, 1) != DosError::None) return false;
    std::string pattern = search.text;
    uint16_t start = Path::FileNameStart(search.text);
    // A pattern without a directory part gives the normal form of the empty path, which is the
    // current directory where one is set.
    std::string directory = Normal(pattern.substr(0, start)), wanted = SearchForm(pattern.substr(start));
    for (const auto &e : Entries) {
        const Node &n = Nodes[e.second];
        if (n.directory || (n.attributes & (DosAttribute::Hidden | DosAttribute::System))) continue;
        if (ParentOf(e.first) != directory) continue;
        std::string form = SearchForm(e.first.substr(Path::FileNameStart(e.first.c_str())));
        bool match = true;
        // A '?' also matches a blank, so "*" finds names shorter than eight characters.
        for (size_t i = 0; i < form.size() && match; ++i) match = wanted[i] == '?' || wanted[i] == form[i];
        if (match) return true;
    }
    return false;
}

const char *NoOthersControl(const char *) { return nullptr; }
bool NotShared() { return false; }

// The current drive and its directory: two DOS calls.
DosError GetCurrentDirectory(char *area, uint16_t capacity) {
    if (DosError error = Decide(Service::Stat, 2); error != DosError::None) return error;
    // With no current directory set this fails, as it does when the buffer lacks room for the
    // terminating zero.
    if (CurrentDirectory.empty() || CurrentDirectory.size() >= capacity) return DosError::PathNotFound;
    std::copy(CurrentDirectory.begin(), CurrentDirectory.end(), area);
    area[CurrentDirectory.size()] = '\0';
    return DosError::None;
}

// EXEC, as DOS starts a program: only a .COM or .EXE file; any other that
// exists is no program DOS can start.
RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord) {
    *returnWord = 0;
    std::string key = Normal(program ? program : "");
    // The key is already folded, so "win.com" passes as well. No extension is added and no other
    // directory is searched.
    std::string extension = key.size() >= 4 ? key.substr(key.size() - 4) : "";
    if (extension != ".COM" && extension != ".EXE")
        return IsRegularFile(program) ? RunError::ExecFormat : RunError::NoSuchFile;
    // Only a name with a program extension counts as a Run call; the others cost at most the one
    // Stat call of IsRegularFile.
    if (DosError error = Decide(Service::Run, 1); error != DosError::None) return RunErrorForDos(error);
    Node *n = Find(key);
    if (!n || n->directory) return RunError::NoSuchFile;
    // Without a handler the program counts as started and its return word stays 0.
    if (Runner) *returnWord = Runner(key, argument1 ? argument1 : "", argument2 ? argument2 : "");
    return RunError::None;
}

constexpr HostFileSystem DosFiles() {
    HostFileSystem t{};
    t.renameReplaces = false;
    t.dosRules = true;
    t.querySize = QuerySize;
    t.openForRead = OpenForRead;
    t.sizeOfOpen = SizeOfOpen;
    t.read = Read;
    t.close = Close;
    t.isRegularFile = IsRegularFile;
    t.findNormalFile = FindNormalFile;
    t.othersControl = NoOthersControl;
    t.getCurrentDirectory = GetCurrentDirectory;
    t.currentDirectoryIsShared = NotShared;
    t.runProgram = RunProgram;
    t.openDirectory = OpenDirectory;
    t.closeDirectory = CloseDirectory;
    t.createNew = CreateNew;
    t.openIn = OpenIn;
    t.write = Write;
    t.commit = Commit;
    t.rename = Rename;
    t.remove = Remove;
    t.getAttributes = GetAttributes;
    t.setAttributes = SetAttributes;
    t.freeClusters = GetFree;
    t.lockDirectory = Nothing;
    t.keepOwnership = NoOwnership;
    t.limitNewFileMode = NoModeLimit;
    t.syncDirectory = NoSync;
    return t;
}
// Use hands out the address of this table, which is good for the whole run because it has static
// storage.
constexpr HostFileSystem Table = DosFiles();

// The length in front lets the text hold blanks, colons and zero bytes: "A B" is written as "3:A
// B".
void PutString(std::ostringstream &out, const std::string &s) { out << s.size() << ':' << s; }
std::string GetString(std::istringstream &in) {
    size_t n = 0;
    char colon;
    in >> n >> colon;
    std::string s(n, '\0');
    in.read(&s[0], long(n));
    return s;
}

}  // namespace

void Use() {
    Clear();
    // Clear leaves these two switches alone, so they are put back here for the next test.
    CommitIgnored = AttributesFixed = false;
    UseFileSystem(&Table);
    HostFault::SetCrashHandler(Crash);
}

// Only unhooks the table and the crash handler; the files stay readable through Get until Clear.
void Stop() {
    UseFileSystem(nullptr);
    HostFault::SetCrashHandler(nullptr);
}

// Also drops the run handler, the current directory and any planned hook or crash, so these have
// to be set again afterwards.
void Clear() {
    Entries.clear();
    Nodes.clear();
    Handles.clear();
    Free = 0xFFFF;
    IsCorrupted = IsCrashed = false;
    Process = 1;
    CurrentDirectory.clear();
    NormalForms.clear();
    Runner = nullptr;
    ResetCounts();
}

void SetCurrentDirectory(const std::string &path) {
    // The kept forms were made absolute from the old directory and would now lead to the wrong
    // entries.
    NormalForms.clear();
    CurrentDirectory = Normalise(path);
}

void OnRun(RunHandler handler) { Runner = handler; }

const HostFileSystem &Slots() { return Table; }

// Sets up a file without a counted call and with its bytes already committed, so a crash does not
// lose them. A file of that name is replaced under a new number, and its clusters are given back
// before the new ones are taken.
void Put(const std::string &path, const std::string &bytes, uint8_t attributes) {
    std::string key = Normal(path);
    auto e = Entries.find(key);
    if (e != Entries.end()) {
        Account(Nodes[e->second].bytes.size(), 0);
        Nodes.erase(e->second);
    }
    int id = NextNode++;
    Nodes[id] = Node{false, attributes, bytes, bytes};
    Entries[key] = id;
    Account(0, bytes.size());
}

void MakeDirectory(const std::string &path) {
    int id = NextNode++;
    Nodes[id] = Node{true, 0, "", ""};
    Entries[Normal(path)] = id;
}

bool Exists(const std::string &path) { return Find(Normal(path)) != nullptr; }

// A missing file and an empty one both give an empty string; Exists tells them apart.
std::string Get(const std::string &path) {
    Node *n = Find(Normal(path));
    return n ? n->bytes : "";
}

uint8_t Attributes(const std::string &path) {
    Node *n = Find(Normal(path));
    return n ? n->attributes : 0;
}

std::vector<std::string> List(const std::string &directory) {
    std::string prefix = Normal(directory);
    // The separator keeps C:\WINDOWS from also listing the entries of C:\WINDOWS2. Names with a
    // further separator lie deeper and are left out; subdirectories themselves are listed.
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
    std::vector<std::string> names;
    for (auto &e : Entries)
        if (e.first.compare(0, prefix.size(), prefix) == 0 && e.first.find('\\', prefix.size()) == std::string::npos)
            names.push_back(e.first.substr(prefix.size()));
    return names;
}

void BytesReachDiskAtClose(bool on) { CommitIgnored = on; }
void AttributesOnlyAtCreate(bool on) { AttributesFixed = on; }

void SetFreeClusters(uint16_t clusters) { Free = clusters; }
uint16_t FreeClusters() { return Free; }
bool Corrupted() { return IsCorrupted; }

// Affects later opens and conflict checks; handles already open keep the process they were opened
// under.
void SetProcess(int process) { Process = process; }
int OpenHandles() { return int(Handles.size()); }

void Crash() {
    // A second crash before Restart changes nothing.
    if (IsCrashed) return;
    for (auto &n : Nodes) {
        // Has to come before the bytes are overwritten, since it needs both sizes: two clusters
        // written but never committed come back as free.
        Account(n.second.bytes.size(), n.second.committed.size());
        n.second.bytes = n.second.committed;
    }
    IsCrashed = true;
}

bool Crashed() { return IsCrashed; }

// The files stay as Crash left them and the call count goes on; only the handles are lost, without
// the commit a Close would do.
void Restart() {
    IsCrashed = false;
    Handles.clear();
}

// Holds the disk only: free clusters, the next node number, and names with their nodes. Handles,
// call counts, the current directory and the corrupted mark are not in it.
std::string Snapshot() {
    std::ostringstream out;
    out << Free << ' ' << NextNode << ' ' << Entries.size() << ' ';
    for (auto &e : Entries) {
        const Node &n = Nodes[e.second];
        PutString(out, e.first);
        // The attributes are written as int, since a uint8_t would go out as a raw character,
        // which Restore could not read back as a number.
        out << ' ' << e.second << ' ' << int(n.directory) << ' ' << int(n.attributes) << ' ';
        PutString(out, n.bytes);
        PutString(out, n.committed);
    }
    return out.str();
}

void Restore(const std::string &snapshot) {
    std::istringstream in(snapshot);
    size_t count = 0;
    int next = 0;
    in >> Free >> next >> count;
    in.get();
    // Never goes back: with 9 here and 5 in the snapshot it stays 9, so numbers given out since
    // then are not used for other files.
    NextNode = std::max(NextNode, next);
    Entries.clear();
    Nodes.clear();
    for (size_t i = 0; i < count; ++i) {
        std::string key = GetString(in);
        int id = 0, directory = 0, attributes = 0;
        in >> id >> directory >> attributes;
        in.get();
        Node n;
        n.directory = directory != 0;
        n.attributes = uint8_t(attributes);
        n.bytes = GetString(in);
        n.committed = GetString(in);
        Nodes[id] = n;
        Entries[key] = id;
    }
    // Handles whose file went away are gone too.
    for (auto h = Handles.begin(); h != Handles.end();)
        h = Nodes.count(h->second.node) ? std::next(h) : Handles.erase(h);
}

// Counts from now: after 10 calls, CrashAt(3) strikes at call 13, and CrashAt(1) at the very next
// one. Zero or less cancels a planned crash.
void CrashAt(int call) { CrashCall = call > 0 ? Calls + call : 0; }

void BeforeCall(int call, void (*hook)()) {
    // A null hook also cancels, so Decide never reaches its call with a null Hook.
    HookCall = call > 0 && hook ? Calls + call : 0;
    Hook = hook;
}

void ResetCounts() {
    // Both are absolute values of Calls and would point at the wrong call once the count restarts,
    // so set them again after a reset.
    CrashCall = HookCall = 0;
    Calls = 0;
    Written = 0;
}
int CallsMade() { return Calls; }
uint32_t BytesWritten() { return Written; }

}  // namespace MemoryFiles

// The forked writer's copy of the parent's replacement goes, as if its
// process had ended; the files stay as they are.
void ForgetFileReplacement() { ReplacementState = ReplacementRecord(); }
