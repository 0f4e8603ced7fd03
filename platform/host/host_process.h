// Host process set-up that has no DOS counterpart.
#pragma once

// A file-size limit (ulimit -f) makes the kernel send SIGXFSZ, which ends the
// process with no message and a half-written copy left behind. Ignored, the
// write fails with EFBIG instead and takes the program's ordinary failure
// path. Programs started by RunProgram get the signal's action as it was.
void IgnoreFileSizeSignal();

#include <sys/stat.h>

// The rule for symbolic links, after the kernel's rule for protected links
// but wider: a link found in directory may be followed unless others than
// its owner may write the directory (group or world write bits, or an ACL
// that grants write; sticky or not) and the link belongs neither to the
// caller nor to the directory's owner. Another user's link planted there
// would otherwise make this program write wherever the link points.
bool MayFollowLink(const struct stat &link, const struct stat &directory);

// A directory is shared when anyone but its owner may write it: its group or
// world write bits (an ACL that grants write shows in the group bits).
bool IsSharedDirectory(const struct stat &directory);
