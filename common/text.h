// Text helpers shared by the programs and the profile library: NUL-terminated
// 8-bit texts in fixed-size character areas. Every function that puts text
// into an area takes the area's capacity (NUL included) and refuses, leaving
// the area a valid text, rather than write past it.
#pragma once

#include <stdint.h>

namespace Text {

// Length of a text; a null text has length 0.
uint16_t Length(const char *text);

// Folds a-z to A-Z; every other byte stays as it is.
[[gnu::always_inline]] inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// True when the two texts are equal, letters compared without regard to case.
bool EqualFolded(const char *a, const char *b);

// Copy: true when source fits whole in capacity bytes. On false the area holds
// the empty text.
bool Copy(char *area, uint16_t capacity, const char *source);

// Append: true when source fits whole behind the area's text. On false the
// area is left as it was.
bool Append(char *area, uint16_t capacity, const char *source);
// The same for the first length bytes of text.
bool AppendSpan(char *area, uint16_t capacity, const char *text, uint16_t length);
bool AppendChar(char *area, uint16_t capacity, char c);

// Decimal form of a signed number, appended like Append.
bool AppendDecimal(char *area, uint16_t capacity, long value);

// White space of the profile format: 0x09-0x0D and space.
[[gnu::always_inline]] inline bool IsWhite(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Bytes below this one are control characters (tab, CR, LF, ^Z...); bytes
// 0x80-0xFF are text.
constexpr uint8_t ControlLimit = 0x20;
[[gnu::always_inline]] inline bool IsControl(char c) { return uint8_t(c) < ControlLimit; }

// True when text holds one of the bytes of set (a NUL-terminated list), or,
// with controlCounts, a control byte.
bool HoldsAnyOf(const char *text, const char *set, bool controlCounts = false);
inline bool HoldsControl(const char *text) { return HoldsAnyOf(text, "", true); }

}  // namespace Text
