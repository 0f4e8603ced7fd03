// profile: the profile library's operations from the command line, for batch
// files and shell scripts.
//
//   profile get FILE SECTION KEY [DEFAULT]   the value, or DEFAULT
//   profile int FILE SECTION KEY DEFAULT     the value read as a number
//   profile set FILE SECTION KEY VALUE...    the rest of the line is the value
//   profile del FILE SECTION [KEY]           the entry, or the whole section
//   profile keys FILE SECTION                the section's key names
//   profile sections FILE                    the section names
//
// FILE is resolved by the library (a bare name in ETC, ".INI" added when it
// holds no dot). Exit status: 0 found or done, 1 not found, 2 usage error or
// refused input, 3 the profile could not be read or written, or the output
// could not be written, 4 written but perhaps not durable (the directory's
// sync failed after the rename); on 2 to 4 one ERROR line on standard error
// gives the reason. "profile /?", --help or -h shows the usage, --version
// the version.
#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "profilecmd/profilecmd.h"

namespace {

namespace Status {
constexpr int Done = 0;
constexpr int NotFound = 1;
constexpr int Refused = 2;
constexpr int Failed = 3;
constexpr int NotDurable = 4;  // written, but the directory's sync failed
}  // namespace Status

// A value never needs more bytes than the profile itself, so an area of the
// largest profile's size holds any of them whole.
constexpr int16_t ResultCapacity = int16_t(ProfileLimits::ProfileSizeMax);
// Most values fit this area; only a longer one is read again into the large
// area, so that reading a value needs no more memory than the library does.
constexpr int16_t ShortCapacity = 128;
// The value of set: the DOS command tail holds at most 127 characters.
constexpr uint16_t ValueCapacity = 256;

// Passed as the default of a read: no value can be it, since a value ends
// at its line break.
constexpr const char *Absent = "\n";
constexpr const char *NoMemory = "Not enough memory";

char ShortArea[ShortCapacity];
char Value[ValueCapacity];

enum Operation { Get, Int, Set, Del, Keys, Sections };

struct Command {
    const char *word;
    uint8_t least, most;  // arguments after the word
    const char *usage;
};

constexpr uint8_t Unlimited = 0xFF;
constexpr Command Commands[] = {
    {"get", 3, 4, "get FILE SECTION KEY [DEFAULT]"},
    {"int", 4, 4, "int FILE SECTION KEY DEFAULT"},
    {"set", 4, Unlimited, "set FILE SECTION KEY VALUE..."},
    {"del", 2, 3, "del FILE SECTION [KEY]"},
    {"keys", 2, 2, "keys FILE SECTION"},
    {"sections", 1, 1, "sections FILE"},
};

constexpr const char *Program = "profile ";
constexpr const char *Help =
    "profile /? (or --help, -h) shows this help, --version the version.\n"
    "FILE with a directory is used as given; without one it is in ETC.\n"
    ".INI is added when the name holds no dot.\n"
    "\"...\" may hold blanks; the value of set is the rest of the line as typed.\n"
    "Names and values go out byte for byte; on a terminal a control byte\n"
    "is shown as ^ and a character: ^I tab, ^[ ESC, ^? DEL.\n"
    "ERROR lines go to standard error.\n"
    "Exit: 0 done, 1 not found, 2 usage error or refused input,\n"
    "3 the profile could not be read or written, or the output not written,\n"
    "4 written, but perhaps not durable (the directory could not be synced),\n"
    "8 not enough memory, or a processor before the 80386 (DOS).\n";

// ---- Output ----------------------------------------------------------------

// Whether anything meant for standard output could not be written (a full
// disk, a closed pipe): then the command fails, whatever it found.
bool OutputWasLost = false;

void Put(const char *text, uint16_t length) {
    if (!OutputWasLost && WriteOutput(text, length) != 0) OutputWasLost = true;
}

// Writes length bytes of a name or value and ends the line. Into a file or
// a pipe the bytes go out as they are, so that what get gives, set takes
// back; on a terminal each byte in its shown form (Console::ShownForm: a
// control byte as '^' and the character 40h above it, DEL as "^?"), so that
// it never reaches the terminal raw.
void PutLine(const char *text, uint16_t length) {
    if (!OutputIsTerminal()) {
        Put(text, length);
    } else {
        for (uint16_t i = 0; i < length; ++i) {
            char shown[Console::ShownMax];
            uint8_t n = Console::ShownForm(text[i], shown);
            if (n)
                Put(shown, n);
            else
                Put(text + i, 1);
        }
    }
    Put("\n", 1);
}

// One ERROR line, on standard error, so that v=$(profile get ...) never
// takes it for a value; the status says what kind of failure it was.
void PrintErrorLine(const char *line, const char *more = nullptr) { Console::PrintError(line, more); }

int Refuse(const char *line, const char *more = nullptr) {
    PrintErrorLine(line, more);
    return Status::Refused;
}

int Fail(const char *line) {
    PrintErrorLine(line);
    return Status::Failed;
}

// The library's last call failed: its reason, and the status its kind stands for.
int LibraryFailure() {
    const char *why = ProfileErrorText();
    if (ProfileErrorKind() == ProfileFailure::NotDurable) {
        PrintErrorLine(why);
        return Status::NotDurable;
    }
    return ProfileErrorKind() == ProfileFailure::Refused ? Refuse(why) : Fail(why);
}

// ---- The operations -------------------------------------------------------------

int GetValue(const char *file, const char *section, const char *key, const char *defaultText) {
    char *area = ShortArea;
    int16_t capacity = ShortCapacity;
    int16_t count = GetPrivateProfileString(section, key, Absent, area, capacity, file);
    if (count == capacity - 1) {  // the value may go on: read it whole
        area = static_cast<char *>(AllocDosBlock(uint16_t(ResultCapacity)));
        if (!area) return Fail(NoMemory);
        capacity = ResultCapacity;
        count = GetPrivateProfileString(section, key, Absent, area, capacity, file);
    }
    int status = Status::Done;
    if (ProfileErrorText()) {
        status = LibraryFailure();
    } else if (area[0] == Absent[0]) {
        PutLine(defaultText, Text::Length(defaultText));
        status = Status::NotFound;
    } else {
        PutLine(area, uint16_t(count));
    }
    if (area != ShortArea) FreeDosBlock(area);
    return status;
}

// The default as a decimal number from -32768 to 32767: an optional sign and
// at most five digits.
bool ParseNumber(const char *text, int16_t *number) {
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int32_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9' && digits < 6; ++text, ++digits) value = value * 10 + (*text - '0');
    if (*text || digits == 0 || digits > 5 || value > 32767 + int32_t(negative)) return false;
    *number = int16_t(negative ? -value : value);
    return true;
}

// GetPrivateProfileInt gives the default for a missing entry: an answer other
// than the default is a value, and when it is the default a second read with
// another default tells whether it came from the profile.
int GetNumber(const char *file, const char *section, const char *key, const char *defaultText) {
    int16_t fallback;
    if (!ParseNumber(defaultText, &fallback)) return Refuse("DEFAULT must be a number from -32768 to 32767.");
    int16_t number = GetPrivateProfileInt(section, key, fallback, file);
    if (ProfileErrorText()) return LibraryFailure();
    int status = Status::Done;
    if (number == fallback) {
        int16_t other = int16_t(fallback ^ 1);
        int16_t again = GetPrivateProfileInt(section, key, other, file);
        if (ProfileErrorText()) return LibraryFailure();
        if (again == other) status = Status::NotFound;
    }
    char text[8] = "";
    Text::AppendDecimal(text, sizeof text, number);
    PutLine(text, Text::Length(text));
    return status;
}

// The value is the rest of the command line; blanks at its end are dropped,
// as the shell drops them on the host.
int SetValue(const char *file, const char *section, const char *key, const char *rest) {
    uint16_t length = Text::Length(rest);
    while (length > 0 && (rest[length - 1] == ' ' || rest[length - 1] == '\t')) --length;
    Value[0] = '\0';
    if (!Text::AppendSpan(Value, ValueCapacity, rest, length)) return Refuse("The value is too long.");
    if (!WritePrivateProfileString(section, key, Value, file)) return LibraryFailure();
    return Status::Done;
}

int Delete(const char *file, const char *section, const char *key) {
    if (!WritePrivateProfileString(section, key, nullptr, file)) return LibraryFailure();
    return Status::Done;
}

// Lists the names of a section's entries (section given) or of the sections,
// one at a time straight from the profile, so that a profile of any size the
// library takes can be listed.
int ListNames(const char *file, const char *section) {
    int16_t there = OpenProfileNames(section, file);
    if (ProfileErrorText()) return LibraryFailure();
    const char *name;
    uint16_t length;
    while (NextProfileName(&name, &length)) PutLine(name, length);
    CloseProfileNames();
    return there ? Status::Done : Status::NotFound;
}

int PrintHelp() {
    Console::PrintVersion("profile");
    if (Console::OutputLost()) OutputWasLost = true;
    for (const Command &command : Commands) {
        Put(Program, Text::Length(Program));
        Put(command.usage, Text::Length(command.usage));
        Put("\n", 1);
    }
    Put(Help, Text::Length(Help));
    return Status::Done;
}

int Dispatch(int argc, char **argv) {
    if (argc == 2 && Console::AsksForHelp(argv[1])) return PrintHelp();
    if (argc == 2 && Console::AsksForVersion(argv[1])) {
        Console::PrintVersion("profile");
        if (Console::OutputLost()) OutputWasLost = true;
        return Status::Done;
    }
    const Command *command = nullptr;
    for (const Command &c : Commands)
        if (argc >= 2 && Text::EqualFolded(argv[1], c.word)) command = &c;
    if (!command) return Refuse(Program, "get|int|set|del|keys|sections FILE ... (profile /? tells more)");
    int given = argc - 2;
    if (given < command->least || (command->most != Unlimited && given > command->most))
        return Refuse(Program, command->usage);

    if (Console::RefusedDriveValue("ETC")) return Status::Refused;

    const char *file = argv[2], *section = argv[3], *key = argc > 4 ? argv[4] : nullptr;
    switch (Operation(command - Commands)) {
    case Get: return GetValue(file, section, key, argc > 5 ? argv[5] : "");
    case Int: return GetNumber(file, section, key, argv[5]);
    case Set:
        // The value is the rest of the line: one that DOS may have cut is
        // not stored as if it were whole.
        if (CommandLineMayBeCut())
            return Refuse(
                "The command line reaches the 126 characters DOS passes to a program: the value may "
                "have been cut, and nothing was written.");
        return SetValue(file, section, key, CommandLineFrom(argc, argv, 5));
    case Del: return Delete(file, section, key);
    case Keys: return ListNames(file, section);
    case Sections: return ListNames(file, nullptr);
    }
    return Status::Refused;
}

}  // namespace

namespace ProfileCommand {

int Run(int argc, char **argv) {
    // ERROR lines on standard error on DOS too (handle 2), so that a batch
    // file's captured value never holds one.
    Console::UseErrorOutputForMessages(true);
    int status = Dispatch(argc, argv);
    if (OutputWasLost) return Fail("The output could not be written.");
    return status;
}

}  // namespace ProfileCommand
