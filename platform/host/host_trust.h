// The trust rule: which files, directories and links a user besides the
// caller and root controls, derived from what the programs promise (see
// docs/linux-shared-directories.md): no other user can make a program change,
// create or run what she could not change herself, so nothing she controls is
// followed to somewhere else or run. The walk (host_walk.h) applies it to
// every part of every path.
#pragma once

#include <sys/stat.h>

#include <string>

// Whether a user besides the caller and root may write the file or directory
// whose status is st: it is another user's, or its group or world write bits
// are set (where an access ACL has named entries, the group bits are its mask,
// which bounds every entry that grants write, so such a grant shows there).
// *who, when given, says who may write it ("user 4711 owns it").
bool OthersMayWrite(const struct stat &st, std::string *who = nullptr);

// Whether a user besides the caller and root may replace the entry whose
// status is entry in the directory whose status is directory: she may write
// the directory, which is not sticky or in which the entry is not the
// caller's or root's, or has other names (a hard link she may have made). A link she may replace is never followed, a program
// she may replace never run. *who says who may write the directory, or, with
// *byEntry set, who owns the entry in a sticky directory.
bool OthersMayReplace(const struct stat &directory, const struct stat &entry, std::string *who = nullptr,
                      bool *byEntry = nullptr);

// Whether users besides the caller may put files into the directory whose
// status is st (sticky or not).
bool OthersMayAddTo(const struct stat &st);
