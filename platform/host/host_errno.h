// The host's one translation of errno into a DOS error code, for the file
// layer and the walk alike.
#pragma once

// otherwise is the code for failures DOS has no closer word for (I/O errors,
// a full disk).
int DosErrorFor(int error, int otherwise);
