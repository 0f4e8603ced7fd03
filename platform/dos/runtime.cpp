// The few C library functions the compiler calls on its own, even in
// freestanding code (struct copies, zeroing, comparisons), and memchr, which
// the shared code calls for its byte scans. This file must be built with
// -fno-tree-loop-distribute-patterns, or GCC turns any loop here back into a
// call to these very functions.
//
// They use the 386's string instructions: a rep step costs about as much for
// four bytes as for one, and one rep instruction replaces a loop of several.
// The programs are tiny-model: DS = ES, every address is a 16-bit offset
// (the instructions use SI, DI and CX; a count never reaches 64 KiB), and the
// direction flag is clear between calls.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    void *d = destination;
    const void *s = source;
    size_t rest = count & 3;
    count >>= 2;
    asm volatile(
        "rep movsl\n\t"
        "movl %[rest], %%ecx\n\t"
        "rep movsb"
        : "+D"(d), "+S"(s), "+c"(count)
        : [rest] "r"(rest)
        : "memory");
    return destination;
}

// Forward unless the destination overlaps the source's end; going forward
// four bytes at a time is safe for any destination below the source, as each
// step reads its bytes before it writes.
void *memmove(void *destination, const void *source, size_t count) {
    uintptr_t d = uintptr_t(destination), s = uintptr_t(source);
    if (d <= s || d >= s + count) return memcpy(destination, source, count);
    // Backwards: the last count % 4 bytes one by one, then the rest in
    // steps of four, from the top down.
    size_t words = count >> 2;
    size_t rest = count & 3;
    d += count - 1;
    s += count - 1;
    asm volatile(
        "std\n\t"
        "rep movsb\n\t"
        "subl $3, %%esi\n\t"
        "subl $3, %%edi\n\t"
        "movl %[words], %%ecx\n\t"
        "rep movsl\n\t"
        "cld"
        : "+D"(d), "+S"(s), "+c"(rest)
        : [words] "r"(words)
        : "memory", "cc");
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    void *d = destination;
    uint32_t fill = uint8_t(value) * 0x01010101u;
    size_t rest = count & 3;
    count >>= 2;
    asm volatile(
        "rep stosl\n\t"
        "movl %[rest], %%ecx\n\t"
        "rep stosb"
        : "+D"(d), "+c"(count)
        : "a"(fill), [rest] "r"(rest)
        : "memory");
    return destination;
}

int memcmp(const void *a, const void *b, size_t count) {
    if (count == 0) return 0;
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    bool equal;
    asm("repe cmpsb" : "+S"(x), "+D"(y), "+c"(count), "=@ccz"(equal) : : "memory");
    if (equal) return 0;
    return x[-1] < y[-1] ? -1 : 1;
}

void *memchr(const void *area, int value, size_t count) {
    if (count == 0) return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(area);
    bool found;
    asm("repne scasb" : "+D"(p), "+c"(count), "=@ccz"(found) : "a"(value) : "memory");
    return found ? const_cast<unsigned char *>(p - 1) : nullptr;
}

}  // extern "C"
