// The current directory and running a child program.
#include "common/text.h"
#include "platform/dos/dos_call.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// The command tail of EXEC: a length byte, at most 126 characters of which
// the last is the closing CR, as DOS copies it to the child's PSP at 80h.
constexpr uint16_t TailTextLimit = 125;

struct __attribute__((packed)) FarPointer {
    uint16_t offset, segment;
};

struct __attribute__((packed)) ExecBlock {
    uint16_t environment;  // 0: the child gets a copy of ours
    FarPointer tail;
    FarPointer fcb1, fcb2;
};

// The child's two default FCBs: drive 0 and blank names.
const uint8_t BlankFcb[16] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};

// EXEC loads every file that is not an .EXE image as a .COM image, a batch
// file included, and would run its text as code: only .COM and .EXE start.
bool IsProgramName(const char *name) {
    uint16_t n = Text::Length(name);
    return n >= 4 && name[n - 4] == '.' &&
           (Text::EqualFolded(name + n - 3, "COM") || Text::EqualFolded(name + n - 3, "EXE"));
}

// tail = length byte, " " + argument1 + " " + argument2, CR.
bool ComposeTail(char *tail, const char *argument1, const char *argument2) {
    char *text = tail + 1;
    text[0] = '\0';
    const char *arguments[2] = {argument1, argument2};
    for (const char *argument : arguments) {
        if (!argument) continue;
        if (!Text::AppendChar(text, TailTextLimit + 1, ' ') || !Text::Append(text, TailTextLimit + 1, argument))
            return false;
    }
    uint16_t length = Text::Length(text);
    tail[0] = char(length);
    text[length] = '\r';
    return true;
}

}  // namespace

DosError GetCurrentDirectory(char *area, uint16_t capacity) {
    uint16_t drive = 0;
    Dos(DosFunction::CurrentDrive, 0, 0, 0, &drive);
    constexpr uint16_t DirectoryCapacity = 64;  // what 47h may return, NUL included
    char directory[DirectoryCapacity];
    DosRegisters r = DosRegs(DosFunction::CurrentDirectory);
    r.dx = 0;  // the default drive
    r.si = Near(directory);
    DosError error = DosCall(r);
    if (error != DosError::None) return error;
    char root[4] = {char('A' + (drive & 0xFF)), ':', '\\', '\0'};
    if (!Text::Copy(area, capacity, root) || !Text::Append(area, capacity, directory)) return DosError::PathNotFound;
    return DosError::None;
}

bool CurrentDirectoryIsShared() { return false; }

const char *OthersControl(const char *) { return nullptr; }

bool DriveLettersExist() { return true; }

RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord) {
    *returnWord = 0;
    char tail[1 + TailTextLimit + 1 + 1];
    if (!ComposeTail(tail, argument1, argument2)) return RunError::ArgumentsTooLong;
    char name[DosPathCapacity];
    if (!DosPath(name, program)) return RunError::NoSuchFile;
    if (!IsProgramName(name)) return IsRegularFile(name) ? RunError::ExecFormat : RunError::NoSuchFile;

    uint16_t ds = DataSegment();
    ExecBlock block = {0, {Near(tail), ds}, {Near(BlankFcb), ds}, {Near(BlankFcb), ds}};
    // Needs the memory block shrunk (done at start-up); DOS 3 and later keep
    // our registers and stack across EXEC.
    DosError error = Dos(DosFunction::Exec, Near(&block), 0, Near(name));
    if (error != DosError::None) return RunErrorForDos(error);
    Dos(DosFunction::ChildStatus, 0, 0, 0, returnWord);
    return RunError::None;
}
