// dospack STUB IMAGE OUT: packs the image of a .COM program (loaded at 100h)
// into a .COM that unpacks itself (lzpack.h, unpack.S). Prints one line of
// figures; exits 1 with one line on stderr on failure.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzpack.h"

namespace {

bool ReadFile(const char *path, std::vector<uint8_t> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dospack STUB IMAGE OUT\n");
        return 1;
    }
    std::vector<uint8_t> stub, image, com;
    if (!ReadFile(argv[1], stub) || !ReadFile(argv[2], image)) {
        std::fprintf(stderr, "dospack: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    LzPack::ComLayout layout;
    std::string error;
    if (!LzPack::MakeCom(stub, image, com, layout, error)) {
        std::fprintf(stderr, "dospack: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (!WriteFile(argv[3], com)) {
        std::fprintf(stderr, "dospack: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("dospack: %s: %zu bytes packed into %zu; unpacking needs %zu bytes from the PSP on\n", argv[3],
                image.size(), com.size(), layout.paragraphs * 16);
    return 0;
}
