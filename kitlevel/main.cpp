// kitlevel's entry point; the program is kitlevel/kitlevel.cpp.
#include "kitlevel/kitlevel.h"
#include "platform/platform.h"

int ProgramMain(int argc, char **argv) { return Kitlevel::Run(argc, argv); }
