// Host process set-up that has no DOS counterpart.
#pragma once

// A file-size limit (ulimit -f) makes the kernel send SIGXFSZ, which ends the
// process with no message and a half-written copy left behind. Ignored, the
// write fails with EFBIG instead and takes the program's ordinary failure
// path. Programs started by RunProgram get the signal's action as it was.
void IgnoreFileSizeSignal();

#include <sys/stat.h>

// The kernel's rule for protected symbolic links (fs.protected_symlinks): a
// link found in directory may be followed unless the directory is sticky and
// world-writable (as /tmp is) and the link belongs neither to the caller nor
// to the directory's owner. Another user's link planted there would
// otherwise make this program write wherever the link points.
bool MayFollowLink(const struct stat &link, const struct stat &directory);
