// The host's one walk of a DOS path text, which every open, create, rename,
// search and run goes through. Backslashes read as '/'; each part is looked
// for without regard to letter case (a-z/A-Z only), as DOS finds it, so that a
// tree copied from a DOS disk (MORVEK.INI) is used as it stands; a part that
// does not exist keeps the name as written. The trust rule it applies to
// every part is in host_trust.h.
#pragma once

#include <string>

#include "platform/errors.h"

// Where a path leads: the open directory that holds its last part, and that
// part's own name there ("" when the path names a directory itself). The
// name is never a symbolic link; it may not exist.
struct HostPlace {
    int directory = -1;
    std::string name;
    std::string shown;  // the path as given, each part found spelled as it is found
};

// What a path is walked for.
enum class WalkFor {
    // A file read where it stands: a link is followed only where no user
    // besides the caller and root may replace it.
    File,
    // A file replaced where it stands: as File, and the directory it ends in
    // opened for reading, which the writers' lock and its sync need (a
    // directory the caller may search but not read is AccessDenied).
    Replacement,
    // A program to run, or a file taken for what it says (lodrant's install
    // target): besides, no part from the root directory on (a relative path
    // starts at the current directory's full path), nor the file itself, may
    // be one such a user may replace or write (OthersControl).
    Program,
};

// Walks dosPath one part at a time by descriptor, as the kernel would, so
// that what is checked is what is used: each directory is opened relative to
// the one before without following links, and a link on the way, the last
// part included, is read from the directory it lies in under the trust rule.
// Where several names of a directory fold to the same name the walk refuses
// with NameNotUnique rather than pick one. None and *place (the caller closes
// place->directory), or a DosError code and nothing open; what stood in the
// way of a refusal is in the failure record (platform/errors.h).
DosError WalkHostPath(const char *dosPath, HostPlace *place, WalkFor purpose = WalkFor::File);
void CloseHostPlace(HostPlace *place);

// Records text as what stood in the way of a refusal with code, in the host's
// words (after NameNotUnique, the names that are one name to DOS, as one
// phrase; after LinkNotFollowed or OthersControl, the part and who may write
// it; after SharingViolation, whose copy is in the way), and returns code:
// for the walk and the file layer, where the refusal happens.
DosError RecordRefusal(DosError code, const std::string &text);

// The path dosPath as a text for the calls that take one and for showing (a
// program's own name, the test equipment's stand-in interpreter): the shown
// text of its walk, or the text as written where the walk finds nothing.
std::string HostPathFor(const char *dosPath);
