// The checks that hold the profile library against the two plain models,
// the readers' (profile_model.h) and the writer's (profile_writer_model.h),
// shared by the property test and the fuzz target. Each failed check calls
// Check's failure hook, which the user sets: the fuzz target aborts, the
// unit test records a failure.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "tests/profile_model.h"
#include "tests/profile_writer_model.h"

namespace ProfileInvariants {

using ProfileModel::SameName;
using ProfileModel::View;
using Names = std::vector<std::string>;

inline void (*Failed)(const std::string &what) = nullptr;

inline void Check(bool ok, const char *what, const std::string &detail = "") {
    if (!ok && Failed) Failed(std::string(what) + " " + detail);
}

// One write: section, key and value, null where the call passes null.
struct Write {
    std::string section;
    const std::string *key;
    const std::string *value;
};

inline std::string Shown(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (ProfileModel::Control(c) || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(c)));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string Shown(const std::optional<std::string> &s) { return s ? "[" + Shown(*s) + "]" : "<missing>"; }

inline std::string Shown(const std::optional<Names> &names) {
    if (!names) return "<absent>";
    std::string out = "{";
    for (const std::string &n : *names) out += "[" + Shown(n) + "]";
    return out + "}";
}

// The value of (section, key), or nothing when it reads as missing: asked
// twice with two defaults, a missing entry gives back each default. The
// value in place (OpenProfileValue) must be the one copied, and be there
// exactly when the entry is.
inline std::optional<std::string> Lookup(const char *file, const std::string &section, const std::string &key) {
    static char one[32767], two[32767];
    const char *defaultOne =
                   "\x01"
                   "A",
               *defaultTwo =
                   "\x01"
                   "B";
    int16_t a = GetPrivateProfileString(section.c_str(), key.c_str(), defaultOne, one, sizeof one, file);
    int16_t b = GetPrivateProfileString(section.c_str(), key.c_str(), defaultTwo, two, sizeof two, file);
    std::string first(one, size_t(a > 0 ? a : 0)), second(two, size_t(b > 0 ? b : 0));
    bool missing = first == defaultOne && second == defaultTwo;
    const char *value = nullptr;
    uint16_t length = 1;
    int16_t there = OpenProfileValue(section.c_str(), key.c_str(), &value, &length, file);
    bool unreadable = !there && ProfileErrorText() != nullptr;
    std::string held = there ? std::string(value, length) : std::string();
    CloseProfileNames();
    Check(there ? !missing && held == first : (missing || unreadable) && length == 0,
          "the value in place is not the one copied:", section + "/" + key);
    if (missing) return std::nullopt;
    Check(first == second, "two reads of one entry differ:", section + "/" + key);
    return first;
}

// A listing's names (each ended by NUL, the list by two more NULs).
inline Names Listing(const char *file, const char *section) {
    static char area[32767];
    int16_t total = GetPrivateProfileString(section, nullptr, nullptr, area, sizeof area, file);
    Names names;
    if (total <= 0) return names;
    Check(total + 2 <= int(sizeof area) - 1, "listing cut in an area larger than the profile");
    Check(area[total] == 0 && area[total + 1] == 0, "listing not closed by two NULs");
    for (int at = 0; at < total;) {
        std::string name(area + at);
        names.push_back(name);
        at += int(name.size()) + 1;
    }
    return names;
}

// The names the one-at-a-time listing gives; they must be the same.
inline Names CursorNames(const char *file, const char *section) {
    Names names;
    OpenProfileNames(section, file);
    const char *name;
    uint16_t length;
    while (NextProfileName(&name, &length)) names.push_back(std::string(name, length));
    CloseProfileNames();
    return names;
}

// The strings of GetPrivateProfileSection (each ended by NUL, the list by
// one more), or of GetPrivateProfileSectionNames with a null section.
inline Names SectionCall(const char *file, const char *section) {
    static char area[32767];
    int16_t total = section ? GetPrivateProfileSection(section, area, sizeof area, file)
                            : GetPrivateProfileSectionNames(area, sizeof area, file);
    Names strings;
    Check(total >= 0 && total + 2 <= int(sizeof area) - 1, "section call cut in an area larger than the profile");
    if (total < 0) return strings;
    Check(area[total] == 0 && area[total + 1] == 0, "section call not closed by two NULs");
    for (int at = 0; at < total;) {
        std::string text(area + at);
        strings.push_back(text);
        at += int(text.size()) + 1;
    }
    return strings;
}

inline constexpr size_t PairLimit = 200;  // enough for any profile the fuzzer grows

// Every listing and every listed entry's value, as the library gives them,
// equals the model's reading of the same bytes.
inline void CheckLibraryReadsAsTheModel(const char *file, const View &view) {
    const Names sections = ProfileModel::Sections(view);
    Check(Listing(file, nullptr) == sections,
          "section listing differs from the model:", Shown(std::optional<Names>(sections)));
    Check(CursorNames(file, nullptr) == sections, "section names one at a time differ from the listing");
    Check(SectionCall(file, nullptr) == sections, "section names differ from the listing");
    size_t pairs = 0;
    for (const std::string &section : sections) {
        const Names whole = ProfileModel::Pairs(view, section), read = SectionCall(file, section.c_str());
        Check(read == whole, "a section read whole differs from the model:",
              section + " " + Shown(std::optional<Names>(read)) + " model " + Shown(std::optional<Names>(whole)));
        const std::optional<Names> keys = ProfileModel::Keys(view, section);
        const Names listed = Listing(file, section.c_str());
        Check(keys && listed == *keys, "key listing differs from the model:",
              section + " " + Shown(std::optional<Names>(listed)) + " model " + Shown(keys));
        Check(CursorNames(file, section.c_str()) == listed,
              "key names one at a time differ from the listing:", section);
        for (const std::string &key : *keys) {
            if (++pairs > PairLimit) return;
            const std::optional<std::string> value = Lookup(file, section, key);
            const std::optional<std::string> expected = ProfileModel::Get(view, section, key);
            Check(value.has_value(), "a listed name is not found:", section + "/" + Shown(key));
            Check(value == expected, "a value differs from the model:",
                  section + "/" + Shown(key) + " " + Shown(value) + " model " + Shown(expected));
            if (!ProfileModel::AskableKey(key)) continue;
            // The number told with its presence: of this name, and of one
            // named as it with a '~' after it, there or not as the model says.
            const std::string other = key + "~";
            for (const std::string &name : {key, other}) {
                const std::optional<std::string> model = ProfileModel::Get(view, section, name);
                int16_t number = 99;
                bool there = GetPrivateProfileNumber(section.c_str(), name.c_str(), &number, file) != 0;
                Check(there == model.has_value() && number == ProfileModel::Number(model, 99),
                      "a number told differs from the model:", section + "/" + Shown(name));
            }
            for (int16_t fallback : {int16_t(-7), int16_t(12345)}) {
                int16_t number = GetPrivateProfileInt(section.c_str(), key.c_str(), fallback, file);
                Check(number == ProfileModel::Number(expected, fallback), "a number differs from the model:",
                      section + "/" + Shown(key) + " " + std::to_string(number) + " model " +
                          std::to_string(ProfileModel::Number(expected, fallback)));
            }
        }
    }
}

// The names of a listing other than those naming key.
inline Names Without(const std::optional<Names> &names, const std::string &key) {
    Names rest;
    std::string bare = key;
    while (!bare.empty() && bare.back() == ' ') bare.pop_back();
    if (names)
        for (const std::string &n : *names)
            if (!SameName(n, bare)) rest.push_back(n);
    return rest;
}

// A write that succeeded did what was asked and changed the view of nothing
// else: every other section's key listing and values, the section listing,
// and the written section's other keys read as before.
inline void CheckWriteChangedOnlyItsOwn(const View &before, const View &after, const Write &c) {
    const std::string &section = c.section;
    const bool key = c.key != nullptr, value = c.value != nullptr;
    const Names sectionsBefore = ProfileModel::Sections(before), sectionsAfter = ProfileModel::Sections(after);
    const bool wasThere = ProfileModel::Find(before, section) != nullptr;

    Names expectedSections = sectionsBefore;
    if (key && value && !wasThere) expectedSections.push_back(section);
    if (!key) {  // every section of the name goes
        Names rest;
        for (const std::string &n : expectedSections)
            if (!SameName(n, section)) rest.push_back(n);
        expectedSections = rest;
    }
    Check(sectionsAfter == expectedSections, "the section listing changed:",
          Shown(std::optional<Names>(sectionsBefore)) + " -> " + Shown(std::optional<Names>(sectionsAfter)));

    for (const Names *list : {&sectionsBefore, &sectionsAfter}) {
        for (const std::string &other : *list) {
            if (SameName(other, section)) continue;
            const std::optional<Names> keys = ProfileModel::Keys(before, other);
            Check(ProfileModel::Keys(after, other) == keys, "another section's keys changed:", other);
            for (const std::string &k : keys.value_or(Names{}))
                Check(ProfileModel::Get(after, other, k) == ProfileModel::Get(before, other, k),
                      "another entry changed:", other + "/" + Shown(k));
        }
    }

    if (!key) {  // a deleted section: every section of the name
        Check(!ProfileModel::Keys(after, section), "deleted section still there:", section);
        return;
    }
    const std::optional<Names> keysBefore = ProfileModel::Keys(before, section);
    const std::optional<Names> keysAfter = ProfileModel::Keys(after, section);
    Check(Without(keysAfter, *c.key) == Without(keysBefore, *c.key),
          "the written section's other keys changed:", section + " " + Shown(keysBefore) + " -> " + Shown(keysAfter));
    for (const std::string &k : Without(keysBefore, *c.key))
        Check(ProfileModel::Get(after, section, k) == ProfileModel::Get(before, section, k),
              "another entry of the section changed:", section + "/" + Shown(k));
    if (value) {
        std::string expected = *c.value;
        expected.erase(0, expected.find_first_not_of(' ') == std::string::npos ? expected.size()
                                                                               : expected.find_first_not_of(' '));
        std::optional<std::string> now = ProfileModel::Get(after, section, *c.key);
        Check(now && *now == expected, "written value does not read back:",
              section + "/" + *c.key + " = [" + *c.value + "] reads " + Shown(now));
    } else {
        Check(!ProfileModel::Get(after, section, *c.key), "deleted entry still reads:", section + "/" + *c.key);
    }
}

// A write that succeeded left exactly the bytes the writer's model gives.
inline void CheckWriteKeptTheBytes(const std::optional<std::string> &before, const std::optional<std::string> &after,
                                   const Write &c) {
    const std::optional<std::string> expected = WriterModel::Write(before, c.section, c.key, c.value);
    if (after == expected) return;  // the detail below is costly on a large profile
    Check(false, "the bytes written differ from the writer's model:",
          "\n  before " + (before ? Shown(*before) : "<absent>") + "\n  after  " +
              (after ? Shown(*after) : "<absent>") + "\n  model  " + (expected ? Shown(*expected) : "<absent>"));
}

// May the library take the write? Its names and value as a caller may give
// them (the library also refuses what does not fit its limits).
inline bool Writable(const Write &c) {
    return ProfileModel::AskableSection(c.section) && (!c.key || ProfileModel::AskableKey(*c.key)) &&
           (!c.value || !ProfileModel::HasControl(*c.value));
}

}  // namespace ProfileInvariants
