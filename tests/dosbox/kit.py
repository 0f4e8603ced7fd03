"""The kit of the DOSBox lanes (lane.py, crash_lane.py, install.py,
dosbox_x.py): what a scenario and a command are, the fixtures several lanes
build on, the batch writer, the DOSBox run, the checks on the host and the
closing summary. Each lane holds its own tables and its main.

A scenario gets host directories of its own, mounted as C: (and A:, or a
CD-ROM drive R:) by the batch lines of its group, so one DOSBox session runs
a whole group. Standard output goes to files through '>' redirection; exit
statuses are caught with an IF ERRORLEVEL ladder (the DOSBox shell has no
%ERRORLEVEL%).
"""
import os
import shutil
import subprocess
import time

SKIPPED = 77
SESSION_TIMEOUT = 120  # seconds per DOSBox session; a hang never ends by itself
HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.join(HERE, "dosbox.conf")
HIGHEST_LEVEL = 16  # the ladder tells 0..15 apart; 16 means 16 or more

CRLF = b"\r\n"
ETC = "C:\\NET\\ETC"
DIRECTORY = None  # marks a directory in a tree


# ---- Expectations ------------------------------------------------------------

def Exactly(expected):
    def check(output):
        return None if output == expected else "expected %r, got %r" % (expected, output)
    return check


def Lines(*lines):
    return Exactly(b"".join(line.encode() + CRLF for line in lines))


def EndsWith(*lines):
    tail = b"".join(line.encode() + CRLF for line in lines)
    def check(output):
        return None if output.endswith(tail) else "expected to end with %r, got %r" % (tail, output)
    return check


def Anything(output):
    return None


def ErrorLines(*fragments, lines=1, trailing=True):
    """The output ends with `lines` lines, each beginning "ERROR:" and two
    spaces, ended by CR LF, the last naming each fragment. With
    trailing=False nothing may come before them."""
    def check(output):
        if not output.endswith(CRLF):
            return "no CR LF at the end: %r" % output
        parts = output[:-2].split(CRLF)
        if not trailing and len(parts) != lines:
            return "expected %d line(s), got %r" % (lines, output)
        last = parts[-lines:]
        if len(last) < lines or not all(p.startswith(b"ERROR:  ") for p in last):
            return "expected ERROR:  lines, got %r" % output
        missing = [f for f in fragments if f.encode() not in last[-1]]
        return "missing %r in %r" % (missing, output) if missing else None
    return check


def OneErrorLine(*fragments):
    """Output ending with CR LF in which exactly one line begins "ERROR:" and
    two spaces, and holds each fragment (other lines may come around it)."""
    def check(output):
        if not output.endswith(CRLF):
            return "no CR LF at the end: %r" % output
        errors = [line for line in output[:-2].split(CRLF) if line.startswith(b"ERROR:  ")]
        if len(errors) != 1:
            return "expected one ERROR:  line, got %r" % output
        missing = [f for f in fragments if f.encode() not in errors[0]]
        return "missing %r in %r" % (missing, output) if missing else None
    return check


def Both(*checks):
    """Every one of the output checks."""
    def check(output):
        return next((p for p in (c(output) for c in checks) if p), None)
    return check


def Contains(*fragments, lines=None):
    """Output ending with CR LF that holds each fragment (and `lines` lines)."""
    def check(output):
        if not output.endswith(CRLF) or (lines is not None and output.count(CRLF) != lines):
            return "expected %s line(s) ended by CR LF, got %r" % (lines or "whole", output)
        missing = [f for f in fragments if f.encode() not in output]
        return "missing %r in %r" % (missing, output) if missing else None
    return check


class Outcomes:
    """The output check of a program run that may end in more than one way:
    each outcome is (name, output check, exit status); the run must match one
    of them. Counts which ones were seen, for Seen()."""

    def __init__(self, *outcomes):
        self.outcomes, self.seen = outcomes, {}

    def Check(self, output, level):
        for name, check, status in self.outcomes:
            if level == status and check(output) is None:
                self.seen[name] = self.seen.get(name, 0) + 1
                return None
        return "exit status %s with %r matches none of %s" % (level, output, [o[0] for o in self.outcomes])

    def Seen(self, *names):
        def check(output):
            missing = [n for n in names if not self.seen.get(n)]
            return "never seen: %s (seen: %s)" % (missing, self.seen) if missing else None
        return check


class SameEachTime:
    """The first output under a name is recorded; each later one must equal it."""

    def __init__(self):
        self.first = {}

    def Same(self, name):
        def check(output):
            if name not in self.first:
                self.first[name] = output
                return None if output else "no output"
            if output != self.first[name]:
                return "differs from the first: %r, first %r" % (output, self.first[name])
            return None
        return check


class Command:
    """A line typed at the DOS prompt, its output check and its exit status
    (None: the output check takes the status as well). batch: a batch file
    the user CALLs, whose screen SCREEN.COM copies (DOSBox redirects nothing
    a batch file shows). An output of None: a line whose result is not
    checked (a MOUNT), its output going to E:\\MOUNT.LOG."""

    def __init__(self, text, output=None, status=None, batch=False):
        self.text, self.output, self.status, self.batch = text, output, status, batch


class Scenario:
    """trees: drive letter -> {relative path: bytes or DIRECTORY}; a drive
    named R is mounted as a CD-ROM (DOSBox reports its files read-only).
    files: relative path under C: (or 'A:path', 'R:path') -> expected bytes,
    or None for "must not exist". listings: directory -> exact sorted names.
    untouched: afterwards every drive holds exactly what it was built with,
    every file byte for byte, nothing added or removed, but for `files`."""

    def __init__(self, name, summary, commands, trees, env=None, cwd="C:\\", files=None,
                 listings=None, untouched=False):
        self.name, self.summary, self.commands, self.trees = name, summary, commands, trees
        self.env = {"ETC": ETC, "PATH": "Z:\\", "COMSPEC": "Z:\\COMMAND.COM"}
        self.env.update(env or {})
        self.cwd, self.files, self.listings = cwd, files or {}, listings or {}
        self.untouched, self.built = untouched, None


# ---- Fixtures several lanes build on ----------------------------------------------

# The lock file's record: the name of the file replaced, CR LF.
def Record(name):
    return name.encode() + CRLF


def Entry(key, value):
    return b"   " + key.encode() + b" = " + value.encode() + CRLF


def NewProfile(key, value):
    return b"[Version]\r\n" + Entry(key, value)


def Confirmation(fragment, level):
    return Exactly(b"\r\nThe Version Level for the " + fragment.encode() + level.encode() + CRLF)


def EtcTree(files=None):
    tree = {"NET/ETC": DIRECTORY}
    for name, data in (files or {}).items():
        tree["NET/ETC/" + name] = data
    return {"C": tree}


def PaddedProfile(size):
    """[Version] with Tesk = 1.0, then comment lines up to exactly size bytes."""
    head = b"[Version]\r\n" + Entry("Tesk", "1.0") + b"[Padding]\r\n"
    body = bytearray(head)
    while len(body) < size:
        room = size - len(body)
        width = 64 if room >= 64 + 8 else room
        body += b"; " + b"x" * (width - 4) + CRLF
    assert len(body) == size
    return bytes(body)


def DeepSource(length, drive="A"):
    """A:\\ (or another drive) and directories of 8.3 names, length characters in all."""
    room = length - 3
    count = (room + 8) // 9  # each directory takes 2 to 9 characters with its backslash
    widths = [(room - count) // count] * count
    for i in range((room - count) % count):
        widths[i] += 1
    source = drive + ":\\" + "".join(("P%d" % i + "X" * 8)[:w] + "\\" for i, w in enumerate(widths))
    assert len(source) == length and max(widths) <= 8, (source, length)
    return source


# The packed file holds every byte value, so that a copy that is not
# byte-exact shows.
SAMPLE = b"SAMPLE.DLL of the lane\r\n" + bytes(range(256)) + b"\x1a\r\nend\r\n"
UNPACK = "C:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DL# C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL"
INSTALLED = "WINDOWS/SYSTEM/SAMPLE.DLL"


def InstallTrees(ravvel, source_dir="", extra_c=None):
    c = {"WINDOWS/WIN.COM": b"\xc3", "WINDOWS/SYSTEM": DIRECTORY, "NET/ETC": DIRECTORY}
    if ravvel:
        c["NET/BIN/RAVVEL.COM"] = ravvel
    c.update(extra_c or {})
    return {"C": c, "A": {source_dir + "SAMPLE.DL#": SAMPLE}}


# ---- Host files ------------------------------------------------------------------------

def Write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def ReadOrNone(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def BuildTree(root, tree):
    os.makedirs(root, exist_ok=True)
    for relative, data in tree.items():
        path = os.path.join(root, relative)
        if data is DIRECTORY:
            os.makedirs(path, exist_ok=True)
        else:
            Write(path, data)


def Snapshot(root):
    """Every path below root ('C/NET/ETC/X.INI') -> its bytes, or DIRECTORY."""
    found = {}
    for here, dirs, names in os.walk(root):
        prefix = os.path.relpath(here, root).replace(os.sep, "/")
        for d in dirs:
            found[prefix + "/" + d] = DIRECTORY
        for n in names:
            with open(os.path.join(here, n), "rb") as f:
                found[prefix + "/" + n] = f.read()
    return found


def Shown(data):
    if data is DIRECTORY:
        return "a directory"
    return repr(data if len(data) < 200 else data[:200] + b"...")


# ---- The batch writer ---------------------------------------------------------------------

def Ladder():
    """RC.BAT OUTFILE: appends each level the last program reached."""
    lines = ["@ECHO OFF"] + ["IF ERRORLEVEL %d ECHO %d>>%%1" % (n, n) for n in range(HIGHEST_LEVEL + 1)]
    return ("\r\n".join(lines) + "\r\n").encode()


def CommandLines(command, tag):
    """The batch lines that run one command, its output going to E:\\OUT\\tag.TXT
    and its exit status to E:\\OUT\\tag.RC."""
    if command.output is None:
        return [command.text + " >>E:\\MOUNT.LOG"]
    rc = "CALL E:\\RC.BAT E:\\OUT\\%s.RC" % tag
    if command.batch:
        return ["CLS", "CALL " + command.text, rc, "E:\\SCREEN E:\\OUT\\%s.TXT" % tag]
    return ["%s >E:\\OUT\\%s.TXT" % (command.text.replace("%", "%%"), tag), rc]


def BatchFor(scenario, host_root):
    lines = ["ECHO %s>>E:\\LANE.LOG" % scenario.name]
    for drive in "CAR":
        lines.append("Z:\\MOUNT -u %s >>E:\\MOUNT.LOG" % drive)
    for drive in sorted(scenario.trees) + ([] if "C" in scenario.trees else ["C"]):
        kind = " -t cdrom" if drive == "R" else ""
        lines.append('Z:\\MOUNT %s "%s"%s >>E:\\MOUNT.LOG' % (drive, os.path.join(host_root, drive), kind))
    for name, value in sorted(scenario.env.items()):
        lines.append("SET %s=%s" % (name, value if value is not None else ""))
    lines += [scenario.cwd[:2], "CD " + scenario.cwd]
    for i, command in enumerate(scenario.commands):
        lines += CommandLines(command, "%s%d" % (scenario.name, i))
    lines.append("E:")
    return lines


def BatchFile(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


# ---- Running DOSBox -----------------------------------------------------------------------------

def FindDosbox(title, tools=()):
    """(dosbox, None), or (None, exit status) once the reason is printed: a
    lane skips where dosbox (or one of tools) is missing, except with CI=true,
    where a lane that cannot run fails. Tools are looked for in /usr/sbin and
    /sbin too (dosfstools lives there), which a user's PATH lacks."""
    for directory in ("/usr/sbin", "/sbin"):
        if directory not in os.environ["PATH"].split(os.pathsep):
            os.environ["PATH"] += os.pathsep + directory
    dosbox = shutil.which("dosbox")
    missing = [t for t in tools if not shutil.which(t)]
    if dosbox and not missing:
        return dosbox, None
    what = "dosbox" if not dosbox else ", ".join(missing)
    if os.environ.get("CI") == "true":
        print("%s: %s not installed, and in CI the lane must run." % (title, what))
        return None, 1
    print("%s skipped: %s not installed (scripts/install-packages.sh)." % (title, what))
    return None, SKIPPED


def DosboxCommand(dosbox, lines):
    """The command line of a headless session that runs each of lines (at
    most about 11) as a -c option."""
    command = [dosbox, "-conf", CONFIG, "-noautoexec"]
    for line in lines:
        command += ["-c", line]
    return command


def DosboxEnv(home):
    return dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)


def RunDosbox(dosbox, home, lines):
    """Runs a session to its end; None, or what went wrong."""
    try:
        subprocess.run(DosboxCommand(dosbox, lines), env=DosboxEnv(home), cwd=home, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=SESSION_TIMEOUT, check=False)
        return None
    except subprocess.TimeoutExpired:
        return "DOSBox did not end within %d s (hang or invalid opcode?)" % SESSION_TIMEOUT


def RunGroup(dosbox, work, name, scenarios, programs, batch_for=None):
    """batch_for(scenario, root) gives a scenario's batch lines (BatchFor
    unless given), called once its tree is built."""
    group = os.path.join(work, name)
    out = os.path.join(group, "E")
    os.makedirs(os.path.join(out, "OUT"))
    bin_dir = os.path.join(group, "P")
    os.makedirs(bin_dir)
    for program in programs:
        shutil.copy(program, bin_dir)
    # What a batch command shows, handle 2 included, SCREEN.COM copies
    # (CommandLines): it comes from the build beside the programs.
    screen = os.path.join(os.path.dirname(programs[0]), "SCREEN.COM") if programs else ""
    if any(c.batch for s in scenarios for c in s.commands) and os.path.isfile(screen):
        shutil.copy(screen, out)
    lines = ["@ECHO OFF"]
    for scenario in scenarios:
        root = os.path.join(group, scenario.name)
        for drive, tree in scenario.trees.items():
            BuildTree(os.path.join(root, drive), tree)
        os.makedirs(os.path.join(root, "C"), exist_ok=True)
        if scenario.untouched:
            scenario.built = Snapshot(root)
        lines += (batch_for or BatchFor)(scenario, root)
    lines.append("EXIT")
    Write(os.path.join(out, "RUN.BAT"), BatchFile(lines))
    Write(os.path.join(out, "RC.BAT"), Ladder())
    return RunDosbox(dosbox, group, ['mount e "%s"' % out, 'mount p "%s"' % bin_dir, "e:", "call RUN.BAT", "exit"])


# ---- Checking on the host -------------------------------------------------------------------

def ReadLevel(path):
    try:
        with open(path, "rb") as f:
            levels = f.read().split()
    except FileNotFoundError:
        return None
    return int(levels[-1]) if levels else None


def DriveKey(relative):
    """'NET/ETC/X.INI' -> 'C/NET/ETC/X.INI'; 'R:NET/X' -> 'R/NET/X'."""
    if relative[1:2] == ":":
        return relative[0] + "/" + relative[2:]
    return "C/" + relative


def HostPath(root, relative):
    return os.path.join(root, *DriveKey(relative).split("/"))


def TreeChanges(scenario, root):
    """What changed beyond `files` (which are checked on their own)."""
    declared = {DriveKey(relative) for relative in scenario.files}
    expected = {k: v for k, v in scenario.built.items() if k not in declared}
    actual = {k: v for k, v in Snapshot(root).items() if k not in declared}
    problems = []
    for key in sorted(set(expected) | set(actual)):
        if key not in actual:
            problems.append("%s is gone" % key)
        elif key not in expected:
            problems.append("%s appeared: %s" % (key, Shown(actual[key])))
        elif actual[key] != expected[key]:
            problems.append("%s changed: expected %s, got %s" % (key, Shown(expected[key]), Shown(actual[key])))
    return problems


SCREEN_COLUMNS = 80


def Unwrapped(screen):
    """What a batch file showed, from SCREEN.COM's copy of the screen: a row
    that fills all 80 columns went on in the next one."""
    rows, lines = screen.split(CRLF), []
    joined = b""
    for row in rows[:-1] if screen.endswith(CRLF) else rows:
        joined += row
        if len(row) != SCREEN_COLUMNS:
            lines.append(joined)
            joined = b""
    if joined:
        lines.append(joined)
    return b"".join(line + CRLF for line in lines)


def CheckCommands(commands, out, prefix):
    """The output and exit status of each command, from out (E:\\OUT) under
    the tags prefix + its index."""
    problems = []
    for i, command in enumerate(commands):
        if command.output is None:
            continue
        tag = "%s%d" % (prefix, i)
        output = ReadOrNone(os.path.join(out, tag + ".TXT"))
        if output is None:
            problems.append("%s: no output file (did it run?)" % command.text)
            continue
        if command.batch:
            output = Unwrapped(output)
        level = ReadLevel(os.path.join(out, tag + ".RC"))
        # A status of None: the output check takes the exit status as well.
        problem = command.output(output) if command.status is not None else command.output(output, level)
        if problem:
            problems.append("%s: output %s" % (command.text, problem))
        if command.status is not None and level != command.status:
            problems.append("%s: exit status %s, expected %d" % (command.text, level, command.status))
    return problems


def Check(scenario, group_dir):
    root = os.path.join(group_dir, scenario.name)
    problems = CheckCommands(scenario.commands, os.path.join(group_dir, "E", "OUT"), scenario.name)
    for relative, expected in scenario.files.items():
        actual = ReadOrNone(HostPath(root, relative))
        if actual != expected:
            shown = actual if actual is None or len(actual) < 200 else actual[:200] + b"..."
            problems.append("file %s: expected %s, got %r" % (
                relative, "none" if expected is None else "%d bytes" % len(expected), shown))
    for relative, expected in scenario.listings.items():
        names = sorted(os.listdir(HostPath(root, relative)))
        if names != sorted(expected):
            problems.append("directory %s holds %s, expected %s" % (relative, names, sorted(expected)))
    if scenario.untouched:
        problems += TreeChanges(scenario, root)
    return problems


# ---- The summary ------------------------------------------------------------------------------------

def Report(label, problems):
    """Prints a failed scenario's lines; returns (passed, failed) for it."""
    if not problems:
        return 1, 0
    print("FAIL " + label)
    for problem in problems:
        print("     " + problem)
    return 0, 1


def RunChecked(dosbox, work, name, scenarios, programs, check=Check, batch_for=None):
    """Runs a group in one session and checks each scenario; (passed, failed).
    Scenario names name the group's output files: two of one name would
    read each other's results."""
    names = [scenario.name for scenario in scenarios]
    twice = sorted({n for n in names if names.count(n) > 1})
    if twice:
        return Report("%s: scenario names used twice" % name, ["%s" % ", ".join(twice)])
    problem = RunGroup(dosbox, work, name, scenarios, programs, batch_for=batch_for)
    passed = failed = 0
    for scenario in scenarios:
        problems = [problem] if problem else check(scenario, os.path.join(work, name))
        p, f = Report("%s %s" % (scenario.name, scenario.summary), problems)
        passed, failed = passed + p, failed + f
    return passed, failed


def RemoveWork(work, failed):
    """Removes a run's work directory, or keeps it (and says where) when
    anything failed and LANE_KEEP is set."""
    if failed and os.environ.get("LANE_KEEP"):
        print("kept: " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def Summary(title, passed, failed, started, note=""):
    """Prints a run's closing line (note, if any, after the time); returns
    its exit status."""
    print("%s: %d passed, %d failed (%.1f s)%s" % (title, passed, failed, time.monotonic() - started,
                                                   "; " + note if note else ""))
    return 1 if failed else 0
