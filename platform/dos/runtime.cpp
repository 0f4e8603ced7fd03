// The few C library functions the compiler calls on its own, even in
// freestanding code (struct copies, zeroing, comparisons). This file must be
// built with -fno-tree-loop-distribute-patterns, or GCC turns the loops back
// into calls to these very functions.
#include <stddef.h>

extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    while (count--) *d++ = *s++;
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count--) d[count] = s[count];
    }
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    while (count--) *d++ = static_cast<unsigned char>(value);
    return destination;
}

int memcmp(const void *a, const void *b, size_t count) {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

// The profile's scans (the line feed that ends a line, a '=' or a ']') call
// it through __builtin_memchr.
void *memchr(const void *text, int value, size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(text);
    for (; count; --count, ++p)
        if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char *>(p);
    return nullptr;
}

}  // extern "C"
