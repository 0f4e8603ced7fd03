// Helpers shared by the tests: scratch directories, whole-file bytes, and
// running a built program as a process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh directory under /tmp, removed with everything in it when the
// object goes.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void WriteBytes(const std::string &path, const std::string &bytes);
std::string ReadBytes(const std::string &path);  // "" when missing
bool Exists(const std::string &path);
std::vector<std::string> ListDir(const std::string &path);  // sorted names, no . and ..

struct RunResult {
    int status = -1;     // exit status, or -1 when killed
    std::string output;  // standard output
};

// Runs program with args; env holds variables to set, or to unset when
// mapped to the empty text. cwd empty = inherit.
RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");

// Path of a built host program.
std::string HostProgram(const std::string &name);

}  // namespace TestSupport
