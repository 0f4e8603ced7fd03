// The timing series the benchmarks write into their JSON reports
// (scripts/bench.sh reads them back through bench/report.py).
#pragma once

#include <stdio.h>

#include <utility>
#include <vector>

namespace BenchJson {

// Writes `, "wall": [...], "user": [...], "system": [...]` with each value
// printed by `format` (for instance "%.4f").
inline void WriteSeries(FILE *out, const std::vector<double> &wall, const std::vector<double> &user,
                        const std::vector<double> &system, const char *format) {
    const std::pair<const char *, const std::vector<double> *> series[] = {
        {"wall", &wall}, {"user", &user}, {"system", &system}};
    for (const auto &s : series) {
        fprintf(out, ", \"%s\": [", s.first);
        for (size_t k = 0; k < s.second->size(); ++k) {
            if (k) fputs(", ", out);
            fprintf(out, format, (*s.second)[k]);
        }
        fputs("]", out);
    }
}

}  // namespace BenchJson
