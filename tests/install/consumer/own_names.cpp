// own_names PROFILE: a program with names of its own that the library uses
// inside (ProfileState, ReadLine, DeleteFile, with the library's own C++
// signatures), which must link beside it and stay the program's: the library
// neither takes them nor calls them. Does what consumer does, then checks
// that its own definitions were left alone.
#include <cstdio>

#include "profile/profile.h"

int ProfileState = 7;
struct Line;
struct FileDirectory;
static int OwnCalls = 0;
void ReadLine(char *, Line *) { ++OwnCalls; }
int DeleteFile(const FileDirectory &, const char *) { return ++OwnCalls; }

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (!WritePrivateProfileString("Version", "Tesk", "2.1", argv[1])) {
        std::printf("ERROR:  %s\n", ProfileErrorText());
        return 1;
    }
    char adapter[40];
    GetPrivateProfileString("Network", "Adapter", "none", adapter, sizeof adapter, argv[1]);
    int ambra = GetPrivateProfileInt("Version", "Ambra", -1, argv[1]);
    if (ProfileState != 7 || OwnCalls != 0) {
        std::printf("the library used the program's own names: ProfileState %d, %d calls\n", ProfileState, OwnCalls);
        return 4;
    }
    std::printf("Adapter %s, Ambra level %d\n", adapter, ambra);
    return 0;
}
