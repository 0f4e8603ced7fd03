// PROBE.COM: calls one service of the DOS platform layer per run, so that the
// DOSBox lane can check the layer apart from the programs built on it. It
// prints what the service returned, one value per line.
//
//   PROBE ARGS ...            each argument in brackets
//   PROBE ENV NAME            the value, or (unset)
//   PROBE SIZE PATH           QueryFileSize: the code and the size
//   PROBE REGULAR PATH        IsRegularFile
//   PROBE FIND PATTERN        FindNormalFile
//   PROBE CWD                 GetCurrentDirectory
//   PROBE ALLOC BYTES...      AllocDosBlock for each size, all kept: null or
//                             the block, freed at the end
//   PROBE REPLACE PATH TEXT   Begin/Write/CommitFileReplacement of TEXT + CR LF
//   PROBE ABANDON PATH TEXT   the same, abandoned instead of committed
//   PROBE RECOVER PATH        RecoverFileReplacement
//   PROBE RUN PROGRAM A1 A2   RunProgram: the code and the return word
//   PROBE RUNLONG PROGRAM N   RunProgram with "/c" and N letters x (a tail
//                             longer than a command line can pass)
//   PROBE CHAIN               the DOS memory chain, one block a line: its
//                             segment, M or Z, owner and size in paragraphs
//   PROBE NAME                the program's name from the environment (argv[0])
//   PROBE BYTES               the runtime's memcpy, memmove, memset, memcmp and
//                             memchr against plain byte loops: "bytes ok", or
//                             the first case that differs
#include <stddef.h>

#include "common/text.h"
#include "console/console.h"
#include "platform/dos/dos_call.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "replace/replace.h"

// The runtime's (platform/dos/runtime.cpp).
extern "C" {
void *memcpy(void *, const void *, size_t);
void *memmove(void *, const void *, size_t);
void *memset(void *, int, size_t);
int memcmp(const void *, const void *, size_t);
void *memchr(const void *, int, size_t);
}

namespace {

constexpr uint16_t LineCapacity = 300;

void PrintLine(const char *label, const char *text) {
    Console::Print(label);
    Console::Print(text);
    Console::Print("\n");
}

void PrintNumber(const char *label, long value) {
    char line[24] = "";
    Text::AppendDecimal(line, sizeof line, value);
    PrintLine(label, line);
}

uint16_t ParseNumber(const char *text) {
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = uint16_t(value * 10 + (*text - '0'));
    return value;
}

int Replace(const char *path, const char *text, bool commit) {
    ReplacementError error = BeginFileReplacement(path);
    PrintNumber("begin ", int(error));
    if (error != ReplacementError::None) return 1;
    error = WriteFileReplacement(text, Text::Length(text));
    if (error == ReplacementError::None) error = WriteFileReplacement("\r\n", 2);
    PrintNumber("write ", int(error));
    if (error != ReplacementError::None || !commit) {
        AbandonFileReplacement();
        return 1;
    }
    error = CommitFileReplacement();
    PrintNumber("commit ", int(error));
    return error != ReplacementError::None ? 1 : 0;
}

int Allocate(int count, char **sizes) {
    constexpr int BlockLimit = 8;
    void *blocks[BlockLimit];
    int n = 0;
    for (; n < count && n < BlockLimit; ++n) {
        blocks[n] = AllocDosBlock(ParseNumber(sizes[n]));
        if (!blocks[n]) {
            PrintLine("block ", "null");
            continue;
        }
        // The whole block must be usable through a near pointer.
        uint8_t *bytes = static_cast<uint8_t *>(blocks[n]);
        uint16_t size = ParseNumber(sizes[n]);
        bytes[0] = 0x5A;
        bytes[size] = 0xA5;
        PrintLine("block ", bytes[0] == 0x5A && bytes[size] == 0xA5 ? "ok" : "unusable");
    }
    while (n--) FreeDosBlock(blocks[n]);
    return 0;
}

int Run(const char *program, const char *argument1, const char *argument2) {
    uint16_t word = 0;
    RunError error = RunProgram(program, argument1, argument2, &word);
    PrintNumber("run ", int(error));
    PrintNumber("word ", word);
    return 0;
}

int RunLong(const char *program, uint16_t letters) {
    constexpr uint16_t LetterLimit = 200;
    char argument[LetterLimit + 1];
    if (letters > LetterLimit) letters = LetterLimit;
    for (uint16_t i = 0; i < letters; ++i) argument[i] = 'x';
    argument[letters] = '\0';
    return Run(program, "/c", argument);
}

// Walks the memory control blocks from the first one (the word before the
// list of lists of 52h) to the one marked Z, or a block that is neither M
// nor Z (a damaged chain). The lane compares the lists before and after.
int Chain() {
    constexpr int BlockLimit = 100;
    uint16_t listSegment, listOffset;
    asm volatile("pushw %%es\n\tmovb $0x52, %%ah\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(listSegment), "=b"(listOffset)
                 :
                 : "ax", "memory");
    uint16_t segment;
    FarCopy(&segment, listSegment, uint16_t(listOffset - 2), 2);
    for (int i = 0; i < BlockLimit; ++i) {
        struct __attribute__((packed)) {
            char kind;
            uint16_t owner, size;
        } block;
        FarCopy(&block, segment, 0, sizeof block);
        char line[LineCapacity] = "";
        Text::AppendDecimal(line, LineCapacity, segment);
        Text::AppendChar(line, LineCapacity, ' ');
        Text::AppendChar(line, LineCapacity, block.kind == 'M' || block.kind == 'Z' ? block.kind : '?');
        Text::AppendChar(line, LineCapacity, ' ');
        Text::AppendDecimal(line, LineCapacity, block.owner);
        Text::AppendChar(line, LineCapacity, ' ');
        Text::AppendDecimal(line, LineCapacity, block.size);
        PrintLine("", line);
        if (block.kind != 'M') return block.kind == 'Z' ? 0 : 1;
        segment = uint16_t(segment + block.size + 1);
    }
    return 1;
}

// ---- The runtime's byte helpers against a plain model ----------------------------

constexpr uint16_t ByteArea = 112;
constexpr uint16_t LongestRun = 40;
unsigned char Area[ByteArea], Model[ByteArea];
// Through volatile pointers: the calls reach the runtime whatever the sizes,
// and the model's loops are never turned into those very calls.
void *(*volatile CopyBytes)(void *, const void *, size_t) = memcpy;
void *(*volatile MoveBytes)(void *, const void *, size_t) = memmove;
void *(*volatile SetBytes)(void *, int, size_t) = memset;
int (*volatile CompareBytes)(const void *, const void *, size_t) = memcmp;
void *(*volatile FindByte)(const void *, int, size_t) = memchr;

void FillAreas() {
    for (uint16_t i = 0; i < ByteArea; ++i) {
        Area[i] = uint8_t(i * 7 + 1);
        static_cast<volatile unsigned char *>(Model)[i] = Area[i];
    }
}

// The model of a copy that may overlap: through a buffer.
void ModelMove(uint16_t to, uint16_t from, uint16_t count) {
    volatile unsigned char held[LongestRun];
    for (uint16_t i = 0; i < count; ++i) held[i] = Model[from + i];
    for (uint16_t i = 0; i < count; ++i) static_cast<volatile unsigned char *>(Model)[to + i] = held[i];
}

bool AreasEqual() {
    for (uint16_t i = 0; i < ByteArea; ++i)
        if (Area[i] != static_cast<volatile unsigned char *>(Model)[i]) return false;
    return true;
}

int BytesDiffer(const char *helper, int a, int b, int count) {
    char line[LineCapacity] = "bytes: ";
    Text::Append(line, LineCapacity, helper);
    const int numbers[] = {a, b, count};
    for (int n : numbers) {
        Text::AppendChar(line, LineCapacity, ' ');
        Text::AppendDecimal(line, LineCapacity, n);
    }
    PrintLine("", line);
    return 1;
}

// Every length up to LongestRun at every alignment of both areas; moves
// shifted either way by up to 6 bytes (overlapping) and apart; each area
// checked whole, so that a byte written outside the run is seen too.
int CheckBytes() {
    for (uint16_t count = 0; count <= LongestRun; ++count) {
        for (uint16_t to = 8; to < 12; ++to) {
            for (uint16_t from = 60; from < 64; ++from) {
                FillAreas();
                if (CopyBytes(Area + to, Area + from, count) != Area + to)
                    return BytesDiffer("memcpy", to, from, count);
                ModelMove(to, from, count);
                if (!AreasEqual()) return BytesDiffer("memcpy", to, from, count);
            }
            for (int shift = -6; shift <= 6; ++shift) {
                uint16_t from = uint16_t(to + 30), target = uint16_t(from + shift);
                FillAreas();
                if (MoveBytes(Area + target, Area + from, count) != Area + target)
                    return BytesDiffer("memmove", target, from, count);
                ModelMove(target, from, count);
                if (!AreasEqual()) return BytesDiffer("memmove", target, from, count);
            }
            const int values[] = {0, 0xA5, 0x17F};  // memset takes the low byte
            for (int value : values) {
                FillAreas();
                if (SetBytes(Area + to, value, count) != Area + to) return BytesDiffer("memset", to, value, count);
                for (uint16_t i = 0; i < count; ++i)
                    static_cast<volatile unsigned char *>(Model)[to + i] = uint8_t(value);
                if (!AreasEqual()) return BytesDiffer("memset", to, value, count);
            }
            // Two equal runs, then one byte of the second made larger or smaller.
            FillAreas();
            for (uint16_t i = 0; i < count; ++i) Area[to + 50 + i] = Area[to + i];
            if (CompareBytes(Area + to, Area + to + 50, count) != 0) return BytesDiffer("memcmp", to, -1, count);
            for (uint16_t at = 0; at < count; ++at) {
                const int steps[] = {1, -1};
                for (int step : steps) {
                    Area[to + 50 + at] = uint8_t(Area[to + at] + step);
                    int sign = CompareBytes(Area + to, Area + to + 50, count);
                    if (step > 0 ? sign >= 0 : sign <= 0) return BytesDiffer("memcmp", to, at, count);
                }
                Area[to + 50 + at] = Area[to + at];
            }
            // A byte looked for at each place of the run, and where it is absent.
            for (uint16_t at = 0; at <= count; ++at) {
                FillAreas();
                for (uint16_t i = 0; i < count; ++i) Area[to + i] = 0x20;
                if (at < count) Area[to + at] = 0x0A;
                Area[to + count] = 0x0A;                                // just past the run: never found
                const void *found = FindByte(Area + to, 0x10A, count);  // only the low byte counts
                if (found != (at < count ? Area + to + at : nullptr)) return BytesDiffer("memchr", to, at, count);
            }
        }
    }
    PrintLine("", "bytes ok");
    return 0;
}

}  // namespace

int ProgramMain(int argc, char **argv) {
    if (argc < 2) return 255;
    const char *command = argv[1];
    const char *a = argc > 2 ? argv[2] : nullptr;
    const char *b = argc > 3 ? argv[3] : nullptr;
    if (Text::EqualFolded(command, "ARGS")) {
        for (int i = 2; i < argc; ++i) {
            char line[LineCapacity] = "[";
            Text::Append(line, LineCapacity, argv[i]);
            Text::Append(line, LineCapacity, "]");
            PrintLine("", line);
        }
        return argc - 2;
    }
    if (Text::EqualFolded(command, "ENV")) {
        const char *value = GetEnvironment(a);
        PrintLine("", value ? value : "(unset)");
        return 0;
    }
    if (Text::EqualFolded(command, "SIZE")) {
        uint32_t size = 0;
        PrintNumber("code ", int(QueryFileSize(a, &size)));
        PrintNumber("size ", long(size));
        return 0;
    }
    if (Text::EqualFolded(command, "REGULAR")) return PrintLine("", IsRegularFile(a) ? "yes" : "no"), 0;
    if (Text::EqualFolded(command, "FIND")) return PrintLine("", FindNormalFile(a) ? "yes" : "no"), 0;
    if (Text::EqualFolded(command, "CWD")) {
        char area[LineCapacity];
        DosError error = GetCurrentDirectory(area, LineCapacity);
        PrintLine("", error != DosError::None ? "(failed)" : area);
        return 0;
    }
    if (Text::EqualFolded(command, "ALLOC")) return Allocate(argc - 2, argv + 2);
    if (Text::EqualFolded(command, "REPLACE")) return Replace(a, b ? b : "", true);
    if (Text::EqualFolded(command, "ABANDON")) return Replace(a, b ? b : "", false);
    if (Text::EqualFolded(command, "RECOVER")) return RecoverFileReplacement(a), 0;
    if (Text::EqualFolded(command, "RUN")) return Run(a, b, argc > 4 ? argv[4] : nullptr);
    if (Text::EqualFolded(command, "CHAIN")) return Chain();
    if (Text::EqualFolded(command, "NAME")) return PrintLine("", argv[0]), 0;
    if (Text::EqualFolded(command, "BYTES")) return CheckBytes();
    if (Text::EqualFolded(command, "RUNLONG")) return RunLong(a, b ? ParseNumber(b) : 0);
    return 255;
}
