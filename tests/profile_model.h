// The readers' model: what a user reads in a profile, written from
// docs/profile-format.md and sharing no code with the library. The unit
// tests and the fuzz target hold every lookup and listing to it.
//
// It works in two plain steps. First the file is cut into its parts
// (Split): a byte-order mark, the lines, each with its own line end, and a
// run of ^Z at the end; a header followed by more text on its line is cut
// there, the text after its ']' being a line of its own with the line end.
// Then each line is given its meaning on its own (Meaning), and the queries
// are filters over the list of meanings. The writer's model
// (profile_writer_model.h) edits the same list of lines.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace ProfileModel {

// ---- the file's parts ----------------------------------------------------------

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r", or "" (a header followed by more on its line; a last line without one)
};

struct File {
    std::string mark;  // the byte-order mark, or ""
    std::vector<Line> lines;
    std::string ctrlZ;  // the run of ^Z that ends the file, or ""
};

constexpr const char *ByteOrderMark = "\xEF\xBB\xBF";

// White space at a line's start and around a name. CR and LF end lines, so
// no line holds them.
inline bool White(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }
inline bool Control(char c) { return static_cast<unsigned char>(c) < 0x20; }

inline bool HasControl(const std::string &s) {
    for (char c : s)
        if (Control(c)) return true;
    return false;
}

inline std::string TrimLeft(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && White(s[i])) ++i;
    return s.substr(i);
}

inline std::string Trim(std::string s) {
    s = TrimLeft(s);
    while (!s.empty() && White(s.back())) s.pop_back();
    return s;
}

// The text after the first ']' of a header line, when it starts with '['
// after white space and has one; npos otherwise.
inline size_t AfterHeader(const std::string &text) {
    std::string t = TrimLeft(text);
    if (t.empty() || t[0] != '[') return std::string::npos;
    size_t close = text.find(']');
    return close == std::string::npos ? std::string::npos : close + 1;
}

inline File Split(const std::string &bytes) {
    File file;
    std::string rest = bytes;
    if (rest.compare(0, 3, ByteOrderMark) == 0) {
        file.mark = ByteOrderMark;
        rest.erase(0, 3);
    }
    while (!rest.empty() && rest.back() == '\x1A') {
        file.ctrlZ += '\x1A';
        rest.pop_back();
    }
    std::vector<Line> physical;
    for (size_t at = 0; at < rest.size();) {
        size_t mark = rest.find_first_of("\r\n", at);
        if (mark == std::string::npos) {
            physical.push_back({rest.substr(at), ""});  // a last line without its line end
            break;
        }
        size_t length = rest.compare(mark, 2, "\r\n") == 0 ? 2 : 1;
        physical.push_back({rest.substr(at, mark - at), rest.substr(mark, length)});
        at = mark + length;
    }
    // A header's ']' followed by more text: that text is a line of its own.
    for (Line &line : physical) {
        std::string left = line.text;
        size_t cut;
        while ((cut = AfterHeader(left)) != std::string::npos && cut < left.size()) {
            file.lines.push_back({left.substr(0, cut), ""});
            left = left.substr(cut);
        }
        file.lines.push_back({left, line.end});
    }
    return file;
}

inline std::string Join(const File &file) {
    std::string bytes = file.mark;
    for (const Line &line : file.lines) bytes += line.text + line.end;
    return bytes + file.ctrlZ;
}

// ---- what a line means ---------------------------------------------------------

enum class Kind { Blank, Comment, Header, Entry };

struct Meaning {
    Kind kind;
    std::string name;  // a header's section name, an entry's key
    bool askable;      // a name a call can ask for
    bool hasEquals;
    std::string value;  // an entry's value
};

constexpr size_t SectionNameMax = 47;

inline Meaning MeaningOf(const std::string &line) {
    Meaning m{Kind::Blank, "", false, false, ""};
    std::string t = TrimLeft(line);
    if (t.empty()) return m;
    if (t[0] == ';') {
        m.kind = Kind::Comment;
        return m;
    }
    if (t[0] == '[') {
        m.kind = Kind::Header;
        size_t close = t.find(']');
        m.name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        m.askable =
            close != std::string::npos && !m.name.empty() && m.name.size() <= SectionNameMax && !HasControl(m.name);
        return m;
    }
    m.kind = Kind::Entry;
    size_t equals = t.find('=');
    m.hasEquals = equals != std::string::npos;
    m.name = Trim(t.substr(0, equals));
    m.askable = !m.name.empty() && !HasControl(m.name);
    if (m.hasEquals) {
        std::string after = t.substr(equals + 1);
        size_t from = 0;
        while (from < after.size() && static_cast<unsigned char>(after[from]) <= 0x20) ++from;
        m.value = after.substr(from);
    }
    return m;
}

// ---- names -----------------------------------------------------------------------

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

inline bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// A key asked for is compared without its trailing blanks.
inline std::string AskedKey(std::string key) {
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// The names a call may ask for (the library refuses the others).
inline bool AskableSection(const std::string &s) {
    return !s.empty() && s.size() <= SectionNameMax && s.find(']') == std::string::npos && !HasControl(s);
}

inline bool AskableKey(const std::string &k) {
    return !k.empty() && k[0] != ';' && k[0] != '[' && !White(k[0]) && k.find('=') == std::string::npos &&
           !HasControl(k);
}

// ---- the view: sections and entries, in file order ---------------------------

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
    std::vector<Section> sections;  // entries before the first header belong to none
};

inline View Read(const std::string &bytes) {
    View view;
    for (const Line &line : Split(bytes).lines) {
        Meaning m = MeaningOf(line.text);
        if (m.kind == Kind::Header) view.sections.push_back({m.askable ? m.name : "", {}});
        if (m.kind == Kind::Entry && !view.sections.empty())
            view.sections.back().entries.push_back({m.askable ? m.name : "", m.hasEquals, m.value});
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

// The first section of the name: the one that counts.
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

// The value of (section, key): the first entry of the name with '=', else
// an empty value when a line of the name has none; nothing when missing.
inline std::optional<std::string> Get(const View &view, const std::string &section, const std::string &key) {
    const Section *s = Find(view, section);
    if (!s) return std::nullopt;
    bool named = false;
    for (const Entry &e : s->entries) {
        if (e.name.empty() || !SameName(e.name, AskedKey(key))) continue;
        if (e.hasEquals) return e.value;
        named = true;
    }
    if (named) return std::string();
    return std::nullopt;
}

// GetPrivateProfileInt of a value: blanks and tabs, one sign, decimal
// digits; the low 16 bits of the number; the default when missing.
inline int16_t Number(const std::optional<std::string> &value, int16_t defaultValue) {
    if (!value) return defaultValue;
    size_t i = value->find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    bool negative = (*value)[i] == '-';
    if ((*value)[i] == '-' || (*value)[i] == '+') ++i;
    uint32_t n = 0;
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) n = n * 10 + uint32_t((*value)[i] - '0');
    uint16_t low = uint16_t(n);
    return int16_t(negative ? uint16_t(0u - low) : low);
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
