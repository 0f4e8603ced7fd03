// The one door to DOS: int 21h with the registers of a small record, the
// carry flag turned into an error code in one place. Everything in
// platform/dos goes through DosCall; nothing else issues int 21h after
// start-up.
//
// The programs are tiny-model .COM files: CS = DS = ES = SS = the PSP's
// segment, and a near pointer is an offset into that one 64 KiB segment.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// The int 21h functions the DOS layer calls, each as the AX that selects it:
// AH the function, AL its mode or subfunction where it has one.
namespace DosFunction {
constexpr uint16_t CurrentDrive = 0x1900;   // AL: the drive, 0 for A:
constexpr uint16_t SetDta = 0x1A00;         // the area of directory searches
constexpr uint16_t FreeSpace = 0x3600;      // DL: the drive, 0 the current one
constexpr uint16_t OpenForRead = 0x3D00;    // read only, compatibility sharing
constexpr uint16_t OpenExclusive = 0x3D12;  // read and write, others denied
constexpr uint16_t Close = 0x3E00;
constexpr uint16_t Read = 0x3F00;
constexpr uint16_t Write = 0x4000;
constexpr uint16_t Delete = 0x4100;
constexpr uint16_t GetAttributes = 0x4300;
constexpr uint16_t SetAttributes = 0x4301;
constexpr uint16_t DeviceInformation = 0x4400;  // BX: the handle; DX: its device word
constexpr uint16_t CurrentDirectory = 0x4700;   // DL: the drive, 0 the current one
constexpr uint16_t AllocateBlock = 0x4800;
constexpr uint16_t FreeBlock = 0x4900;
constexpr uint16_t ResizeBlock = 0x4A00;
constexpr uint16_t Exec = 0x4B00;         // load and run a program
constexpr uint16_t Exit = 0x4C00;         // AL: the exit status
constexpr uint16_t ChildStatus = 0x4D00;  // the exit status of the last EXEC
constexpr uint16_t FindFirst = 0x4E00;
constexpr uint16_t FindNext = 0x4F00;
constexpr uint16_t Rename = 0x5600;
constexpr uint16_t CreateNew = 0x5B00;  // fails when the name exists
constexpr uint16_t Commit = 0x6800;
}  // namespace DosFunction

// DOS counts memory in paragraphs, the step between segments; a segment
// spans 64 KiB, 1000h paragraphs.
constexpr uint16_t ParagraphSize = 16;
constexpr uint16_t SegmentParagraphs = 0x1000;

struct DosRegisters {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t es;  // loaded into ES for the call; DosRegs() sets it to DS
};

// The program's one segment (CS = DS = ES = SS = PSP).
inline uint16_t DataSegment() {
    uint16_t segment;
    asm("mov %%ds, %0" : "=r"(segment));
    return segment;
}

// Registers for the function that ax selects (a DosFunction), all others
// zero and ES = DS.
inline DosRegisters DosRegs(uint16_t ax) {
    DosRegisters r = {ax, 0, 0, 0, 0, 0, DataSegment()};
    return r;
}

// Issues int 21h (dos_int.S). Returns None when DOS cleared the carry flag,
// otherwise the error code DOS left in AX. The record receives the registers
// as DOS left them either way.
extern "C" __attribute__((regparm(3))) DosError DosCall(DosRegisters *r);
inline DosError DosCall(DosRegisters &r) { return DosCall(&r); }

// The common case through DosCall: function ax with BX, CX and DX, the
// others zero and ES = DS. *ax (when given) receives AX as DOS left it.
DosError Dos(uint16_t function, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t *ax = nullptr);

// A near pointer as the 16-bit offset DOS wants in DX, SI, DI or BX. Every
// object of the program lies below 64 KiB, so the cut loses nothing.
inline uint16_t Near(const void *p) { return uint16_t(uintptr_t(p)); }

// Copies count bytes from segment:offset, outside the program's segment
// (the environment block), to a near area.
void FarCopy(void *area, uint16_t segment, uint16_t offset, uint16_t count);

// The PSP at offset 0 of the program's segment, as a pointer the optimiser
// does not treat as "null plus a constant".
uint8_t *PspByte(uint16_t offset);

// Normalises a path (followed by name, when given) for DOS into area
// (DosPathCapacity bytes): a run of separators ('\\' or '/') collapses into
// one (the profile library joins a directory that keeps its separator with
// another backslash). False when the path is null, empty or
// does not fit; DOS itself takes at most 128 bytes.
constexpr uint16_t DosPathCapacity = 128;
bool DosPath(char *area, const char *path, const char *name = "");
