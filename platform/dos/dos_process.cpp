// Process start and end, the command line, the environment, standard output
// and memory blocks.
#include "common/text.h"
#include "platform/dos/dos_call.h"
#include "platform/platform.h"

extern "C" char __stack_top[];     // end of the stack, from the linker script
extern "C" char __stack_bottom[];  // its lowest byte
// Prints "ERROR:  Not enough memory" and ends with status 8 (start.S).
extern "C" [[noreturn]] void StartRefused();

namespace {

// PSP fields.
constexpr uint16_t PspBlockEnd = 0x02;     // segment just past the memory block
constexpr uint16_t PspEnvironment = 0x2C;  // segment of the environment block
constexpr uint16_t PspTail = 0x80;         // tail length, then the tail, then CR

// The tail holds at most 127 characters; arguments are separated by at least
// one blank, so there are at most 64 of them, and their texts with a NUL each
// take at most twice the tail.
constexpr uint16_t TailLimit = 127;
// The interpreter passes at most this many characters of a line and cuts the
// rest without a word: a tail of this length may have been cut.
constexpr uint16_t TailPassedMax = 126;
constexpr uint16_t ArgumentLimit = 64;
char ArgumentText[2 * (TailLimit + 1)];
char *ArgumentList[ArgumentLimit + 2];
char NoProgramName[1];

// A DOS environment block is at most 32 KiB, followed (DOS 3 and later) by a
// word and the program's full name.
constexpr uint16_t EnvironmentLimit = 32768 + 2 + 128;

// The environment is copied behind the stack when the program starts and
// stays there for the whole run; the memory block is shrunk to its end.
const char *Environment;  // null until copied, while VariablesLength is 0
uint16_t VariablesLength;  // the NAME=value texts, up to the empty one
const char *ProgramName;

// A word at the bottom of the stack that a stack overflow would overwrite;
// checked when the program ends, so that an overflow cannot pass unseen.
constexpr uint32_t StackGuard = 0x5AC3A55Cu;
uint32_t *StackBottom() { return reinterpret_cast<uint32_t *>(__stack_bottom); }

[[noreturn]] void ExitProcess(int status) {
    if (*StackBottom() != StackGuard) {
        Text::Print("ERROR:  stack overflow\n");
        status = 255;
    }
    Dos(uint16_t(0x4C00 | uint8_t(status)), 0, 0, 0);
    for (;;) {
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The command tail as DOS left it: its text and its length (at most 127;
// the CR after it not counted). The DOS layer sets a DTA of its own for
// every directory search, so the tail stays as it is for the whole run.
const char *CommandTail(uint16_t *length) {
    uint16_t n = *PspByte(PspTail);
    *length = n > TailLimit ? TailLimit : n;
    return reinterpret_cast<const char *>(PspByte(PspTail + 1));
}

// Passes over the blanks from i on: the index of the next argument's first
// byte, or length when none is left.
uint16_t SkipBlanks(const char *tail, uint16_t i, uint16_t length) {
    while (i < length && IsBlank(tail[i])) ++i;
    return i < length && tail[i] != '\r' ? i : length;
}

// Scans the argument at i as the DOS C runtime does: blanks end it, except
// between double quotes, which are themselves dropped. Its text goes to *out
// (when out is given); returns the index just after it.
uint16_t ScanArgument(const char *tail, uint16_t i, uint16_t length, char **out) {
    bool quoted = false;
    for (; i < length && tail[i] != '\r' && (quoted || !IsBlank(tail[i])); ++i) {
        if (tail[i] == '"')
            quoted = !quoted;
        else if (out)
            *(*out)++ = tail[i];
    }
    return i;
}

// Splits the tail into ArgumentList; returns argc.
int SplitTail() {
    uint16_t length;
    const char *tail = CommandTail(&length);
    char *out = ArgumentText;
    int count = 1;
    for (uint16_t i = SkipBlanks(tail, 0, length); i < length && count <= ArgumentLimit;
         i = SkipBlanks(tail, i, length)) {
        ArgumentList[count++] = out;
        i = ScanArgument(tail, i, length, &out);
        *out++ = '\0';
    }
    ArgumentList[count] = nullptr;
    return count;
}

// The rest of the command line from argument number first on, as typed.
char CommandRest[TailLimit + 1];

// Bytes of the memory block behind the stack, within the segment. The
// start-up code made sure that the block reaches the stack's top, which is
// a paragraph boundary.
uint16_t RoomBehindStack() {
    uint16_t paragraphs = uint16_t(*reinterpret_cast<uint16_t *>(PspByte(PspBlockEnd)) - DataSegment());
    uint16_t end = paragraphs >= 0x1000 ? 0 : uint16_t(paragraphs * 16);  // 0: the end of the segment
    return uint16_t(end - Near(__stack_top));
}

// Length of an environment block from its start to the end of the program
// name (or of the variables when no name follows); 0 when it does not end
// within limit bytes.
uint16_t MeasureEnvironment(const char *block, uint16_t limit, uint16_t *variables) {
    uint16_t p = 0;
    while (p < limit && block[p]) {
        while (p < limit && block[p]) ++p;
        ++p;
    }
    *variables = p;
    if (p >= limit) return 0;
    if (p + 3 > limit || (block[p + 1] == 0 && block[p + 2] == 0)) return uint16_t(p + 1);
    for (p = uint16_t(p + 3); p < limit; ++p)
        if (!block[p]) return uint16_t(p + 1);
    return 0;
}

// Copies the environment behind the stack; returns the bytes used there.
// The copy takes as much as might be the block and measures it afterwards:
// reading a little past the block's end does no harm.
uint16_t CopyEnvironment() {
    uint16_t segment = *reinterpret_cast<uint16_t *>(PspByte(PspEnvironment));
    if (segment == 0) return 0;
    char *copy = __stack_top;
    uint16_t room = RoomBehindStack();
    uint16_t limit = room < EnvironmentLimit ? uint16_t(room) : EnvironmentLimit;
    FarCopy(copy, segment, 0, limit);
    uint16_t variables;
    uint16_t length = MeasureEnvironment(copy, limit, &variables);
    if (length == 0) StartRefused();
    Environment = copy;
    VariablesLength = variables;
    if (length > variables + 3) ProgramName = copy + variables + 3;
    return length;
}

// DOS gives a .COM all free memory; 48h and 4Bh only work once the block is
// shrunk to what the program uses.
void ShrinkBlock(uint16_t environmentBytes) {
    Dos(0x4A00, uint16_t((uint32_t(Near(__stack_top)) + environmentBytes + 15) / 16), 0, 0);  // ES = PSP
}

}  // namespace

extern "C" [[noreturn]] void DosStart() {
    *StackBottom() = StackGuard;
    int argc = SplitTail();
    ShrinkBlock(CopyEnvironment());
    ArgumentList[0] = ProgramName ? const_cast<char *>(ProgramName) : NoProgramName;
    ExitProcess(ProgramMain(argc, ArgumentList));
}

const char *GetEnvironment(const char *name) {
    if (!name || !name[0]) return nullptr;
    uint16_t p = 0;
    while (p < VariablesLength && Environment[p]) {
        uint16_t n = 0;
        while (name[n] && Environment[p + n] == name[n]) ++n;
        if (!name[n] && Environment[p + n] == '=') return Environment[p + n + 1] ? &Environment[p + n + 1] : nullptr;
        while (p < VariablesLength && Environment[p]) ++p;
        ++p;
    }
    return nullptr;
}

void WriteOutput(const char *text, uint16_t length) {
    constexpr uint16_t ChunkCapacity = 64;
    char chunk[ChunkCapacity];
    uint16_t n = 0;
    for (uint16_t i = 0; i <= length; ++i) {
        if (i == length || n + 2 > ChunkCapacity) {
            if (n) Dos(0x4000, 1, n, Near(chunk));
            n = 0;
            if (i == length) break;
        }
        if (text[i] == '\n') chunk[n++] = '\r';
        chunk[n++] = text[i];
    }
}

namespace {

// The registers of the memory services (48h, 49h, 4Ah), kept in one record:
// AX the function (48h: the new block's segment), BX the size in paragraphs
// (4Ah, refused: the largest size possible), ES the block.
DosRegisters Block;

int BlockCall(uint16_t function, uint16_t segment, uint16_t paragraphs) {
    Block.ax = function;
    Block.bx = paragraphs;
    Block.es = segment;
    return DosCall(Block);
}

// The first word of a block outside the program's segment.
uint16_t FarWord(uint16_t segment) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:0, %0" : "=r"(value) : "r"(segment) : "memory");
    return value;
}

void SetFarWord(uint16_t segment, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %1, %%fs:0" : : "r"(segment), "r"(value) : "memory");
}

}  // namespace

void *AllocDosBlock(uint16_t bytes) {
    uint16_t paragraphs = uint16_t(bytes / 16 + 1);
    uint16_t ds = DataSegment();
    // DOS allocates first fit, so a small block lands in a free hole below
    // the program (left by an earlier program's environment, say), where no
    // near pointer reaches it. Each such hole is held whole (grown over the
    // free memory that follows it) while asking again, until a block comes
    // from the memory above the program or none is left; then they all go
    // back. The held holes form a chain through their first words, so there
    // may be any number of them.
    uint16_t held = 0;
    void *block = nullptr;
    while (!BlockCall(0x4800, ds, paragraphs)) {
        uint16_t segment = Block.ax;
        if (segment > ds) {
            // Only near pointers exist: the whole block must lie inside the
            // program's 64 KiB (paragraphs is at most 1000h). DOSBox would
            // not fault on one outside it, real hardware does.
            if (uint16_t(segment - ds) <= 0x1000 - paragraphs)
                block = reinterpret_cast<void *>(uintptr_t(uint16_t((segment - ds) * 16)));
            else
                BlockCall(0x4900, segment, 0);
            break;
        }
        // FFFFh paragraphs never fit: DOS refuses and reports the largest size.
        BlockCall(0x4A00, segment, 0xFFFF);
        BlockCall(0x4A00, segment, Block.bx);
        SetFarWord(segment, held);
        held = segment;
    }
    while (held) {
        uint16_t next = FarWord(held);
        BlockCall(0x4900, held, 0);
        held = next;
    }
    return block;
}

void FreeDosBlock(void *block) {
    if (block) BlockCall(0x4900, uint16_t(DataSegment() + Near(block) / 16), 0);
}

// A DOS path's directory part holds at most 64 characters.
extern const uint16_t MaxDirectoryLength = 64;

bool CommandLineMayBeCut() { return *PspByte(PspTail) >= TailPassedMax; }

// Arguments before first are passed over by the rule that splits the tail
// into argv; the rest is taken as typed, blanks and quotes kept.
const char *CommandLineFrom(int, char **, int first) {
    uint16_t length;
    const char *tail = CommandTail(&length);
    uint16_t i = SkipBlanks(tail, 0, length);
    for (int number = 1; number < first && i < length; ++number)
        i = SkipBlanks(tail, ScanArgument(tail, i, length, nullptr), length);
    if (i >= length) return nullptr;
    uint16_t out = 0;
    while (i < length && tail[i] != '\r') CommandRest[out++] = tail[i++];
    CommandRest[out] = '\0';
    return CommandRest;
}
