// The library tells what kind of failure it met beside its text: the profile
// command's exit status rests on the kind, never on the wording.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/host/host_faults.h"
#include "platform/limits.h"
#include "profile/profile.h"
#include "support/test_support.h"

namespace {

// Drives one profile write after another and checks the failure kind the library keeps from the
// latest call. A table covers success, arguments refused for their form, and a directory named as
// the profile. Two cases outside it need special state: a directory without write permission and
// an injected sync fault. The same P.INI serves the table and the last case, so order matters.
TEST(ProfileFailureKind, RefusedInputAndFailedInputOutputAreToldApart) {
    TestSupport::ScratchDir dir;
    const std::string file = dir / "P.INI";
    TestSupport::WriteBytes(file, "[S]\r\na = 1\r\n");
    // The file name alone has PathCapacity + 4 characters, so the path is too long however short
    // the scratch directory's is.
    const std::string longName = dir.path + "/" + std::string(PlatformLimits::PathCapacity, 'n') + ".INI";
    const std::string locked = dir / "RO/P.INI";
    TestSupport::WriteBytes(locked, "[S]\r\na = 1\r\n");
    mkdir((dir / "D.INI").c_str(), 0755);
    // This must follow the writing of RO/P.INI, since a directory with mode 0555 takes no new
    // entries from an ordinary user.
    chmod((dir / "RO").c_str(), 0555);
    const bool root = geteuid() == 0;  // root writes into a directory it may not write

    const struct {
        const char *name;
        std::string section, key, value, file;
        ProfileFailure kind;
    } rows[] = {
        {"done", "S", "a", "2", file, ProfileFailure::None},
        {"empty section name", "", "a", "2", file, ProfileFailure::Refused},
        {"']' in a section name", "S]", "a", "2", file, ProfileFailure::Refused},
        {"section name over 47", std::string(48, 's'), "a", "2", file, ProfileFailure::Refused},
        {"empty key", "S", "", "2", file, ProfileFailure::Refused},
        {"'=' in a key", "S", "a=b", "2", file, ProfileFailure::Refused},
        {"control byte in a value", "S", "a", "2\t3", file, ProfileFailure::Refused},
        {"entry line too long", "S", "a", std::string(120, 'v'), file, ProfileFailure::Refused},
        {"file name too long", "S", "a", "2", longName, ProfileFailure::Refused},
        {"empty file name", "S", "a", "2", "", ProfileFailure::Refused},
        {"a directory as the profile", "S", "a", "2", dir / "D.INI", ProfileFailure::InputOutput},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        WritePrivateProfileString(row.section.c_str(), row.key.c_str(), row.value.c_str(), row.file.c_str());
        EXPECT_EQ(ProfileErrorKind(), row.kind);
        // The text must be null exactly when the kind is None, so neither can report a failure
        // without the other.
        EXPECT_EQ(ProfileErrorText() == nullptr, row.kind == ProfileFailure::None);
    }
    if (!root) {
        WritePrivateProfileString("S", "a", "2", locked.c_str());
        EXPECT_EQ(ProfileErrorKind(), ProfileFailure::InputOutput);
    }
    // Deleting P.INI needs write permission on RO, so the mode is restored for the cleanup.
    chmod((dir / "RO").c_str(), 0755);

    // The directory's sync failing after the rename: the new value is in place.
    HostFault::Reset();
    // Only the first directory sync fails, once, with EIO.
    HostFault::Arm(HostFault::Service::DirSync, 1, false, EIO);
    WritePrivateProfileString("S", "a", "3", file.c_str());
    HostFault::Reset();
    EXPECT_EQ(ProfileErrorKind(), ProfileFailure::NotDurable);
    EXPECT_EQ(TestSupport::ReadBytes(file), "[S]\r\na = 3\r\n");
}

}  // namespace
