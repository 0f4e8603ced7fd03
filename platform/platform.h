// The platform seam, part one: program start, memory, the environment,
// output and running a program. The file primitives are the other part,
// platform/files.h. There is one implementation per platform (host/ for the
// Linux build, dos/ for the real-mode .COM build), chosen by the build;
// nothing above these headers asks which platform it runs on. A port
// implements exactly what these two headers declare.
//
// Paths are DOS path texts. The host implementation reads every backslash as
// '/' and finds an existing file or directory without regard to letter case.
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

// WriteOutput writes length bytes to standard output. On DOS every line feed
// goes out as CR LF, as a text-mode C runtime writes it.
void WriteOutput(const char *text, uint16_t length);

// GetCurrentDirectory puts the current directory's full path into area
// (capacity bytes, NUL included). It fails when the path does not fit.
int GetCurrentDirectory(char *area, uint16_t capacity);

// CurrentDirectoryIsShared: true when users other than the caller may put
// files into the current directory (it is sticky, world-writable, or owned by
// another user), so that a program found there may have been planted. Always
// false on DOS, which has no users.
bool CurrentDirectoryIsShared();

// ---- Running a program -----------------------------------------------------------
// RunProgram starts program (a full file name) with the two arguments, waits
// for it and puts its return word in *returnWord: the exit code in the low
// byte, how it ended in the high byte (0 normal, 1 Ctrl-C, 2 critical-error
// abort, 3 stayed resident). Returns 0 when it ran, or a RunError code when
// nothing could be started (NoSuchFile, AccessDenied, ExecFormat, NoMemory,
// ArgumentsTooLong when the DOS command tail would exceed 125 characters).
int RunProgram(const char *program, const char *argument1, const char *argument2,
               uint16_t *returnWord);
