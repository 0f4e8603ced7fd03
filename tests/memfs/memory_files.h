// An in-memory file system with DOS rules, as a third implementation of the
// file primitives (host_files.h), for the unit tests and the fuzz target:
// the DOS replacement protocol and the profile library run over it on the
// host, under every fault and crash.
//
// Its rules are those of DOS with SHARE loaded: names are 8.3 and compared
// without regard to case (longer parts are cut, as DOS cuts them); a rename
// onto an existing name fails (AccessDenied); a read-only file can be neither
// opened for writing nor deleted; a file open anywhere can be neither renamed
// nor deleted, and an exclusive open fails while another process has the
// file open (SharingViolation); writes take 512-byte clusters from a count
// of free ones, and a write that does not fit is cut short (WriteFault).
// Creating a file on a drive with no free cluster marks the drive corrupted
// (what DOSBox does to it), which tests check never happens.
//
// Faults come from the host's fault table (host_faults.h), with the same
// service names: each primitive that is a DOS call asks HostFault::Next
// first. A crash ("exit" action, or Crash()) freezes the file system: what
// was written but not yet committed or closed is lost, and every later call
// fails and does nothing, until Restart().
//
// Paths: '\' and '/' both separate; "C:" and any directory exist without
// being made. Relative paths stand alone until a current directory is set;
// then they are below it, as a drive-relative one (D:WIN.COM) is below the
// current directory of its drive (the root, on any drive but the current
// one's). Listing and reading back are for the tests.
//
// The searches (IsRegularFile, FindNormalFile with the wildcards of a DOS
// directory search), the current directory and RunProgram are DOS's too: no
// name is one of several, no user besides the caller, and only a .COM or
// .EXE file starts (another that exists is ExecFormat); a started program is
// the test's RunHandler.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct HostFileSystem;

namespace MemoryFiles {

constexpr uint16_t ClusterBytes = 512;

void Use();   // empties it and puts it in use in place of the real file system
void Stop();  // the real file system again

void Clear();  // no files, 65535 free clusters, not crashed, process 1, no current directory or handler

// The current directory, a full path with its drive (C:\WORK):
// GetCurrentDirectory's answer, and where relative paths lie from now on.
void SetCurrentDirectory(const std::string &path);

// What a started program does: given the program's path as DOS names it
// (C:\DOS\COMMAND.COM) and its two arguments, its return word. Without one,
// a program returns 0 and does nothing.
typedef std::function<uint16_t(const std::string &program, const std::string &argument1, const std::string &argument2)>
    RunHandler;
void OnRun(RunHandler handler);

// Its table, for the check that every slot is filled.
const HostFileSystem &Slots();
void Put(const std::string &path, const std::string &bytes, uint8_t attributes = 0);
void MakeDirectory(const std::string &path);
bool Exists(const std::string &path);
std::string Get(const std::string &path);  // "" when missing
uint8_t Attributes(const std::string &path);
// The names (8.3, upper case) of the entries in a directory, sorted.
std::vector<std::string> List(const std::string &directory);

void SetFreeClusters(uint16_t clusters);
uint16_t FreeClusters();
bool Corrupted();

// Handles opened from now on belong to process (sharing is checked between
// processes). OpenHandles counts the handles open now.
void SetProcess(int process);
int OpenHandles();

// With on, a commit does nothing: a file's bytes reach the disk only when it
// is closed, as DOSBox keeps them. Off after Use(); Clear() keeps it.
void BytesReachDiskAtClose(bool on);

// With on, set-attributes is accepted and does nothing, and a read-only file
// can be deleted: a file keeps the attributes it was created with, as on a
// FAT image under DOSBox 0.74. Off after Use(); Clear() keeps it.
void AttributesOnlyAtCreate(bool on);

// A crash now, as the "exit" fault action makes one; Restart ends it (all
// handles are gone, as after a reboot).
void Crash();
bool Crashed();
void Restart();

// CrashAt: the call-th DOS call from now (counted as CallsMade counts them)
// crashes instead of being made; 0 disarms. BeforeCall: hook runs once just
// before the call-th DOS call from now is made (a second writer's turn).
void CrashAt(int call);
void BeforeCall(int call, void (*hook)());

// The files and directories (not the handles) as a text, and back.
std::string Snapshot();
void Restore(const std::string &snapshot);

// DOS calls made and bytes written since the last Clear or ResetCounts.
void ResetCounts();
int CallsMade();
uint32_t BytesWritten();

}  // namespace MemoryFiles

// Forgets the replacement under way without touching any file, as if the
// process had ended there (its handles too are gone). For tests that run a
// second writer in a forked copy of the first.
void ForgetFileReplacement();
