// The rest of the command line on the host: the shell has split the line
// into argv already, so the arguments are joined again with single blanks.
#include "platform/platform.h"

#include <string>

const char *CommandLineFrom(int argc, char **argv, int first) {
    static std::string rest;
    if (first < 1 || !argv || argc <= first) return nullptr;
    rest.clear();
    for (int i = first; i < argc; ++i) {
        if (i > first) rest += ' ';
        rest += argv[i];
    }
    return rest.c_str();
}

bool CommandLineMayBeCut() { return false; }
