// In-process gets of the profile library beside their floors, in rounds that
// interleave every case, so that a ratio compares figures taken moments apart
// on a shared machine:
//   - the library's GetPrivateProfileString of the last entry of a 1 KiB
//     profile (found through ETC, as the programs find it);
//   - open, read and close of the same file, and nothing else (the floor);
//   - the C INI parser of Debian's libinih reading the whole file with a
//     handler that keeps the same value;
//   - the same get with the profile's directory holding 40, 1,000 and 10,000
//     entries, and with it 5, 30 and 60 directories below the scratch
//     directory;
//   - the steps of one get on their own (the name's resolution, the check for
//     a replacement cut short, the host layer's open, size, read and close,
//     and the search in a loaded profile), and the system's work a walk of
//     the path is made of (descending it a folder at a time, reaching the
//     folder in one call, listing it), to show where its time goes.
// Each round runs every case for a batch of calls and takes its wall-clock
// and CPU time (user and system) per call; the report gives medians over the
// rounds, and each ratio is taken inside a round before its median.
//
//   host_bench [--dir=D] [--rounds=N] [--batch-ms=M] [--out=FILE]
//   host_bench --dir=D --only=CASE --calls=N   (N calls of one case, for strace;
//       the calls stand between access() of "/host-bench: begin" and of
//       "/host-bench: end", which fail)
//
// The figures go to FILE (JSON; standard output without --out). Not a test.
#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <ini.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_json.h"
#include "bench/bench_profiles.h"
#include "platform/files.h"
#include "profile/profile.h"
#include "profile/profile_internal.h"
#include "replace/replace.h"

namespace {

constexpr size_t ProfileSize = 1024;
constexpr int DirectorySizes[] = {40, 1000, 10000};
constexpr int Depths[] = {5, 30, 60};

std::string Scratch;

// A folder that holds the benchmark profile as morvek.ini among entries
// other files in all (the profile counted).
struct Place {
    std::string label;  // the case's name part
    std::string dir;    // host path of the folder
    std::string file;   // host path of the profile
};

bool WriteFile(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

bool MakePlace(Place *place, const std::string &label, const std::string &dir, int entries) {
    place->label = label;
    place->dir = dir;
    place->file = dir + "/morvek.ini";
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (!WriteFile(place->file, BenchProfile::Make(ProfileSize))) return false;
    for (int n = 1; n < entries; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/f%05d.dat", n);
        if (!WriteFile(dir + name, "x\r\n")) return false;
    }
    return true;
}

// ---- One call of each case ----------------------------------------------------------

char Result[128];

bool LibraryGet() { return GetPrivateProfileString("Version", "Orwyn", "", Result, sizeof Result, "morvek.ini") == 3; }

char FloorBuffer[65536];
const char *FloorPath;

bool FloorRead() {
    int fd = open(FloorPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, FloorBuffer, sizeof FloorBuffer);
    return close(fd) == 0 && got == ssize_t(ProfileSize);
}

int InihHandler(void *user, const char *section, const char *name, const char *value) {
    if (strcmp(section, "Version") == 0 && strcmp(name, "Orwyn") == 0) {
        snprintf(static_cast<char *>(user), sizeof Result, "%s", value);
    }
    return 1;
}

bool InihGet() {
    Result[0] = '\0';
    return ini_parse(FloorPath, InihHandler, Result) == 0 && strcmp(Result, "1.4") == 0;
}

// The steps of a get, each on its own, in the order the library takes them.
bool StepResolve() { return ResolveProfilePath("morvek.ini"); }

bool StepRecover() { return RecoverFileReplacement(ProfileState.ProfilePath) == ReplacementError::None; }

bool StepOpenReadClose() {
    FileHandle handle;
    if (OpenFileForRead(ProfileState.ProfilePath, &handle) != DosError::None) return false;
    uint16_t got = 0;
    uint32_t size = 0;
    bool ok = SizeOfOpenFile(handle, ProfileState.ProfilePath, &size) == DosError::None && size == ProfileSize &&
              ReadFileBytes(handle, FloorBuffer, uint16_t(ProfileSize), &got) == DosError::None && got == ProfileSize;
    return CloseFile(handle) == DosError::None && ok;
}

bool StepLoad() {
    bool ok = LoadProfile("morvek.ini") && ProfileState.ProfileSize == ProfileSize;
    ReleaseProfile();
    return ok;
}

// The search and copy on a profile loaded once (LoadedForSearch).
bool StepSearch() {
    LocateEntry("Version", "Orwyn");
    return ProfileState.ValueStart && ProfileState.ValueStart[0] == '1';
}

// The system's work of a walk, done plainly: descend the profile's folder
// from the root one name at a time (open without following links, look at
// it, close the one above), reach it in one call that follows no link and
// look at it and at the profile, and list it whole.
std::string WalkedFolder;

bool Descend() {
    int at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = at >= 0;
    size_t start = 1;
    while (ok && start < WalkedFolder.size()) {
        size_t end = WalkedFolder.find('/', start);
        if (end == std::string::npos) end = WalkedFolder.size();
        std::string name = WalkedFolder.substr(start, end - start);
        int next = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_PATH | O_DIRECTORY);
        struct stat st;
        ok = next >= 0 && fstat(next, &st) == 0;
        close(at);
        at = next;
        start = end + 1;
    }
    if (at >= 0) close(at);
    return ok;
}

bool List(const char *folder) {
    DIR *d = opendir(folder);
    if (!d) return false;
    long n = 0;
    while (readdir(d)) ++n;
    return closedir(d) == 0 && n > 2;
}

bool Direct() {
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int at = int(syscall(SYS_openat2, AT_FDCWD, WalkedFolder.c_str(), &how, sizeof how));
    struct stat st, file;
    bool ok = at >= 0 && fstat(at, &st) == 0 && fstatat(at, "morvek.ini", &file, AT_SYMLINK_NOFOLLOW) == 0;
    if (at >= 0) close(at);
    return ok;
}

bool ListFolder() { return List(WalkedFolder.c_str()); }

// ---- Cases and rounds ------------------------------------------------------------------

struct Case {
    std::string name;
    std::string etc;    // ETC for the call (the profile's folder)
    std::string floor;  // the file FloorRead and InihGet read
    bool (*call)();
    bool loaded;                             // the profile stays loaded across the batch (StepSearch)
    long calls;                              // per batch, set by the calibration
    std::vector<double> wall, user, system;  // µs per call, one per round
};

std::vector<Case> Cases;

void Add(const std::string &name, const Place &place, bool (*call)(), bool loaded = false) {
    Case c;
    c.name = name;
    c.etc = place.dir;
    c.floor = place.file;
    c.call = call;
    c.loaded = loaded;
    c.calls = 1;
    Cases.push_back(c);
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double Micros(const timeval &t) { return t.tv_sec * 1e6 + t.tv_usec; }

void Enter(const Case &c) {
    setenv("ETC", c.etc.c_str(), 1);
    FloorPath = c.floor.c_str();
    WalkedFolder = c.etc;
    // The single steps need a resolved path; the search a loaded profile.
    ResolveProfilePath("morvek.ini");
    if (c.loaded) ReadProfile();
}

void Leave(const Case &c) {
    if (c.loaded) ReleaseProfile();
}

// Runs a batch of calls; false when a call failed.
bool Batch(Case &c, long calls, double *wall, double *user, double *system) {
    Enter(c);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    double start = Now();
    bool ok = true;
    for (long i = 0; i < calls && ok; ++i) ok = c.call();
    double elapsed = Now() - start;
    getrusage(RUSAGE_SELF, &after);
    Leave(c);
    if (!ok) {
        fprintf(stderr, "ERROR:  the case %s failed: %s\n", c.name.c_str(),
                ProfileErrorText() ? ProfileErrorText() : "unexpected result");
        return false;
    }
    *wall = elapsed / calls;
    *user = (Micros(after.ru_utime) - Micros(before.ru_utime)) / calls;
    *system = (Micros(after.ru_stime) - Micros(before.ru_stime)) / calls;
    return true;
}

bool Calibrate(Case &c, double batchMicros) {
    double wall, user, system;
    long calls = 1;
    for (;;) {
        if (!Batch(c, calls, &wall, &user, &system)) return false;
        if (wall * calls >= batchMicros / 10 || calls >= 1 << 24) break;
        calls *= 4;
    }
    c.calls = std::max(1L, long(batchMicros / wall));
    return true;
}

void Json(FILE *out, const std::vector<Place> &places, int rounds) {
    fprintf(out, "{\n  \"rounds\": %d,\n  \"profile_size\": %zu,\n  \"places\": {", rounds, ProfileSize);
    for (size_t i = 0; i < places.size(); ++i)
        fprintf(out, "%s\n    \"%s\": \"%s\"", i ? "," : "", places[i].label.c_str(), places[i].file.c_str());
    fprintf(out, "\n  },\n  \"cases\": {");
    for (size_t i = 0; i < Cases.size(); ++i) {
        const Case &c = Cases[i];
        fprintf(out, "%s\n    \"%s\": {\"calls\": %ld", i ? "," : "", c.name.c_str(), c.calls);
        BenchJson::WriteSeries(out, c.wall, c.user, c.system, "%.4f");
        fprintf(out, "}");
    }
    fprintf(out, "\n  }\n}\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::string root = "/tmp", out, only;
    int rounds = 31;
    double batchMs = 20;
    long onlyCalls = 1000;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strncmp(a, "--dir=", 6) == 0)
            root = a + 6;
        else if (strncmp(a, "--rounds=", 9) == 0)
            rounds = atoi(a + 9);
        else if (strncmp(a, "--batch-ms=", 11) == 0)
            batchMs = atof(a + 11);
        else if (strncmp(a, "--out=", 6) == 0)
            out = a + 6;
        else if (strncmp(a, "--only=", 7) == 0)
            only = a + 7;
        else if (strncmp(a, "--calls=", 8) == 0)
            onlyCalls = atol(a + 8);
        else {
            fprintf(stderr, "ERROR:  unknown argument %s\n", a);
            return 2;
        }
    }
    if (rounds < 1 || batchMs <= 0 || onlyCalls < 0) {
        fprintf(stderr, "ERROR:  --rounds and --batch-ms must be positive, --calls at least 0\n");
        return 2;
    }
    std::string pattern = root + "/host-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        fprintf(stderr, "ERROR:  cannot create a scratch directory in %s\n", root.c_str());
        return 1;
    }
    Scratch = name.data();

    std::vector<Place> places;
    for (int entries : DirectorySizes) {
        Place p;
        std::string label = "entries" + std::to_string(entries);
        if (!MakePlace(&p, label, Scratch + "/" + label, entries)) {
            fprintf(stderr, "ERROR:  cannot lay out %s\n", label.c_str());
            return 1;
        }
        places.push_back(p);
    }
    for (int depth : Depths) {
        std::string dir = Scratch;
        bool ok = true;
        for (int d = 0; d < depth && ok; ++d) {
            dir += "/d";
            ok = mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
        }
        Place p;
        std::string label = "depth" + std::to_string(depth);
        if (!ok || !MakePlace(&p, label, dir, 40)) {
            fprintf(stderr, "ERROR:  cannot lay out %s\n", label.c_str());
            return 1;
        }
        places.push_back(p);
    }
    const Place &usual = places[0];  // 40 entries, just below the scratch directory

    Add("get", usual, LibraryGet);
    Add("floor", usual, FloorRead);
    Add("inih", usual, InihGet);
    Add("step resolve", usual, StepResolve);
    Add("step recover", usual, StepRecover);
    Add("step open-read-close", usual, StepOpenReadClose);
    Add("step load", usual, StepLoad);
    Add("step search", usual, StepSearch, true);
    Add("system descend", usual, Descend);
    Add("system direct", usual, Direct);
    Add("system list folder", usual, ListFolder);
    for (size_t i = 1; i < places.size(); ++i) {
        Add("get " + places[i].label, places[i], LibraryGet);
        Add("floor " + places[i].label, places[i], FloorRead);
    }

    int status = 0;
    if (!only.empty()) {
        // One case alone, for a count of its system calls.
        auto c = std::find_if(Cases.begin(), Cases.end(), [&](const Case &k) { return k.name == only; });
        double wall, user, system;
        if (c == Cases.end()) {
            fprintf(stderr, "ERROR:  no case named %s\n", only.c_str());
            status = 2;
        } else {
            access("/host-bench: begin", F_OK);
            if (!Batch(*c, onlyCalls, &wall, &user, &system)) status = 1;
            access("/host-bench: end", F_OK);
        }
    } else {
        for (Case &c : Cases)
            if (!Calibrate(c, batchMs * 1000)) status = 1;
        for (int r = 0; r < rounds && status == 0; ++r) {
            for (Case &c : Cases) {
                double wall, user, system;
                if (!Batch(c, c.calls, &wall, &user, &system)) {
                    status = 1;
                    break;
                }
                c.wall.push_back(wall);
                c.user.push_back(user);
                c.system.push_back(system);
            }
        }
        if (status == 0) {
            FILE *f = out.empty() ? stdout : fopen(out.c_str(), "w");
            if (!f) {
                fprintf(stderr, "ERROR:  cannot write %s\n", out.c_str());
                status = 1;
            } else {
                Json(f, places, rounds);
                if (f != stdout) fclose(f);
            }
        }
    }
    std::string remove = "rm -rf '" + Scratch + "'";
    if (system(remove.c_str()) != 0) fprintf(stderr, "ERROR:  cannot remove %s\n", Scratch.c_str());
    return status;
}
