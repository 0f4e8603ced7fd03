// The writer's model: the exact bytes a profile must hold after one
// WritePrivateProfileString, written from docs/profile-format.md ("What a
// write keeps") and sharing no code with the library. The file is taken as
// a list of lines (ProfileModel::Split), the list is edited as the rules
// say (a value replaced in its line, a line inserted, lines removed), and
// the list is joined again; everything the edit does not touch comes back
// byte for byte.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/profile_model.h"

namespace WriterModel {

using ProfileModel::File;
using ProfileModel::Kind;
using ProfileModel::Line;
using ProfileModel::MeaningOf;
using ProfileModel::SameName;

// The line end of the file's first line; CR LF when it has none.
inline std::string LineEndOf(const File &file) {
    for (const Line &line : file.lines)
        if (!line.end.empty()) return line.end;
    return "\r\n";
}

inline bool IsHeader(const Line &line) { return MeaningOf(line.text).kind == Kind::Header; }

inline bool NamesSection(const Line &line, const std::string &section) {
    ProfileModel::Meaning m = MeaningOf(line.text);
    return m.kind == Kind::Header && m.askable && SameName(m.name, section);
}

inline bool NamesKey(const Line &line, const std::string &key) {
    ProfileModel::Meaning m = MeaningOf(line.text);
    return m.kind == Kind::Entry && m.askable && SameName(m.name, ProfileModel::AskedKey(key));
}

// The lines without those marked gone. A gone line that carries a line end
// after a kept header followed by it on its line leaves that end to it.
inline std::vector<Line> Without(const std::vector<Line> &lines, const std::vector<bool> &gone) {
    std::vector<Line> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!gone[i]) {
            kept.push_back(lines[i]);
        } else if (!lines[i].end.empty() && !kept.empty() && kept.back().end.empty()) {
            kept.back().end = lines[i].end;
        }
    }
    return kept;
}

// A new entry laid out as the entry above it (its indentation, the white
// space before '=', the blanks and tabs after it), or in the standard way.
inline std::string NewEntry(const Line *above, const std::string &key, const std::string &value) {
    if (!above) return "   " + key + " = " + value;
    const std::string &t = above->text;
    size_t name = 0;
    while (ProfileModel::White(t[name])) ++name;
    size_t equals = t.find('=');
    size_t nameEnd = equals;
    while (nameEnd > name && ProfileModel::White(t[nameEnd - 1])) --nameEnd;
    size_t valueFrom = equals + 1;
    while (valueFrom < t.size() && (t[valueFrom] == ' ' || t[valueFrom] == '\t')) ++valueFrom;
    return t.substr(0, name) + key + t.substr(nameEnd, equals - nameEnd) + "=" +
           t.substr(equals + 1, valueFrom - equals - 1) + value;
}

// The profile after WritePrivateProfileString(section, key, value) succeeds
// (key null: the section deleted; value null: the entry deleted); nothing
// when there is no file before and none after. The names are ones a call
// may ask for and the value holds no control byte.
inline std::optional<std::string> Write(const std::optional<std::string> &before, const std::string &section,
                                        const std::string *key, const std::string *value) {
    if (!before || before->empty()) {
        if (!key || !value) return before;
        return "[" + section + "]\r\n   " + *key + " = " + *value + "\r\n";
    }
    File file = ProfileModel::Split(*before);
    std::vector<Line> &lines = file.lines;
    const std::string lineEnd = LineEndOf(file);

    // The first section of the name, and where its body ends.
    size_t header = 0;
    while (header < lines.size() && !NamesSection(lines[header], section)) ++header;
    const bool found = header < lines.size();
    size_t bodyEnd = found ? header + 1 : lines.size();
    while (found && bodyEnd < lines.size() && !IsHeader(lines[bodyEnd])) ++bodyEnd;

    if (!key) {  // every section of the name goes
        std::vector<bool> gone(lines.size(), false);
        bool removing = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (IsHeader(lines[i])) removing = NamesSection(lines[i], section);
            gone[i] = removing;
        }
        lines = Without(lines, gone);
        return ProfileModel::Join(file);
    }
    if (!value) {  // every line of the key in the section goes
        if (!found) return before;
        std::vector<bool> gone(lines.size(), false);
        for (size_t i = header + 1; i < bodyEnd; ++i) gone[i] = NamesKey(lines[i], *key);
        lines = Without(lines, gone);
        return ProfileModel::Join(file);
    }

    // Adding after a last line without its line end gives it one.
    auto endLastLine = [&]() {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = lineEnd;
    };
    if (!found) {
        bool any = !lines.empty();
        endLastLine();
        if (any) lines.push_back({"", lineEnd});
        lines.push_back({"[" + section + "]", lineEnd});
        lines.push_back({"   " + *key + " = " + *value, lineEnd});
        return ProfileModel::Join(file);
    }

    // The entry that counts: the first of the name with '=', else the first.
    size_t entry = bodyEnd, withoutEquals = bodyEnd;
    const Line *above = nullptr;
    for (size_t i = header + 1; i < bodyEnd; ++i) {
        ProfileModel::Meaning m = MeaningOf(lines[i].text);
        if (m.kind == Kind::Entry && m.hasEquals) above = &lines[i];
        if (!NamesKey(lines[i], *key)) continue;
        if (m.hasEquals && entry == bodyEnd) entry = i;
        if (!m.hasEquals && withoutEquals == bodyEnd) withoutEquals = i;
    }
    if (entry < bodyEnd) {
        Line &line = lines[entry];
        size_t from = line.text.find('=') + 1;
        while (from < line.text.size() && static_cast<unsigned char>(line.text[from]) <= 0x20) ++from;
        const std::string old = line.text.substr(from);
        line.text = line.text.substr(0, from) + *value;
        size_t control = 0;
        while (control < old.size() && !ProfileModel::Control(old[control])) ++control;
        if (control < old.size() && MeaningOf(old.substr(control + 1)).kind == Kind::Comment) {
            Line comment{old.substr(control + 1), line.end};
            line.end = lineEnd;
            lines.insert(lines.begin() + long(entry) + 1, comment);
        }
        return ProfileModel::Join(file);
    }
    if (withoutEquals < bodyEnd) {
        lines[withoutEquals].text += " = " + *value;
        return ProfileModel::Join(file);
    }
    Line added{NewEntry(above, *key, *value), lineEnd};
    if (bodyEnd == lines.size()) endLastLine();
    lines.insert(lines.begin() + long(bodyEnd), added);
    return ProfileModel::Join(file);
}

// The profile after WritePrivateProfileSection(section, pairs) succeeds,
// pairs given as (the text before '=', the text after it); null pairs
// delete the section. As docs/library.md states it: the names of the
// section (its first header's, as a lookup takes it) that no pair gives
// go, each with every line of its name; then each pair is set in the
// order given, so that a kept name keeps its line and a new one is added
// as a set adds it.
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline std::optional<std::string> WriteSection(std::optional<std::string> before, const std::string &section,
                                               const Pairs *pairs) {
    if (!pairs) return Write(before, section, nullptr, nullptr);
    auto given = [&](const std::string &name) {
        for (const auto &pair : *pairs)
            if (SameName(name, ProfileModel::AskedKey(pair.first))) return true;
        return false;
    };
    for (bool again = true; again && before && !before->empty();) {
        again = false;
        File file = ProfileModel::Split(*before);
        size_t i = 0;
        while (i < file.lines.size() && !NamesSection(file.lines[i], section)) ++i;
        for (++i; i < file.lines.size() && !IsHeader(file.lines[i]); ++i) {
            ProfileModel::Meaning m = MeaningOf(file.lines[i].text);
            if (m.kind != Kind::Entry || !m.askable || given(m.name)) continue;
            before = Write(before, section, &m.name, nullptr);
            again = true;
            break;
        }
    }
    for (const auto &pair : *pairs) before = Write(before, section, &pair.first, &pair.second);
    return before;
}

}  // namespace WriterModel
