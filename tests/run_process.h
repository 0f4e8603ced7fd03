// Test support: runs a built program as a process in a chosen directory with
// a chosen environment, and small file helpers for temporary trees.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace testrun {

struct Result {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
};

// Runs program with args (argv[0] is program) in directory cwd with exactly
// the environment env; standard output is captured, standard error passes.
inline Result Run(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                  const std::map<std::string, std::string> &env) {
    std::vector<std::string> envText;
    for (const auto &kv : env) envText.push_back(kv.first + "=" + kv.second);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {-2, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Result result{-1, ""};
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// A fresh directory under /tmp with a short name (command lines built from
// it must stay within the interpreter's 121 characters); removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/ldXXXXXX";
        char *made = mkdtemp(pattern);
        char resolved[4096];
        path = made && realpath(made, resolved) ? resolved : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

inline void WriteFile(const std::string &path, const std::string &bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted.
inline std::vector<std::string> Listing(const std::string &dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &e : std::filesystem::directory_iterator(dir, ignored)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testrun
