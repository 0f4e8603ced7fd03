// profile: the profile library's operations from the command line, for batch
// files and shell scripts. Its commands are the rows of Commands below, each
// with its words and its handler; the help and every usage line are made
// from them. section and dump take --format=F first: F is ini (the default),
// sh (lines a POSIX shell can eval) or bat (SET lines a DOS batch file can
// CALL); docs/commands.md gives their rules.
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
#include "platform/files.h"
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

// The value of set: the DOS command tail holds at most 127 characters.
constexpr uint16_t ValueCapacity = 256;

char Value[ValueCapacity];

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
    if (!OutputWasLost && WriteOutput(text, length) != DosError::None) OutputWasLost = true;
}

// Writes length bytes of a name or value. Into a file or a pipe the bytes
// go out as they are, so that what get gives, set takes back; on a terminal
// each byte in its shown form (Console::ShownForm: a control byte as '^' and
// the character 40h above it, DEL as "^?"), so that it never reaches the
// terminal raw.
void PutShown(const char *text, uint16_t length) {
    if (!OutputIsTerminal()) {
        Put(text, length);
        return;
    }
    for (uint16_t i = 0; i < length; ++i) {
        char shown[Console::ShownMax];
        uint8_t n = Console::ShownForm(text[i], shown);
        if (n)
            Put(shown, n);
        else
            Put(text + i, 1);
    }
}

// The same, and the line's end.
void PutLine(const char *text, uint16_t length) {
    PutShown(text, length);
    Put("\n", 1);
}

// The library's words for a memory block DOS refused it (for the profile's
// image, or an edit's): the ERROR line then says first that memory is short.
constexpr const char *BlockRefused = "Unable to malloc file IO buffer!";

const char *MemoryNote(const char *why) {
    return why && Text::EqualFolded(why, BlockRefused) ? "Not enough memory for the profile: " : nullptr;
}

// One ERROR line, on standard error, so that v=$(profile get ...) never
// takes it for a value; the status says what kind of failure it was.
void PrintErrorLine(const char *line, const char *more = nullptr) { Console::PrintError(MemoryNote(line), line, more); }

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

enum Format { Plain, Shell, Batch };

// What an operation is given: the words after the command's name in order
// (FILE first), null from the first one left out; the form --format chose;
// and ProgramMain's argc and argv, for the rest of set's line.
constexpr int GivenMax = 4;
struct Given {
    const char *word[GivenMax];
    Format format;
    int argc;
    char **argv;
};

// The value straight from the profile's block, so that a value of any
// length the profile holds needs no memory beside it.
int GetValue(const Given &g) {
    const char *file = g.word[0], *section = g.word[1], *key = g.word[2], *defaultText = g.word[3];
    const char *value;
    uint16_t length;
    if (!OpenProfileValue(section, key, &value, &length, file)) {
        if (ProfileErrorText()) return LibraryFailure();
        // Not there: the default, or an empty line when none was given.
        PutLine(defaultText, defaultText ? Text::Length(defaultText) : 0);
        return Status::NotFound;
    }
    PutLine(value, length);
    CloseProfileNames();
    return Status::Done;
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

int GetNumber(const Given &g) {
    const char *file = g.word[0], *section = g.word[1], *key = g.word[2], *defaultText = g.word[3];
    int16_t number;
    if (!ParseNumber(defaultText, &number)) return Refuse("DEFAULT must be a number from -32768 to 32767.");
    int16_t there = GetPrivateProfileNumber(section, key, &number, file);
    if (ProfileErrorText()) return LibraryFailure();
    char text[8] = "";
    Text::AppendDecimal(text, sizeof text, number);
    PutLine(text, Text::Length(text));
    return there ? Status::Done : Status::NotFound;
}

// VALUE's place in argv: the program, "set", FILE, SECTION, KEY, VALUE.
constexpr int SetValueAt = 5;

// The value is the rest of the command line; blanks at its end are dropped,
// as the shell drops them on the host. One that DOS may have cut is not
// stored as if it were whole.
int SetValue(const Given &g) {
    if (CommandLineMayBeCut())
        return Refuse(
            "The command line reaches the 126 characters DOS passes to a program: the value may "
            "have been cut, and nothing was written.");
    const char *file = g.word[0], *section = g.word[1], *key = g.word[2];
    const char *rest = CommandLineFrom(g.argc, g.argv, SetValueAt);
    uint16_t length = Text::Length(rest);
    while (length > 0 && (rest[length - 1] == ' ' || rest[length - 1] == '\t')) --length;
    Value[0] = '\0';
    if (!Text::AppendSpan(Value, ValueCapacity, rest, length)) return Refuse("The value is too long.");
    if (!WritePrivateProfileString(section, key, Value, file)) return LibraryFailure();
    return Status::Done;
}

// The entry, or with no KEY the whole section.
int Delete(const Given &g) {
    if (!WritePrivateProfileString(g.word[1], g.word[2], nullptr, g.word[0])) return LibraryFailure();
    return Status::Done;
}

// Lists the names of a section's entries (keys: section given) or of the
// sections (sections: none given), one at a time straight from the profile,
// so that a profile of any size the library takes can be listed.
int ListNames(const Given &g) {
    const char *file = g.word[0], *section = g.word[1];
    int16_t there = OpenProfileNames(section, file);
    if (ProfileErrorText()) return LibraryFailure();
    const char *name;
    uint16_t length;
    while (NextProfileName(&name, &length)) PutLine(name, length);
    CloseProfileNames();
    return there ? Status::Done : Status::NotFound;
}

// ---- Whole sections: section and dump -----------------------------------------

// The variable a pair becomes in the sh and bat forms: "ini_", the section
// name, "_", the key, every byte of the names but a letter or a digit made
// "_". The prefix keeps a profile from setting a variable the shell or DOS
// runs by (PATH, IFS, COMSPEC).
constexpr const char *VariablePrefix = "ini_";
// A DOS batch file's line holds at most 127 characters; the environment of
// the DOS command interpreter takes 256 bytes unless it was started with a
// larger /E. The bat form refuses what would not fit either.
constexpr uint16_t BatchLineMax = 127;
constexpr uint16_t BatchEnvironmentMax = 256;
// An ERROR line's names: a section name and a key, cut to fit.
constexpr uint16_t NamedCapacity = 120;

bool IsNameByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void PutVariablePart(const char *text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) Put(IsNameByte(text[i]) ? &text[i] : "_", 1);
}

uint16_t VariableLength(const ProfilePair &pair) {
    return uint16_t(Text::Length(VariablePrefix) + pair.sectionLength + 1 + pair.nameLength);
}

void PutVariable(const ProfilePair &pair) {
    Put(VariablePrefix, Text::Length(VariablePrefix));
    PutVariablePart(pair.section, pair.sectionLength);
    Put("_", 1);
    PutVariablePart(pair.name, pair.nameLength);
}

// What a batch file cannot hold in a SET line's value: the bytes the DOS
// command interpreter takes for a variable or a redirection, and the
// control bytes but tab (a CR ends the line, ^Z the file).
bool BatchCannotHold(char c) {
    return c == '%' || c == '|' || c == '<' || c == '>' || (Text::IsControl(c) && c != '\t');
}

// The refusal of a pair the bat form cannot give: "[section] name" and why.
int RefuseForBatch(const ProfilePair &pair, const char *why) {
    char named[NamedCapacity] = "[";
    Text::AppendSpan(named, NamedCapacity, pair.section, pair.sectionLength);
    Text::Append(named, NamedCapacity, "] ");
    uint16_t room = uint16_t(NamedCapacity - 1 - Text::Length(named));
    Text::AppendSpan(named, NamedCapacity, pair.name, pair.nameLength < room ? pair.nameLength : room);
    PrintErrorLine(named, why);
    return Status::Refused;
}

// Checks one pair for the bat form, adding its room in the environment to
// *total; Done, or the refusal.
int CheckForBatch(const ProfilePair &pair, uint16_t *total) {
    for (uint16_t i = 0; i < pair.valueLength; ++i)
        if (BatchCannotHold(pair.value[i]))
            return RefuseForBatch(pair, ": the value holds % | < > or a control byte, which a batch file cannot hold.");
    uint16_t text = uint16_t(VariableLength(pair) + 1 + pair.valueLength);  // name=value
    if (4 + text > BatchLineMax)
        return RefuseForBatch(pair, ": its SET line is longer than the 127 characters of a batch line.");
    *total = uint16_t(*total + text + 1);
    if (*total > BatchEnvironmentMax)
        return RefuseForBatch(pair, ": the values take more than the 256 bytes of the DOS environment.");
    return Status::Done;
}

// One pair in the form asked for; a section's beginning shows as its
// [name] line in the ini form of dump, and as nothing else.
void PutPair(Format format, bool headers, const ProfilePair &pair) {
    if (!pair.name) {
        if (format == Plain && headers) {
            Put("[", 1);
            PutShown(pair.section, pair.sectionLength);
            Put("]\n", 2);
        }
        return;
    }
    if (format == Plain) {
        PutShown(pair.name, pair.nameLength);
        Put("=", 1);
        PutShown(pair.value, pair.valueLength);
    } else if (format == Batch) {
        Put("SET ", 4);
        PutVariable(pair);
        Put("=", 1);
        PutShown(pair.value, pair.valueLength);
    } else {
        // Single quotes keep every byte as it is but the quote itself: that
        // one closes them, goes out as \', and opens them again.
        PutVariable(pair);
        Put("='", 2);
        const char *from = pair.value;
        for (uint16_t i = 0; i < pair.valueLength; ++i) {
            if (pair.value[i] != '\'') continue;
            PutShown(from, uint16_t(pair.value + i - from));
            Put("'\\''", 4);
            from = pair.value + i + 1;
        }
        PutShown(from, uint16_t(pair.value + pair.valueLength - from));
        Put("'", 1);
    }
    Put("\n", 1);
}

bool TakeFormat(const char *word, Format *format) {
    if (Text::EqualFolded(word, "--format=ini"))
        *format = Plain;
    else if (Text::EqualFolded(word, "--format=sh"))
        *format = Shell;
    else if (Text::EqualFolded(word, "--format=bat"))
        *format = Batch;
    else
        return false;
    return true;
}

// section and dump: the pairs of one section (section: SECTION given) or of
// every section (dump), straight from the loaded profile, in the form asked for. The bat
// form is checked whole first, on a loading of its own, so that a refusal
// leaves nothing a batch file could CALL; its writing pass checks again,
// for a profile changed in between.
int ShowSections(const Given &g) {
    const char *file = g.word[0], *section = g.word[1];
    Format format = g.format;
    for (int pass = format == Batch ? 0 : 1; pass < 2; ++pass) {
        int16_t there = OpenProfileNames(section, file);
        if (ProfileErrorText()) return LibraryFailure();
        if (!there) return Status::NotFound;
        uint16_t total = 0;
        ProfilePair pair;
        int status = Status::Done;
        while (status == Status::Done && NextProfilePair(&pair)) {
            if (format == Batch && pair.name) status = CheckForBatch(pair, &total);
            if (pass == 1 && status == Status::Done) PutPair(format, !section, pair);
        }
        CloseProfileNames();
        if (status != Status::Done) return status;
    }
    return Status::Done;
}

// ---- Several edits, one replacement: apply -------------------------------------

// Standard input, the handle both systems give a program first.
constexpr FileHandle StandardInput = 0;
// One line of the edits, its line end and NUL included: the area of set's
// value, which apply takes its lines into (the words and the value are
// taken apart in place), so that apply costs DOS no memory of its own.
constexpr uint16_t EditLineCapacity = ValueCapacity;
// Words of an edit before a set's value: the verb, section and key.
constexpr int EditWordsMax = 3;

// The edits are read this many bytes at a time: DOS buffers the file
// itself, so a small area costs calls, not reads of the disk, and leaves
// PROFILE its room beside a full profile.
constexpr uint16_t EditChunkSize = 32;

// The edits as they are read, one line at a time.
struct EditInput {
    FileHandle handle;
    char chunk[EditChunkSize];
    uint16_t at, filled;
    bool ended;
};
EditInput input;
char *const EditLine = Value;

// The next byte of the edits, or -1 at their end (a ^Z ends them as it ends
// a DOS text file); a failed read is the end too, with *failed set.
int NextEditByte(bool *failed) {
    if (input.at == input.filled) {
        if (input.ended) return -1;
        if (ReadFileBytes(input.handle, input.chunk, sizeof input.chunk, &input.filled) != DosError::None)
            *failed = true;
        input.at = 0;
        if (input.filled == 0 || *failed) {
            input.ended = true;
            return -1;
        }
    }
    char c = input.chunk[input.at++];
    if (c == 0x1A) {
        input.ended = true;
        input.at = input.filled;
        return -1;
    }
    return uint8_t(c);
}

// Reads the next line (ended by CR LF, LF or a lone CR) into EditLine.
// 1: a line; 0: no more; -1: a line too long (the rest of it is passed
// over); -2: the edits could not be read.
int ReadEditLine() {
    bool failed = false;
    uint16_t length = 0;
    bool tooLong = false, any = false;
    int c;
    while ((c = NextEditByte(&failed)) >= 0) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            // A CR LF is one line end.
            if (input.at < input.filled && input.chunk[input.at] == '\n')
                ++input.at;
            else if (input.at == input.filled && !input.ended) {
                int next = NextEditByte(&failed);
                if (next >= 0 && next != '\n') --input.at;
            }
            break;
        }
        if (length + 1 < EditLineCapacity)
            EditLine[length++] = char(c);
        else
            tooLong = true;
    }
    EditLine[length] = '\0';
    if (failed) return -2;
    if (!any) return 0;
    return tooLong ? -1 : 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes the next word of the line from *at, in place: blanks end it,
// double quotes group blanks into it and are dropped; the word is closed by
// a NUL where it ended, and *at goes on after it. False when there is none.
bool TakeWord(char **at, char **word) {
    char *p = *at;
    while (IsBlank(*p)) ++p;
    if (!*p) return false;
    char *out = *word = p;
    bool quoted = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"')
            quoted = !quoted;
        else
            *out++ = *p;
    }
    *at = *p ? p + 1 : p;
    *out = '\0';
    return true;
}

// The ERROR line of a refused edit: its line number and why; nothing was written.
int RefuseEdit(uint16_t line, const char *why, int status) {
    char head[40] = "Edit line ";
    Text::AppendDecimal(head, sizeof head, line);
    Text::Append(head, sizeof head, ": ");
    UseErrorOutput(true);
    Console::PrintError(head, MemoryNote(why), why, " Nothing was written.");
    UseErrorOutput(false);
    return status;
}

// The library's refusal of the edit on line: its reason and the status of its kind.
int RefuseEditOfLibrary(uint16_t line) {
    ProfileFailure kind = ProfileErrorKind();
    return RefuseEdit(line, ProfileErrorText(), kind == ProfileFailure::Refused ? Status::Refused : Status::Failed);
}

// One edit line into the image: set SECTION KEY VALUE..., del SECTION
// [KEY]; blank lines and lines beginning with ';' are passed over.
int ApplyLine(uint16_t number) {
    char *at = EditLine;
    while (IsBlank(*at)) ++at;
    if (!*at || *at == ';') return Status::Done;
    char *words[EditWordsMax + 1] = {};
    int count = 0;
    bool set = TakeWord(&at, &words[count++]) && Text::EqualFolded(words[0], "set");
    while (count < EditWordsMax && TakeWord(&at, &words[count])) ++count;
    if (set) {
        // The value is the rest of the line as written, blanks at its end dropped.
        while (IsBlank(*at)) ++at;
        uint16_t length = Text::Length(at);
        while (length > 0 && IsBlank(at[length - 1])) --length;
        at[length] = '\0';
        if (count < 3 || length == 0) return RefuseEdit(number, "set SECTION KEY VALUE expected.", Status::Refused);
        if (!EditProfile(words[1], words[2], at)) return RefuseEditOfLibrary(number);
        return Status::Done;
    }
    if (!Text::EqualFolded(words[0], "del") || count < 2 || TakeWord(&at, &words[EditWordsMax]))
        return RefuseEdit(number, "set SECTION KEY VALUE or del SECTION [KEY] expected.", Status::Refused);
    if (!EditProfile(words[1], count == 3 ? words[2] : nullptr, nullptr)) return RefuseEditOfLibrary(number);
    return Status::Done;
}

// apply: every edit into one image, then one replacement; the first edit
// refused (its line number said) leaves the profile as it was.
int ApplyEdits(const Given &g) {
    const char *file = g.word[0], *edits = g.word[1];
    input = EditInput{};
    input.handle = StandardInput;
    if (edits && OpenFileForRead(edits, &input.handle) != DosError::None)
        return Fail("The edits file could not be opened.");
    int status = BeginProfileEdit(file) ? Status::Done : LibraryFailure();
    for (uint16_t number = 1; status == Status::Done; ++number) {
        int got = ReadEditLine();
        if (got == 0) break;
        if (got == -2)
            status = Fail("The edits could not be read: nothing was written.");
        else if (got == -1)
            status = RefuseEdit(number, "The line is too long.", Status::Refused);
        else
            status = ApplyLine(number);
    }
    if (edits) CloseFile(input.handle);
    if (status != Status::Done) {
        AbandonProfileEdit();
        return status;
    }
    if (!CommitProfileEdit()) return LibraryFailure();
    return Status::Done;
}

// ---- The commands ----------------------------------------------------------------

// One command: its name, the words after it as the usage shows them, the
// operation that runs it, and whether --format=F may come first. The counts
// of words a command takes are read off its usage when the table is
// compiled: a word in [ ] may be left out, a last word ending in "..." takes
// the rest of the line.
struct Command {
    const char *name;
    const char *usage;
    int (*run)(const Given &);
    bool formatted;
    uint8_t least, most;
};

constexpr uint8_t Unlimited = 0xFF;
constexpr bool TakesFormat = true;  // --format=F may come first
constexpr const char *FormatUsage = " [--format=ini|sh|bat] ";

// The words of usage, counted: all of them (most), or those not in [ ]
// (least); Unlimited when the last ends in "...".
constexpr uint8_t CountWords(const char *usage, bool all) {
    uint8_t count = 0;
    for (const char *p = usage; *p; ++p) {
        if (p[0] == '.' && p[1] == '.' && p[2] == '.' && !p[3] && all) return Unlimited;
        if (*p != ' ' && (p == usage || p[-1] == ' ') && (all || *p != '[')) ++count;
    }
    return count;
}

constexpr Command Row(const char *name, const char *usage, int (*run)(const Given &), bool formatted = false) {
    return Command{name, usage, run, formatted, CountWords(usage, false), CountWords(usage, true)};
}

constexpr Command Commands[] = {
    Row("get", "FILE SECTION KEY [DEFAULT]", GetValue),         // the value, or DEFAULT
    Row("int", "FILE SECTION KEY DEFAULT", GetNumber),          // the value read as a number
    Row("set", "FILE SECTION KEY VALUE...", SetValue),          // the rest of the line is the value
    Row("del", "FILE SECTION [KEY]", Delete),                   // the entry, or the whole section
    Row("keys", "FILE SECTION", ListNames),                     // the section's key names
    Row("sections", "FILE", ListNames),                         // the section names
    Row("section", "FILE SECTION", ShowSections, TakesFormat),  // the section's name=value lines
    Row("dump", "FILE", ShowSections, TakesFormat),             // every section: [name], then its lines
    // The edits of EDITS (or standard input) as one replacement: lines
    // "set SECTION KEY VALUE..." and "del SECTION [KEY]".
    Row("apply", "FILE [EDITS]", ApplyEdits),
};
static_assert(CountWords("A [B]", false) == 1 && CountWords("A [B]", true) == 2 && CountWords("A B...", false) == 2 &&
                  CountWords("A B...", true) == Unlimited,
              "the counts a usage gives");
// Every word a command names has its place in Given (set's VALUE... is
// the rest of the line, taken from the command line itself).
constexpr bool EveryWordHasItsPlace() {
    for (const Command &command : Commands)
        if ((command.most == Unlimited ? command.least - 1 : command.most) > GivenMax) return false;
    return true;
}
static_assert(EveryWordHasItsPlace(), "a command names more words than Given holds");

// A command's usage line, in its parts: "profile ", the name, what comes
// between, the words.
const char *Between(const Command &command) { return command.formatted ? FormatUsage : " "; }

int RefuseUsage(const Command &command) {
    Console::PrintError(Program, command.name, Between(command), command.usage);
    return Status::Refused;
}

// The names of the commands between '|', for the usage line of a word that
// is no command; made from the table when it is compiled.
constexpr uint16_t NamesLength() {
    uint16_t length = 0;
    for (const Command &command : Commands)
        for (const char *p = command.name; *p; ++p) ++length;
    return uint16_t(length + sizeof Commands / sizeof Commands[0] - 1);
}
struct NamesText {
    char text[NamesLength() + 1];
};
constexpr NamesText JoinNames() {
    NamesText names{};
    uint16_t at = 0;
    for (const Command &command : Commands) {
        if (at) names.text[at++] = '|';
        for (const char *p = command.name; *p; ++p) names.text[at++] = *p;
    }
    return names;
}
constexpr NamesText CommandNames = JoinNames();

int RefuseUnknown() {
    Console::PrintError(Program, CommandNames.text, " FILE ... (profile /? tells more)");
    return Status::Refused;
}

int PrintHelp() {
    Console::PrintVersion("profile");
    if (Console::OutputLost()) OutputWasLost = true;
    for (const Command &command : Commands) {
        const char *parts[] = {Program, command.name, Between(command), command.usage};
        for (const char *part : parts) Put(part, Text::Length(part));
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
        if (argc >= 2 && Text::EqualFolded(argv[1], c.name)) command = &c;
    if (!command) return RefuseUnknown();
    char **words = argv + 2;
    int count = argc - 2;
    Given given = {{}, Plain, argc, argv};
    // --format=F first, for the commands that take it: then the words after it.
    bool usable = true;
    if (command->formatted && count > 0 && words[0][0] == '-' && words[0][1] == '-' && words[0][2]) {
        usable = TakeFormat(words[0], &given.format);
        ++words;
        --count;
    }
    usable = usable && count >= command->least && (command->most == Unlimited || count <= command->most);
    if (!usable) return RefuseUsage(*command);
    for (int i = 0; i < count && i < GivenMax; ++i) given.word[i] = words[i];
    if (Console::RefusedDriveValue("ETC")) return Status::Refused;
    return command->run(given);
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
