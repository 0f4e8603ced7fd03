// The compression of the packed DOS programs: the cheapest way through the
// image by the stream's exact costs in bits (each position keeping its
// cheapest ways for several last offsets, for the repeats), and the model of
// the stub's decoder.
#include "lzpack.h"

#include <limits>

namespace LzPack {
namespace {

// ---- The stream's costs, in bits --------------------------------------------

constexpr uint32_t LiteralBits = 1 + 8;
constexpr uint32_t RepeatCode = 2;  // G(2): the last match's offset again
constexpr uint32_t OffsetBias = 3;  // G(h + 3) for a new offset's high part

uint32_t GammaBits(uint32_t value) {
    uint32_t bits = 0;
    while (value > 1) {
        bits += 2;
        value >>= 1;
    }
    return bits;
}

uint32_t MatchBits(size_t offset, size_t length) {
    return 1 + GammaBits(uint32_t((offset - 1) >> 8) + OffsetBias) + 8 + GammaBits(uint32_t(length));
}

uint32_t RepeatBits(size_t length) { return 1 + GammaBits(RepeatCode) + GammaBits(uint32_t(length)); }

// A longest match this long is taken as found: the search for a longer one
// stops, and the positions it covers search no matches of their own (so
// that long runs do not cost quadratic time).
constexpr size_t GoodEnough = 512;
constexpr size_t MaxMatch = 0xFFFF;

size_t MatchLength(const std::vector<uint8_t> &data, size_t at, size_t offset) {
    size_t limit = data.size() - at < MaxMatch ? data.size() - at : MaxMatch;
    size_t n = 0;
    while (n < limit && data[at + n] == data[at + n - offset]) ++n;
    return n;
}

// ---- Writing the stream --------------------------------------------------------

struct StreamWriter {
    std::vector<uint8_t> bytes;
    size_t group = 0;  // index of the flag byte being filled
    int bitsLeft = 0;  // its bits not yet used

    void Bit(bool bit) {
        if (bitsLeft == 0) {
            group = bytes.size();
            bytes.push_back(0);
            bitsLeft = 8;
        }
        --bitsLeft;
        if (bit) bytes[group] |= uint8_t(1u << bitsLeft);
    }
    void Byte(uint8_t byte) { bytes.push_back(byte); }
    void Gamma(uint32_t value) {
        int top = 31;
        while (!(value >> top)) --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            Bit((value >> bit) & 1);
            Bit(bit != 0);
        }
    }
};

// A way to reach a position: its cost, its last step and the last match's
// offset after it. Each position keeps the cheapest ways of up to
// WaysKept different last offsets, since a dearer way may end with the
// offset a later repeat needs.
constexpr size_t WaysKept = 8;

struct Way {
    uint32_t cost = std::numeric_limits<uint32_t>::max();
    uint32_t offset = 0;  // the last match's offset after the step (0: none yet)
    uint32_t length = 0;  // of the step; 1: a literal
    uint32_t from = 0;    // the way it continues, at position - length
    bool repeat = false;
};

struct Ways {
    Way way[WaysKept];
    uint32_t count = 0;
    uint32_t cheapest = 0;

    void Offer(const Way &w) {
        uint32_t slot = count;
        for (uint32_t k = 0; k < count; ++k)
            if (way[k].offset == w.offset) slot = k;
        if (slot == count && count == WaysKept) {
            slot = 0;  // the dearest gives way
            for (uint32_t k = 1; k < count; ++k)
                if (way[k].cost > way[slot].cost) slot = k;
        }
        if (slot < count && way[slot].cost <= w.cost) return;
        if (slot == count) ++count;
        way[slot] = w;
        for (uint32_t k = 0; k < count; ++k)
            if (way[k].cost < way[cheapest].cost) cheapest = k;
    }
};

}  // namespace

std::vector<uint8_t> Pack(const std::vector<uint8_t> &data) {
    const size_t n = data.size();
    // at[i]: the cheapest ways found to produce the first i bytes.
    std::vector<Ways> at(n + 1);
    at[0].count = 1;
    at[0].way[0].cost = 0;
    // Earlier positions by their first two bytes (every match has two), the
    // nearest first: chain[i] is the one before i with the same two bytes.
    constexpr size_t None = std::numeric_limits<size_t>::max();
    std::vector<size_t> head(0x10000, None), chain(n, None);
    size_t coveredUntil = 0;  // positions below this search no matches
    for (size_t i = 0; i < n; ++i) {
        const Ways &here = at[i];
        size_t first = None;
        if (i + 1 < n) {
            const size_t key = size_t(data[i]) << 8 | data[i + 1];
            first = head[key];
            chain[i] = first;
            head[key] = i;
        }
        bool covered = i < coveredUntil;
        for (uint32_t k = 0; k < here.count; ++k) {
            const Way &w = here.way[k];
            at[i + 1].Offer(Way{w.cost + LiteralBits, w.offset, 1, k, false});
            if (covered || !w.offset || w.offset > i) continue;
            size_t length = MatchLength(data, i, w.offset);
            for (size_t l = MinMatch; l <= length; ++l)
                at[i + l].Offer(Way{w.cost + RepeatBits(l), w.offset, uint32_t(l), k, true});
            // Only the cheapest way's long repeat ends the search: a dearer
            // way's would keep the cheapest from its own match.
            if (length >= GoodEnough && k == here.cheapest) coveredUntil = i + length;
        }
        if (covered || i < coveredUntil) continue;
        const uint32_t source = here.cheapest;
        const uint32_t base = here.way[source].cost;
        size_t longest = MinMatch - 1;
        for (size_t from = first; from != None && i - from <= MaxOffset; from = chain[from]) {
            const size_t offset = i - from;
            size_t length = MatchLength(data, i, offset);
            if (length <= longest) continue;
            for (size_t l = longest + 1; l <= length; ++l)
                at[i + l].Offer(Way{base + MatchBits(offset, l), uint32_t(offset), uint32_t(l), source, false});
            longest = length;
            if (longest >= GoodEnough) {
                coveredUntil = i + longest;
                break;
            }
        }
    }
    // Walk back along the cheapest way, then write it forwards.
    std::vector<const Way *> steps;
    for (size_t pos = n, k = at[n].cheapest; pos > 0;) {
        const Way &w = at[pos].way[k];
        steps.push_back(&w);
        pos -= w.length;
        k = w.from;
    }
    StreamWriter out;
    size_t pos = 0;
    for (size_t k = steps.size(); k-- > 0;) {
        const Way &step = *steps[k];
        if (step.length == 1) {
            out.Bit(false);
            out.Byte(data[pos]);
        } else if (step.repeat) {
            out.Bit(true);
            out.Gamma(RepeatCode);
            out.Gamma(step.length);
        } else {
            out.Bit(true);
            out.Gamma(uint32_t((step.offset - 1) >> 8) + OffsetBias);
            out.Byte(uint8_t((step.offset - 1) & 0xFF));
            out.Gamma(step.length);
        }
        pos += step.length;
    }
    return out.bytes;
}

// ---- The stub's decoder, modelled --------------------------------------------

namespace {

// The decoder's registers over one memory: SI in the stream (which ends at
// streamEnd), DI in the image, DL the flag bits with a marker bit below
// them.
struct Decoder {
    std::vector<uint8_t> &memory;
    size_t si, streamEnd;
    uint8_t dl = 0x80;
    bool overrun = false;

    bool Byte(uint8_t &byte) {
        if (si >= streamEnd) return overrun = true, false;
        byte = memory[si++];
        return true;
    }
    // add dl,dl; on zero (the marker went out) the next group: mov dl,[si];
    // inc si; adc dl,dl (the marker, in the carry, comes in at the bottom).
    bool Bit() {
        bool carry = dl & 0x80;
        dl = uint8_t(dl << 1);
        if (dl != 0) return carry;
        uint8_t group = 0;
        if (!Byte(group)) return false;
        dl = uint8_t(group << 1 | 1);
        return group & 0x80;
    }
    // cx = 1; then cx = cx * 2 + bit while the bit after it is 1. CX has 16 bits.
    uint32_t Gamma() {
        uint32_t cx = 1;
        do {
            cx = cx * 2 + Bit();
            if (cx > 0xFFFF) overrun = true;
        } while (!overrun && Bit());
        return cx;
    }
};

}  // namespace

bool UnpackIn(std::vector<uint8_t> &memory, size_t stream, size_t length, size_t image, size_t size, size_t *margin) {
    if (stream + length > memory.size() || image + size > memory.size()) return false;
    Decoder d{memory, stream, stream + length};
    size_t di = image, bp = 0;  // no offset yet
    // For the margin: how far the image's bytes reach above the first
    // unread byte of a stream that would end at the image's end.
    size_t needed = 0;
    auto wrote = [&](uint8_t byte) {
        memory[di++] = byte;
        size_t ahead = (di - image) + length, read = d.si - stream;
        if (ahead > read + size && ahead - read - size > needed) needed = ahead - read - size;
    };
    while (di < image + size) {
        if (!d.Bit()) {
            uint8_t byte = 0;
            if (d.overrun || !d.Byte(byte)) return false;
            wrote(byte);
            continue;
        }
        uint32_t code = d.Gamma();
        if (d.overrun) return false;
        if (code != RepeatCode) {
            uint8_t low = 0;
            if (code - OffsetBias > 0xFF || !d.Byte(low)) return false;
            bp = ((code - OffsetBias) << 8 | low) + 1;
        }
        size_t n = d.Gamma();
        if (d.overrun || bp == 0 || bp > di - image || n > image + size - di) return false;
        for (size_t k = 0; k < n; ++k) wrote(memory[di - bp]);
    }
    if (margin) *margin = needed;
    return true;
}

bool Unpack(const std::vector<uint8_t> &stream, size_t size, std::vector<uint8_t> &out, size_t *margin) {
    std::vector<uint8_t> memory(size);
    memory.insert(memory.end(), stream.begin(), stream.end());
    if (!UnpackIn(memory, size, stream.size(), 0, size, margin)) return false;
    out.assign(memory.begin(), memory.begin() + long(size));
    return true;
}

// ---- The calls' filter -----------------------------------------------------------

namespace {

// Adds (or with undo subtracts) the next instruction's address to the 32-bit
// displacement of every call, in the stub's order.
void ConvertCalls(uint8_t *bytes, size_t size, bool undo) {
    for (size_t i = 0; i + CallLength <= size; ++i) {
        if (bytes[i] != CallPrefix || bytes[i + 1] != CallOpcode) continue;
        uint8_t *field = bytes + i + 2;
        uint32_t value = uint32_t(field[0] | field[1] << 8 | field[2] << 16 | uint32_t(field[3]) << 24);
        uint32_t next = uint32_t(LoadAddress + i + CallLength);
        value = undo ? value - next : value + next;
        for (int k = 0; k < 4; ++k) field[k] = uint8_t(value >> (8 * k));
        i += CallLength - 1;
    }
}

}  // namespace

void FilterCalls(std::vector<uint8_t> &image) { ConvertCalls(image.data(), image.size(), false); }

void UnfilterCalls(std::vector<uint8_t> &memory, size_t image, size_t size) {
    if (image + size <= memory.size()) ConvertCalls(memory.data() + image, size, true);
}

// ---- The packed .COM -------------------------------------------------------------

namespace {

// The highest address the stub's working room may reach: DOS puts the stack
// pointer at FFFEh when it gives 64 KiB.
constexpr size_t SegmentTop = 0xFFFE;

uint16_t Word(const std::vector<uint8_t> &bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

void SetWord(std::vector<uint8_t> &bytes, size_t at, size_t value) {
    bytes[at] = uint8_t(value & 0xFF);
    bytes[at + 1] = uint8_t(value >> 8 & 0xFF);
}

}  // namespace

bool ReadStub(const std::vector<uint8_t> &assembled, StubLayout &stub, std::string &error) {
    size_t table = 2 * (FieldCount + 1);
    if (assembled.size() < table || Word(assembled, assembled.size() - 2) != FieldCount) {
        error = "the stub does not end with its table of fields";
        return false;
    }
    size_t code = assembled.size() - table;
    size_t field[FieldCount];
    for (size_t f = 0; f < FieldCount; ++f) field[f] = Word(assembled, code + 2 * f);
    size_t start = field[DecoderStart];
    if (start > code) {
        error = "the stub's decoder lies outside its code";
        return false;
    }
    for (size_t f = NeedParagraphs; f < FieldCount; ++f) {
        // Each field lies whole in the entry or whole in the decoder.
        if (field[f] + 2 > code || (field[f] < start && field[f] + 2 > start)) {
            error = "a field of the stub lies outside its code";
            return false;
        }
    }
    stub.entry.assign(assembled.begin(), assembled.begin() + long(start));
    stub.decoder.assign(assembled.begin() + long(start), assembled.begin() + long(code));
    for (size_t f = 0; f < FieldCount; ++f) stub.fields[f] = field[f];
    return true;
}

bool MakeCom(const std::vector<uint8_t> &assembledStub, const std::vector<uint8_t> &image, std::vector<uint8_t> &com,
             ComLayout &layout, std::string &error) {
    StubLayout stub;
    if (!ReadStub(assembledStub, stub, error)) return false;
    if (image.empty() || image.size() > ComImageLimit) {
        error = "the image must hold 1 to FF00h bytes";
        return false;
    }
    std::vector<uint8_t> filtered = image;
    FilterCalls(filtered);
    std::vector<uint8_t> stream = Pack(filtered);
    std::vector<uint8_t> check;
    size_t margin = 0;
    bool unpacked = Unpack(stream, image.size(), check, &margin);
    UnfilterCalls(check, 0, check.size());
    if (!unpacked || check != image) {
        error = "the packed stream does not unpack to the image";
        return false;
    }
    const size_t entry = stub.entry.size(), decoder = stub.decoder.size(), length = stream.size();
    layout.imageEnd = LoadAddress + image.size();
    size_t streamEnd = layout.imageEnd + margin;
    // The move goes upwards (it copies from the top down): the stream never
    // starts below where it lies in the file.
    if (streamEnd < LoadAddress + entry + length) streamEnd = LoadAddress + entry + length;
    layout.streamStart = streamEnd - length;
    layout.decoder = streamEnd;
    size_t top = layout.decoder + decoder + StubStackRoom;
    if (top > SegmentTop) {
        error = "the image and the stub's working room do not fit within one segment";
        return false;
    }
    layout.paragraphs = (top + 15) / 16;

    std::vector<uint8_t> code = stub.entry;
    code.insert(code.end(), stub.decoder.begin(), stub.decoder.end());
    SetWord(code, stub.fields[NeedParagraphs], layout.paragraphs);
    SetWord(code, stub.fields[SourceLast], LoadAddress + entry + length + decoder - 1);
    SetWord(code, stub.fields[TargetLast], layout.decoder + decoder - 1);
    SetWord(code, stub.fields[MoveLength], length + decoder);
    SetWord(code, stub.fields[DecoderAddress], layout.decoder);
    SetWord(code, stub.fields[StreamAddress], layout.streamStart);
    SetWord(code, stub.fields[ImageEnd], layout.imageEnd);
    size_t jumpEnd = layout.decoder + (stub.fields[EntryJump] - entry) + 2;
    SetWord(code, stub.fields[EntryJump], (0x10000 + LoadAddress - jumpEnd) & 0xFFFF);

    com.assign(code.begin(), code.begin() + long(entry));
    com.insert(com.end(), stream.begin(), stream.end());
    com.insert(com.end(), code.begin() + long(entry), code.end());
    return true;
}

}  // namespace LzPack
