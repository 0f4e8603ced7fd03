/* consumer PROFILE, in C: records the Tesk kit's level 2.1 and prints the
   network adapter and the Ambra kit's level as a number. */
#include <stdio.h>

#include "profile/profile.h"

int main(int argc, char **argv) {
    char adapter[ProfileEntryTextMax + 1];
    int ambra;
    if (argc != 2) return 2;
    if (!WritePrivateProfileString("Version", "Tesk", "2.1", argv[1])) {
        printf("ERROR:  %s\n", ProfileErrorText());
        return 1;
    }
    GetPrivateProfileString("Network", "Adapter", "none", adapter, (int)sizeof adapter, argv[1]);
    if (ProfileErrorKind() != ProfileFailureNone) return 3;
    ambra = GetPrivateProfileInt("Version", "Ambra", -1, argv[1]);
    printf("Adapter %s, Ambra level %d\n", adapter, ambra);
    return 0;
}
