// Process entry of the host programs: hands the command line to the program.
#include "platform/platform.h"

int main(int argc, char **argv) { return ProgramMain(argc, argv); }
