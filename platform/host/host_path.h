// Host side of DOS path texts: backslashes read as '/', and an existing file
// or directory found without regard to letter case (a-z/A-Z only), as DOS
// finds it, so that a tree copied from a DOS disk (MORVEK.INI) is used as it
// stands. A component that does not exist keeps the name as written.
#pragma once

#include <string>

// The path as a text, for the calls that take one (starting a program).
std::string HostPathFor(const char *dosPath);

// Where a path leads: the open directory that holds its last part, and that
// part's own name there ("" when the path names a directory itself). The
// name is never a symbolic link; it may not exist.
struct HostPlace {
    int directory = -1;
    std::string name;
};

// Walks dosPath one part at a time by descriptor, as the kernel would, so
// that what is checked is what is used: each directory is opened relative to
// the one before without following links (O_NOFOLLOW | O_DIRECTORY), and a
// link on the way, the last part included, is read from the directory it
// lies in and followed only where MayFollowLink allows. Each part is looked
// for without regard to letter case; where several names of a directory
// fold to the same name, the walk refuses with NameNotUnique rather than
// pick one (FoldedNames tells which). 0 and *place (the caller closes
// place->directory), or a DosError code and nothing open.
int WalkHostPath(const char *dosPath, HostPlace *place);
void CloseHostPlace(HostPlace *place);

// The names that the last NameNotUnique refusal found, as one phrase.
const char *FoldedNames();
