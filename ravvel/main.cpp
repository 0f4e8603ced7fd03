// ravvel's entry point; the program is ravvel/ravvel.cpp.
#include "platform/platform.h"
#include "ravvel/ravvel.h"

int ProgramMain(int argc, char **argv) { return Ravvel::Run(argc, argv); }
