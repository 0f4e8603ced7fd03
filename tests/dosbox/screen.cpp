// SCREEN.COM FILE: writes the text on the screen (80 x 25 text mode, the
// video memory at B800:0000) into FILE, one CR LF line per row with its
// trailing blanks cut, up to the last row that holds any text. Lets the
// install lane see what a batch file showed, which DOSBox does not redirect.
//
// Exit status: 0 written, 1 not.
#include "platform/platform.h"
#include "replace/replace.h"

namespace {

constexpr uint16_t TextSegment = 0xB800;
constexpr uint16_t Columns = 80;
constexpr uint16_t Rows = 25;

// The character at row, column of the text screen.
char ScreenChar(uint16_t row, uint16_t column) {
    uint32_t offset = uint32_t(row * Columns + column) * 2;
    char c;
    asm volatile("movb %%gs:(%1), %0" : "=q"(c) : "r"(offset));
    return c;
}

// Length of the row without its trailing blanks.
uint16_t RowLength(uint16_t row) {
    uint16_t length = Columns;
    while (length > 0 && (ScreenChar(row, length - 1) == ' ' || ScreenChar(row, length - 1) == '\0')) --length;
    return length;
}

}  // namespace

int ProgramMain(int argc, char **argv) {
    if (argc != 2) return 1;
    asm volatile("mov %0, %%gs" : : "r"(TextSegment));
    uint16_t rows = Rows;
    while (rows > 0 && RowLength(rows - 1) == 0) --rows;
    if (BeginFileReplacement(argv[1]) != ReplacementError::None) return 1;
    char line[Columns + 2];
    for (uint16_t row = 0; row < rows; ++row) {
        uint16_t length = RowLength(row);
        for (uint16_t column = 0; column < length; ++column) line[column] = ScreenChar(row, column);
        line[length] = '\r';
        line[length + 1] = '\n';
        if (WriteFileReplacement(line, uint16_t(length + 2)) != ReplacementError::None) {
            AbandonFileReplacement();
            return 1;
        }
    }
    return CommitFileReplacement() == ReplacementError::None ? 0 : 1;
}
