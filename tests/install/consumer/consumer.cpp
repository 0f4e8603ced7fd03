// consumer PROFILE: records the Tesk kit's level 2.1 and prints the network
// adapter and the Ambra kit's level as a number.
#include <cstdio>

#include "profile/profile.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (!WritePrivateProfileString("Version", "Tesk", "2.1", argv[1])) {
        std::printf("ERROR:  %s\n", ProfileErrorText());
        return 1;
    }
    char adapter[ProfileLimits::EntryTextMax + 1];
    GetPrivateProfileString("Network", "Adapter", "none", adapter, sizeof adapter, argv[1]);
    if (ProfileErrorKind() != ProfileFailure::None) return 3;
    int ambra = GetPrivateProfileInt("Version", "Ambra", -1, argv[1]);
    std::printf("Adapter %s, Ambra level %d\n", adapter, ambra);
    return 0;
}
