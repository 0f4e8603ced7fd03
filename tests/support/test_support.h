// Helpers shared by the tests: scratch directories, whole-file bytes, and
// running a built program as a process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh directory under /tmp, removed with everything in it when the
// object goes. Its name is short: command lines built from it must stay
// within the DOS interpreter's 121 characters.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Writes a whole file (creating its directories) and sets its mode.
void WriteBytes(const std::string &path, const std::string &bytes, unsigned mode = 0644);
std::string ReadBytes(const std::string &path);  // "" when missing
bool Exists(const std::string &path);
std::vector<std::string> ListDir(const std::string &path);  // sorted names, no . and ..

struct RunResult {
    int status = -1;     // exit status, or -1 when killed
    std::string output;  // standard output and standard error, as a terminal shows them
};

// Runs program with args (argv[0] is program) and captures its standard
// output and standard error together, in the order written (RunApart, in
// the tests of the streams, keeps them apart). Run: the test's own environment, with the variables of env set, or
// unset where mapped to the empty text; cwd empty = the test's own.
// RunExact: in cwd, with exactly the environment env (a variable mapped to
// the empty text is set, empty), as user uid when uid >= 0.
RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const std::map<std::string, std::string> &env = {}, const std::string &cwd = "");
RunResult RunExact(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                   const std::map<std::string, std::string> &env, int uid = -1);

// Collects a started child's output from fd (the read end of its pipe,
// closed here) until it ends, killing it when it has not ended within
// timeoutSeconds; then waits for it. The status: its exit status, 128 + the
// signal that ended it, or -1 when it was killed for hanging.
int CollectChild(int fd, int pid, int timeoutSeconds, std::string *output);

// Other users (nobody, bare uids) may be unable to reach the built programs:
// a checkout in root's home (mode 0700) is closed to them. A test that runs a
// program as another user runs this copy of it instead, in a directory under
// /tmp that everyone may enter (made once per test process, removed at its
// end). OthersCannotRun gives the reason when no such copy can run ("" when
// it can): a test skips with it.
std::string RunnableByOthers(const std::string &program);
std::string OthersCannotRun();

// The built programs the tests run.
namespace Programs {
inline const std::string Kitlevel = HOST_BIN_DIR "/kitlevel";
inline const std::string Profile = HOST_BIN_DIR "/profile";
inline const std::string Lodrant = HOST_BIN_DIR "/lodrant";
inline const std::string Ravvel = HOST_BIN_DIR "/ravvel";
inline const std::string Standin = TEST_TOOLS_DIR "/standin_command";  // the stand-in interpreter
}  // namespace Programs

}  // namespace TestSupport
