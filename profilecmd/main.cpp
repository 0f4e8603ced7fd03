// The profile command's entry point; the program is profilecmd/profilecmd.cpp.
#include "platform/platform.h"
#include "profilecmd/profilecmd.h"

int ProgramMain(int argc, char **argv) { return ProfileCommand::Run(argc, argv); }
