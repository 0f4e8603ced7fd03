#!/usr/bin/env python3
"""Times the DOS programs in DOSBox 0.74: ms per run of each phase, at a
fixed cycles=10000 (a slow PC, where a program's time is its own
instructions) and at max (the host's speed). Not a test: nothing here
asserts a time.

    bench/dos_bench.py [--runs N] [--repeat R] [--cycles 10000,max]
                       [--title TITLE] [--write bench/results.md] [--json FILE]
                       LABEL=DIR [LABEL=DIR ...]

Each DIR holds KITLEVEL.COM and PROFILE.COM (a build's build/dos, or a
folder of unpacked images); every set runs in the same session. A phase is N
runs of one command line written out in a batch file; a marker file is
written before and after it, and the difference of the markers' host
modification times, divided by N, is the figure. The phases run R times in
turn in one session; the table gives the median of the R figures and their
spread (lowest to highest). A bare .COM that only exits and COPY of the
profile to NUL's neighbour run in the same session, as the floor.

With --json, the figures of every phase (ms per run, per repetition) go to
FILE as well. With --write, the tables replace the section of the same TITLE in the file
(or are added at its end); otherwise they go to standard output.
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SESSION_TIMEOUT = 3600
SECTION = "## DOS programs in DOSBox"

CONFIG = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=%s
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
[sblaster]
sbtype=none
[gus]
gus=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=true
ems=true
umb=true
[autoexec]
"""

# mov ax, 4C00h; int 21h
BARE_COM = bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])

# The profile folders: MORVEK.INI of 1 KiB and 16 KiB padded with comment
# lines (E1, E16) and made of entries (N1, N16), [Version] last; of 16 KiB of
# entries with [Version] first (V16); [Version] alone (VA); none at all (A).
FOLDERS = (("E1", 1024, "comments", False), ("E16", 16384, "comments", False),
           ("N1", 1024, "entries", False), ("N16", 16384, "entries", False),
           ("V16", 16384, "entries", True), ("VA", 0, "entries", False), ("A", None, None, False))

GET = "{P}\\PROFILE get morvek Version Tesk none >NUL"
SET = "{P}\\PROFILE set morvek Version Tesk 2.1 >NUL"
UPDATE = "{P}\\KITLEVEL TESK 2.1 >NUL"

# (name, command line with {P} for the programs' folder, profile folder or
# None, per set or once); ETC names the profile folder a phase uses.
PHASES = [
    ("KITLEVEL, no arguments", "{P}\\KITLEVEL >NUL", None, True),
    ("PROFILE, no arguments", "{P}\\PROFILE >NUL", None, True),
    ("KITLEVEL update, 1 KiB profile", UPDATE, "E1", True),
    ("KITLEVEL update, 16 KiB profile", UPDATE, "E16", True),
    ("PROFILE get, 1 KiB", GET, "E1", True),
    ("PROFILE get, 16 KiB", GET, "E16", True),
    ("KITLEVEL update, 1 KiB of entries", UPDATE, "N1", True),
    ("KITLEVEL update, 16 KiB of entries", UPDATE, "N16", True),
    ("KITLEVEL update, 16 KiB of entries, [Version] first", UPDATE, "V16", True),
    ("KITLEVEL update, [Version] alone", UPDATE, "VA", True),
    ("PROFILE get, 1 KiB of entries", GET, "N1", True),
    ("PROFILE get, 16 KiB of entries", GET, "N16", True),
    ("PROFILE get, 16 KiB of entries, [Version] first", GET, "V16", True),
    ("PROFILE get, [Version] alone", GET, "VA", True),
    ("PROFILE get, no profile", GET, "A", True),
    ("PROFILE set, [Version] alone", SET, "VA", True),
    ("a .COM that only exits", "C:\\BARE >NUL", None, False),
    ("COPY of the 1 KiB profile", "COPY C:\\E1\\MORVEK.INI C:\\T\\COPY.INI >NUL", None, False),
    ("COPY of the 16 KiB profile", "COPY C:\\E16\\MORVEK.INI C:\\T\\COPY.INI >NUL", None, False),
]

# Where the time goes, at the first set's figures: (what, phase minus phase).
# Each is the difference of two phases of the same session.
BREAKDOWN = [
    ("starting a .COM (the bare one)", "a .COM that only exits", None),
    # (An error line would go to the screen, whose scrolling DOSBox emulates:
    # no phase here writes anywhere but NUL.)
    ("KITLEVEL's start and its usage line (an upper bound of a start)",
     "KITLEVEL, no arguments", "a .COM that only exits"),
    ("a get up to opening the profile: start, arguments, look-ups (no profile)",
     "PROFILE get, no profile", "a .COM that only exits"),
    ("opening, reading and searching [Version] alone", "PROFILE get, [Version] alone", "PROFILE get, no profile"),
    ("the search through 16 KiB of entries before [Version]",
     "PROFILE get, 16 KiB of entries", "PROFILE get, 16 KiB of entries, [Version] first"),
    ("15 KiB more of entries, get", "PROFILE get, 16 KiB of entries", "PROFILE get, 1 KiB of entries"),
    ("15 KiB more of comments, get", "PROFILE get, 16 KiB", "PROFILE get, 1 KiB"),
    ("the replacement ([Version] alone: set minus get)", "PROFILE set, [Version] alone",
     "PROFILE get, [Version] alone"),
    ("KITLEVEL's update of [Version] alone, beyond a bare .COM", "KITLEVEL update, [Version] alone",
     "a .COM that only exits"),
    ("the section search of a 16 KiB update of entries",
     "KITLEVEL update, 16 KiB of entries", "KITLEVEL update, 16 KiB of entries, [Version] first"),
    ("15 KiB more of entries, update", "KITLEVEL update, 16 KiB of entries", "KITLEVEL update, 1 KiB of entries"),
]


def Profile(size, fill="comments", version_first=False):
    """A package profile of exactly size bytes: a few sections of entries,
    then padding (comment lines, or sections of `key = value` entries as
    real profiles hold), with [Version] last (or first), so that a get or an
    update of Tesk passes over the whole file. Size 0: [Version] alone."""
    head = ("[Network Setup]\r\n   Driver = NE2000\r\n   Port = 300\r\n   Interrupt = 3\r\n\r\n"
            "[Network Driver]\r\n   Name = ndis\r\n   Frame = Ethernet_II\r\n\r\n").encode()
    version = ("[Version]\r\n   Kodra = 1.0\r\n   Ambra = 1.0\r\n   Orwyn = 1.0\r\n   Tesk = 1.0\r\n").encode()
    if size == 0:
        return version
    if version_first:
        head, version = version + b"\r\n" + head, b""
    tail = version
    if fill == "comments":
        body = head
        line = b"; " + b"x" * 62 + b"\r\n"
        while len(body) + len(line) + len(tail) + 4 <= size:
            body += line
        pad = size - len(body) - len(tail)
        if pad:
            body += b";" + b"y" * (pad - 3) + b"\r\n" if pad >= 3 else b"\r\n"[:pad]
    else:
        lines, n = [], 0
        def Length():
            return len(head) + sum(len(l) for l in lines) + len(tail)
        while True:
            if n % 9 == 0:
                line = ("\r\n[Adapter %03d]\r\n" % (n // 9)).encode()
            else:
                line = ("   Setting%d = value of setting %d in adapter %03d\r\n" % (n % 9, n % 9, n // 9)).encode()
            if Length() + len(line) + 16 > size:
                break
            lines.append(line)
            n += 1
        # The rest in one entry of the right length (at least 10 bytes).
        while 0 < size - Length() < 10:
            lines.pop()
        pad = size - Length()
        if pad:
            lines.append(b"   Pad = " + b"z" * (pad - 11) + b"\r\n" if pad >= 11 else b"Pad=" + b"z" * (pad - 6) + b"\r\n")
        body = head + b"".join(lines)
    data = body + tail
    assert len(data) == size, (len(data), size)
    return data


def Build(work, sets, runs, repeat):
    """Lays out C: and its batch file; returns the list of markers as
    (repetition, set label or None, phase name, before, after)."""
    c = os.path.join(work, "C")
    for folder in ("M", "T"):
        os.makedirs(os.path.join(c, folder))
    for folder, size, fill, version_first in FOLDERS:
        os.makedirs(os.path.join(c, folder))
        if size is not None:
            with open(os.path.join(c, folder, "MORVEK.INI"), "wb") as f:
                f.write(Profile(size, fill, version_first))
    with open(os.path.join(c, "BARE.COM"), "wb") as f:
        f.write(BARE_COM)
    for number, (label, folder) in enumerate(sets):
        target = os.path.join(c, "S%d" % number)
        os.makedirs(target)
        for name in ("KITLEVEL.COM", "PROFILE.COM"):
            shutil.copy(os.path.join(folder, name), target)
    lines, markers, count = ["@ECHO OFF", "PATH Z:\\"], [], 0
    for rep in range(repeat):
        for name, text, etc, per_set in PHASES:
            for number, (label, _) in enumerate(sets if per_set else [(None, None)]):
                if etc:
                    lines.append("SET ETC=C:\\%s" % etc)
                lines.append("ECHO x>C:\\M\\M%04d.TXT" % count)
                lines += [text.format(P="C:\\S%d" % number)] * runs
                lines.append("ECHO x>C:\\M\\M%04d.TXT" % (count + 1))
                lines.append("SET ETC=")
                markers.append((rep, label, name, count, count + 1))
                count += 2
    lines.append("EXIT")
    with open(os.path.join(c, "RUN.BAT"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    return markers


def Session(dosbox, cycles, sets, runs, repeat):
    """Runs one session; returns {(label, phase): [ms per run, per repetition]}."""
    work = tempfile.mkdtemp(prefix="morvek-dosbench.")
    try:
        markers = Build(work, sets, runs, repeat)
        config = os.path.join(work, "dosbox.conf")
        with open(config, "w") as f:
            f.write(CONFIG % cycles)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        command = ["timeout", "-s", "KILL", str(SESSION_TIMEOUT), dosbox, "-conf", config, "-noautoexec",
                   "-c", 'mount c "%s"' % os.path.join(work, "C"), "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"]
        subprocess.run(command, env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        figures = {}
        for rep, label, name, before, after in markers:
            paths = [os.path.join(work, "C", "M", "M%04d.TXT" % n) for n in (before, after)]
            if not all(os.path.exists(p) for p in paths):
                sys.exit("ERROR:  the session at cycles=%s did not finish (marker %s missing)" % (cycles, paths[1]))
            seconds = os.stat(paths[1]).st_mtime_ns - os.stat(paths[0]).st_mtime_ns
            figures.setdefault((label, name), []).append(seconds / 1e6 / runs)
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def Cell(values):
    median = statistics.median(values)
    return "%.2f (%.2f–%.2f)" % (median, min(values), max(values))


def Table(cycles, sets, figures):
    labels = [label for label, _ in sets]
    out = ["| cycles=%s | %s |" % (cycles, " | ".join(labels)), "|---|" + "---|" * len(labels)]
    for name, _, _, per_set in PHASES:
        if per_set:
            out.append("| %s | %s |" % (name, " | ".join(Cell(figures[(l, name)]) for l in labels)))
        else:
            out.append("| %s | %s |" % (name, " | ".join([Cell(figures[(None, name)])] + [""] * (len(labels) - 1))))
    return out


def Breakdown(cycles, sets, figures):
    """The differences of BREAKDOWN, at the first set's medians."""
    label = sets[0][0]

    def Median(name):
        key = (label, name) if (label, name) in figures else (None, name)
        return statistics.median(figures[key])

    out = ["| where the time goes, cycles=%s, %s | ms per run |" % (cycles, label), "|---|---|"]
    for what, phase, minus in BREAKDOWN:
        value = Median(phase) - (Median(minus) if minus else 0)
        out.append("| %s | %.2f |" % (what, value))
    return out


def Commit():
    try:
        return subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                              cwd=os.path.dirname(os.path.abspath(__file__)), check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def Write(path, title, text):
    """Replaces the subsection TITLE of the DOS section in path (or adds it)."""
    try:
        with open(path, encoding="utf-8") as f:
            old = f.read()
    except FileNotFoundError:
        old = ""
    if SECTION not in old:
        old = old.rstrip("\n") + "\n\n" + SECTION + "\n\n" + Intro() + "\n"
    head = "### " + title + "\n"
    start = old.find(head)
    if start < 0:
        new = old.rstrip("\n") + "\n\n" + text
    else:
        end = old.find("\n### ", start + len(head))
        end = old.find("\n## ", start + len(head)) if end < 0 else end
        new = old[:start] + text.rstrip("\n") + ("\n" + old[end:] if end >= 0 else "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write(new.rstrip("\n") + "\n")


def Intro():
    return ("Written by `bench/dos_bench.py` (not part of the tests). DOSBox 0.74 headless; each phase is N runs "
            "of one command in a batch file, timed by marker files written before and after it; ms per run, "
            "median of the repetitions in one session (lowest–highest), the phases interleaved. The profiles "
            "have [Version] last unless a row says otherwise; \"1 KiB profile\" and \"16 KiB\" alone are padded "
            "with comment lines, \"of entries\" made of sections of `key = value` lines. The environment holds "
            "PATH, COMSPEC and ETC. At cycles=max the figures follow the host's load; at cycles=10000 the "
            "phases that write files do too when the host's disk is busy (DOSBox waits for the host's file "
            "system), the others repeat to a few hundredths of a millisecond.")


def main():
    parser = argparse.ArgumentParser(description="Times the DOS programs in DOSBox (not a test).")
    parser.add_argument("sets", nargs="+", metavar="LABEL=DIR")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cycles", default="10000,max")
    parser.add_argument("--title", default="Measured")
    parser.add_argument("--write", metavar="FILE")
    parser.add_argument("--json", metavar="FILE")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    args = parser.parse_args()
    if not args.dosbox:
        sys.exit("ERROR:  dosbox is not installed")
    sets = []
    for item in args.sets:
        label, _, folder = item.partition("=")
        if not folder or not os.path.isdir(folder):
            sys.exit("ERROR:  %r is not LABEL=DIR with an existing DIR" % item)
        sets.append((label, folder))
    version = subprocess.run([args.dosbox, "-version"], capture_output=True, text=True).stdout.split("\n")
    version = next((line for line in version if line.strip()), "dosbox").split(",")[0].strip()
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    lines = ["### " + args.title, "",
             "%s, commit %s, %s, %d runs per phase, %d repetitions, load average before %s." %
             (version, Commit(), datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), args.runs, args.repeat, load),
             ""]
    dump = {}
    for cycles in args.cycles.split(","):
        print("DOSBox at cycles=%s..." % cycles, file=sys.stderr)
        figures = Session(args.dosbox, cycles, sets, args.runs, args.repeat)
        lines += Table(cycles, sets, figures) + [""]
        # At a fixed speed only: at max the differences drown in the host's load.
        if cycles.isdigit():
            lines += Breakdown(cycles, sets, figures) + [""]
        dump[cycles] = {"%s|%s" % (label or "", name): values for (label, name), values in figures.items()}
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"header": lines[2], "cycles": dump}, f, indent=1)
    text = "\n".join(lines)
    if args.write:
        Write(args.write, args.title, text)
    else:
        print(text)


if __name__ == "__main__":
    main()
