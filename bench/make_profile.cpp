// make_profile <size> <file>: writes the benchmark profile of that size.
#include <stdio.h>
#include <stdlib.h>

#include "bench/bench_profiles.h"

// Checks the size, builds the text with BenchProfile::Make and saves it, returning 1 on failure.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "ERROR:  usage: make_profile <size> <file>\n");
        return 1;
    }
    long size = atol(argv[1]);
    // Text that is no number also ends here, since atol gives 0.
    if (size < 200) {
        fprintf(stderr, "ERROR:  the size must be at least 200 bytes\n");
        return 1;
    }
    std::string text = BenchProfile::Make(size_t(size));
    FILE *f = fopen(argv[2], "wb");
    // Buffered bytes may fail only at the flush, so fclose counts too.
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
        fprintf(stderr, "ERROR:  cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
