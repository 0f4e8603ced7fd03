// The rest of the command line as typed, from the command tail at PSP 80h.
// The DOS layer sets a DTA of its own for every directory search, so the
// tail stays as DOS left it for the whole run.
#include "platform/dos/dos_call.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t PspTail = 0x80;  // tail length, then the tail, then CR
constexpr uint16_t TailLimit = 127;
char Rest[TailLimit + 1];

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Arguments are skipped by the rule that splits the tail into argv: blanks
// separate them, and blanks between double quotes belong to the argument.
const char *CommandLineFrom(int, char **, int first) {
    uint16_t length = *PspByte(PspTail);
    if (length > TailLimit) length = TailLimit;
    const char *tail = reinterpret_cast<const char *>(PspByte(PspTail + 1));
    uint16_t i = 0;
    for (int number = 1;; ++number) {
        while (i < length && IsBlank(tail[i])) ++i;
        if (i >= length || tail[i] == '\r') return nullptr;
        if (number >= first) break;
        bool quoted = false;
        for (; i < length && tail[i] != '\r' && (quoted || !IsBlank(tail[i])); ++i)
            if (tail[i] == '"') quoted = !quoted;
    }
    uint16_t out = 0;
    while (i < length && tail[i] != '\r') Rest[out++] = tail[i++];
    Rest[out] = '\0';
    return Rest;
}
