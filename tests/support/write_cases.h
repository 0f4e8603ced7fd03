// The write cases every rewriting test runs: the write test compares each
// whole file, and the fault, crash and DOS replacement loops run each case
// under every fault and crash point they know. Add a case here and every one
// of those loops picks it up; a row a single test needs stays in that test.
//
// Each row is one WritePrivateProfileString call over one small fixture, and
// the expected bytes around it:
//   before, after   the whole profile before and after the call (null: no file)
//   kit, level      kitlevel's arguments making the same change as a process
//                   (section Version, value level); null where kitlevel cannot
//                   make it, as a deletion: the crash test then ends a forked
//                   writer instead
//   kitName         the kit as kitlevel's confirmation names it
//   entry           the entry of section the tests read back: the key, or for a
//                   deleted section one of the entries it held
//   entryBefore, entryAfter   what that entry reads as before and after
//                   (Missing when it is not there)
//   nextOnBefore, nextOnAfter the profile after a further write of Orwyn = 9
//                   into [Version] (kitlevel orwyn 9) on the old and on the
//                   new profile: the writer after a crash
#pragma once

#include <string>
#include <vector>

#include "platform/host/host_faults.h"

namespace WriteCases {

// The tests hold whole files as texts; a file that is not there is this one.
inline const std::string Absent = "<absent>";
inline std::string Bytes(const char *profile) { return profile ? std::string(profile) : Absent; }

// What a query of a missing entry is given as its default.
constexpr const char *Missing = "<default>";

// The fixture: [Version], an entry, an empty line, [Other], x=1.
#define WRITE_CASES_FIVE "[Version]\r\n   Ambra = 2.0\r\n\r\n[Other]\r\nx=1\r\n"
constexpr const char *Five = WRITE_CASES_FIVE;

struct WriteCase {
    const char *name;
    const char *before;
    const char *section, *key, *value;
    const char *after;
    const char *kit, *level, *kitName;
    const char *entry, *entryBefore, *entryAfter;
    const char *nextOnBefore, *nextOnAfter;
};

// A row: name, before, the call, after; then kitlevel's arguments and name,
// the entry and what it reads as; then the next writer's two profiles.
inline constexpr WriteCase Cases[] = {
    {"NewProfile", nullptr, "Version", "Tesk", "2.1", "[Version]\r\n   Tesk = 2.1\r\n", "tesk", "2.1", "Tesk Kit",
     "Tesk", Missing, "2.1", "[Version]\r\n   Orwyn = 9\r\n", "[Version]\r\n   Tesk = 2.1\r\n   Orwyn = 9\r\n"},
    {"NewSection", "[Other]\r\nx=1\r\n", "Version", "Tesk", "2.1",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Tesk = 2.1\r\n", "TESK", "2.1", "Tesk Kit", "Tesk", Missing, "2.1",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Orwyn = 9\r\n",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Tesk = 2.1\r\n   Orwyn = 9\r\n"},
    {"NewEntry", WRITE_CASES_FIVE, "Version", "Tesk", "1.0",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Tesk = 1.0\r\n[Other]\r\nx=1\r\n", "Tesk", "1.0", "Tesk Kit", "Tesk",
     Missing, "1.0", "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Tesk = 1.0\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n"},
    // The empty line after the entry stays: a write changes the value only.
    {"Replace", WRITE_CASES_FIVE, "Version", "Ambra", "2.1", "[Version]\r\n   Ambra = 2.1\r\n\r\n[Other]\r\nx=1\r\n",
     "ambra", "2.1", "Ambra Kit", "Ambra", "2.0", "2.1",
     "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n   Ambra = 2.1\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n"},
    // A delete removes the entry's line and nothing else.
    {"DeleteEntry", WRITE_CASES_FIVE, "Version", "Ambra", nullptr, "[Version]\r\n\r\n[Other]\r\nx=1\r\n", nullptr,
     nullptr, nullptr, "Ambra", "2.0", Missing, "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Version]\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n"},
    {"DeleteSection", WRITE_CASES_FIVE, "Version", nullptr, nullptr, "[Other]\r\nx=1\r\n", nullptr, nullptr, nullptr,
     "Ambra", "2.0", Missing, "[Version]\r\n   Ambra = 2.0\r\n\r\n   Orwyn = 9\r\n[Other]\r\nx=1\r\n",
     "[Other]\r\nx=1\r\n\r\n[Version]\r\n   Orwyn = 9\r\n"},
};

#undef WRITE_CASES_FIVE

// A row's files as texts (Absent: no file).
inline std::string Before(const WriteCase &c) { return Bytes(c.before); }
inline std::string After(const WriteCase &c) { return Bytes(c.after); }
inline std::string NextOnBefore(const WriteCase &c) { return Bytes(c.nextOnBefore); }
inline std::string NextOnAfter(const WriteCase &c) { return Bytes(c.nextOnAfter); }

// The error a fault loop injects at the nth call of service: the named
// errors of the fault table in turn, all but ENOENT.
inline const HostFault::NamedError &InjectedError(HostFault::Service service, int n) {
    static const std::vector<const HostFault::NamedError *> handedOut = [] {
        std::vector<const HostFault::NamedError *> errors;
        for (const HostFault::NamedError &e : HostFault::Errors)
            if (e.value != ENOENT) errors.push_back(&e);
        return errors;
    }();
    return *handedOut[size_t(int(service) + n) % handedOut.size()];
}

}  // namespace WriteCases
