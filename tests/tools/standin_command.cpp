// Stand-in command interpreter for the tests: `standin_command /c LINE`
// splits LINE at spaces and runs its first word as a program with the other
// words as arguments, directly (no shell). The program's name is a DOS path
// text: backslashes read as '/', components found without regard to case.
// The arguments go to the program unchanged, as a DOS interpreter hands on
// the command tail. The process becomes the program, so its exit status is
// the program's.
//
// When STANDIN_LOG names a file, one record per run is appended to it: the
// name it was started under, then each argument, each on a line of its own.
#include "platform/host/host_walk.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void Log(int argc, char **argv) {
    const char *logPath = getenv("STANDIN_LOG");
    if (!logPath || !*logPath) return;
    FILE *log = fopen(logPath, "ab");
    if (!log) return;
    for (int i = 0; i < argc; ++i) fprintf(log, "%s\n", argv[i]);
    fclose(log);
}

std::vector<std::string> SplitAtSpaces(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        if (end > i) words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

}  // namespace

int main(int argc, char **argv) {
    Log(argc, argv);
    if (argc < 3 || strcasecmp(argv[1], "/c") != 0) {
        fprintf(stderr, "standin_command: usage: /c command line\n");
        return 1;
    }
    std::string line = argv[2];
    for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
    std::vector<std::string> words = SplitAtSpaces(line);
    if (words.empty()) return 0;

    std::string program = HostPathFor(words[0].c_str());
    std::vector<char *> childArgv;
    childArgv.push_back(&program[0]);
    for (size_t i = 1; i < words.size(); ++i) childArgv.push_back(&words[i][0]);
    childArgv.push_back(nullptr);
    fflush(stdout);
    execv(program.c_str(), childArgv.data());
    printf("Bad command or file name\n");
    return 1;
}
