// The platform seam, part one: program start, memory, the environment,
// output and running a program. The file primitives are the other part,
// platform/files.h. There is one implementation per platform (host/ for the
// Linux build, dos/ for the real-mode .COM build), chosen by the build;
// nothing above these headers asks which platform it runs on. A port
// implements exactly what these two headers declare.
//
// Paths are DOS path texts. The host implementation reads every backslash as
// '/', finds an existing file or directory without regard to letter case
// (refusing, with NameNotUnique, names that are one name to DOS), and walks
// every path part by part by descriptor under its rule for links.
#pragma once

#include <stdint.h>

#include "platform/errors.h"

// ---- Program start ---------------------------------------------------------
// Each program defines ProgramMain; the platform splits the command line into
// argv (argv[0] is the program, argv[argc] is null) and ends the process with
// the returned status.
int ProgramMain(int argc, char **argv);

// CommandLineFrom gives the command line from argument first on (argv[first];
// 1 is the first after the program's name) to its end, for a program that takes
// the rest of its line as one text. On DOS it is the command tail as typed from
// that argument on, blanks and double quotes kept (the arguments before it are
// found as the split into argv finds them); on the host, where the shell has
// split the line already, argv[first] to argv[argc - 1] joined with single
// blanks. Null when argc <= first. argc and argv are ProgramMain's; the text
// stays valid until the next call.
const char *CommandLineFrom(int argc, char **argv, int first);

// CommandLineMayBeCut: true when the command line may have been cut before the
// program got it. On DOS, the interpreter passes at most 126 characters of a
// line and drops the rest without a word (the tail's length byte then reads
// 7Eh); the host passes lines whole: false.
bool CommandLineMayBeCut();

// ---- Memory blocks -------------------------------------------------------------
// AllocDosBlock asks for (bytes / 16) + 1 paragraphs of 16 bytes and returns the
// block's first byte, or null when the system refuses. FreeDosBlock gives a
// block back; a null pointer is ignored.
void *AllocDosBlock(uint16_t bytes);
void FreeDosBlock(void *block);

// ---- Process services ----------------------------------------------------------
// GetEnvironment returns the value of a variable, or null when it is not set
// or empty (DOS keeps no empty variable: SET NAME= removes it); the text stays
// valid for the whole run.
const char *GetEnvironment(const char *name);

// The longest directory name the system takes (ETC, for one): 64 characters
// on DOS, the host's own path limit on the host.
extern const uint16_t MaxDirectoryLength;

// DriveLettersExist: true where paths may begin with a drive letter (DOS,
// and the host's in-memory file system with DOS rules); false on the host's
// own file system, where C:\NET reads as a directory called "C:".
bool DriveLettersExist();

// RefreshDriveTables asks for the free space of the drive path names (or the
// current one) and ignores the answer: a DOSBox 0.74 keeps one sector of a
// FAT for all its disk images, so that a call on one image right after a
// call on another reads and writes the other's clusters. Reading a drive's
// whole FAT leaves that drive's own sector there. Called before each call on
// a file of a drive that another may have been used in between; the host
// does nothing.
void RefreshDriveTables(const char *path);

// WriteOutput writes length bytes to standard output, or to standard error
// while UseErrorOutput(true) is in force (DOS: handle 2, which the screen
// shows when standard output is redirected). On DOS every line feed goes out
// as CR LF, as a text-mode C runtime writes it. None when every byte went out;
// otherwise an error code (DiskFull for a short count: a full disk, a closed
// pipe), and the rest is not written.
DosError WriteOutput(const char *text, uint16_t length);
void UseErrorOutput(bool error);

// ErrorLinesToErrorOutput: true where the programs' ERROR and WARNING lines
// go to standard error, so that a captured output never holds one (the
// host); false where they go with the rest to standard output, as the DOS
// programs have always written them (DOS; PROFILE writes its own to handle 2).
extern const bool ErrorLinesToErrorOutput;

// HighControlsExist: true where the bytes 80h-9Fh are control codes to the
// terminal (the host: C1, 9Bh starting an escape sequence), false where they
// are letters of the code page (DOS: Ç, ü, é ...).
extern const bool HighControlsExist;

// PathSeparator: the separator the programs write between a directory and a
// name they join (DOS '\\', the host '/'), so that a path in a message is
// spelled one way; both platforms read either. PathListSeparator: the byte
// between the directories of PATH (DOS ';', the host ':'). Where the host
// stands in with DOS rules (DriveLettersExist), it answers as DOS does.
char PathSeparator();
char PathListSeparator();

// OutputIsTerminal: true when standard output is a terminal (host: isatty;
// DOS: the console device, IOCTL 4400h), false for a file or a pipe.
bool OutputIsTerminal();

// GetCurrentDirectory puts the current directory's full path into area
// (capacity bytes, NUL included). It fails when the path does not fit.
DosError GetCurrentDirectory(char *area, uint16_t capacity);

// CurrentDirectoryIsShared: true when users other than the caller may put
// files into the current directory (its group or anyone may write it, an ACL
// grants someone write, it is sticky, or it is owned by another user), so
// that a program or file found there may have been planted. Always
// false on DOS, which has no users.
bool CurrentDirectoryIsShared();

// ---- Running a program -----------------------------------------------------------
// RunProgram starts program (a full file name) with the two arguments, waits
// for it and puts its return word in *returnWord: the exit code in the low
// byte, how it ended in the high byte (0 normal, 1 Ctrl-C, 2 critical-error
// abort, 3 stayed resident). Returns None when it ran, or a RunError code when
// nothing could be started (NoSuchFile, AccessDenied, ExecFormat, NoMemory,
// ArgumentsTooLong when the DOS command tail would exceed 125 characters;
// the host hands the arguments on as they are, and only its own limit on
// arguments refuses them).
// The host finds program by the one walk of every path, and refuses with
// AccessDenied a program that another user may replace or write, or that
// lies past a part she may replace (OthersControl, files.h), then starts the
// file it checked.
RunError RunProgram(const char *program, const char *argument1, const char *argument2, uint16_t *returnWord);
