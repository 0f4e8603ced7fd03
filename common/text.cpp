#include "common/text.h"

namespace Text {

// The byte helpers (memchr, memcpy) are the C library's on the host and the
// runtime's string instructions on DOS, where a loop costs several times as much.
uint16_t Length(const char *text) {
    if (!text) return 0;
    const void *end = __builtin_memchr(text, '\0', 0xFFFF);
    return end ? uint16_t(static_cast<const char *>(end) - text) : uint16_t(0xFFFF);
}

bool EqualFolded(const char *a, const char *b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (Fold(*a) != Fold(*b)) return false;
    return *a == *b;
}

bool Copy(char *area, uint16_t capacity, const char *source) {
    if (!area || capacity == 0) return false;
    area[0] = '\0';
    return Append(area, capacity, source);
}

bool Append(char *area, uint16_t capacity, const char *source) {
    return AppendSpan(area, capacity, source, Length(source));
}

bool AppendSpan(char *area, uint16_t capacity, const char *text, uint16_t length) {
    if (!area || capacity == 0) return false;
    uint16_t have = Length(area);
    if (have >= capacity || length >= capacity - have) return false;
    __builtin_memcpy(area + have, text, length);
    area[have + length] = '\0';
    return true;
}

bool AppendChar(char *area, uint16_t capacity, char c) { return AppendSpan(area, capacity, &c, 1); }

bool AppendDecimal(char *area, uint16_t capacity, long value) {
    char text[24];  // the digits of a 64-bit long, its sign and the NUL
    char *p = text + sizeof text;
    *--p = '\0';
    unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = '-';
    return Append(area, capacity, p);
}

bool HoldsAnyOf(const char *text, const char *set, bool controlCounts) {
    uint8_t below = controlCounts ? ControlLimit : 0;
    for (; *text; ++text) {
        if (uint8_t(*text) < below) return true;
        for (const char *s = set; *s; ++s)
            if (*text == *s) return true;
    }
    return false;
}

}  // namespace Text
