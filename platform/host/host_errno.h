// The host's one translation of errno into a DOS error code, for the file
// layer and the walk alike, and the decimal text of a number for their
// messages and /proc paths.
#pragma once

#include <string>

#include "platform/errors.h"

// otherwise is the code for failures DOS has no closer word for (I/O errors,
// a full disk).
DosError DosErrorFor(int error, DosError otherwise);

// The decimal text of value (snprintf: std::to_string would export a table
// of libstdc++'s from the installed library).
std::string Decimal(unsigned long value);
