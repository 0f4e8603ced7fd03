// What one kitlevel update costs on DOS: the DOS calls and the bytes
// written, counted on the in-memory file system with DOS rules, for a
// profile of 1 KiB and one of 32 KiB, beside the least a crash-safe
// replacement needs where a rename cannot replace a file. Printed as
// figures; the test checks only that the update is right.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iostream>
#include <string>

#include "platform/host/host_faults.h"
#include "replace/replace.h"
#include "tests/memfs/memory_files.h"

#include "kitlevel/kitlevel.h"

namespace {

// Comment lines after [Version] up to exactly size bytes.
std::string ProfileOf(size_t size) {
    std::string head = "[Version]\r\n   Tesk = 1.0\r\n";
    std::string body = head;
    while (body.size() + 66 <= size) body += ";" + std::string(63, 'x') + "\r\n";
    if (body.size() + 3 <= size) body += ";" + std::string(size - body.size() - 3, 'y') + "\r\n";
    return body;
}

TEST(DosFigures, CallsAndBytesOfOneKitlevelUpdate) {
    const char *saved = getenv("ETC");
    std::string savedEtc = saved ? saved : "";
    setenv("ETC", "C:\\NET\\ETC", 1);
    MemoryFiles::Use();
    HostFault::Reset();
    for (size_t size : {size_t(1024), size_t(32767)}) {
        MemoryFiles::Clear();
        MemoryFiles::MakeDirectory("C:\\NET\\ETC");
        const std::string before = ProfileOf(size);
        ASSERT_EQ(before.size(), size);
        MemoryFiles::Put("C:\\NET\\ETC\\MORVEK.INI", before);
        MemoryFiles::ResetCounts();
        std::string program = "kitlevel", kit = "tesk", level = "2.1";
        char *argv[] = {&program[0], &kit[0], &level[0], nullptr};
        ASSERT_EQ(Kitlevel::Run(3, argv), 0);
        std::string after = before;
        after.replace(after.find("1.0"), 3, "2.1");
        EXPECT_EQ(MemoryFiles::Get("C:\\NET\\ETC\\MORVEK.INI"), after);
        EXPECT_EQ(MemoryFiles::List("C:\\NET\\ETC"), std::vector<std::string>{"MORVEK.INI"});
        // The least: find the size (2 calls), open, read, close; create the
        // copy, write it (one call), commit, close; two renames and a delete.
        const int least = 2 + 3 + 4 + 3;
        std::cout << "[figures] kitlevel update of a " << size << "-byte profile on DOS: " << MemoryFiles::CallsMade()
                  << " DOS calls and " << MemoryFiles::BytesWritten() << " bytes written (the least for a"
                  << " crash-safe replacement: " << least << " calls and " << after.size() << " bytes)\n";
        RecordProperty("dos_calls_" + std::to_string(size), MemoryFiles::CallsMade());
        RecordProperty("dos_bytes_" + std::to_string(size), int(MemoryFiles::BytesWritten()));
    }
    MemoryFiles::Stop();
    if (saved)
        setenv("ETC", savedEtc.c_str(), 1);
    else
        unsetenv("ETC");
}

}  // namespace
