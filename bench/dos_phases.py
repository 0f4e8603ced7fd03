#!/usr/bin/env python3
"""Where the instructions of one DOS run go, phase by phase: builds the DOS
programs from a copy of this tree with a mark at the start of each phase (the
tree itself is not touched), runs a get and an update of each bench profile in
DOSBox 0.74 at a fixed cycles=10000, and prints the emulated processor's
cycles of each phase (about one instruction each; ten make a microsecond).
Not a test: nothing asserts a count.

    bench/dos_phases.py [--write bench/results.md]

A mark reads the time stamp counter, which DOSBox gives (on a Pentium-class
processor, cputype=pentium_slow) as the cycles emulated so far; the program
prints the differences as it ends. A mark whose anchor is no longer in the
sources stops the script: move it with the code it names.
"""
import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import dos_bench  # noqa: E402  (its profiles, its DOSBox configuration)

MARK = "MorvekPhaseMark"

# (file, anchor, "before" or "after" its line, label): a mark on a line of its
# own before the anchor's first line or after its last.
MARKS = [
    ("platform/dos/dos_process.cpp", "    *StackBottom() = StackGuard;", "after", "A"),
    ("platform/dos/dos_process.cpp", "    ExitProcess(ProgramMain(argc, argv));", "before", "B"),
    ("profile/query.cpp", "    if (!LoadProfile(fileName)) return 0;\n    if (!section || !key || !FindEntry", "before", "C"),
    ("profile/write.cpp", "    if (!ResolveProfilePath(fileName)) return 0;\n    // The 47", "before", "C"),
    ("profile/write.cpp", "replacing.\n    ReplacementError error = BeginFileReplacement(s.ProfilePath);", "before", "c"),
    ("profile/write.cpp", "replacing.\n    ReplacementError error = BeginFileReplacement(s.ProfilePath);", "after", "d"),
    ("profile/load.cpp", "    ReplacementError left = RecoverFileReplacement(s.ProfilePath);", "before", "D"),
    ("profile/load.cpp", "    ReplacementError left = RecoverFileReplacement(s.ProfilePath);", "after", "E"),
    ("profile/load.cpp", "    s.ProfileBuffer = static_cast<char *>(AllocDosBlock(", "before", "F"),
    ("profile/query.cpp", "    if (!section || !key || !FindEntry(section, key)) {", "before", "G"),
    ("profile/query.cpp", "    if (char *from = ProfileState.ValueStart) {", "before", "H"),
    ("profile/write.cpp", "    if (CurrentPlan.unchanged) {\n        AbandonFileReplacement();", "before", "e"),
    ("profile/write.cpp", "    ReplacementError error = CommitFileReplacement();", "before", "f"),
    ("profile/write.cpp", "    if (!WritePlan()) return WriteFailed();", "after", "g"),
    ("platform/dos/dos_process.cpp", "[[noreturn]] void ExitProcess(int status) {", "after", "Z"),
]

# What a phase from one mark to the next holds.
PHASES = {
    "AB": "the start: the environment copied, the arguments split",
    "BC": "the program's own checks, up to the library call",
    "Cc": "the name resolved to a path, the names and the value checked",
    "CD": "the name resolved to a path (ETC, .INI, a device's name refused)",
    "cd": "the replacement begun: work names, free space, lock file and its record, the copy created",
    "dD": "up to the reading",
    "DE": "the check for a replacement cut short (a writer holding the lock skips it)",
    "EF": "the size looked up, the file opened",
    "EG": "the size looked up: no profile",
    "FG": "the block taken, the file read, the image prepared",
    "GH": "the search for the entry",
    "HZ": "the value printed, the block given back, the end",
    "Fe": "the block taken, the file read, the search for the entry, the edit planned",
    "ef": "the new profile written to the copy",
    "fg": "the copy committed and put in place, the lock released",
    "gZ": "the block given back, the confirmation printed, the end",
}

# The mark itself and the printing of the figures at the end, in the DOS
# start-up code (one line "#XY cycles" for each phase from mark X to mark Y).
IMPLEMENTATION = r'''
namespace {
uint32_t PhaseAt[32];
char PhaseLabel[32];
uint16_t PhaseCount;
}  // namespace
extern "C" void MorvekPhaseMark(char label) {
    uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    if (PhaseCount < 32) PhaseAt[PhaseCount] = low, PhaseLabel[PhaseCount++] = label;
}
namespace {
void PrintPhases() {
    for (uint16_t i = 1; i < PhaseCount; ++i) {
        char line[24], digits[12];
        uint32_t d = PhaseAt[i] - PhaseAt[i - 1];
        int n = 0, k = 0;
        do digits[n++] = char('0' + d % 10), d /= 10; while (d);
        line[k++] = '#', line[k++] = PhaseLabel[i - 1], line[k++] = PhaseLabel[i], line[k++] = ' ';
        while (n) line[k++] = digits[--n];
        line[k++] = '\n';
        WriteOutput(line, uint16_t(k));
    }
}
}  // namespace
'''

RUNS = [("get, [Version] alone", "VA", "PROFILE get morvek Version Tesk none"),
        ("get, 1 KiB of entries", "N1", "PROFILE get morvek Version Tesk none"),
        ("get, 16 KiB of entries", "N16", "PROFILE get morvek Version Tesk none"),
        ("KITLEVEL update, [Version] alone", "VA", "KITLEVEL TESK 2.1"),
        ("KITLEVEL update, 1 KiB of entries", "N1", "KITLEVEL TESK 2.1"),
        ("KITLEVEL update, 16 KiB of entries", "N16", "KITLEVEL TESK 2.1")]
REPEAT = 3


def Insert(text, anchor, where, call):
    at = text.index(anchor)
    if where == "before":
        start = text.rfind("\n", 0, at) + 1
        line = text[start:text.index("\n", start)]
        return text[:start] + " " * (len(line) - len(line.lstrip(" "))) + call + "\n" + text[start:]
    end = text.index("\n", at + len(anchor)) + 1
    line = text[text.rfind("\n", 0, end - 1) + 1:end - 1]
    indent = len(line) - len(line.lstrip(" ")) + (4 if line.endswith("{") else 0)
    return text[:end] + " " * indent + call + "\n" + text[end:]


def Marked(tree):
    """Puts the marks into the copy of the sources at tree."""
    for path in sorted({m[0] for m in MARKS}):
        full = os.path.join(tree, path)
        with open(full) as f:
            text = f.read()
        for _, anchor, where, label in [m for m in MARKS if m[0] == path]:
            if text.count(anchor) != 1:
                sys.exit("ERROR:  the anchor of mark %s is not once in %s: %r" % (label, path, anchor))
            call = "%s('%s');" % (MARK, label) + (" PrintPhases();" if label == "Z" else "")
            text = Insert(text, anchor, where, call)
        declaration = 'extern "C" void %s(char label);\n' % MARK
        if path == "platform/dos/dos_process.cpp":
            declaration += IMPLEMENTATION
        last_include = text.rfind("\n#include")
        end = text.index("\n", last_include + 1) + 1
        text = text[:end] + declaration + text[end:]
        with open(full, "w") as f:
            f.write(text)


def Build(work):
    tree = os.path.join(work, "src")
    os.makedirs(tree)
    archive = subprocess.run(["git", "-C", ROOT, "archive", "HEAD"], stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
    Marked(tree)
    build = os.path.join(work, "build")
    for command in (["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                    ["cmake", "--build", build, "-j6", "--target", "dos_programs"]):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode:
            sys.exit("ERROR:  %s failed:\n%s" % (" ".join(command[:2]), done.stdout.decode()[-3000:]))
    return os.path.join(build, "dos")


def Run(work, programs):
    """{run name: {phase: [cycles per repetition]}}."""
    c = os.path.join(work, "C")
    os.makedirs(c)
    for folder, size, fill, version_first in dos_bench.FOLDERS:
        os.makedirs(os.path.join(c, folder))
        if size is not None:
            with open(os.path.join(c, folder, "MORVEK.INI"), "wb") as f:
                f.write(dos_bench.Profile(size, fill, version_first))
    for name in ("KITLEVEL.COM", "PROFILE.COM"):
        shutil.copy(os.path.join(programs, name), c)
    lines, outputs = ["@ECHO OFF", "PATH Z:\\"], []
    for rep in range(REPEAT):
        for number, (name, folder, command) in enumerate(RUNS):
            out = "O%d%d.TXT" % (rep, number)
            lines += ["SET ETC=C:\\%s" % folder, "C:\\%s >C:\\%s" % (command, out)]
            outputs.append((name, out))
    lines.append("EXIT")
    with open(os.path.join(c, "RUN.BAT"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    config = os.path.join(work, "dosbox.conf")
    with open(config, "w") as f:
        f.write((dos_bench.CONFIG % "10000").replace("[cpu]\n", "[cpu]\ncputype=pentium_slow\n"))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
    subprocess.run(["timeout", "-s", "KILL", "300", "dosbox", "-conf", config, "-noautoexec", "-c",
                    'mount c "%s"' % c, "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"],
                   env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    figures = {}
    for name, out in outputs:
        path = os.path.join(c, out)
        if not os.path.exists(path):
            sys.exit("ERROR:  the session did not finish (%s missing)" % out)
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                if line.startswith("#"):
                    phase, cycles = line[1:].split()
                    figures.setdefault(name, {}).setdefault(phase, []).append(int(cycles))
    return figures


def Table(figures):
    out = []
    for name, _, _ in RUNS:
        phases = figures.get(name, {})
        total = sum(statistics.median(v) for v in phases.values())
        out += ["| %s | cycles | of the run |" % name, "|---|---|---|"]
        for phase, values in phases.items():
            median = statistics.median(values)
            out.append("| %s | %d | %.0f%% |" % (PHASES.get(phase, phase), median, 100 * median / total))
        out += ["| the whole run, from the start code on | %d | 100%% |" % total, ""]
    return out


TITLE = "Phases of one run (emulated cycles, cycles=10000)"


def main():
    parser = argparse.ArgumentParser(description="Cycles of each phase of a DOS run (not a test).")
    parser.add_argument("--write", metavar="FILE")
    args = parser.parse_args()
    if not shutil.which("dosbox"):
        sys.exit("ERROR:  dosbox is not installed")
    work = tempfile.mkdtemp(prefix="morvek-dosphases.")
    try:
        figures = Run(work, Build(work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    head = ["### " + TITLE, "",
            "Written by `bench/dos_phases.py`, commit %s, %s: the programs built with a mark at the start of each "
            "phase, one get and one KITLEVEL update of each profile, %d times each; the median of the cycles "
            "DOSBox counted from mark to mark (about one instruction each; 10,000 make a millisecond). The "
            "marks add a few cycles each; the DOS calls themselves cost DOSBox almost no cycles, the bytes read "
            "and written a few each." % (dos_bench.Commit(),
                                          datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"),
                                          REPEAT), ""]
    text = "\n".join(head + Table(figures))
    if args.write:
        dos_bench.Write(args.write, TITLE, text)
    else:
        print(text)


if __name__ == "__main__":
    main()
