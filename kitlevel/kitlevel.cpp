// kitlevel: records the version level of one of the package's kits in the
// package profile morvek.ini, under [Version], and confirms it.
//
//   kitlevel <kit> <level>
//
// Exit status: 0 when the level was recorded (and for "kitlevel /?", which
// shows a short help), 1 for a usage error, a refused level or ETC, or a
// profile that could not be written; 2 recorded, but perhaps not durable;
// 3 recorded, but the confirmation could not be written; 8 (DOS start-up)
// too little memory or a processor before the 386.
#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "kitlevel/kitlevel.h"
#include "platform/limits.h"
#include "platform/platform.h"
#include "profile/profile.h"

namespace {

constexpr uint16_t PathCapacity = PlatformLimits::PathCapacity;
constexpr uint16_t KeyCapacity = 288;
constexpr uint16_t LevelCapacity = 144;
constexpr uint16_t FragmentCapacity = 144;
constexpr uint16_t ConfirmationCapacity = 144;

constexpr char ProfileFileName[] = "morvek.ini";
constexpr const char *ConfirmationIntro = "The Version Level for the ";

struct Kit {
    const char *keyword;   // matched whole, letters without regard to case
    const char *key;       // entry under [Version]
    const char *fragment;  // ends with one space
};

constexpr Kit KitTable[] = {
    {"ambra", "Ambra", "Ambra Kit has been set to "},
    {"Tesk", "Tesk", "Tesk Kit has been set to "},
    {"Kodra", "Kodra", "Kodrist's ToolKit has been set to "},
    {"Orwyn", "Orwyn", "Orwyn Kit has been set to "},
};

// Working storage.
char ProfilePath[PathCapacity];
char Key[KeyCapacity];
char Level[LevelCapacity];
char Fragment[FragmentCapacity];
char Confirmation[ConfirmationCapacity];

const Kit *FindKit(const char *keyword) {
    for (const Kit &kit : KitTable)
        if (Text::EqualFolded(kit.keyword, keyword)) return &kit;
    return nullptr;
}

constexpr const char *Usage = "kitlevel <Ambra|Tesk|Kodra|Orwyn> <level>";
constexpr const char *UsageMore = " (kitlevel /? tells more)";
constexpr const char *HelpIntro =
    "Records the version level of one of the package's kits in the package\n"
    "profile ETC\\morvek.ini, under [Version], and confirms it.\n"
    "\n";
// Status 8 comes from the start-up code of the DOS build.
constexpr const char *HelpStatuses =
    "\n"
    "\n"
    "  level  the text to record: at most 83 to 87 characters, by kit\n"
    "\n"
    "kitlevel /? (or --help, -h) shows this help, --version the version.\n"
    "\n"
    "Exit status: 0 recorded; 1 not recorded (an ERROR line says why);\n"
    "2 recorded, but perhaps not durable;\n"
    "3 recorded, but this confirmation could not be written;\n"
    "8 not enough memory, or a processor before the 80386 (DOS).\n";
// The profile holds the new level, but the directory's sync failed after the
// rename: it may not survive a power loss.
constexpr int StatusNotDurable = 2;
// The level was recorded, but the confirmation could not be written.
constexpr int StatusOutputLost = 3;

// One error line; the program then ends with status 1.
int Fail(const char *a, const char *b = nullptr, const char *c = nullptr, const char *d = nullptr) {
    Console::PrintError(a, b, c, d);
    return 1;
}

// "<what> is too long: at most <limit> characters<rest>"; status 1.
int FailTooLong(const char *what, uint16_t limit, const char *rest) {
    char count[8] = "";
    Text::AppendDecimal(count, sizeof count, limit);
    return Fail(what, " is too long: at most ", count, rest);
}

// The longest ETC: a directory name the system takes, with room in the
// profile path for "\morvek.ini".
uint16_t EtcLimit() {
    constexpr uint16_t room = PathCapacity - 1 - sizeof ProfileFileName;  // the backslash, the NUL
    return MaxDirectoryLength < room ? MaxDirectoryLength : room;
}

// The longest level that fits both the confirmation and the entry line.
uint16_t LevelLimit(const Kit &kit) {
    uint16_t forConfirmation =
        uint16_t(ConfirmationCapacity - 1 - Text::Length(ConfirmationIntro) - Text::Length(kit.fragment));
    uint16_t forEntry = uint16_t(ProfileLimits::EntryTextMax - Text::Length(kit.key));
    return forConfirmation < forEntry ? forConfirmation : forEntry;
}

// When ETC is set, the profile is ETC\morvek.ini (with the platform's
// separator, none added after a separator ETC ends with); otherwise the bare name.
// ETC fits: it is checked against EtcLimit first.
void BuildProfilePath(const char *etc) {
    ProfilePath[0] = '\0';
    if (etc) {
        Text::Append(ProfilePath, PathCapacity, etc);
        uint16_t length = Text::Length(ProfilePath);
        if (!Path::EndsWithSeparator(ProfilePath, length, false))
            Text::AppendChar(ProfilePath, PathCapacity, PathSeparator());
    }
    Text::Append(ProfilePath, PathCapacity, ProfileFileName);
}

int Record(int argc, char **argv) {
    if (Console::AsksForHelp(argv[1])) {  // argv[argc] is null
        Console::PrintVersion("kitlevel");
        Console::Print(HelpIntro);
        Console::Print(Usage);
        Console::Print(HelpStatuses);
        return 0;
    }
    if (Console::AsksForVersion(argv[1])) {
        Console::PrintVersion("kitlevel");
        return 0;
    }
    const Kit *kit = argc >= 3 ? FindKit(argv[1]) : nullptr;
    if (!kit) return Fail(Usage, UsageMore);
    const char *level = argv[2];
    uint16_t limit = LevelLimit(*kit);
    if (Text::HoldsControl(level)) return Fail("The level may not hold control characters.");
    if (Text::Length(level) > limit) return FailTooLong("The level", limit, " characters for this kit.");
    if (Console::RefusedDriveValue("ETC")) return 1;
    const char *etc = GetEnvironment("ETC");
    uint16_t etcLimit = EtcLimit();
    if (etc && Text::Length(etc) > etcLimit) return FailTooLong("ETC", etcLimit, " characters for a directory name.");
    BuildProfilePath(etc);

    Text::Copy(Key, KeyCapacity, kit->key);
    Text::Copy(Level, LevelCapacity, level);
    Text::Copy(Fragment, FragmentCapacity, kit->fragment);
    Text::Copy(Confirmation, ConfirmationCapacity, ConfirmationIntro);
    Text::Append(Confirmation, ConfirmationCapacity, Fragment);
    Text::Append(Confirmation, ConfirmationCapacity, Level);  // fits: checked against the limit above

    if (!WritePrivateProfileString("Version", Key, Level, ProfilePath)) {
        const char *why = ProfileErrorText();
        if (ProfileErrorKind() == ProfileFailure::NotDurable) {
            Console::PrintError("The Version Level was recorded in ", ProfilePath,
                                ", but may not be durable: the directory could not be synced.");
            return StatusNotDurable;
        }
        return Fail("The Version Level was not recorded in ", ProfilePath, why ? ": " : ".", why);
    }
    Console::Print("\n");
    Console::Print(Confirmation);
    Console::Print("\n");
    return 0;
}

}  // namespace

namespace Kitlevel {

int Run(int argc, char **argv) { return Console::Finish(Record(argc, argv), StatusOutputLost); }

}  // namespace Kitlevel
