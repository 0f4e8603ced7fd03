/*
 * Builds a profile of an exact byte count by adding whole numbered sections while they fit, then
 * filling the remainder with comment lines between the opening comment and the first section.
 */
#include "bench/bench_profiles.h"

namespace BenchProfile {
namespace {

const char *const VersionSection =
    "\r\n[Version]\r\n"
    "Ambra = 2.0\r\n"
    "Tesk = 1.0\r\n"
    "Kodra = 3.2\r\n"
    "Orwyn = 1.4\r\n";

std::string Number(size_t n) {
    std::string s = std::to_string(n);
    return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

std::string Section(size_t n) {
    std::string text = "\r\n[Section" + Number(n) + "]\r\n";
    for (size_t k = 0; k < 8; ++k)
        text += "Key" + Number(k) + " = value of entry " + Number(k) + " in section " + Number(n) + "\r\n";
    return text;
}

// Comment lines of at most 80 bytes, length bytes in all (length >= 3).
std::string Padding(size_t length) {
    std::string text;
    while (length > 0) {
        size_t line = length > 80 ? 80 : length;
        // A last line needs 3 bytes for its semicolon and CR LF, so 82 splits into 77 + 5, not 80
        // + 2.
        if (length - line > 0 && length - line < 3) line -= 3;
        text += ";" + std::string(line - 3, '-') + "\r\n";
        length -= line;
    }
    return text;
}

}  // namespace

std::string Make(size_t size) {
    std::string head = "; Profile of the network package\r\n";
    std::string body;
    std::string tail = VersionSection;
    for (size_t n = 1;; ++n) {
        std::string next = Section(n);
        // The 3 spare bytes leave room for a comment line after any added section: 1024 takes two
        // 368-byte sections and leaves 190.
        if (head.size() + body.size() + next.size() + tail.size() + 3 > size) break;
        body += next;
    }
    // Unsigned: a size below the 98 bytes of head and tail would wrap.
    size_t rest = size - head.size() - body.size() - tail.size();
    if (rest > 0 && rest < 3) {
        // Too little for a comment line: widen the first comment instead.
        head.insert(head.size() - 2, std::string(rest, '-'));
        rest = 0;
    }
    return head + (rest ? Padding(rest) : std::string()) + body + tail;
}

}  // namespace BenchProfile
