// ravvel packed destination
//
// Stand-in for the package's unpacker: the packing format belongs to the
// package, not to this system, so the packed file holds the content as it
// stands and is copied unchanged. The destination is written through a file
// replacement: it appears whole or not at all, and an older destination stays
// as it was when anything fails.
//
// "ravvel /?" shows a short help.
//
// Exit status: 0 written (and the help); 1 any failure, after one "ERROR:  "
// line.
#include "common/text.h"
#include "platform/platform.h"

namespace {

constexpr int StatusDone = 0;
constexpr int StatusFailed = 1;
constexpr uint16_t ChunkSize = 1024;

char chunk[ChunkSize];

const char Help[] =
    "Unpacks a packed file of the package to its destination, whole or not at all.\n"
    "\n"
    "ravvel <packed> <destination>\n"
    "\n"
    "  packed       the packed file (SAMPLE.DL#)\n"
    "  destination  the file to write (C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL); an older one\n"
    "               stays as it was when anything fails\n"
    "\n"
    "Exit status: 0 written; 1 not written (an ERROR line says why).\n";

int Fail(const char *what, const char *path) {
    Text::PrintError(what, path, ".");
    return StatusFailed;
}

// Copies the open packed file into the replacement under way; true when every
// byte went through.
bool CopyContent(FileHandle packed) {
    for (;;) {
        uint16_t got = 0;
        if (ReadFileBytes(packed, chunk, ChunkSize, &got) != 0) return false;
        if (got == 0) return true;
        if (WriteFileReplacement(chunk, got) != 0) return false;
    }
}

}  // namespace

int ProgramMain(int argc, char **argv) {
    if (Text::EqualFolded(argv[1], "/?")) {  // argv[argc] is null
        Text::Print(Help);
        return StatusDone;
    }
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        Text::PrintError("ravvel <packed> <destination>");
        return StatusFailed;
    }
    const char *packedPath = argv[1];
    const char *destination = argv[2];

    FileHandle packed = 0;
    if (OpenFileForRead(packedPath, &packed) != 0) return Fail("Cannot read the packed file ", packedPath);

    RecoverFileReplacement(destination);
    if (BeginFileReplacement(destination) != 0) {
        CloseFile(packed);
        return Fail("Cannot create ", destination);
    }
    bool copied = CopyContent(packed);
    CloseFile(packed);
    if (!copied) {
        AbandonFileReplacement();
        return Fail("Cannot copy the packed file to ", destination);
    }
    if (CommitFileReplacement() != 0) return Fail("Cannot complete ", destination);
    return StatusDone;
}
