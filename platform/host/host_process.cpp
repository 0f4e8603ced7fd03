// Host implementation of running a program (the real file system's slot of
// RunProgram, platform.h) and of the process set-up of host_process.h. The
// program is found by the one walk (host_walk.h), under the trust rule for
// programs.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>

#include <string>

#include "platform/errors.h"
#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/host/host_posix.h"
#include "platform/host/host_process.h"
#include "platform/host/host_walk.h"

namespace {

// Whether SIGXFSZ had its default action before IgnoreFileSizeSignal.
bool FileSizeSignalWasDefault = false;

RunError RunErrorFor(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return RunError::NoSuchFile;
    case EACCES:
    case EPERM:
    case EISDIR: return RunError::AccessDenied;
    case ENOEXEC: return RunError::ExecFormat;
    case ENOMEM:
    case EAGAIN: return RunError::NoMemory;
    case E2BIG: return RunError::ArgumentsTooLong;
    default: return error != 0 ? RunError(error) : RunError::NoSuchFile;
    }
}

// Starts started (the file to run) with argv[0] shown, the two arguments,
// and waits for it: 0 and its return word, or a RunError code.
RunError Spawn(const char *started, char *shown, char *first, char *second, uint16_t *returnWord) {
    char *argv[] = {shown, first, second, nullptr};
    pid_t pid = 0;
    if (int error = HostCall::Spawn(started, argv, FileSizeSignalWasDefault, &pid); error != 0)
        return RunErrorFor(error);
    int status = 0;
    if (HostCall::WaitFor(pid, &status) != 0) return RunErrorFor(errno);
    // A program killed by a signal ended abnormally, as a Ctrl-C ends a DOS
    // program: high byte 1, the signal number in the low byte.
    if (WIFSIGNALED(status))
        *returnWord = uint16_t(0x100 | (WTERMSIG(status) & 0xFF));
    else
        *returnWord = uint16_t(WEXITSTATUS(status) & 0xFF);
    return RunError::None;
}

}  // namespace

void IgnoreFileSizeSignal() { HostCall::IgnoreSignal(SIGXFSZ, &FileSizeSignalWasDefault); }

namespace Posix {

RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord) {
    *returnWord = 0;
    std::string first = argument1 ? argument1 : "";
    std::string second = argument2 ? argument2 : "";
    // The program is walked for as a program: nothing on its way, nor the
    // file, that another user may replace or write. It is started through
    // the descriptor of the file checked (kept open across exec, so that an
    // interpreter of a script can open it too), never by its name again.
    HostPlace place;
    DosError code = WalkHostPath(program, &place, WalkFor::Program);
    int file =
        code != DosError::None ? -1 : HostCall::WalkOpen(place.directory, place.name.c_str(), O_PATH | O_NOFOLLOW);
    CloseHostPlace(&place);
    if (code == DosError::FileNotFound || code == DosError::PathNotFound) return RunError::NoSuchFile;
    if (code != DosError::None || place.name.empty()) return RunError::AccessDenied;
    if (file < 0) return RunErrorFor(errno);
    std::string path = place.shown;
    std::string started = "/proc/self/fd/" + Decimal((unsigned long)file);
    RunError error = Spawn(started.c_str(), &path[0], &first[0], &second[0], returnWord);
    HostCall::Release(file);
    return error;
}

}  // namespace Posix
