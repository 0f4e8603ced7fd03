// libFuzzer target: arbitrary profile bytes and a few arbitrary calls of the
// three profile operations, some of them with an injected fault. Checked on
// every input, besides what AddressSanitizer and UndefinedBehaviorSanitizer
// catch:
//   - before and after every write, the library reads the profile as the
//     plain model of the tests does (tests/profile_model.h): the section
//     listing, each section's key listing (also one name at a time), and the
//     value of every listed key, which is therefore found;
//   - a write that reports success left exactly the bytes of the writer's
//     model (tests/profile_writer_model.h), did what it was asked and
//     changed the view of nothing else: after (s, k, v) the query (s, k)
//     reads v; after deleting (s, k) or section s it reads as missing, no
//     second entry or section of that name coming forward; the section
//     listing, every other section's keys and values, and the written
//     section's other keys and values read as before;
//   - a write that reports failure leaves the file byte for byte as it was,
//     once the next call's recovery has run (a failed rename back may leave
//     the old file whole in its place aside until then), and after that no
//     work file is left beside the file, no handle open, no disk corrupted;
//   - a query writes nothing past size (poison bytes behind the area) and
//     never changes the file; without a fault it gives what the model reads:
//     the value cut to size, the default, or the listing, whole or cut to
//     size - 2 with its last name cut short; the integer query, the
//     model's number or the default, and whether the entry is there as
//     GetPrivateProfileNumber tells it; a section read whole gives the
//     model's name=value strings (and the section names the listing), whole
//     or cut the same way.
//
// Input layout (missing bytes read as 0, missing texts as empty):
//   byte 0   bits 0-1: calls - 1; bits 2-3: padding of the profile with
//            comment lines in front (0 none, 1 to just under 32,767 bytes,
//            2 to 32,768 bytes or a little more, 3 to 16 KiB); bits 4-7: a
//            further amount for the padding
//   per call: op, flags, number, then four texts each ended by a NUL:
//            section, key, value, default
//     op     bits 0-1: 0 or 3 write, 1 string query, 2 integer query;
//            bit 2 with a string query: the section read whole instead
//            (GetPrivateProfileSectionNames for a null section);
//            bit 3 with a write: made as an edit over one image (begin, an
//            edit that changes nothing, the write's edit, commit); with op
//            3, a section written whole instead (WritePrivateProfileSection
//            with the one string key=value, key alone for a null value, a
//            null list for a null key), held to the writer's model;
//            bits 4-7: 0 no fault, n: fault in service n - 1
//     flags  bit 0-4: null section, key, value, default, file name;
//            bit 5: null result area; bit 6: fault from then on;
//            bit 7: fault as a short transfer
//     number the query's size (see SizeFor); the fault's call (1-8)
//   the rest: the profile's bytes; a lone byte 0xFF there: no profile at all.
//
// The library runs over the in-memory file system with DOS rules
// (tests/memfs/memory_files.h), so the DOS replacement protocol is the one
// fuzzed, and no real file is touched.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_faults.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "profile/profile_internal.h"
#include "replace/replace.h"
#include "tests/memfs/memory_files.h"
#include "tests/profile_invariants.h"
#include "tests/profile_model.h"
#include "tests/profile_writer_model.h"

namespace {

const std::string Directory = "C:\\NET\\ETC";  // the profile's directory, named by ETC
const std::string HostPath = Directory + "\\FUZZ.INI";
const char FileName[] = "fuzz.ini";

[[noreturn]] void Finding(const char *what, const std::string &detail = "") {
    fprintf(stderr, "PROPERTY VIOLATED: %s %s\n", what, detail.c_str());
    fflush(stderr);
    abort();
}

void Check(bool ok, const char *what, const std::string &detail = "") {
    if (!ok) Finding(what, detail);
}

// ---- the input -----------------------------------------------------------------

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Text() {
        std::string text;
        while (at < size && data[at] != 0) text += char(data[at++]);
        if (at < size) ++at;
        return text;
    }
    std::string Rest() { return at < size ? std::string(reinterpret_cast<const char *>(data + at), size - at) : ""; }
};

struct Call {
    int op;
    bool wholeSection;  // a string query that reads the section whole
    bool throughEdit;   // a write made as an edit over one image
    int service;        // -1: no fault
    bool persistent, shortTransfer;
    int nth;
    bool nullSection, nullKey, nullValue, nullDefault, nullFile, nullResult;
    int16_t size;
    std::string section, key, value, defaultText;
};

// Sizes: small ones often, the edges of the signed 16-bit count sometimes.
int16_t SizeFor(uint8_t b) {
    switch (b) {
    case 250: return 0;
    case 251: return -1;
    case 252: return INT16_MIN;
    case 253: return INT16_MAX;
    case 254: return 1000;
    case 255: return 4096;
    default: return int16_t(b);
    }
}

Call ReadCall(Reader &in) {
    Call c;
    uint8_t op = in.Byte(), flags = in.Byte(), number = in.Byte();
    c.op = op & 3;
    c.wholeSection = (op & 4) != 0;
    c.throughEdit = (op & 8) != 0;
    int fault = op >> 4;
    c.service = fault >= 1 && fault <= int(HostFault::Service::Count) ? fault - 1 : -1;
    c.nullSection = flags & 1;
    c.nullKey = flags & 2;
    c.nullValue = flags & 4;
    c.nullDefault = flags & 8;
    c.nullFile = flags & 16;
    c.nullResult = flags & 32;
    c.persistent = flags & 64;
    c.shortTransfer = flags & 128;
    c.size = SizeFor(number);
    c.nth = number % 8 + 1;
    c.section = in.Text();
    c.key = in.Text();
    c.value = in.Text();
    c.defaultText = in.Text();
    return c;
}

std::string Padded(const std::string &profile, int mode, int amount) {
    size_t target = 0;
    if (mode == 1) target = 32767 - size_t(amount) * 8;
    if (mode == 2) target = 32768 + size_t(amount);
    if (mode == 3) target = 16384;
    if (mode == 0 || profile.size() + 3 > target) return profile;
    std::string pad;
    size_t fill = target - profile.size();
    while (fill - pad.size() > 67) pad += ";" + std::string(61, 'p') + "\r\n";
    size_t left = fill - pad.size();  // 3..67: one more comment line of exactly that length
    pad += ";" + std::string(left - 3, 'q') + "\r\n";
    return pad + profile;
}

// ---- the file ------------------------------------------------------------------

std::optional<std::string> FileBytes() {
    if (!MemoryFiles::Exists(HostPath)) return std::nullopt;
    return MemoryFiles::Get(HostPath);
}

void PutFile(const std::optional<std::string> &bytes) {
    MemoryFiles::Clear();
    MemoryFiles::MakeDirectory("C:\\NET");
    MemoryFiles::MakeDirectory(Directory);
    if (bytes) MemoryFiles::Put(HostPath, *bytes);
}

// Only the profile (or nothing) may be in the directory between calls.
void CheckNoCopyLeft();

// When removing a failed write's new copy was itself made to fail, the copy
// stays; the next writer, holding the lock, removes it. A replacement begun
// and abandoned shows that, and leaves the profile as it is.
void CheckCopyIsRemovedByTheNextWriter() {
    const std::optional<std::string> before = FileBytes();
    Check(BeginFileReplacement(HostPath.c_str()) == ReplacementError::None, "cannot begin a replacement");
    AbandonFileReplacement();
    CheckNoCopyLeft();
    Check(FileBytes() == before, "an abandoned replacement changed the profile");
}

void CheckNoCopyLeft() {
    for (const std::string &name : MemoryFiles::List(Directory))
        if (name != "FUZZ.INI") Finding("a file was left beside the profile:", name);
    Check(MemoryFiles::OpenHandles() == 0, "a handle was left open");
    Check(!MemoryFiles::Corrupted(), "a file was created on a full disk");
}

// ---- reading through the library, against the plain model --------------------

using namespace ProfileInvariants;

// The view of a profile the library can read, or nothing.
std::optional<View> ModelOf(const std::optional<std::string> &bytes) {
    if (bytes && bytes->size() > ProfileLimits::ProfileSizeMax) return std::nullopt;
    return ProfileModel::Read(bytes.value_or(""));
}

// ---- the calls -----------------------------------------------------------------

void Arm(const Call &c) {
    HostFault::Reset();
    if (c.service >= 0) HostFault::Arm(HostFault::Service(c.service), c.nth, c.persistent, EIO, c.shortTransfer);
}

void DoWrite(const Call &c) {
    const char *section = c.nullSection ? nullptr : c.section.c_str();
    const char *key = c.nullKey ? nullptr : c.key.c_str();
    const char *value = c.nullValue ? nullptr : c.value.c_str();
    const std::optional<std::string> before = FileBytes();
    const std::optional<View> viewBefore = ModelOf(before);
    if (viewBefore) CheckLibraryReadsAsTheModel(FileName, *viewBefore);

    Arm(c);
    int16_t result;
    const bool wholeSection = c.throughEdit && c.op == 3;
    std::string list;
    if (wholeSection) {
        list = c.key + (value ? "=" + c.value : std::string()) + std::string(2, '\0');
        result = WritePrivateProfileSection(section, key ? list.data() : nullptr, c.nullFile ? nullptr : FileName);
    } else if (!c.throughEdit) {
        result = WritePrivateProfileString(section, key, value, c.nullFile ? nullptr : FileName);
    } else if (!BeginProfileEdit(c.nullFile ? nullptr : FileName)) {
        result = 0;
    } else if (!EditProfile("Zz", nullptr, nullptr) || !EditProfile(section, key, value)) {
        AbandonProfileEdit();
        result = 0;
    } else {
        result = CommitProfileEdit();
    }
    bool deleteFailed =
        c.service == int(HostFault::Service::Delete) && HostFault::CallCount(HostFault::Service::Delete) >= c.nth;
    HostFault::Reset();
    // What the next call does first: settle a replacement cut short.
    RecoverFileReplacement(HostPath.c_str());
    if (deleteFailed) CheckCopyIsRemovedByTheNextWriter();
    CheckNoCopyLeft();
    const std::optional<std::string> after = FileBytes();
    if (after) Check(after->size() <= ProfileLimits::ProfileSizeMax || after == before, "profile grew past its limit");

    if (result == 0) {
        Check(ProfileErrorText() != nullptr, "failure without a reason");
        Check(after == before, "failed write changed the profile");
        return;
    }
    Check(section != nullptr && viewBefore.has_value(), "success without a section or a readable profile");
    const std::optional<View> viewAfter = ModelOf(after);
    Check(viewAfter.has_value(), "a write left a profile the library cannot read");
    CheckLibraryReadsAsTheModel(FileName, *viewAfter);
    if (wholeSection) {
        // The strings up to the empty one that ends the list (an empty key
        // with no value makes the list empty), each taken apart at its
        // first '=', as the call takes them.
        WriterModel::Pairs pairs;
        for (size_t at = 0; list[at] != '\0'; at = list.find('\0', at) + 1) {
            const std::string text = list.substr(at, list.find('\0', at) - at);
            const size_t equals = text.find('=');
            pairs.emplace_back(text.substr(0, equals), equals < text.size() ? text.substr(equals + 1) : "");
        }
        const std::optional<std::string> expected =
            WriterModel::WriteSection(before, c.section, key ? &pairs : nullptr);
        Check(after == expected, "the bytes of a section written whole differ from the writer's model:",
              "\n  before " + (before ? Shown(*before) : "<absent>") + "\n  after  " +
                  (after ? Shown(*after) : "<absent>") + "\n  model  " + (expected ? Shown(*expected) : "<absent>"));
        return;
    }
    const Write write{c.section, key ? &c.key : nullptr, value ? &c.value : nullptr};
    CheckWriteChangedOnlyItsOwn(*viewBefore, *viewAfter, write);
    CheckWriteKeptTheBytes(before, after, write);
}

// A query without a fault gives what the model reads: the value (cut to
// size), the default, or the listing, whole or cut to size - 2.
void CheckQueryAgainstModel(const Call &c, const char *area, int16_t count) {
    const std::optional<View> view = ModelOf(FileBytes());
    if (c.service >= 0 || c.nullFile || c.nullResult || c.size <= 0 || !view) return;
    const std::string defaultText = c.nullDefault ? "" : c.defaultText;
    if (!c.wholeSection && defaultText.size() + 1 > size_t(c.size)) return;  // refused before the file is read
    const size_t size = size_t(c.size);
    if (!c.wholeSection && !c.nullSection && !c.nullKey) {
        if (!ProfileModel::AskableSection(c.section) || !ProfileModel::AskableKey(c.key)) return;
        const std::optional<std::string> value = ProfileModel::Get(*view, c.section, c.key);
        const std::string expected = value ? value->substr(0, size - 1) : defaultText;
        Check(std::string(area, size_t(count)) == expected && area[count] == 0, "query differs from the model:",
              c.section + "/" + Shown(c.key) + " " + Shown(std::string(area, size_t(count))) + " model " +
                  Shown(expected));
        return;
    }
    std::optional<Names> names;
    if (c.wholeSection) {
        names = c.nullSection ? ProfileModel::Sections(*view) : ProfileModel::Pairs(*view, c.section);
    } else if (!c.nullKey) {
        return;
    } else if (c.nullSection) {
        if (!view->sections.empty()) names = ProfileModel::Sections(*view);
    } else if (ProfileModel::AskableSection(c.section)) {
        names = ProfileModel::Keys(*view, c.section);
    }
    if (!names) return;  // lists as the default
    std::string joined;
    for (const std::string &n : *names) joined += n + '\0';
    if (joined.size() + 2 <= size) {
        Check(count == int16_t(joined.size()) && std::string(area, joined.size() + 2) == joined + std::string(2, '\0'),
              "listing differs from the model");
    } else if (size >= 2) {
        Check(count == int16_t(size - 2) && std::string(area, size - 2) == joined.substr(0, size - 2) &&
                  area[size - 2] == 0 && area[size - 1] == 0,
              "cut listing is not the model's cut to size - 2");
    }
}

constexpr size_t Poison = 32;
constexpr char PoisonByte = char(0xA5);

void DoQuery(const Call &c) {
    const std::optional<std::string> before = FileBytes();
    const char *section = c.nullSection ? nullptr : c.section.c_str();
    const char *key = c.nullKey ? nullptr : c.key.c_str();
    const char *defaultText = c.nullDefault ? nullptr : c.defaultText.c_str();
    const char *fileName = c.nullFile ? nullptr : FileName;
    Arm(c);
    if (c.op == 2) {
        int16_t number = GetPrivateProfileInt(section, key, int16_t(c.size), fileName);
        HostFault::Reset();
        const std::optional<View> view = ModelOf(FileBytes());
        if (c.service < 0 && section && key && fileName && view && ProfileModel::AskableSection(c.section) &&
            ProfileModel::AskableKey(c.key))
            Check(number == ProfileModel::Number(ProfileModel::Get(*view, c.section, c.key), int16_t(c.size)),
                  "integer query differs from the model:", c.section + "/" + Shown(c.key));
        // The same entry with its presence told, unarmed: there as the model
        // says, the number as GetPrivateProfileInt gives it.
        if (section && key && fileName && view && ProfileModel::AskableSection(c.section) &&
            ProfileModel::AskableKey(c.key)) {
            const std::optional<std::string> model = ProfileModel::Get(*view, c.section, c.key);
            int16_t told = int16_t(c.size);
            bool there = GetPrivateProfileNumber(section, key, &told, fileName) != 0;
            Check(there == model.has_value() && told == ProfileModel::Number(model, int16_t(c.size)),
                  "integer query with presence differs from the model:", c.section + "/" + Shown(c.key));
        }
    } else {
        size_t capacity = c.size > 0 ? size_t(c.size) : 0;
        std::vector<char> area(capacity + Poison, PoisonByte);
        char *result = c.nullResult ? nullptr : area.data();
        int16_t count = !c.wholeSection ? GetPrivateProfileString(section, key, defaultText, result, c.size, fileName)
                        : section       ? GetPrivateProfileSection(section, result, c.size, fileName)
                                        : GetPrivateProfileSectionNames(result, c.size, fileName);
        for (size_t i = capacity; i < area.size(); ++i) Check(area[i] == PoisonByte, "written past size");
        Check(count >= 0 && (count == 0 || count < c.size), "count out of range");
        if (c.size > 0 && !c.nullResult && c.wholeSection) {
            // Whole or cut, the list is closed by two NULs within size, or
            // is one NUL in an area of one byte.
            Check(c.size == 1 ? area[0] == 0
                              : count + 2 <= c.size && area[size_t(count)] == 0 && area[size_t(count) + 1] == 0,
                  "section read not closed within size");
            HostFault::Reset();
            CheckQueryAgainstModel(c, area.data(), count);
        } else if (c.size > 0 && !c.nullResult) {
            if (section && key && count > 0) {
                Check(area[size_t(count)] == 0, "value not ended by NUL at its count");
            } else if (!(section && key) && count > 0 && defaultText &&
                       std::string(area.data(), size_t(count)) == c.defaultText) {
                // What is not there lists as the default: a second NUL
                // follows it where size allows.
                Check(area[size_t(count)] == 0 && (count + 2 > c.size || area[size_t(count) + 1] == 0),
                      "default listing not closed within size");
            } else if (!(section && key) && count > 0) {
                Check(count + 2 <= c.size && area[size_t(count)] == 0 && area[size_t(count) + 1] == 0,
                      "listing not closed within size");
            } else {
                // An empty value or listing, or the default left by a
                // profile that could not be read: a text ended within size.
                Check(memchr(area.data(), 0, capacity) != nullptr, "no NUL within size");
            }
            HostFault::Reset();
            CheckQueryAgainstModel(c, area.data(), count);
        }
    }
    HostFault::Reset();
    Check(FileBytes() == before, "a query changed the profile");
    CheckNoCopyLeft();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ProfileInvariants::Failed = [](const std::string &what) { Finding(what.c_str()); };
    setenv("ETC", Directory.c_str(), 1);
    unsetenv("MORVEK_FAULT");
    HostFault::Reset();
    MemoryFiles::Use();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    uint8_t head = in.Byte();
    int calls = (head & 3) + 1;
    std::vector<Call> list;
    for (int i = 0; i < calls; ++i) list.push_back(ReadCall(in));
    std::string rest = in.Rest();
    if (rest == "\xff")
        PutFile(std::nullopt);
    else
        PutFile(Padded(rest, (head >> 2) & 3, head >> 4));

    for (const Call &c : list) {
        if (c.op == 1 || c.op == 2)
            DoQuery(c);
        else
            DoWrite(c);
    }
    return 0;
}
