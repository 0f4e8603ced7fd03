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
// one blank, so there are at most 64 of them. Each takes at least one byte of
// the tail and gives at most that many bytes of text, and each but the last
// has a blank after it in the tail for its NUL: their texts take at most the
// tail and one NUL. They go behind the environment copy, with their list
// (argv) after them, in as many bytes as this command line needs.
constexpr uint16_t TailLimit = 127;
// The interpreter passes at most this many characters of a line and cuts the
// rest without a word: a tail of this length may have been cut.
constexpr uint16_t TailPassedMax = 126;
constexpr uint16_t ArgumentLimit = 64;
char NoProgramName[1];

// A DOS environment block is at most 32 KiB, followed (DOS 3 and later) by a
// word and the program's full name.
constexpr uint16_t EnvironmentLimit = 32768 + 2 + 128;

// The environment is copied behind the stack when the program starts and
// stays there for the whole run; the memory block is shrunk to its end.
const char *Environment;   // null until copied, while VariablesLength is 0
uint16_t VariablesLength;  // the NAME=value texts, up to the empty one
const char *ProgramName;

// A word at the bottom of the stack that a stack overflow would overwrite;
// checked when the program ends, so that an overflow cannot pass unseen.
constexpr uint32_t StackGuard = 0x5AC3A55Cu;
uint32_t *StackBottom() { return reinterpret_cast<uint32_t *>(__stack_bottom); }

[[noreturn]] void ExitProcess(int status) {
    if (*StackBottom() != StackGuard) {
        static const char message[] = "ERROR:  stack overflow\n";
        WriteOutput(message, sizeof message - 1);
        status = 255;
    }
    Dos(uint16_t(DosFunction::Exit | uint8_t(status)), 0, 0, 0);
    for (;;) {
    }
}

[[gnu::always_inline]] inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

// Splits the tail into its texts at area and their list (argv) after them,
// within room bytes (the program cannot start when they do not fit);
// returns the bytes they take, *list and *argc the list and its count.
uint16_t SplitTail(char *area, uint16_t room, char ***list, int *argc) {
    uint16_t length;
    const char *tail = CommandTail(&length);
    if (length + 1 > room) StartRefused();
    char *out = area;
    int count = 1;
    for (uint16_t i = SkipBlanks(tail, 0, length); i < length && count <= ArgumentLimit;
         i = SkipBlanks(tail, i, length), ++count) {
        i = ScanArgument(tail, i, length, &out);
        *out++ = '\0';
    }
    char **argv = reinterpret_cast<char **>(out);
    uint16_t bytes = uint16_t(out - area + (count + 1) * sizeof(char *));
    if (bytes > room) StartRefused();
    char *text = area;
    for (int n = 1; n < count; ++n) {
        argv[n] = text;
        while (*text++) {
        }
    }
    argv[count] = nullptr;
    *list = argv;
    *argc = count;
    return bytes;
}

// The rest of the command line from argument number first on, as typed.
char CommandRest[TailLimit + 1];

// Bytes of the memory block behind the stack, within the segment. The
// start-up code made sure that the block reaches the stack's top, which is
// a paragraph boundary.
uint16_t RoomBehindStack() {
    uint16_t paragraphs = uint16_t(*reinterpret_cast<uint16_t *>(PspByte(PspBlockEnd)) - DataSegment());
    uint16_t end =
        paragraphs >= SegmentParagraphs ? 0 : uint16_t(paragraphs * ParagraphSize);  // 0: the end of the segment
    return uint16_t(end - Near(__stack_top));
}

// Copies the environment behind the stack, up to its own end: its texts
// NAME=value, each with its NUL, the empty text, a word (the count of texts
// that follow: 1, or 0 for none) and the program name. Returns the bytes
// copied. The block lies outside the program's segment; it is measured where
// DOS put it with repne scasb (one step for each byte), within limit bytes,
// then copied. When it does not end within them the program cannot start.
uint16_t CopyEnvironment() {
    uint16_t segment = *reinterpret_cast<uint16_t *>(PspByte(PspEnvironment));
    if (segment == 0) return 0;
    uint16_t room = RoomBehindStack();
    uint16_t rest = room < EnvironmentLimit ? uint16_t(room) : EnvironmentLimit;
    uint16_t p = 0, empty = 0, length = segment;  // p + rest stays the limit
    asm volatile(
        "movw %[length], %%es\n\t"
        "xorb %%al, %%al\n"
        "1:\n\t"
        "jcxz 4f\n\t"
        "cmpb %%al, %%es:(%%di)\n\t"
        "je 2f\n\t"
        "repne scasb\n\t"
        "je 1b\n\t"
        "jmp 4f\n"
        "2:\n\t"
        "movw %%di, %[empty]\n\t"
        "incw %%di\n\t"
        "cmpw $3, %%cx\n\t"
        "jb 5f\n\t"
        "cmpw $0, %%es:(%%di)\n\t"
        "je 5f\n\t"
        "addw $2, %%di\n\t"
        "subw $3, %%cx\n\t"
        "jcxz 4f\n\t"
        "repne scasb\n\t"
        "je 5f\n"
        "4:\n\t"
        "xorw %%di, %%di\n"
        // DI: the length, or 0. The copy goes from ES:0 to DS:copy.
        "5:\n\t"
        "movw %%di, %[length]\n\t"
        "movw %%di, %%cx\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "popw %%ds\n\t"
        "popw %%es\n\t"
        "xorw %%si, %%si\n\t"
        "movw %[copy], %%di\n\t"
        "rep movsb\n\t"
        "pushw %%es\n\t"
        "popw %%ds"
        : "+D"(p), "+c"(rest), [empty] "+r"(empty), [length] "+r"(length)
        : [copy] "i"(__stack_top)
        : "al", "si", "cc", "memory");
    if (length == 0) StartRefused();
    Environment = __stack_top;
    VariablesLength = empty;
    if (length > empty + 3) ProgramName = __stack_top + empty + 3;
    return length;
}

// DOS gives a .COM all free memory; 48h and 4Bh only work once the block is
// shrunk to what the program uses.
void ShrinkBlock(uint16_t environmentBytes) {
    Dos(DosFunction::ResizeBlock,
        uint16_t((uint32_t(Near(__stack_top)) + environmentBytes + ParagraphSize - 1) / ParagraphSize), 0,
        0);  // ES = PSP
}

}  // namespace

extern "C" [[noreturn]] void DosStart() {
    *StackBottom() = StackGuard;
    uint16_t environmentBytes = CopyEnvironment();
    char **argv;
    int argc;
    uint16_t argumentBytes =
        SplitTail(__stack_top + environmentBytes, uint16_t(RoomBehindStack() - environmentBytes), &argv, &argc);
    ShrinkBlock(uint16_t(environmentBytes + argumentBytes));
    argv[0] = ProgramName ? const_cast<char *>(ProgramName) : NoProgramName;
    ExitProcess(ProgramMain(argc, argv));
}

const char *GetEnvironment(const char *name) {
    if (!name || !name[0]) return nullptr;
    uint16_t p = 0;
    while (p < VariablesLength && Environment[p]) {
        uint16_t n = 0;
        while (name[n] && Environment[p + n] == name[n]) ++n;
        if (!name[n] && Environment[p + n] == '=') return Environment[p + n + 1] ? &Environment[p + n + 1] : nullptr;
        // On to the text after this one's NUL (the copy ends with the empty one).
        const void *nul = __builtin_memchr(Environment + p, '\0', VariablesLength - p);
        if (!nul) break;
        p = uint16_t(static_cast<const char *>(nul) - Environment + 1);
    }
    return nullptr;
}

namespace {
uint16_t OutputHandle = 1;
}

void UseErrorOutput(bool error) { OutputHandle = error ? 2 : 1; }

// IOCTL 4400h gives the device word of handle 1: bit 7 a character device,
// bit 1 the console's output.
bool OutputIsTerminal() {
    DosRegisters r = DosRegs(DosFunction::DeviceInformation);
    r.bx = 1;
    return DosCall(r) == DosError::None && (r.dx & 0x82) == 0x82;
}

// A write that moves fewer bytes than asked (AX) found the disk full.
DosError WriteOutput(const char *text, uint16_t length) {
    constexpr uint16_t ChunkCapacity = 64;
    char chunk[ChunkCapacity];
    uint16_t n = 0;
    for (uint16_t i = 0; i <= length; ++i) {
        if (i == length || n + 2 > ChunkCapacity) {
            if (n) {
                uint16_t written = 0;
                DosError error = Dos(DosFunction::Write, OutputHandle, n, Near(chunk), &written);
                if (error != DosError::None) return error;
                if (written != n) return DosError::DiskFull;
            }
            n = 0;
            if (i == length) break;
        }
        if (text[i] == '\n') chunk[n++] = '\r';
        chunk[n++] = text[i];
    }
    return DosError::None;
}

namespace {

// The registers of the memory services (48h, 49h, 4Ah), kept in one record:
// AX the function (48h: the new block's segment), BX the size in paragraphs
// (4Ah, refused: the largest size possible), ES the block.
DosRegisters Block;

DosError BlockCall(uint16_t function, uint16_t segment, uint16_t paragraphs) {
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
    uint16_t paragraphs = uint16_t(bytes / ParagraphSize + 1);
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
    while (BlockCall(DosFunction::AllocateBlock, ds, paragraphs) == DosError::None) {
        uint16_t segment = Block.ax;
        if (segment > ds) {
            // Only near pointers exist: the whole block must lie inside the
            // program's 64 KiB (paragraphs is at most 1000h). DOSBox would
            // not fault on one outside it, real hardware does.
            if (uint16_t(segment - ds) <= SegmentParagraphs - paragraphs)
                block = reinterpret_cast<void *>(uintptr_t(uint16_t((segment - ds) * ParagraphSize)));
            else
                BlockCall(DosFunction::FreeBlock, segment, 0);
            break;
        }
        // FFFFh paragraphs never fit: DOS refuses and reports the largest size.
        BlockCall(DosFunction::ResizeBlock, segment, 0xFFFF);
        BlockCall(DosFunction::ResizeBlock, segment, Block.bx);
        SetFarWord(segment, held);
        held = segment;
    }
    while (held) {
        uint16_t next = FarWord(held);
        BlockCall(DosFunction::FreeBlock, held, 0);
        held = next;
    }
    return block;
}

void FreeDosBlock(void *block) {
    if (block) BlockCall(DosFunction::FreeBlock, uint16_t(DataSegment() + Near(block) / ParagraphSize), 0);
}

// A DOS path's directory part holds at most 64 characters.
extern const uint16_t MaxDirectoryLength = 64;
extern const bool ErrorLinesToErrorOutput = false;
extern const bool HighControlsExist = false;
char PathSeparator() { return '\\'; }
char PathListSeparator() { return ';'; }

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
