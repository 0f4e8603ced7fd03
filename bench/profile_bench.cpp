// In-process benchmarks of the profile library beside the bare I/O of a
// durable rewrite.
//
//   profile_bench [--dir=<scratch directory>] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_profiles.h"
#include "profile/profile.h"

namespace {

std::string ScratchRoot = "/tmp";
std::string Directory;  // this run's scratch directory
std::string HostPath;   // the profile as the host sees it
std::string DosPath;    // the same file as a caller of the library names it

constexpr int64_t Sizes[] = {1024, 8192, 32767};

bool WriteAll(int fd, const char *bytes, size_t length) {
    while (length > 0) {
        ssize_t r = write(fd, bytes, length);
        if (r <= 0) return false;
        bytes += r;
        length -= size_t(r);
    }
    return true;
}

// The durable rewrite with nothing else: read once, write the copy, fsync,
// rename, fsync the directory. Also used to restore a file between iterations.
bool Rewrite(const std::string &path, const std::string *replacement, bool sync) {
    static char content[65536];
    size_t size = 0;
    if (replacement) {
        size = replacement->size();
        memcpy(content, replacement->data(), size);
    } else {
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        ssize_t got = read(in, content, sizeof content);
        close(in);
        if (got < 0) return false;
        size = size_t(got);
    }
    std::string copy = path + ".new";
    int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    bool ok = WriteAll(out, content, size);
    if (ok && sync) ok = fsync(out) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && rename(copy.c_str(), path.c_str()) == 0;
    if (ok && sync) {
        int dir = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && fsync(dir) == 0;
        if (dir >= 0) close(dir);
    }
    return ok;
}

bool Prepare(benchmark::State &state, const std::string &content) {
    if (!Rewrite(HostPath, &content, true)) {
        state.SkipWithError("cannot write the profile");
        return false;
    }
    return true;
}

// Times rewrite once per iteration, each time from the same durable file:
// the restore after each runs with the clock stopped, so that every write
// benchmark, the baseline too, starts from the same quiet file system.
template <typename Operation>
void TimeRewrites(benchmark::State &state, const std::string &before, Operation rewrite) {
    if (!Prepare(state, before)) return;
    for (auto _ : state) {
        if (!rewrite()) {
            state.SkipWithError(ProfileErrorText() ? ProfileErrorText() : "rewrite failed");
            break;
        }
        state.PauseTiming();
        bool restored = Rewrite(HostPath, &before, true);
        state.ResumeTiming();
        if (!restored) {
            state.SkipWithError("cannot restore the profile");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::string ProfileOf(const benchmark::State &state) { return BenchProfile::Make(size_t(state.range(0))); }

void BM_Baseline(benchmark::State &state) {
    TimeRewrites(state, ProfileOf(state), [] { return Rewrite(HostPath, nullptr, true); });
}

void BM_BaselineNoSync(benchmark::State &state) {
    TimeRewrites(state, ProfileOf(state), [] { return Rewrite(HostPath, nullptr, false); });
}

// Replace: Tesk's value changes to another of the same length, so the file
// keeps its size.
void BM_Replace(benchmark::State &state) {
    TimeRewrites(state, ProfileOf(state),
                 [] { return WritePrivateProfileString("Version", "Tesk", "1.1", DosPath.c_str()) != 0; });
}

// Insert: a new entry at the end of [Version]; the size named is the file's
// size after the insertion (32,767 bytes is the most a profile may hold).
void BM_Insert(benchmark::State &state) {
    TimeRewrites(state, BenchProfile::Make(size_t(state.range(0)) - BenchProfile::InsertedLineLength), [] {
        return WritePrivateProfileString("Version", BenchProfile::InsertedKey, "1.0", DosPath.c_str()) != 0;
    });
}

// Delete: an entry of [Version] goes; the size named is the file's before.
void BM_Delete(benchmark::State &state) {
    TimeRewrites(state, ProfileOf(state),
                 [] { return WritePrivateProfileString("Version", "Tesk", nullptr, DosPath.c_str()) != 0; });
}

// Query: the last entry of the last section, so the search reads it all.
void BM_Get(benchmark::State &state) {
    if (!Prepare(state, BenchProfile::Make(size_t(state.range(0))))) return;
    char result[100];
    for (auto _ : state) {
        int16_t n = GetPrivateProfileString("Version", "Orwyn", "", result, sizeof result, DosPath.c_str());
        if (n != 3) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Register() {
    struct Case {
        const char *name;
        void (*function)(benchmark::State &);
        benchmark::TimeUnit unit;
    };
    const Case cases[] = {
        {"Baseline", BM_Baseline, benchmark::kMicrosecond},
        {"BaselineNoSync", BM_BaselineNoSync, benchmark::kMicrosecond},
        {"Replace", BM_Replace, benchmark::kMicrosecond},
        {"Insert", BM_Insert, benchmark::kMicrosecond},
        {"Delete", BM_Delete, benchmark::kMicrosecond},
        {"Get", BM_Get, benchmark::kMicrosecond},
    };
    for (const Case &c : cases) {
        benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(c.name, c.function);
        for (int64_t size : Sizes) b->Arg(size);
        // fsync waits for the device: wall-clock time is the cost that counts.
        b->UseRealTime()->Unit(c.unit);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--dir=", 6) == 0)
            ScratchRoot = argv[i] + 6;
        else
            rest.push_back(argv[i]);
    }
    std::string pattern = ScratchRoot + "/profile-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        fprintf(stderr, "ERROR:  cannot create a scratch directory in %s\n", ScratchRoot.c_str());
        return 1;
    }
    Directory = name.data();
    HostPath = Directory + "/morvek.ini";
    DosPath = Directory + "\\morvek.ini";

    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    unlink(HostPath.c_str());
    unlink((HostPath + ".new").c_str());
    rmdir(Directory.c_str());
    return 0;
}
