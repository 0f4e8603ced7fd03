// PRFEDIT.COM: one WritePrivateProfileString per run, so that the DOSBox lane
// can check the profile library's deletions on DOS, which kitlevel never
// asks for. Prints the call's result and, on failure, the library's reason.
//
//   PRFEDIT FILE SECTION KEY VALUE   sets the entry
//   PRFEDIT FILE SECTION KEY         deletes the entry
//   PRFEDIT FILE SECTION             deletes the section
#include "common/text.h"
#include "console/console.h"
#include "platform/platform.h"
#include "profile/profile.h"

int ProgramMain(int argc, char **argv) {
    if (argc < 3) {
        Console::PrintError("PRFEDIT FILE SECTION [KEY [VALUE]]");
        return 2;
    }
    const char *key = argc > 3 ? argv[3] : nullptr;
    const char *value = argc > 4 ? argv[4] : nullptr;
    int16_t result = WritePrivateProfileString(argv[2], key, value, argv[1]);
    Console::Print(result ? "result 1\n" : "result 0\n");
    if (ProfileErrorText()) {
        Console::Print(ProfileErrorText());
        Console::Print("\n");
    }
    return result ? 0 : 1;
}
