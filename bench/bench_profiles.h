// Profiles for the benchmarks: the same text for the in-process runs and for
// every tool of the process runs, so it is kept to what all of them parse
// (plain section and key names, entries not indented, CR LF lines, no inline
// comments).
#pragma once

#include <stddef.h>

#include <string>

namespace BenchProfile {

// The line an insertion adds under [Version] ("   Zorn = 1.0" CR LF).
constexpr const char *InsertedKey = "Zorn";
constexpr size_t InsertedLineLength = 15;

// A profile of exactly size bytes (at least 200): numbered sections of
// entries, padded with comment lines, ending with
//   [Version]
//   Ambra = 2.0
//   Tesk = 1.0 ...
// so that the edited section is the last one and a search reads the whole file.
std::string Make(size_t size);

}  // namespace BenchProfile
