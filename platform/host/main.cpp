// Process entry of the host programs: hands the command line to the program.
#include "platform/host/host_process.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    IgnoreFileSizeSignal();
    return ProgramMain(argc, argv);
}
