// Whole processes beside their floors, in rounds that interleave every
// command, so that a ratio compares runs taken moments apart on a shared
// machine:
//   - `profile get` of the last entry of a 1 KiB profile beside `baseline
//     --read` (open, read, close) of it, and git config's get;
//   - kitlevel and `profile set` on profiles of 1, 8 and 32 KiB beside the
//     durable rewrite of the same file (baseline), beside that rewrite
//     without its fsyncs, and beside git config and a script of Python's
//     configparser (with --source) making the same edit;
//   - `profile set` with the profile 5, 30 and 60 directories below the
//     scratch directory, beside the durable rewrite at the same depth.
// Every write run starts from the same durable profile: the restore before it
// is not timed. Each round runs every command once; the report gives medians
// over the rounds, each ratio taken inside its round.
//
//   process_bench --build=BUILD [--source=ROOT] [--dir=D] [--rounds=N] [--out=FILE]
//
// BUILD is the build tree holding installed/kitlevel, installed/profile and
// bench/baseline; ROOT the source tree (bench/configparser_set.py). The figures go to FILE (JSON; standard output without
// --out). Not a test.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_json.h"
#include "bench/bench_profiles.h"

extern char **environ;

namespace {

constexpr size_t GetSize = 1024;
constexpr size_t WriteSizes[] = {1024, 8192, 32767};
constexpr int Depths[] = {5, 30, 60};

struct Command {
    std::string group;  // commands of a group are compared with its floor
    std::string name;
    std::string etc;  // ETC for the run ("" leaves it unset)
    std::vector<std::string> argv;
    std::string restore;                     // the profile to restore before each run ("" none)
    std::string content;                     // what it is restored to
    bool floor;                              // the group's floor
    std::vector<double> wall, user, system;  // µs, one per round
};

std::vector<Command> Commands;

bool WriteDurably(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    std::string dir = path.substr(0, path.rfind('/'));
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && d >= 0 && fsync(d) == 0;
    if (d >= 0) close(d);
    return ok;
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double Micros(const timeval &t) { return t.tv_sec * 1e6 + t.tv_usec; }

// Runs the command once, its output to /dev/null; false when it could not
// be run or did not exit 0.
bool Run(Command &c) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "ETC=", 4) != 0) env.push_back(*e);
    if (!c.etc.empty()) env.push_back("ETC=" + c.etc);
    std::vector<char *> envp, argv;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    for (std::string &a : c.argv) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (!c.restore.empty() && !WriteDurably(c.restore, c.content)) {
        fprintf(stderr, "ERROR:  cannot restore %s\n", c.restore.c_str());
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    double start = Now();
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        fprintf(stderr, "ERROR:  cannot run %s: %s\n", argv[0], strerror(error));
        return false;
    }
    int status;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    double elapsed = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "ERROR:  %s (%s) did not exit 0\n", c.name.c_str(), c.group.c_str());
        return false;
    }
    c.wall.push_back(elapsed);
    c.user.push_back(Micros(usage.ru_utime));
    c.system.push_back(Micros(usage.ru_stime));
    return true;
}

void Add(const std::string &group, const std::string &name, const std::string &etc, std::vector<std::string> argv,
         const std::string &restore, const std::string &content, bool floor) {
    Command c;
    c.group = group;
    c.name = name;
    c.etc = etc;
    c.argv = argv;
    c.restore = restore;
    c.content = content;
    c.floor = floor;
    Commands.push_back(c);
}

bool MakeDir(const std::string &path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

void Json(FILE *out, int rounds) {
    fprintf(out, "{\n  \"rounds\": %d,\n  \"commands\": [", rounds);
    for (size_t i = 0; i < Commands.size(); ++i) {
        const Command &c = Commands[i];
        fprintf(out, "%s\n    {\"group\": \"%s\", \"name\": \"%s\", \"floor\": %s", i ? "," : "", c.group.c_str(),
                c.name.c_str(), c.floor ? "true" : "false");
        BenchJson::WriteSeries(out, c.wall, c.user, c.system, "%.1f");
        fprintf(out, "}");
    }
    fprintf(out, "\n  ]\n}\n");
}

}  // namespace

int main(int argc, char **argv) {
    std::string root = "/tmp", out, build, source;
    int rounds = 101;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strncmp(a, "--dir=", 6) == 0)
            root = a + 6;
        else if (strncmp(a, "--build=", 8) == 0)
            build = a + 8;
        else if (strncmp(a, "--source=", 9) == 0)
            source = a + 9;
        else if (strncmp(a, "--rounds=", 9) == 0)
            rounds = atoi(a + 9);
        else if (strncmp(a, "--out=", 6) == 0)
            out = a + 6;
        else {
            fprintf(stderr, "ERROR:  unknown argument %s\n", a);
            return 2;
        }
    }
    if (build.empty() || rounds < 1) {
        fprintf(stderr,
                "ERROR:  usage: process_bench --build=BUILD [--source=ROOT] [--dir=D] [--rounds=N] [--out=FILE]\n");
        return 2;
    }
    std::string pattern = root + "/process-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        fprintf(stderr, "ERROR:  cannot create a scratch directory in %s\n", root.c_str());
        return 1;
    }
    std::string scratch = name.data();
    const std::string kitlevel = build + "/installed/kitlevel", profile = build + "/installed/profile",
                      baseline = build + "/bench/baseline";
    const std::string git = access("/usr/bin/git", X_OK) == 0 ? "/usr/bin/git" : "";

    bool ok = true;
    {
        std::string dir = scratch + "/get", file = dir + "/morvek.ini", text = BenchProfile::Make(GetSize);
        ok = MakeDir(dir) && WriteDurably(file, text);
        Add("get", "profile get", dir, {profile, "get", "morvek", "Version", "Orwyn"}, "", "", false);
        if (!git.empty())
            Add("get", "git config --get", "", {git, "config", "--file", file, "--get", "Version.Orwyn"}, "", "",
                false);
        Add("get", "baseline --read", "", {baseline, "--read", file}, "", "", true);
    }
    for (size_t size : WriteSizes) {
        std::string group = "write " + std::to_string(size);
        std::string dir = scratch + "/w" + std::to_string(size), file = dir + "/morvek.ini";
        std::string text = BenchProfile::Make(size);
        ok = ok && MakeDir(dir);
        Add(group, "kitlevel", dir, {kitlevel, "tesk", "2.1"}, file, text, false);
        Add(group, "profile set", dir, {profile, "set", "morvek", "Version", "Tesk", "2.1"}, file, text, false);
        Add(group, "baseline", "", {baseline, file}, file, text, true);
        Add(group, "baseline --no-sync", "", {baseline, "--no-sync", file}, file, text, false);
        if (!git.empty())
            Add(group, "git config --file", "", {git, "config", "--file", file, "Version.Tesk", "2.1"}, file, text,
                false);
        // The system's interpreter: no version-manager shim in the timings.
        if (!source.empty() && access("/usr/bin/python3", X_OK) == 0)
            Add(group, "python3 configparser", "",
                {"/usr/bin/python3", source + "/bench/configparser_set.py", file, "Version", "Tesk", "2.1"}, file, text,
                false);
    }
    for (int depth : Depths) {
        std::string group = "depth " + std::to_string(depth);
        std::string dir = scratch;
        for (int d = 0; d < depth && ok; ++d) ok = MakeDir(dir += "/d");
        dir += std::to_string(depth);
        ok = ok && MakeDir(dir);
        std::string file = dir + "/morvek.ini", text = BenchProfile::Make(GetSize);
        Add(group, "profile set", dir, {profile, "set", "morvek", "Version", "Tesk", "2.1"}, file, text, false);
        Add(group, "baseline", "", {baseline, file}, file, text, true);
    }
    if (!ok) {
        fprintf(stderr, "ERROR:  cannot lay out the profiles in %s\n", scratch.c_str());
        return 1;
    }

    // One run of each not counted, then the rounds.
    int status = 0;
    for (int r = 0; r <= rounds && status == 0; ++r) {
        for (Command &c : Commands) {
            if (!Run(c)) {
                status = 1;
                break;
            }
            if (r == 0) c.wall.clear(), c.user.clear(), c.system.clear();
        }
    }
    if (status == 0) {
        FILE *f = out.empty() ? stdout : fopen(out.c_str(), "w");
        if (!f) {
            fprintf(stderr, "ERROR:  cannot write %s\n", out.c_str());
            status = 1;
        } else {
            Json(f, rounds);
            if (f != stdout) fclose(f);
        }
    }
    std::string remove = "rm -rf '" + scratch + "'";
    if (system(remove.c_str()) != 0) fprintf(stderr, "ERROR:  cannot remove %s\n", scratch.c_str());
    return status;
}
