// A second, deliberately plain reading of a profile, to hold the library
// against: the file's bytes split into lines, each line a header, an entry, a
// comment or nothing, and the answers a user expects from them. It shares no
// code with the library; the unit tests and the fuzz target compare the two.
//
//   - The content: the file up to a ^Z that comes after its last line feed
//     (then ended by CR LF), or the whole file, ended by CR LF when its last
//     line has no line break.
//   - Lines end at a line feed. A line's leading white space (0x09-0x0D and
//     blank) does not count.
//   - ';' first: a comment. Nothing left: a blank line.
//   - '[' first: a header; the name runs to the first ']', and whatever
//     follows that ']' is read as a line of its own. A section named with a
//     control byte, an empty name, more than 47 characters or no ']' cannot
//     be asked for: it is not listed, but still ends the section above it.
//   - Anything else: an entry, named by its text up to the first '=' (or the
//     line's end) without the white space around it; a name with a control
//     byte cannot be asked for and is not listed. Its value follows the '='
//     and the bytes up to 0x20 after it that are not CR or LF, up to the
//     first CR or line feed; without '=' the value is empty.
//   - Names compare with a-z and A-Z alike; the first section of a name
//     counts, and in it the first entry of a name with '=', else the first
//     one without. Keys asked for compare without their trailing blanks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ProfileModel {

struct Entry {
    std::string name;  // empty: not a name a call can ask for
    bool hasEquals;
    std::string value;
};

struct Section {
    std::string name;  // empty: not a name a call can ask for
    std::vector<Entry> entries;
};

struct View {
    std::vector<Section> sections;  // in file order; entries before the first header belong to none
};

inline bool White(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool Control(char c) { return static_cast<unsigned char>(c) < 0x20; }
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

inline bool HasControl(const std::string &s) {
    for (char c : s)
        if (Control(c)) return true;
    return false;
}

inline std::string Trim(const std::string &s) {
    size_t from = 0, to = s.size();
    while (from < to && White(s[from])) ++from;
    while (to > from && White(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// The content the library works on, as the loader leaves it.
inline std::string Content(const std::string &file) {
    size_t lastFeed = file.rfind('\n');
    size_t lastCtrlZ = file.rfind('\x1A');
    if (lastCtrlZ != std::string::npos && (lastFeed == std::string::npos || lastCtrlZ > lastFeed))
        return file.substr(0, lastCtrlZ) + "\r\n";
    if (!file.empty() && file.back() != '\n') return file + "\r\n";
    return file;
}

inline View Read(const std::string &file) {
    View view;
    Section *current = nullptr;
    std::string content = Content(file);
    size_t at = 0;
    while (at < content.size()) {
        size_t feed = content.find('\n', at);
        std::string line = content.substr(at, feed - at);
        at = feed + 1;
        // One physical line may hold several lines: a header's ']' ends one.
        while (true) {
            std::string text = Trim(line);
            if (text.empty() || text[0] == ';') break;
            if (text[0] == '[') {
                size_t close = text.find(']');
                std::string name = close == std::string::npos ? "" : text.substr(1, close - 1);
                if (name.size() > 47 || HasControl(name)) name = "";
                view.sections.push_back({name, {}});
                current = &view.sections.back();
                if (close == std::string::npos) break;
                line = line.substr(line.find(']') + 1);
                continue;
            }
            // An entry: the line with its leading white space.
            size_t first = 0;
            while (White(line[first])) ++first;
            std::string rest = line.substr(first);
            size_t equals = rest.find('=');
            Entry entry;
            entry.hasEquals = equals != std::string::npos;
            entry.name = Trim(rest.substr(0, entry.hasEquals ? equals : std::string::npos));
            if (HasControl(entry.name)) entry.name = "";
            if (entry.hasEquals) {
                size_t v = equals + 1;
                while (v < rest.size() && static_cast<unsigned char>(rest[v]) <= 0x20 && rest[v] != '\r') ++v;
                size_t end = rest.find('\r', v);
                entry.value = rest.substr(v, end == std::string::npos ? std::string::npos : end - v);
            }
            if (current) current->entries.push_back(entry);
            break;
        }
    }
    return view;
}

// The names of the sections a call can ask for, in file order.
inline std::vector<std::string> Sections(const View &view) {
    std::vector<std::string> names;
    for (const Section &s : view.sections)
        if (!s.name.empty()) names.push_back(s.name);
    return names;
}

inline const Section *Find(const View &view, const std::string &section) {
    for (const Section &s : view.sections)
        if (!s.name.empty() && SameName(s.name, section)) return &s;
    return nullptr;
}

// The key names of the section, or nothing when it is not there.
inline std::optional<std::vector<std::string>> Keys(const View &view, const std::string &section) {
    const Section *s = Find(view, section);
    if (!s) return std::nullopt;
    std::vector<std::string> names;
    for (const Entry &e : s->entries)
        if (!e.name.empty()) names.push_back(e.name);
    return names;
}

// The value of (section, key), or nothing when it reads as missing.
inline std::optional<std::string> Get(const View &view, const std::string &section, std::string key) {
    const Section *s = Find(view, section);
    if (!s) return std::nullopt;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    const Entry *without = nullptr;
    for (const Entry &e : s->entries) {
        if (e.name.empty() || !SameName(e.name, key)) continue;
        if (e.hasEquals) return e.value;
        if (!without) without = &e;
    }
    if (without) return std::string();
    return std::nullopt;
}

// The names a call may ask for (the library refuses the others).
inline bool AskableSection(const std::string &s) {
    return !s.empty() && s.size() <= 47 && s.find(']') == std::string::npos && !HasControl(s);
}

inline bool AskableKey(const std::string &k) {
    return !k.empty() && k[0] != ';' && k[0] != '[' && !White(k[0]) && k.find('=') == std::string::npos &&
           !HasControl(k);
}

// A section's entries as a user reads them whole: one "name=value" for each
// name, in the order the names first appear, spelt as there, with the value
// a lookup of the name gives, up to a NUL byte in it (a NUL would end the
// caller's list). Nothing for a section a call cannot name or
// that is not there.
inline std::vector<std::string> Pairs(const View &view, const std::string &section) {
    std::vector<std::string> pairs, seen;
    const Section *s = AskableSection(section) ? Find(view, section) : nullptr;
    if (!s) return pairs;
    for (const Entry &e : s->entries) {
        if (e.name.empty()) continue;
        bool again = false;
        for (const std::string &name : seen) again = again || SameName(name, e.name);
        if (again) continue;
        seen.push_back(e.name);
        const std::string value = Get(view, section, e.name).value_or("");
        pairs.push_back(e.name + "=" + value.substr(0, value.find('\0')));
    }
    return pairs;
}

}  // namespace ProfileModel
