// The DOS programs' packer: every stream unpacks, through the model of the
// stub's decoder, to the bytes packed, and nothing more; broken streams are
// refused; and each DOS program of the build, packed (as the build packs it
// with MORVEK_DOS_PACKED, or here when it ships unpacked), moved and unpacked
// within one 64 KiB memory as its stub does it, gives its linked image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t length, uint32_t seed) {
    Bytes bytes;
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(uint8_t(seed >> 16));
    }
    return bytes;
}

Bytes Repeat(const std::string &text, size_t times) {
    Bytes bytes;
    for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Random bytes, then their first 300 again at the farthest offset allowed.
Bytes FarRepeat() {
    Bytes bytes = Random(LzPack::MaxOffset, 7);
    bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 300);
    return bytes;
}

struct Row {
    const char *name;
    Bytes data;
    size_t most;  // the stream's size at most
};

std::vector<Row> Rows() {
    Bytes mixed = Random(500, 3);
    Bytes text = Repeat("[Version]\r\n   Tesk = 1.0\r\n", 40);
    mixed.insert(mixed.end(), text.begin(), text.end());
    mixed.insert(mixed.end(), 700, 0);
    Bytes random = Random(5000, 1);
    return {
        {"empty", {}, 0},
        {"one byte", {0x5A}, 2},
        // A literal, then one match of the rest at offset 1 (9 + 29 bits).
        {"a run of 1000", Bytes(1000, 'A'), 5},
        {"a run of 70000 (longer than a match)", Bytes(70000, 0), 12},
        // Two literals, a match at offset 2: flags 0 0 1 G(3) G(1198), 25 bits.
        {"two bytes alternating", Repeat("ab", 600), 4 + 3},
        {"text repeated", text, 60},
        {"random, then text, then zeros", mixed, 600},
        // Flags of every literal cost one byte in eight.
        {"random (does not compress)", random, 5000 + 5000 / 8 + 1},
        {"a repeat at the farthest offset", FarRepeat(), LzPack::MaxOffset * 9 / 8 + 20},
    };
}

TEST(DosPack, EveryStreamUnpacksToWhatWasPacked) {
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.name);
        Bytes stream = LzPack::Pack(row.data), out;
        EXPECT_LE(stream.size(), row.most);
        size_t margin = 0;
        ASSERT_TRUE(LzPack::Unpack(stream, row.data.size(), out, &margin));
        EXPECT_EQ(out, row.data);
        EXPECT_LE(margin, stream.size());
        // The stream ends where the data does: one byte more is refused.
        EXPECT_FALSE(LzPack::Unpack(stream, row.data.size() + 1, out));
        if (!stream.empty()) {
            Bytes cut(stream.begin(), stream.end() - 1);
            EXPECT_FALSE(LzPack::Unpack(cut, row.data.size(), out));
        }
    }
}

TEST(DosPack, StreamsTheStubCannotFollowAreRefused) {
    struct {
        const char *name;
        Bytes stream;
        size_t size;
    } rows[] = {
        // Flags 1 00 00: the last offset again, before any offset.
        {"a repeat before any match", {0x80}, 2},
        // Flags 1 10 00, offset byte 0: offset 1 with nothing written yet.
        {"an offset before the image", {0xC0, 0x00}, 2},
        // Flags 0 then a literal, then 1 10 and 1111... : a length beyond the size.
        {"a match past the end", {0x6F, 'x', 0x00, 0xFF}, 4},
        {"nothing at all", {}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out;
        EXPECT_FALSE(LzPack::Unpack(row.stream, row.size, out));
    }
}

// Calls of one target become the same bytes wherever they stand, and the
// stub's pass gives the image back; a call whose field would run past the
// image's end, and bytes that only look like a call's inside a converted
// field, stay as they are.
TEST(DosPack, CallsArePackedWithAbsoluteTargets) {
    // At 100h: a call forward to 120h (displacement 1Ah from 106h); at 106h
    // a call back to 100h (FFFFFFF4h from 10Ch).
    Bytes image = {0x66, 0xE8, 0x1A, 0x00, 0x00, 0x00, 0x66, 0xE8, 0xF4, 0xFF, 0xFF, 0xFF};
    Bytes filtered = image;
    LzPack::FilterCalls(filtered);
    EXPECT_EQ(filtered, (Bytes{0x66, 0xE8, 0x20, 0x01, 0x00, 0x00, 0x66, 0xE8, 0x00, 0x01, 0x00, 0x00}));
    // E760h + 106h = E866h: a field that holds 66h E8h once filtered, and
    // one that holds them before, are skipped whole.
    Bytes inner = {0x66, 0xE8, 0x60, 0xE7, 0x00, 0x00, 0x90, 0x66, 0xE8, 0x66, 0xE8, 0x00, 0x00, 0x90};
    Bytes filteredInner = inner;
    LzPack::FilterCalls(filteredInner);
    EXPECT_EQ(filteredInner,
              (Bytes{0x66, 0xE8, 0x66, 0xE8, 0x00, 0x00, 0x90, 0x66, 0xE8, 0x73, 0xE9, 0x00, 0x00, 0x90}));
    Bytes rows[] = {image, inner, Random(4000, 11), Repeat(std::string("\x66\xE8", 2), 50)};
    for (const Bytes &row : rows) {
        Bytes memory = row;
        LzPack::FilterCalls(memory);
        LzPack::UnfilterCalls(memory, 0, memory.size());
        EXPECT_EQ(memory, row);
    }
    Bytes cut = {0x90, 0x66, 0xE8, 0x01, 0x02, 0x03};  // its field runs past the end
    Bytes same = cut;
    LzPack::FilterCalls(same);
    EXPECT_EQ(same, cut);
}

uint16_t Word(const Bytes &bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

// The file's bytes; none when it cannot be read.
Bytes Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A packed .COM as its stub handles it: the fields read back from the file,
// the move done from the top down, then the decoder's work within the same
// 64 KiB memory, each stream byte read from it when the decoder reads it.
void ExpectUnpacksInPlace(const LzPack::StubLayout &stub, const Bytes &com, const Bytes &image) {
    const size_t entry = stub.entry.size(), decoder = stub.decoder.size();
    ASSERT_GT(com.size(), entry + decoder);
    auto field = [&](LzPack::StubField f) {
        size_t at = stub.fields[f];
        return Word(com, at < entry ? at : com.size() - decoder + (at - entry));
    };
    const size_t paragraphs = field(LzPack::NeedParagraphs), at = field(LzPack::DecoderAddress);
    const size_t stream = field(LzPack::StreamAddress), end = field(LzPack::ImageEnd);
    EXPECT_EQ(end, LzPack::LoadAddress + image.size());
    EXPECT_EQ(field(LzPack::SourceLast), LzPack::LoadAddress + com.size() - 1);
    EXPECT_EQ(field(LzPack::MoveLength), com.size() - entry);
    EXPECT_EQ(field(LzPack::TargetLast), at + decoder - 1);
    EXPECT_GE(stream, LzPack::LoadAddress + entry);  // the move goes upwards
    EXPECT_GE(at, end);                              // the decoder lies above the image
    // Its room reaches the stack room below DOS's stack pointer, within the segment.
    EXPECT_GE(paragraphs * 16, at + decoder + LzPack::StubStackRoom);
    EXPECT_LE(paragraphs, 0x1000u);
    // The decoder's jump lands at 100h.
    size_t jumpEnd = at + (stub.fields[LzPack::EntryJump] - entry) + 2;
    EXPECT_EQ((jumpEnd + field(LzPack::EntryJump)) & 0xFFFF, LzPack::LoadAddress);

    Bytes memory(0x10000, 0xCC);  // the PSP and the rest: a poison byte
    std::copy(com.begin(), com.end(), memory.begin() + long(LzPack::LoadAddress));
    size_t from = field(LzPack::SourceLast), to = field(LzPack::TargetLast);
    for (size_t n = field(LzPack::MoveLength); n > 0; --n) memory[to--] = memory[from--];
    Bytes movedDecoder(memory.begin() + long(at), memory.begin() + long(at + decoder));
    ASSERT_TRUE(LzPack::UnpackIn(memory, stream, at - stream, LzPack::LoadAddress, image.size()));
    LzPack::UnfilterCalls(memory, LzPack::LoadAddress, image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin() + long(LzPack::LoadAddress)));
    EXPECT_TRUE(std::equal(movedDecoder.begin(), movedDecoder.end(), memory.begin() + long(at)));
    EXPECT_EQ(std::count(memory.begin(), memory.begin() + long(LzPack::LoadAddress), 0xCC), long(LzPack::LoadAddress));
}

const std::string DosDir = std::string(DOS_DIR) + "/";

// Images whose stream, ending at the image's end, would be overwritten before
// it is read: its tail does not compress (the stream must end above the
// image), or none of it does (the stream is longer than the image).
TEST(DosPack, ImagesThatNeedAMarginUnpackInPlace) {
    Bytes assembled = Read(DOSPACK_STUB);
    ASSERT_FALSE(assembled.empty()) << DOSPACK_STUB;
    LzPack::StubLayout stub;
    std::string error;
    ASSERT_TRUE(LzPack::ReadStub(assembled, stub, error)) << error;
    Bytes tail(3000, 0);
    Bytes noise = Random(2000, 5);
    tail.insert(tail.end(), noise.begin(), noise.end());
    struct {
        const char *name;
        Bytes image;
    } rows[] = {{"zeros, then random bytes", tail}, {"random bytes", Random(3000, 9)}, {"one byte", {0xC3}}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes com;
        LzPack::ComLayout layout;
        ASSERT_TRUE(LzPack::MakeCom(assembled, row.image, com, layout, error)) << error;
        ExpectUnpacksInPlace(stub, com, row.image);
    }
    Bytes com;
    LzPack::ComLayout layout;
    EXPECT_FALSE(LzPack::MakeCom(assembled, {}, com, layout, error));
    EXPECT_FALSE(LzPack::MakeCom(assembled, Random(0xF000, 2), com, layout, error));  // no room in the segment
}

// Each program of the build, packed, gives its linked image. A program that
// ships unpacked is its image, byte for byte, and is packed here.
TEST(DosPack, EachProgramPackedUnpacksInPlaceToItsImage) {
    Bytes assembled = Read(DOSPACK_STUB);
    ASSERT_FALSE(assembled.empty()) << DOSPACK_STUB;
    LzPack::StubLayout stub;
    std::string error;
    ASSERT_TRUE(LzPack::ReadStub(assembled, stub, error)) << error;
    std::vector<std::string> names;
    if (std::filesystem::is_directory(DosDir))
        for (const auto &file : std::filesystem::directory_iterator(DosDir))
            if (file.path().extension() == ".COM") names.push_back(file.path().stem().string());
    if (names.empty()) GTEST_SKIP() << "the DOS programs are not built";
    EXPECT_GE(names.size(), 4u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Bytes com = Read(DosDir + name + ".COM"), image = Read(DosDir + "obj/" + name + ".bin");
        ASSERT_FALSE(image.empty());
        if (com == image) {
            LzPack::ComLayout layout;
            ASSERT_TRUE(LzPack::MakeCom(assembled, image, com, layout, error)) << error;
        }
        ExpectUnpacksInPlace(stub, com, image);
    }
}

}  // namespace
