// lodrant's entry point; the program is lodrant/install.cpp.
#include "lodrant/lodrant.h"
#include "platform/platform.h"

int ProgramMain(int argc, char **argv) { return Lodrant::Run(argc, argv); }
