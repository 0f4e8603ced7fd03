#include "platform/dos/dos_call.h"

namespace {
// The record of Dos: a fixed address makes every call shorter than a record
// on the stack. Nothing calls Dos while another call of it runs.
DosRegisters Registers;
}  // namespace

DosError Dos(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t *ax) {
    Registers = {function, bx, cx, dx, 0, 0, DataSegment()};
    DosError error = DosCall(Registers);
    if (ax) *ax = Registers.ax;
    return error;
}

void FarCopy(void *area, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t destination = Near(area);
    asm volatile(
        "pushw %%ds\n\t"
        "movw %[segment], %%ds\n\t"
        "rep movsb\n\t"
        "popw %%ds"
        : "+D"(destination), "+S"(offset), "+c"(count)
        : [segment] "r"(segment)
        : "memory");
}

uint8_t *PspByte(uint16_t offset) {
    uintptr_t address = offset;
    asm("" : "+r"(address));
    return reinterpret_cast<uint8_t *>(address);
}

bool DosPath(char *area, const char *path, const char *name) {
    if (!path || !(path[0] || name[0])) return false;
    uint16_t n = 0;
    const char *parts[2] = {path, name};
    for (const char *part : parts) {
        // (Path::IsSeparator, written out: the loop runs for every byte of
        // every path a DOS call takes.)
        char last = n > 0 ? area[n - 1] : '\0';
        for (const char *p = part; char c = *p; ++p) {
            bool separator = c == '\\' || c == '/';
            if (separator && (last == '\\' || last == '/')) continue;
            if (n + 1 >= DosPathCapacity) return false;
            area[n++] = last = c;
        }
    }
    area[n] = '\0';
    return true;
}
