// Host implementation of the services of platform/platform.h that are not
// the file system's: memory blocks, the environment, output and the
// platform's constants. (The current directory and running a program are
// the file system table's, host_files.cpp; the command line is
// host_args.cpp's.)
#include <errno.h>
#include <limits.h>

#include "platform/host/host_errno.h"
#include "platform/host/host_faults.h"
#include "platform/platform.h"

// ---- Memory blocks -------------------------------------------------------------

void *AllocDosBlock(uint16_t bytes) {
    size_t paragraphs = size_t(bytes) / 16 + 1;
    return HostCall::Allocate(paragraphs * 16);
}

void FreeDosBlock(void *block) { HostCall::Free(block); }

// ---- Process services ----------------------------------------------------------

// DOS keeps no variable with an empty value (SET NAME= removes it), so an
// empty one reads as not set here too: an empty ETC must not turn into the
// root directory ("\morvek.ini", "\..\BIN\ravvel").
const char *GetEnvironment(const char *name) {
    const char *value = name ? HostCall::Environment(name) : nullptr;
    return value && *value ? value : nullptr;
}

// Output to standard output is not a file service and is not fault-injected
// (host_faults.h says why).
namespace {
int OutputHandle = 1;
}

void UseErrorOutput(bool error) { OutputHandle = error ? 2 : 1; }

bool OutputIsTerminal() { return HostCall::IsTerminal(1); }

// Only a DOS emulator's disk images share what the call refreshes.
void RefreshDriveTables(const char *) {}

DosError WriteOutput(const char *text, uint16_t length) {
    if (!text) return DosError::None;
    uint16_t done = 0;
    while (done < length) {
        ssize_t r = HostCall::WriteOutput(OutputHandle, text + done, length - done);
        if (r < 0) return DosErrorFor(errno, DosError::WriteFault);
        if (r == 0) return DosError::DiskFull;
        done = uint16_t(done + r);
    }
    return DosError::None;
}

extern const uint16_t MaxDirectoryLength = PATH_MAX - 1;
extern const bool ErrorLinesToErrorOutput = true;
extern const bool HighControlsExist = true;
