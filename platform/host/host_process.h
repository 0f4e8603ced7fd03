// Host process set-up that has no DOS counterpart.
#pragma once

// A file-size limit (ulimit -f) makes the kernel send SIGXFSZ, which ends the
// process with no message and a half-written copy left behind. Ignored, the
// write fails with EFBIG instead and takes the program's ordinary failure
// path. Programs started by RunProgram get the signal's action as it was.
void IgnoreFileSizeSignal();
