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
// line; 2 written, but it may not survive a power loss (the directory could
// not be synced), after one "ERROR:  " line; 3 done, but the output (the
// help, the advice of /A) could not be written.
#include "common/path.h"
#include "common/text.h"
#include "console/console.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "ravvel/ravvel.h"
#include "ravvel/target.h"
#include "replace/replace.h"

namespace {

constexpr int StatusDone = 0;
constexpr int StatusFailed = 1;
constexpr int StatusNotDurable = 2;  // written, but the directory's sync failed
constexpr int StatusOutputLost = 3;  // done, but the output could not be written
constexpr uint16_t ChunkSize = 1024;

char Chunk[ChunkSize];

const char Help[] =
    "Unpacks a packed file of the package to its destination, whole or not at all.\n"
    "\n"
    "ravvel <packed> <destination>\n"
    "\n"
    "  packed       the packed file (SAMPLE.DL#)\n"
    "  destination  the file to write (C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL); an older one\n"
    "               stays as it was when anything fails\n"
    "\n"
    "ravvel /T <directory>  checks a directory to install the package into;\n"
    "ravvel /A <directory>  shows what to add to AUTOEXEC.BAT for it (INSTALL.BAT)\n"
    "ravvel /? (or --help, -h) shows this help, --version the version.\n"
    "\n"
    "Exit status: 0 written; 1 not written (an ERROR line says why);\n"
    "2 written, but it may not be durable (the directory could not be synced);\n"
    "3 done, but the output could not be written;\n"
    "8 not enough memory, or a processor before the 80386 (DOS).\n";

// One ERROR line; with the cause the error code names, where it names one
// (accessDenied: what a refused access means for this step).
int Fail(const char *what, const char *path, ReplacementError error = ReplacementError::None,
         const char *accessDenied = "it may not be written (read-only, or a directory)") {
    const char *cause = ReplacementCause(error);
    if (!cause && error == Passed(DosError::AccessDenied)) cause = accessDenied;
    Console::PrintError(what, path, cause ? ": " : ".", cause);
    return StatusFailed;
}

// Copies the open packed file (packedPath) into the replacement of
// destination under way; None when every byte went through, otherwise the
// failed step's error code. The two may lie on two disk images: each read
// and each write is told its drive first (RefreshDriveTables). Two paths of
// one drive letter, or both on the current drive, are on one image, which
// needs no telling between them.
ReplacementError CopyContent(FileHandle packed, const char *packedPath, const char *destination) {
    bool twoDrives = Path::DriveOf(packedPath) != Path::DriveOf(destination);
    for (;;) {
        uint16_t got = 0;
        if (twoDrives) RefreshDriveTables(packedPath);
        ReplacementError error = Passed(ReadFileBytes(packed, Chunk, ChunkSize, &got));
        // The destination's drive again, for the write or for the completion.
        if (twoDrives) RefreshDriveTables(destination);
        if (error != ReplacementError::None || got == 0) return error;
        if ((error = WriteFileReplacement(Chunk, got)) != ReplacementError::None) return error;
    }
}

int Unpack(int argc, char **argv) {
    if (Console::AsksForHelp(argv[1])) {  // argv[argc] is null
        Console::PrintVersion("ravvel");
        Console::Print(Help);
        return StatusDone;
    }
    if (Console::AsksForVersion(argv[1])) {
        Console::PrintVersion("ravvel");
        return StatusDone;
    }
    if (argc == 3 && Text::EqualFolded(argv[1], "/T")) return CheckInstallTarget(argv[2]);
    if (argc == 3 && Text::EqualFolded(argv[1], "/A")) return AdviseInstallTarget(argv[2]);
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        Console::PrintError("ravvel <packed> <destination>");
        return StatusFailed;
    }
    const char *packedPath = argv[1];
    const char *destination = argv[2];
    // Reading CON waits on the keyboard, writing it fills the screen: a
    // device is no packed file and no destination.
    const char *const paths[] = {packedPath, destination};
    for (const char *path : paths)
        if (const char *device = Path::DeviceName(path)) {
            Console::PrintError(device, Path::NotAFile);
            return StatusFailed;
        }

    FileHandle packed = 0;
    DosError opened = OpenFileForRead(packedPath, &packed);
    if (opened != DosError::None)
        return Fail("Cannot read the packed file ", packedPath, Passed(opened),
                    "it is not a regular file, or may not be read");
    // A new destination is readable by no more users than the packed file.
    LimitNewFileMode(packed);

    RecoverFileReplacement(destination);
    ReplacementError error = BeginFileReplacement(destination);
    if (error != ReplacementError::None) {
        CloseFile(packed);
        return Fail("Cannot create ", destination, error);
    }
    error = CopyContent(packed, packedPath, destination);
    CloseFile(packed);
    if (error != ReplacementError::None) {
        AbandonFileReplacement();
        return Fail("Cannot copy the packed file to ", destination, error);
    }
    if ((error = CommitFileReplacement()) == Passed(DosError::NotDurable)) {
        Console::PrintError(destination, ": ", ReplacementCause(error));
        return StatusNotDurable;
    }
    if (error != ReplacementError::None) return Fail("Cannot complete ", destination, error);
    return StatusDone;
}

}  // namespace

namespace Ravvel {

int Run(int argc, char **argv) { return Console::Finish(Unpack(argc, argv), StatusOutputLost); }

}  // namespace Ravvel
