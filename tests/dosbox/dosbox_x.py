#!/usr/bin/env python3
"""The DOSBox-X lane: the real-mode programs in a second DOS, DOSBox-X, run
headless under Node through the WebAssembly build of the npm package
`emulators` (tests/dosbox/dosbox_x.js drives one session).

    dosbox_x.py DOS_BUILD_DIR     (the directory holding the .COM files)

- On an 8086 and on a 286 (cputype=8086, cputype=286), every .COM file of the
  build prints the one line that it needs a 386, ends with status 8 and
  changes nothing; the session goes on to its end.
- On a 386, the DOSBox lane's kitlevel and lodrant scenarios (lane.py) run
  with the same expectations as in DOSBox, but for the differences listed
  in DIFFERENCES, and the rows of tests/profile_rows.txt on the largest
  profiles (the setups of LARGE_PROFILES); so do the crash lane's FAT-image
  rows (crash_lane.py's disk group: full disks, a directory on the lock
  file's name, attributes), each image checked with fsck.fat afterwards.

Installs what it needs: Node and npm from Debian (scripts/install-packages.sh,
as root) when they are missing, and the npm package into DOS_BUILD_DIR/npm,
from npm's cache when it holds it (no network then); skips at once when the
registry cannot be reached.
Prints one "N passed, N failed" line and exits 1 when anything failed; exits
77 (skipped) when it cannot run, unless CI=true, where that fails.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import crash_lane  # noqa: E402  (the crash lane's FAT-image rows)
import kit  # noqa: E402  (the lanes' kit: scenarios, sessions, checks)
import lane  # noqa: E402  (the DOSBox lane's tables)

PACKAGE, VERSION = "emulators", "8.4.2"
SESSION_TIMEOUT = 120  # seconds per session; a hang never ends by itself
# The WebAssembly DOSBox-X of emulators 8.4.2 under Node now and then dies of
# a trap in its own code: "RuntimeError: null function or function signature
# mismatch" in DOS_CloseFile, called from DOS_Terminate, as a program that
# wrote to a redirected standard output ends and DOS closes the handles it
# still holds. A program that wrote nothing there, or closed its handle
# itself, has not been seen to die so. How often it happens grows with the
# machine's load: in the lane's sessions, about one start in four died at
# load 6, one in three at load 12 to 37. A trap in the emulator is never the
# program's fault: such a session runs again, from scratch in a fresh
# folder, up to SESSION_ATTEMPTS times, and the closing line counts the
# sessions run again. A hang, an emulator that did not start and every
# failed check are never run again. Each scenario has a session of its own,
# and MOUNT (a program in DOSBox-X) writes to NUL, so that a session holds
# few such program ends.
SESSION_ATTEMPTS = 20  # at one death in two starts, 20 in a row come once in a million sessions
# Sessions side by side: each keeps a processor busy; a third of the machine's.
WORKERS = max(3, (os.cpu_count() or 3) // 3)
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NEEDS_386 = b"ERROR:  This program needs an 80386 or later processor\r\n"

# Where DOSBox-X behaves otherwise than DOSBox 0.74: the scenario's
# expectation for DOSBox-X, with the reason (the README lists them too).

def AnyCommandCom(scenario):
    """DOSBox-X starts its own shell for EXEC of any file named COMMAND.COM,
    even in a directory that does not exist: lodrant finds an interpreter
    along the current directory and installs."""
    scenario.commands = [kit.Command(scenario.commands[0].text,
                                      kit.Exactly(kit.CRLF + kit.UNPACK.encode() + kit.CRLF), 0)]
    scenario.files, scenario.listings = {kit.INSTALLED: kit.SAMPLE}, {}


def LongSetDropped(scenario):
    """DOSBox-X's shell does not keep a SET of 600 characters from a batch
    file (300 it keeps): lodrant sees ETC unset."""
    scenario.commands = [kit.Command(scenario.commands[0].text, kit.ErrorLines("ETC", trailing=False), 2)]


DIFFERENCES = {"L07": AnyCommandCom, "L16": LongSetDropped}
# The setup words of the profile rows this lane runs too.
LARGE_PROFILES = ("full", "longvalue")


# ---- What the lane needs ----------------------------------------------------------

def Tools(build):
    """(node, dist) or (None, reason)."""
    if not (shutil.which("node") and shutil.which("npm")):
        if os.geteuid() == 0:
            subprocess.run([os.path.join(ROOT, "scripts", "install-packages.sh")], check=False)
        if not (shutil.which("node") and shutil.which("npm")):
            return None, "node and npm are not installed (run scripts/install-packages.sh as root)"
    prefix = os.path.join(build, "npm")
    package = os.path.join(prefix, "node_modules", PACKAGE)
    dist = os.path.join(package, "dist")

    def Installed():
        try:
            with open(os.path.join(package, "package.json")) as f:
                version = json.load(f).get("version")
        except (OSError, ValueError):
            return False
        return version == VERSION and os.path.isfile(os.path.join(dist, "wdosbox-x.wasm"))

    if not Installed():
        os.makedirs(prefix, exist_ok=True)
        # From npm's own cache (~/.npm), which outlives build trees, when the
        # package is there: no network. Otherwise one quick look at the
        # registry first, and few retries: npm's own take 70 s to give up.
        npm = shutil.which("npm")
        install = [npm, "install", "--no-audit", "--no-fund", "--prefix", prefix, "%s@%s" % (PACKAGE, VERSION)]
        Npm(install + ["--offline"], 120)
        if not Installed():
            status, log = Npm([npm, "ping", "--fetch-retries=0", "--fetch-timeout=15000"], 60)
            if status != 0:
                return None, "the npm registry could not be reached (%s)" % NpmError(log)
            status, log = Npm(install + ["--fetch-retries=1", "--fetch-retry-mintimeout=2000",
                                         "--fetch-retry-maxtimeout=5000"], 600)
            if not Installed():
                return None, "npm could not install %s@%s (%s)" % (PACKAGE, VERSION, NpmError(log))
    return shutil.which("node"), dist


def Npm(command, timeout):
    """(exit status, output) of an npm command; status None when it hung."""
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "npm did not end within %d s" % timeout


def NpmError(log):
    """npm's error code (ECONNREFUSED, ENOTFOUND, ...), or its last line."""
    for line in log.splitlines():
        code = re.match(r"npm (?:error|ERR!) code (\S+)$", line.strip())
        if code:
            return code.group(1)
    return (log.strip().splitlines() or ["no output"])[-1][:200]


# ---- Scenarios ------------------------------------------------------------------------

def ProcessorScenarios(programs):
    """Every program refuses a processor before the 386, whatever its arguments."""
    scenarios = []
    for i, program in enumerate(programs):
        name = os.path.splitext(os.path.basename(program))[0]
        arguments = " TESK 2.1" if name == "KITLEVEL" else " A:\\ SAMPLE.DLL"
        scenarios.append(kit.Scenario(
            "C%02d" % (i + 1), "%s refuses a processor before the 386" % name,
            [kit.Command("P:\\" + name + arguments, kit.Exactly(NEEDS_386), 8),
             kit.Command("P:\\" + name, kit.Exactly(NEEDS_386), 8)],
            kit.EtcTree(), untouched=True))
    return scenarios


# ---- A session ----------------------------------------------------------------------------

def Directories(inbox, root):
    """MD lines, through drive W: (the emulator's folder), for every directory
    of a scenario's tree, parents first: the emulator's folder receives only
    files. Existing directories are refused quietly."""
    lines = ["MD W:\\%s >NUL" % os.path.relpath(root, inbox)]
    for here, dirs, _ in os.walk(root):
        for d in sorted(dirs):
            relative = os.path.relpath(os.path.join(here, d), inbox)
            lines.append("MD W:\\%s >NUL" % relative.replace(os.sep, "\\"))
    return lines


UNCHECKED_OUTPUT = " >>E:\\MOUNT.LOG"  # where kit.BatchFor sends what no check reads


def Mount(line):
    """A batch line as DOSBox-X runs it: MOUNT from Z:\\SYSTEM, and output
    that no check reads to NUL rather than appended to a file (a program's
    end after such a write is where the emulator dies)."""
    if line.startswith(("Z:\\MOUNT ", "Z:\\IMGMOUNT ")):
        line = "Z:\\SYSTEM\\" + line[3:]
    if line.endswith(UNCHECKED_OUTPUT):
        line = line[:-len(UNCHECKED_OUTPUT)] + " >NUL"
    return line


def RunSession(node, dist, cputype, work, name, scenarios, programs, batch_for=None):
    """Runs the scenarios in one session, again after each death of the
    emulator; returns (problem or None, the folder holding the session's
    files afterwards, laid out as kit.Check expects, the line of each death).
    batch_for(scenario, root, shown_root) gives a scenario's batch lines
    (kit.BatchFor unless given), once its tree is built in root."""
    inbox, outbox = os.path.join(work, name, "in"), os.path.join(work, name, "out")
    os.makedirs(os.path.join(inbox, "E"))
    os.makedirs(os.path.join(inbox, "P"))
    for program in programs:
        shutil.copy(program, os.path.join(inbox, "P"))
    lines = ["@ECHO OFF", "MD E:\\OUT"]
    for scenario in scenarios:
        root = os.path.join(inbox, scenario.name)
        for drive, tree in scenario.trees.items():
            kit.BuildTree(os.path.join(root, drive), tree)
        os.makedirs(os.path.join(root, "C"), exist_ok=True)
        if scenario.untouched:
            scenario.built = kit.Snapshot(root)
        # Mounts relative to the emulator's folder; DOSBox-X keeps MOUNT in
        # Z:\SYSTEM. A session of one scenario has nothing to unmount, and
        # each program run less is a chance less for the emulator to die.
        lines_for = batch_for(scenario, root, scenario.name) if batch_for else kit.BatchFor(scenario, scenario.name)
        batch = [Mount(line) for line in lines_for if not (len(scenarios) == 1 and line.startswith("Z:\\MOUNT -u "))]
        lines += Directories(inbox, root) + batch
    lines.append("ECHO done>E:\\DONE.TXT")
    kit.Write(os.path.join(inbox, "E", "RUN.BAT"), ("\r\n".join(lines) + "\r\n").encode())
    kit.Write(os.path.join(inbox, "E", "RC.BAT"), kit.Ladder())
    command = [node, os.path.join(HERE, "dosbox_x.js"), dist, cputype, inbox, outbox, str(SESSION_TIMEOUT)]
    # Node's report of an uncaught error begins with the emulator's whole
    # script line (200 KB); through a pipe it is cut where Node exits, before
    # the error itself. A file keeps all of it.
    log_path = os.path.join(work, name, "node.log")
    deaths = []
    while True:
        shutil.rmtree(outbox, ignore_errors=True)
        os.makedirs(outbox)
        with open(log_path, "wb") as log:
            try:
                result = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, timeout=SESSION_TIMEOUT + 60)
            except subprocess.TimeoutExpired:
                return "Node did not end within %d s" % (SESSION_TIMEOUT + 60), outbox, deaths
        if result.returncode == 0:
            return None, outbox, deaths
        if result.returncode == 2:
            return ("the session did not reach its end within %d s (hang or invalid opcode?)" % SESSION_TIMEOUT,
                    outbox, deaths)
        with open(log_path, "rb") as log:
            text = log.read().decode(errors="replace")
        death = Death(text, dist)
        if death is None:
            last = next((line.strip() for line in reversed(text.splitlines()) if 0 < len(line.strip()) < 300),
                        "no output")
            return "Node ended with status %d: %s" % (result.returncode, last), outbox, deaths
        deaths.append(death)
        if len(deaths) == SESSION_ATTEMPTS:
            return "DOSBox-X died in each of %d sessions: %s" % (SESSION_ATTEMPTS, death), outbox, deaths


_symbols = {}


def Symbols(dist):
    """The emulator's function names by their index in the WebAssembly
    module (the package's wdosbox-x.js.symbols, "N:name" lines)."""
    if dist not in _symbols:
        names = {}
        try:
            with open(os.path.join(dist, "wdosbox-x.js.symbols"), errors="replace") as f:
                for line in f:
                    index, _, name = line.rstrip("\n").partition(":")
                    if index.isdigit():
                        names[int(index)] = name.split("(")[0]
        except OSError:
            pass
        _symbols[dist] = names
    return _symbols[dist]


def Death(log, dist):
    """The one line that tells why the emulator died, e.g. "RuntimeError:
    null function or function signature mismatch, in DOS_CloseFile from
    DOS_Terminate"; None when the log shows no trap of the emulator's."""
    lines = log.splitlines()
    at = next((i for i, line in enumerate(lines) if line.startswith(("RuntimeError: ", "Aborted(")) and len(line) < 300),
              None)
    if at is None:
        return None
    names = []
    for line in lines[at + 1:]:
        frame = re.search(r"wasm-function\[(\d+)\]", line)
        if not frame:
            break
        name = Symbols(dist).get(int(frame.group(1)), "function %s" % frame.group(1))
        if name not in names:
            names.append(name)
        if len(names) == 2:
            break
    where = (", in " + " from ".join(names)) if names else ""
    return lines[at].strip() + where


def Main():
    if len(sys.argv) != 2:
        print("usage: dosbox_x.py DOS_BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    node, dist = Tools(build)
    if not node:
        if os.environ.get("CI") == "true":
            print("DOSBox-X lane: %s, and in CI the lane must run." % dist)
            return 1
        print("DOSBox-X lane skipped: %s." % dist)
        return kit.SKIPPED
    programs = sorted(os.path.join(build, n) for n in os.listdir(build) if n.upper().endswith(".COM"))
    names = [os.path.basename(p) for p in programs]
    missing = [n for n in ("KITLEVEL.COM", "LODRANT.COM", "RAVVEL.COM") if n not in names]
    if missing:
        print("DOSBox-X lane: not built: %s" % ", ".join(missing))
        return 1
    ravvel = open(os.path.join(build, "RAVVEL.COM"), "rb").read()
    # PROFILE beside the largest profiles: its memory and the profile's block
    # within the 64 KiB, in the second DOS's memory too.
    scenarios_386 = lane.KitlevelScenarios() + lane.LodrantScenarios(ravvel) + lane.ProfileScenarios(LARGE_PROFILES)
    for scenario in scenarios_386:
        if scenario.name in DIFFERENCES:
            DIFFERENCES[scenario.name](scenario)
    sessions = []
    for cputype in ("8086", "286"):
        sessions += [(cputype, "%s-%s" % (cputype, s.name), [s], programs, None, kit.Check)
                     for s in ProcessorScenarios(programs)]
    sessions += [("386", "386-" + s.name, [s], programs, None, kit.Check) for s in scenarios_386]
    # The FAT-image rows need mtools and dosfstools (in /usr/sbin, which a
    # user's PATH may lack).
    for directory in ("/usr/sbin", "/sbin"):
        if directory not in os.environ["PATH"].split(os.pathsep):
            os.environ["PATH"] += os.pathsep + directory
    fat_missing = [t for t in crash_lane.FAT_TOOLS if not shutil.which(t)]
    if fat_missing and os.environ.get("CI") == "true":
        print("DOSBox-X lane: %s not installed, and in CI the lane must run." % ", ".join(fat_missing))
        return 1
    if fat_missing:
        print("DOSBox-X lane: the FAT-image rows skipped: %s not installed." % ", ".join(fat_missing))
    else:
        sessions += [("386", "386-" + s.name, [s], programs, crash_lane.DiskBatch, crash_lane.DiskCheck)
                     for s in crash_lane.DiskScenarios()]

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="morvek-dosbox-x-")
    passed = failed = 0
    deaths = {}  # the line of a death -> how many times
    again = 0  # sessions that were run again
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            runs = [pool.submit(RunSession, node, dist, cputype, work, name, scenarios, session_programs, batch_for)
                    for cputype, name, scenarios, session_programs, batch_for, _ in sessions]
            for (cputype, name, scenarios, _, _, check), run in zip(sessions, runs):
                problem, outbox, died = run.result()
                if died:
                    again += 1
                    print("again %s: DOSBox-X died %s (%s)" % (name, "once" if len(died) == 1 else "%d times" % len(died),
                                                               died[-1]))
                for death in died:
                    deaths[death] = deaths.get(death, 0) + 1
                for scenario in scenarios:
                    problems = [problem] if problem else check(scenario, outbox)
                    p, f = kit.Report("%s %s %s" % (cputype, scenario.name, scenario.summary), problems)
                    passed, failed = passed + p, failed + f
    finally:
        kit.RemoveWork(work, failed)
    # The emulator's deaths are counted, never hidden: each session that died
    # ran again from scratch, and only a session that reached its end was checked.
    note = ""
    if deaths:
        note = "DOSBox-X died %d times in %d of %d sessions, each run again (%s)" % (
            sum(deaths.values()), again, len(sessions),
            "; ".join("%s: %d" % (death, count) for death, count in sorted(deaths.items(), key=lambda d: -d[1])))
    return kit.Summary("DOSBox-X lane", passed, failed, started, note)


if __name__ == "__main__":
    sys.exit(Main())
