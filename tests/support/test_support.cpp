/*
 * Gives tests throwaway directories, whole-file reads and writes, and child processes whose output
 * and exit status come back as values. Both ways of running a program meet in one fork-and-exec
 * routine, which feeds the child's two output streams into a single pipe, reads that pipe to its
 * end and only then reaps the child. When the child is to run as a different user, the program
 * path is first swapped for a world-executable copy, kept in a per-process cache that is built on
 * first use. Collecting from an already started child is separate, because it works against a
 * deadline.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array.
    char name[] = "/tmp/mvXXXXXX";
    char resolved[PATH_MAX];
    // Where /tmp is a symbolic link, realpath makes path name the directory it leads to.
    if (!mkdtemp(name) || !realpath(name, resolved)) throw std::runtime_error("mkdtemp failed");
    path = resolved;
}

ScratchDir::~ScratchDir() {
    // Write permission comes back first: rm cannot remove entries from a directory that a test
    // left read-only.
    std::string command = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
    }
}

void WriteBytes(const std::string &path, const std::string &bytes, unsigned mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    // The stream creates the file under the umask, which chmod does not apply, so a mode such as
    // 0666 is set in full.
    chmod(path.c_str(), mode_t(mode));
}

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string &path) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as an empty one.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// The copies of the programs for other users, in one directory of this process.
struct OthersCopies {
    std::string dir;
    std::string why;  // why none can run; "" when they can
    std::map<std::string, std::string> copies;
    pid_t owner = getpid();  // a forked child that exits normally leaves the copies alone
    OthersCopies() {
        char name[] = "/tmp/mvrunXXXXXX";
        struct statvfs fs;
        if (!mkdtemp(name)) {
            why = std::string("cannot make a directory for other users' copies of the programs in /tmp: ") +
                  std::strerror(errno);
        } else {
            dir = name;
            // mkdtemp creates the directory with mode 0700, which shuts other users out. A failure
            // is kept in why rather than thrown, so a test can ask first.
            if (chmod(name, 0755) != 0)
                why = "cannot open " + dir + " to other users: " + std::strerror(errno);
            else if (statvfs(name, &fs) == 0 && (fs.f_flag & ST_NOEXEC))
                why = "/tmp is mounted noexec: other users cannot run the programs' copies there";
        }
    }
    ~OthersCopies() {
        if (dir.empty() || getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

OthersCopies &Copies() {
    static OthersCopies copies;
    return copies;
}

}  // namespace

std::string OthersCannotRun() { return Copies().why; }

std::string RunnableByOthers(const std::string &program) {
    OthersCopies &c = Copies();
    if (!c.why.empty()) throw std::runtime_error(c.why);
    auto found = c.copies.find(program);
    if (found != c.copies.end()) return found->second;
    // The count in front keeps programs with the same file name apart: the first copy is 0-name,
    // the next 1-name.
    std::string copy =
        c.dir + "/" + std::to_string(c.copies.size()) + "-" + std::filesystem::path(program).filename().string();
    std::error_code error;
    std::filesystem::copy_file(program, copy, error);
    if (error || chmod(copy.c_str(), 0755) != 0)
        throw std::runtime_error("cannot copy " + program + " to " + copy + " for other users: " + error.message());
    return c.copies[program] = copy;
}

namespace {

RunResult Start(const std::string &program, const std::vector<std::string> &args,
                const std::map<std::string, std::string> &env, const std::string &cwd, bool exact, int uid) {
    // The copy is made before the fork, so a failure throws in the test itself and the cache entry
    // stays in the parent.
    const std::string path = uid >= 0 && uid_t(uid) != geteuid() ? RunnableByOthers(program) : program;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if (exact) clearenv();
        for (const auto &[name, value] : env) {
            if (value.empty() && !exact)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            std::fprintf(stderr, "cannot enter %s: %s\n", cwd.c_str(), std::strerror(errno));
            _exit(126);
        }
        // The group changes first, since after setuid to an ordinary user the process may no
        // longer change it. Both come after chdir, which therefore runs with the test's own
        // rights.
        if (uid >= 0 && (setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) {
            std::fprintf(stderr, "cannot become uid %d: %s\n", uid, std::strerror(errno));
            _exit(126);
        }
        std::vector<char *> argv;
        // argv[0] stays the name the caller gave, even when path is the copy.
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s as uid %d: %s\n", path.c_str(), uid, std::strerror(errno));
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test process.
        _exit(127);
    }
    // While the parent held this write end open, the read loop would never see the end of the
    // output.
    close(out[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would block in
    // write and never exit.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

int CollectChild(int fd, int pid, int timeoutSeconds, std::string *output) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool hung = false;
    for (;;) {
        // The time left is worked out anew on each pass, so a child that keeps writing a little
        // cannot push the deadline back.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        struct pollfd p = {fd, POLLIN, 0};
        // The test for left comes first because poll takes a negative timeout as no limit.
        if (left <= 0 || poll(&p, 1, left) == 0) {
            hung = true;
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        output->append(buffer, size_t(n));
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // Checked before the status, which for a child killed here would otherwise read as 128 + 9 =
    // 137.
    if (hung) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env, const std::string &cwd) {
    return Start(program, args, env, cwd, false, -1);
}

RunResult RunExact(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                   const std::map<std::string, std::string> &env, int uid) {
    return Start(program, args, env, cwd, true, uid);
}

}  // namespace TestSupport
