// The longest path text the shared code keeps, one constant per platform, so
// that the library and the programs size their areas from it and stay free
// of heap. The DOS build defines MORVEK_DOS (cmake/dos.cmake); every other
// build is the host's.
#pragma once

#include <stdint.h>

namespace PlatformLimits {
#if defined(MORVEK_DOS)
// A resolved profile path stays below 200 characters on DOS, and every DOS
// area of a path (the library's, kitlevel's) is cut from this.
constexpr uint16_t PathTextMax = 199;
#define MORVEK_PATH_CAPACITY_TEXT "200"
#define MORVEK_DIRECTORY_CAPACITY_TEXT "100"
// DOS takes paths of at most 127 characters, so no file name it opens is
// longer; the names a replacement works with on DOS are 8.3 names (12
// characters), which leaves room to spare beside a directory.
constexpr uint16_t FileNameTextMax = 127;
constexpr uint16_t NameBesideDirectoryRoom = 16;
constexpr uint16_t WorkNameTextMax = 12;
#else
// Twice a Linux path (PATH_MAX, 4,096 bytes) and some: a directory of up to
// 4,096 bytes with a name below it, or ETC and the name the library joins.
constexpr uint16_t PathTextMax = 8199;
#define MORVEK_PATH_CAPACITY_TEXT "8200"
#define MORVEK_DIRECTORY_CAPACITY_TEXT "4100"
// The longest file name of a Linux directory; the room a shown name takes
// beside its directory; a work name: the file's name with a dot before it
// and ".new" after it.
constexpr uint16_t FileNameTextMax = 255;
constexpr uint16_t NameBesideDirectoryRoom = 72;
constexpr uint16_t WorkNameTextMax = FileNameTextMax + 5;
#endif
// The areas cut from it: a whole path (NUL included), and a directory part.
constexpr uint16_t PathCapacity = PathTextMax + 1;
constexpr uint16_t DirectoryCapacity = PathCapacity / 2;
// A file's own name within its directory, NUL included.
constexpr uint16_t FileNameCapacity = FileNameTextMax + 1;

// Their figures as text, for the messages that name them.
constexpr uint16_t DecimalOf(const char *text, uint16_t value = 0) {
    return *text ? DecimalOf(text + 1, uint16_t(value * 10 + (*text - '0'))) : value;
}
static_assert(DecimalOf(MORVEK_PATH_CAPACITY_TEXT) == PathCapacity, "the path capacity's text");
static_assert(DecimalOf(MORVEK_DIRECTORY_CAPACITY_TEXT) == DirectoryCapacity, "the directory capacity's text");
}  // namespace PlatformLimits
