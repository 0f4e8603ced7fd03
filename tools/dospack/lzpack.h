// The compression of the packed DOS programs (dospack), and a model of the
// unpacking stub's decoder for the tests and for the in-place layout.
//
// The stream is one run of bytes in which 8-bit groups of flag bits are
// interleaved with plain bytes: a group is taken from the stream when the
// decoder needs its first bit, and its bits are read from the top down.
// Tokens, until the image's size is reached:
//   0  byte                     a literal byte
//   1  G(h + 3)  byte  G(n)     a match of n bytes at offset h * 256 + byte + 1
//   1  G(2)  G(n)               a match of n bytes at the last match's offset
// G(v), v >= 2, is v's bits below its leading one, from the top, each followed
// by a 1 when another bit comes and a 0 after the last (2 bits for 2 and 3,
// 4 bits for 4 to 7...). Matches are at least 2 bytes; they may overlap the
// bytes they produce (offset 1 repeats a byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LzPack {

// The largest image of a .COM: 64 KiB, one segment, less the 256-byte PSP in
// front of it (DOS loads the image at 100h).
constexpr size_t ComImageLimit = 0xFF00;
// The farthest a match may reach back: anywhere in the largest image.
constexpr size_t MaxOffset = ComImageLimit;
constexpr size_t MinMatch = 2;

// The stream for data (any size; an empty input gives an empty stream).
std::vector<uint8_t> Pack(const std::vector<uint8_t> &data);

// What the stub's decoder does with a stream, byte for byte, when it unpacks
// `size` bytes. Returns false (out unspecified) where the stub would read past
// the stream or copy from before the image. On success, *margin (if given) is
// the number of bytes the stream must end above the image's end so that,
// unpacked in place, no byte is overwritten before it has been read.
bool Unpack(const std::vector<uint8_t> &stream, size_t size, std::vector<uint8_t> &out, size_t *margin = nullptr);

// The same over one memory, as the stub does it: the stream's `length` bytes
// at `stream`, the image's `size` bytes written at `image`, each byte read
// from memory when the decoder reads it (so a stream overwritten too early
// unpacks wrongly). Returns false as Unpack does, or when either lies outside
// memory.
bool UnpackIn(std::vector<uint8_t> &memory, size_t stream, size_t length, size_t image, size_t size,
              size_t *margin = nullptr);

constexpr size_t LoadAddress = 0x100;

// The calls of the image are packed with absolute targets, so that calls of
// one function are the same six bytes wherever they stand. From the image's
// start, each 66h E8h (a call with a 32-bit displacement) whose four bytes
// lie within the image gets the address of the next instruction (100h + its
// offset + 6) added to them (FilterCalls) or taken from them again
// (UnfilterCalls, the stub's last step), and the scan goes on behind them;
// any other byte is passed.
constexpr uint8_t CallPrefix = 0x66, CallOpcode = 0xE8;
constexpr size_t CallLength = 6;
void FilterCalls(std::vector<uint8_t> &image);
// Over the size bytes at image in memory, which the image's start loads at 100h.
void UnfilterCalls(std::vector<uint8_t> &memory, size_t image, size_t size);

// The stub's fields, words the packer fills in, in the order of its table
// (unpack.S).
enum StubField {
    DecoderStart,    // not a field: where the entry ends and the decoder begins
    NeedParagraphs,  // memory the stub requires, from the PSP on
    SourceLast,      // the last byte of stream and decoder in the file
    TargetLast,      // ... and where it goes
    MoveLength,      // the stream's and the decoder's length
    DecoderAddress,  // where the decoder runs
    StreamAddress,   // where the stream begins when moved
    ImageEnd,        // 100h + the image's size
    EntryJump,       // the displacement of the decoder's jump to 100h
    FieldCount
};

// The packed .COM: the stub's entry, the stream, the stub's decoder.
struct StubLayout {
    std::vector<uint8_t> entry;      // runs at 100h
    std::vector<uint8_t> decoder;    // moved above the image, then runs there
    size_t fields[FieldCount] = {};  // where each lies in entry + decoder
};

// Takes apart the stub as assembled (tools/dospack/unpack.S: its code, then
// the table of its fields). Returns false with a reason in error.
bool ReadStub(const std::vector<uint8_t> &assembled, StubLayout &stub, std::string &error);

// Where things lie once the stub has moved the stream and its decoder.
struct ComLayout {
    size_t imageEnd = 0;     // 100h + the unpacked size
    size_t streamStart = 0;  // the stream's first byte
    size_t decoder = 0;      // the decoder's first byte, just above the stream
    size_t paragraphs = 0;   // memory the stub requires, from the PSP on
};

// The stub's working room below DOS's stack pointer, for its calls and for
// interrupt handlers (DOS itself loads a .COM only with 512 bytes spare).
constexpr size_t StubStackRoom = 256;

// Builds the packed program for an image loaded at 100h (its calls filtered). Returns false with a
// reason in error (an image too large to unpack within one segment).
bool MakeCom(const std::vector<uint8_t> &assembledStub, const std::vector<uint8_t> &image, std::vector<uint8_t> &com,
             ComLayout &layout, std::string &error);

}  // namespace LzPack
