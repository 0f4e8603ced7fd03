#!/usr/bin/env python3
"""The DOSBox crash lane: the replacement of a whole file under DOSBox, cut
short by killing the emulator, and beside other files, other separators and
on full disks.

    crash_kit.py DOS_BUILD_DIR     (the directory holding the .COM files)

Groups:
- names: work names belong to their file (SAMPLE.DLL beside SAMPLE.DRV,
  MORVEK.INI beside MORVEK.CFG, a user's own files), and '/' separates.
- disk: small FAT images mounted with IMGMOUNT (made with mtools and
  dosfstools): a full or nearly full disk refuses the write with one error
  line, a write keeps a file's attributes (which a FAT image holds, a host
  directory does not), and fsck.fat finds the image clean afterwards.
- kill: trials in which the dosbox process is killed (SIGKILL) at a random
  moment while a batch loop rewrites the profile with KITLEVEL, or with
  PROFILE set and del, or installs SAMPLE.DLL with LODRANT again and again;
  a new session then runs the program once, and the profile must be the old
  or the new one (SAMPLE.DLL there, whole), with no work file left.

The kill trials are seeded: CRASH_LANE_SEED=N replays the kill delays of a
run (the emulator's own timing varies); CRASH_LANE_TRIALS=N sets their count
for each program.
Prints one "N passed, N failed" line; exits 1 when anything failed, 77
(skipped) when dosbox or the FAT tools are missing, unless CI=true.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit  # noqa: E402  (the lanes' kit: scenarios, sessions, checks)
from kit import CRLF, DIRECTORY, Command, Entry, ErrorLines, Exactly, Lines, ReadOrNone, Scenario  # noqa: E402

FAT_TOOLS = ["mkfs.fat", "fsck.fat", "mcopy", "mdir", "minfo", "mattrib"]
TRIALS = 24
KILL_WINDOW = 1.5      # seconds after the loop began within which the kill falls
START_TIMEOUT = 30     # seconds for a session to reach its loop
LOOP_LEVELS = 1000     # levels the loop writes, far more than the window holds (about 5 ms each)


# ---- The names group ------------------------------------------------------------------

DLL_OLD = b"SAMPLE.DLL, the copy installed before\r\n" + bytes(range(256)) + CRLF
DLL_NEW = b"SAMPLE.DLL, the copy being installed\r\n" + bytes(range(255, -1, -1)) + CRLF
DRV = b"SAMPLE.DRV of the lane\r\n" + bytes(range(0, 256, 3)) + b"\x1a\r\nend\r\n"
CFG_OLD = b"; MORVEK.CFG, as it was\r\n[Net]\r\nnode=1\r\n"
CFG_NEW = b"; MORVEK.CFG, as rewritten\r\n[Net]\r\nnode=2\r\n"
USER = b"a user's own file\r\n"
SYSTEM = "WINDOWS/SYSTEM/"


def CutShort(directory, name, old, new, record=True):
    """The files a replacement of NAME.EXT in directory ("NET/ETC/"), cut
    between its renames, leaves: the complete new copy NAME.$$$, the old copy
    set aside NAME.$$O and, with record, the lock file NAME.$$L whose record
    names the file they belong to."""
    base = directory + name.split(".")[0]
    files = {base + ".$$$": new, base + ".$$O": old}
    if record:
        files[base + ".$$L"] = kit.Record(name)
    return files


class Settles:
    """A file whose replacement was cut short (leftovers: CutShort's files):
    afterwards it is one of choices, whole, and no leftover is left; unless
    strict, it may also be still missing with every leftover as it was."""

    def __init__(self, target, choices, leftovers, strict=False):
        self.target, self.choices, self.leftovers, self.strict = target, choices, leftovers, strict

    def Problems(self, root):
        actual = ReadOrNone(kit.HostPath(root, self.target))
        left = {n: ReadOrNone(kit.HostPath(root, n)) for n in self.leftovers}
        if actual in self.choices and not any(d is not None for d in left.values()):
            return []
        if not self.strict and actual is None and left == self.leftovers:
            return []
        return ["%s: expected it settled (%s) or, missing, its work files as they were; got %s, %s" % (
            self.target, " or ".join("%d bytes" % len(c) for c in self.choices), Shown(actual),
            ", ".join("%s %s" % (n, Shown(d)) for n, d in sorted(left.items())))]


def Shown(data):
    return "none" if data is None else kit.Shown(data)


def NamesScenarios(ravvel):
    lo, k = "P:\\LODRANT ", "P:\\KITLEVEL "
    windows_path = {"PATH": "C:\\WINDOWS;Z:\\"}
    drv_line = b"C:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DR# C:\\WINDOWS\\SYSTEM\\SAMPLE.DRV"
    cut_dll, cut_dll_unowned = (CutShort(SYSTEM, "SAMPLE.DLL", DLL_OLD, DLL_NEW, record) for record in (True, False))
    cut_cfg = CutShort("NET/ETC/", "MORVEK.CFG", CFG_OLD, CFG_NEW)
    etc_cut_cfg = {name[len("NET/ETC/"):]: data for name, data in cut_cfg.items()}
    profile = kit.NewProfile("Tesk", "1.0") + b"[Other]\r\nx=1\r\n"
    updated = kit.NewProfile("Tesk", "2.1") + b"[Other]\r\nx=1\r\n"
    tesk = kit.Confirmation("Tesk Kit has been set to ", "2.1")
    refused = ErrorLines(trailing=False)
    scenarios = [
        # SAMPLE.DLL's replacement was cut between its renames. Installing
        # SAMPLE.DRV beside it must take neither of its copies for the DRV:
        # afterwards both files are there, whole.
        (Scenario("N01", "SAMPLE.DLL cut short, then LODRANT A:\\ SAMPLE.DRV: both files, whole",
                  [Command(lo + "A:\\ SAMPLE.DRV", Exactly(CRLF + drv_line + CRLF), 0)],
                  {"C": dict(kit.InstallTrees(ravvel)["C"], **cut_dll), "A": {"SAMPLE.DR#": DRV}},
                  env=windows_path, files={SYSTEM + "SAMPLE.DRV": DRV},
                  listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL", "SAMPLE.DRV"]}, untouched=True),
         [Settles(SYSTEM + "SAMPLE.DLL", (DLL_OLD, DLL_NEW), cut_dll, strict=True)]),
        # The same copies without a record naming their file (as an earlier
        # version left them, or a user's own): not taken, not deleted.
        (Scenario("N02", "SAMPLE.$$$ and SAMPLE.$$O that no record names: the DRV is refused, nothing lost",
                  [Command(lo + "A:\\ SAMPLE.DRV", kit.Both(kit.OneErrorLine("C:\\WINDOWS\\SYSTEM\\SAMPLE.$$$"),
                                                            kit.EndsWith("C:\\WINDOWS\\SYSTEM\\SAMPLE.DRV was not installed.")),
                           2)],
                  {"C": dict(kit.InstallTrees(ravvel)["C"], **cut_dll_unowned), "A": {"SAMPLE.DR#": DRV}},
                  env=windows_path, untouched=True), []),
        # MORVEK.CFG's replacement was cut between its renames, beside a
        # whole profile and beside none.
        (Scenario("N03", "kitlevel beside MORVEK.CFG cut short: the profile updated, the CFG kept",
                  [Command(k + "TESK 2.1", tesk, 0)],
                  kit.EtcTree(dict(etc_cut_cfg, **{"MORVEK.INI": profile})),
                  files={"NET/ETC/MORVEK.INI": updated}, untouched=True),
         [Settles("NET/ETC/MORVEK.CFG", (CFG_OLD, CFG_NEW), cut_cfg)]),
        (Scenario("N04", "kitlevel with no profile beside MORVEK.CFG cut short: a new profile",
                  [Command(k + "TESK 2.1", tesk, 0)], kit.EtcTree(etc_cut_cfg),
                  files={"NET/ETC/MORVEK.INI": kit.NewProfile("Tesk", "2.1")}, untouched=True),
         [Settles("NET/ETC/MORVEK.CFG", (CFG_OLD, CFG_NEW), cut_cfg)]),
        (Scenario("N05", "kitlevel beside a whole MORVEK.CFG: the CFG untouched",
                  [Command(k + "TESK 2.1", tesk, 0)],
                  kit.EtcTree({"MORVEK.INI": profile, "MORVEK.CFG": CFG_OLD}),
                  files={"NET/ETC/MORVEK.INI": updated}, untouched=True), []),
        # A user's own file or directory on a work name is not the
        # profile's: the update is refused and it stays.
        (Scenario("N06", "a user's own MORVEK.$$$ beside the profile: refused, nothing lost",
                  [Command(k + "TESK 2.1", refused, 1)],
                  kit.EtcTree({"MORVEK.INI": profile, "MORVEK.CFG": CFG_OLD, "MORVEK.$$$": USER}),
                  untouched=True), []),
        (Scenario("N07", "a directory MORVEK.$$O and no profile: refused, the directory stays",
                  [Command(k + "TESK 2.1", refused, 1)],
                  kit.EtcTree({"MORVEK.$$O/INSIDE": USER}), untouched=True), []),
        # '/' separates like '\': the work names stay in the file's own
        # directory, and a user's files one level up are not touched.
        (Scenario("N08", "ETC=C:/NET.V2/ETC: the profile there is updated, nothing moves",
                  [Command(k + "TESK 2.1", tesk, 0)],
                  {"C": {"NET.V2/ETC/MORVEK.INI": profile, "NET.V2/ETC/MORVEK.CFG": CFG_OLD,
                         "NET.$$$": USER, "NET.$$O": USER, "NET.$$L": USER}},
                  env={"ETC": "C:/NET.V2/ETC"}, files={"NET.V2/ETC/MORVEK.INI": updated}, untouched=True), []),
        (Scenario("N09", "ETC=C:\\NET.V2/ETC/: mixed separators, a trailing one",
                  [Command(k + "TESK 2.1", tesk, 0)],
                  {"C": {"NET.V2/ETC/MORVEK.INI": profile, "NET.$$$": USER, "NET.$$O": USER}},
                  env={"ETC": "C:\\NET.V2/ETC/"}, files={"NET.V2/ETC/MORVEK.INI": updated}, untouched=True), []),
        (Scenario("N10", "ravvel onto C:/NET.V2/SAMPLE (no extension): replaced in its directory",
                  [Command("P:\\RAVVEL A:\\SAMPLE.DR# C:/NET.V2/SAMPLE", Exactly(b""), 0)],
                  {"C": {"NET.V2/SAMPLE": DLL_OLD, "NET.$$$": USER, "NET.$$O": USER},
                   "A": {"SAMPLE.DR#": DRV}},
                  files={"NET.V2/SAMPLE": DRV}, untouched=True), []),
    ]
    for scenario, settles in scenarios:
        scenario.settles = settles
    return [scenario for scenario, _ in scenarios]


def NamesCheck(scenario, group_dir):
    """kit.Check, with the files of a cut-short replacement (Settles)
    checked on their own and left out of the untouched comparison."""
    root = os.path.join(group_dir, scenario.name)
    problems = []
    for settles in scenario.settles:
        problems += settles.Problems(root)
    if not scenario.settles:
        return problems + kit.Check(scenario, group_dir)
    untouched, scenario.untouched = scenario.untouched, False
    problems += kit.Check(scenario, group_dir)
    scenario.untouched = untouched
    if untouched:
        declared = dict(scenario.files)
        for settles in scenario.settles:
            declared.update({n: None for n in list(settles.leftovers) + [settles.target]})
        problems += kit.TreeChanges(types.SimpleNamespace(files=declared, built=scenario.built), root)
    return problems


# ---- The disk group: FAT images ---------------------------------------------------------------

IMAGE_KB = 360  # a 360 KB floppy: clusters of 1,024 bytes


def Tool(*args, check=True):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=check)


def FreeBytes(image):
    """Free bytes on the image, as mtools counts them."""
    out = Tool("minfo", "-i", image, "::").stdout.decode()
    info = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
    cluster = int(info["cluster size"].split()[0]) * int(info["sector size"].split()[0])
    # mdir's last line holds the free bytes ("362 496 bytes free").
    tail = Tool("mdir", "-i", image, "::").stdout.decode().strip().splitlines()[-1]
    free = int("".join(c for c in tail.split("bytes free")[0] if c.isdigit()))
    return free, cluster


def MakeImage(image, host_tree, free_clusters):
    """A FAT image holding host_tree (a directory), then a filler file
    A:\\FILL.DAT that leaves exactly free_clusters clusters free. Returns the
    filler's bytes."""
    Tool("mkfs.fat", "-C", image, str(IMAGE_KB))
    for name in sorted(os.listdir(host_tree)):
        Tool("mcopy", "-s", "-i", image, os.path.join(host_tree, name), "::")
    free, cluster = FreeBytes(image)
    filler = bytes(i * 7 & 0xFF for i in range(free - free_clusters * cluster))
    path = os.path.join(os.path.dirname(image), "FILL.DAT")
    kit.Write(path, filler)
    Tool("mcopy", "-i", image, path, "::FILL.DAT")
    os.remove(path)
    left, _ = FreeBytes(image)
    assert left == free_clusters * cluster, (left, free_clusters, cluster)
    return filler


class DiskScenario(Scenario):
    """A scenario whose drive A is a FAT image made from its tree "A", with
    free_clusters clusters left free; afterwards the image is checked with
    fsck.fat and its files are read back into the tree for the checks.
    set_attributes gives files of the image their attributes before the run
    (mattrib's arguments, {"NET/ETC/MORVEK.INI": "+h -a"}), attributes the
    letters (of A, H, R, S) each must show afterwards ({...: "AH"})."""

    def __init__(self, name, summary, commands, a_tree, free_clusters, set_attributes=None, attributes=None,
                 **kwargs):
        a_tree = dict(a_tree, **{"FILL.DAT": b""})  # replaced by the filler once the image is made
        super().__init__(name, summary, commands, {"A": a_tree}, env={"ETC": "A:\\NET\\ETC"}, **kwargs)
        self.free_clusters = free_clusters
        self.set_attributes, self.attributes = set_attributes or {}, attributes or {}


def Attributes(image, name):
    """The attribute letters mattrib shows for ::name, as a sorted string."""
    line = Tool("mattrib", "-i", image, "::" + name).stdout.decode(errors="replace")
    return "".join(sorted(c for c in line.split("::")[0] if c.isalpha()))


def DiskBatch(scenario, root, shown_root=None):
    """Makes the image from root/A (built and, for untouched, snapshot by
    RunGroup) and mounts it as A: for the scenario's commands. shown_root is
    root as the session names it (a path relative to its folder in
    DOSBox-X), root unless given."""
    shown_root = shown_root or root
    host_a = os.path.join(root, "A")
    os.remove(os.path.join(host_a, "FILL.DAT"))
    image = root + ".IMG"  # beside the scenario's tree, which must hold only what it was built with
    filler = MakeImage(image, host_a, scenario.free_clusters)
    for name, change in sorted(scenario.set_attributes.items()):
        Tool("mattrib", "-i", image, *change.split(), "::" + name)
    if scenario.built:
        scenario.built["A/FILL.DAT"] = filler
    shutil.rmtree(host_a)
    trees = scenario.trees
    scenario.trees = {"C": {}}
    lines = kit.BatchFor(scenario, shown_root)
    scenario.trees = trees
    at = next(i for i, line in enumerate(lines) if line.startswith("SET "))
    lines.insert(at, 'Z:\\IMGMOUNT A "%s" -t floppy >>E:\\MOUNT.LOG' % (shown_root + ".IMG"))
    lines.append("Z:\\IMGMOUNT -u A >>E:\\MOUNT.LOG")
    return lines


def DiskChecks(scenario, group_dir):
    """fsck.fat finds the image clean; its files are read back into root/A,
    where Check compares them."""
    root = os.path.join(group_dir, scenario.name)
    image = root + ".IMG"
    fsck = Tool("fsck.fat", "-n", image, check=False)
    problems = []
    if fsck.returncode != 0:
        problems.append("fsck.fat -n: exit %d: %s" % (fsck.returncode,
                                                       " | ".join(fsck.stdout.decode(errors="replace").splitlines()[-6:])))
    for name, letters in sorted(scenario.attributes.items()):
        shown = Attributes(image, name)
        if shown != "".join(sorted(letters)):
            problems.append("A:%s: attributes %r, expected %r" % (name, shown, "".join(sorted(letters))))
    host_a = os.path.join(root, "A")
    os.makedirs(host_a)
    got = Tool("mcopy", "-s", "-n", "-i", image, "::*", host_a, check=False)
    if got.returncode != 0:
        problems.append("mcopy from the image: %s" % got.stdout.decode(errors="replace").strip())
    # mtools gives DOS names in lower case: the lane's trees are in upper case.
    for here, dirs, names in os.walk(host_a, topdown=False):
        for n in dirs + names:
            if n != n.upper():
                os.rename(os.path.join(here, n), os.path.join(here, n.upper()))
    return problems


def DiskScenarios():
    k = "P:\\KITLEVEL "
    profile = kit.PaddedProfile(3000)  # three clusters
    updated = profile.replace(b"Tesk = 1.0", b"Tesk = 2.1", 1)
    # A full disk is told as DOS knows it: no room (DOS has no inodes).
    refused = Lines("ERROR:  The Version Level was not recorded in A:\\NET\\ETC\\morvek.ini: no room left on the disk")
    tree = {"NET/ETC/MORVEK.INI": profile, "NET/ETC/MORVEK.CFG": CFG_OLD}
    tesk = kit.Confirmation("Tesk Kit has been set to ", "2.1")
    return [
        DiskScenario("D01", "room for the new copy: the profile is rewritten, the image clean",
                     [Command(k + "TESK 2.1", tesk, 0)],
                     tree, 8, files={"A:NET/ETC/MORVEK.INI": updated}, untouched=True),
        DiskScenario("D02", "no free cluster: refused with one error line, the image clean",
                     [Command(k + "TESK 2.1", refused, 1)], tree, 0, untouched=True),
        DiskScenario("D03", "two free clusters, three needed for the new copy: a short write, refused",
                     [Command(k + "TESK 2.1", refused, 1),
                      Command("P:\\RAVVEL A:\\NET\\ETC\\MORVEK.INI A:\\NET\\ETC\\MORVEK.CFG",
                              ErrorLines("A:\\NET\\ETC\\MORVEK.CFG", "no room left on the disk", trailing=False), 1)],
                     tree, 2, untouched=True),
        DiskScenario("D04", "one free cluster: refused",
                     [Command(k + "TESK 2.1", refused, 1)], tree, 1, untouched=True),
        DiskScenario("D05", "no free cluster and no profile yet: refused, nothing created",
                     [Command(k + "TESK 2.1", refused, 1)], {"NET/ETC": DIRECTORY}, 0, untouched=True),
        # A write keeps the attributes a user gave the file, and sets the
        # archive bit as DOS does on a file written (a backup that takes
        # changed files then takes it): hidden and system through KITLEVEL
        # and PROFILE set, a plain file through RAVVEL.
        DiskScenario("D07", "a hidden system profile, archive bit cleared: kept hidden and system, archive set",
                     [Command(k + "TESK 2.1", tesk, 0),
                      Command("P:\\PROFILE set morvek Version Tesk 2.2", Exactly(b""), 0),
                      Command("P:\\RAVVEL A:\\NEW.CFG A:\\NET\\ETC\\MORVEK.CFG", Exactly(b""), 0)],
                     dict(tree, **{"NEW.CFG": CFG_NEW}), 8,
                     set_attributes={"NET/ETC/MORVEK.INI": "+h +s -a", "NET/ETC/MORVEK.CFG": "-a"},
                     attributes={"NET/ETC/MORVEK.INI": "AHS", "NET/ETC/MORVEK.CFG": "A"},
                     files={"A:NET/ETC/MORVEK.INI": profile.replace(b"Tesk = 1.0", b"Tesk = 2.2", 1),
                            "A:NET/ETC/MORVEK.CFG": CFG_NEW}, untouched=True),
        # A write cut between its renames whose new copy was made read-only
        # since: the next write puts the old copy back (a set-attributes
        # call does nothing on this image under DOSBox 0.74, so the bit
        # could not be taken off), updates it, and so does every later one.
        DiskScenario("D08", "a read-only MORVEK.$$$ of a write cut short: settled, the profile writable",
                     [Command(k + "TESK 2.1", tesk, 0),
                      Command(k + "TESK 2.2", kit.Confirmation("Tesk Kit has been set to ", "2.2"), 0)],
                     {"NET/ETC/MORVEK.$$L": kit.Record("MORVEK.INI"), "NET/ETC/MORVEK.$$O": profile,
                      "NET/ETC/MORVEK.$$$": updated, "NET/ETC/MORVEK.CFG": CFG_OLD}, 8,
                     set_attributes={"NET/ETC/MORVEK.$$$": "+r"}, attributes={"NET/ETC/MORVEK.INI": "A"},
                     files={"A:NET/ETC/MORVEK.INI": profile.replace(b"Tesk = 1.0", b"Tesk = 2.2", 1),
                            "A:NET/ETC/MORVEK.$$L": None, "A:NET/ETC/MORVEK.$$O": None,
                            "A:NET/ETC/MORVEK.$$$": None}, untouched=True),
        # A directory on the lock file's name: every writer says so and
        # creates nothing, so no entry is added beside the directory (a
        # create on a directory's name does that on a FAT image).
        DiskScenario("D06", "a directory MORVEK.$$L: KITLEVEL, PROFILE set and RAVVEL refused, the image clean",
                     [Command(k + "TESK 2.1", ErrorLines("directory is in the way", "A:\\NET\\ETC\\MORVEK.$$L",
                                                         trailing=False), 1),
                      Command("P:\\PROFILE set morvek Version Tesk 2.1", Exactly(b""), 3),
                      Command("P:\\RAVVEL A:\\NET\\ETC\\MORVEK.CFG A:\\NET\\ETC\\MORVEK.INI",
                              ErrorLines("directory is in the way", trailing=False), 1),
                      Command(k + "TESK 2.1", ErrorLines("directory is in the way", trailing=False), 1)],
                     dict(tree, **{"NET/ETC/MORVEK.$$L": DIRECTORY}), 8, untouched=True),
    ]


# ---- The kill group -------------------------------------------------------------------------------

def KillProfile(tesk, ambra):
    """The profile of the trials: more than 4 KiB, so that a work copy cut at
    a 4,096-byte boundary shows, with the loop's entry at the start and the
    recovery run's entry after it."""
    body = bytearray(b"; the package profile of the crash lane\r\n[Version]\r\n" + Entry("Tesk", tesk)
                     + Entry("Orwyn", "3.3") + Entry("Ambra", ambra) + b"[Padding]\r\n")
    for i in range(90):
        body += b"line%02d = " % i + bytes(48 + (i + j) % 75 for j in range(50)) + CRLF
    return bytes(body + b"[Later]\r\nlast=1\r\n")


def LoopLevel(i):
    return "L%03d" % i


class KitlevelKills:
    """KITLEVEL TESK Lnnn in a loop; KITLEVEL AMBRA R.9 after the kill."""
    name, trials = "KITLEVEL", TRIALS

    def Setup(self, trial_dir):
        etc = os.path.join(trial_dir, "C", "NET", "ETC")
        kit.Write(os.path.join(etc, "MORVEK.INI"), KillProfile("1.0", "0.1"))
        kit.Write(os.path.join(etc, "MORVEK.CFG"), CFG_OLD)

    def Mounts(self, trial_dir):
        return []

    def Steps(self, i):
        return ["P:\\KITLEVEL TESK %s >NUL" % LoopLevel(i)]

    def Recovery(self):
        return ["P:\\KITLEVEL AMBRA R.9 >E:\\RECOVER.TXT"]

    def Allowed(self, done):
        """The loop logs a step after its program returned: the profile holds
        the last step logged, or the next one, whose run the kill may have cut."""
        last = len(done)
        return [KillProfile(LoopLevel(last) if last else "1.0", "0.1"), KillProfile(LoopLevel(last + 1), "0.1")]

    def Left(self, trial_dir, allowed):
        return EtcState(os.path.join(trial_dir, "C", "NET", "ETC"), allowed)

    def Check(self, trial_dir, allowed, output):
        problem = kit.Confirmation("Ambra Kit has been set to ", "R.9")(output or b"")
        return (["recovery: output %s" % problem] if problem else []) + EtcProblems(trial_dir, allowed)


def EtcProblems(trial_dir, allowed):
    """After the recovery run: the profile alone beside MORVEK.CFG, one the
    loop could have left with Ambra = R.9, and MORVEK.CFG as it was."""
    etc = os.path.join(trial_dir, "C", "NET", "ETC")
    problems = []
    names = sorted(os.listdir(etc))
    if names != ["MORVEK.CFG", "MORVEK.INI"]:
        problems.append("NET\\ETC holds %s" % names)
    profile = ReadOrNone(os.path.join(etc, "MORVEK.INI"))
    if profile not in [p.replace(Entry("Ambra", "0.1"), Entry("Ambra", "R.9")) for p in allowed]:
        problems.append("the profile is not one the loop could have left, with Ambra = R.9: %s" % Shown(profile))
    if ReadOrNone(os.path.join(etc, "MORVEK.CFG")) != CFG_OLD:
        problems.append("MORVEK.CFG changed")
    return problems


class ProfileKills(KitlevelKills):
    """PROFILE set and del in a loop: an entry Extra added, deleted, then Tesk
    set; PROFILE set of Ambra after the kill."""
    name, trials = "PROFILE set/del", TRIALS // 2
    extra_at = b"[Padding]\r\n"

    def Steps(self, i):
        return ["P:\\PROFILE set morvek Version Extra X%03d >NUL" % i, "P:\\PROFILE del morvek Version Extra >NUL",
                "P:\\PROFILE set morvek Version Tesk %s >NUL" % LoopLevel(i)]

    def Recovery(self):
        return ["P:\\PROFILE set morvek Version Ambra R.9 >E:\\RECOVER.TXT"]

    def State(self, step):
        """The profile after the loop's first step steps."""
        if step == 0:
            return KillProfile("1.0", "0.1")
        i, within = (step - 1) // 3 + 1, (step - 1) % 3
        tesk = LoopLevel(i - 1) if i > 1 else "1.0"
        if within == 0:
            return KillProfile(tesk, "0.1").replace(self.extra_at, Entry("Extra", "X%03d" % i) + self.extra_at, 1)
        return KillProfile(tesk if within == 1 else LoopLevel(i), "0.1")

    def Allowed(self, done):
        return [self.State(len(done)), self.State(len(done) + 1)]

    def Check(self, trial_dir, allowed, output):
        problems = [] if output == b"" else ["recovery: PROFILE set printed %r" % output]
        return problems + EtcProblems(trial_dir, allowed)


class ApplyKills(KitlevelKills):
    """PROFILE apply in a loop, three edits a run (an entry Extra added, Tesk
    set, Extra deleted) as one replacement; PROFILE set of Ambra after the
    kill. No state with Extra may ever be seen."""
    name, trials, folder = "PROFILE apply", TRIALS // 2, "apply"

    def Setup(self, trial_dir):
        KitlevelKills.Setup(self, trial_dir)
        for i in range(1, LOOP_LEVELS + 1):
            kit.Write(os.path.join(trial_dir, "C", "ED", "E%03d.TXT" % (i % 1000)),
                      b"set Version Extra X%03d\r\nset Version Tesk %s\r\ndel Version Extra\r\n"
                      % (i % 1000, LoopLevel(i).encode()))

    def Steps(self, i):
        return ["P:\\PROFILE apply morvek C:\\ED\\E%03d.TXT >NUL" % (i % 1000)]

    def Recovery(self):
        return ["P:\\PROFILE set morvek Version Ambra R.9 >E:\\RECOVER.TXT"]

    def Check(self, trial_dir, allowed, output):
        problems = [] if output == b"" else ["recovery: PROFILE set printed %r" % output]
        return problems + EtcProblems(trial_dir, allowed)


class LodrantKills:
    """SAMPLE.DLL deleted and installed again by LODRANT in a loop; LODRANT
    once more after the kill: SYSTEM then holds SAMPLE.DLL, whole, alone."""
    name, trials = "LODRANT", TRIALS // 2

    def Setup(self, trial_dir):
        for drive, tree in kit.InstallTrees(self.ravvel).items():
            kit.BuildTree(os.path.join(trial_dir, drive), tree)

    def Mounts(self, trial_dir):
        return ['mount a "%s"' % os.path.join(trial_dir, "A")]

    def Steps(self, i):
        return (["SET PATH=C:\\WINDOWS;Z:\\", "SET COMSPEC=Z:\\COMMAND.COM"] if i == 1 else []) + [
                "IF EXIST C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL DEL C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL",
                "P:\\LODRANT A:\\ SAMPLE.DLL >NUL"]

    def Recovery(self):
        return ["SET PATH=C:\\WINDOWS;Z:\\", "SET COMSPEC=Z:\\COMMAND.COM", "P:\\LODRANT A:\\ SAMPLE.DLL >E:\\RECOVER.TXT"]

    def Allowed(self, done):
        return [kit.SAMPLE]

    def Left(self, trial_dir, allowed):
        system = os.path.join(trial_dir, "C", "WINDOWS", "SYSTEM")
        names = sorted(os.listdir(system))
        return "SYSTEM: " + (", ".join("%s (%d bytes)" % (n, os.path.getsize(os.path.join(system, n))) for n in names)
                             or "empty")

    def Check(self, trial_dir, allowed, output):
        problems = []
        if output not in (b"", CRLF + kit.UNPACK.encode() + CRLF):
            problems.append("recovery: LODRANT printed %r" % output)
        system = os.path.join(trial_dir, "C", "WINDOWS", "SYSTEM")
        if sorted(os.listdir(system)) != ["SAMPLE.DLL"]:
            problems.append("SYSTEM holds %s" % sorted(os.listdir(system)))
        elif ReadOrNone(os.path.join(system, "SAMPLE.DLL")) != kit.SAMPLE:
            problems.append("SAMPLE.DLL is not whole: %s" % Shown(ReadOrNone(os.path.join(system, "SAMPLE.DLL"))))
        if sorted(os.listdir(os.path.join(trial_dir, "C", "NET", "BIN"))) != ["RAVVEL.COM"]:
            problems.append("NET\\BIN holds %s" % sorted(os.listdir(os.path.join(trial_dir, "C", "NET", "BIN"))))
        return problems


def KillLoopBatch(kind):
    """E:\\LOOP.BAT: the kind's steps one iteration after another, logging
    each step once its program has returned."""
    lines = ["@ECHO OFF", "ECHO go>E:\\STARTED"]
    step = 0
    for i in range(1, LOOP_LEVELS + 1):
        for line in kind.Steps(i):
            lines.append(line)
            if line.startswith("P:\\"):
                step += 1
                lines.append("ECHO S%04d>>E:\\DONE.LOG" % step)
    lines += ["ECHO end>E:\\ENDED", "EXIT"]
    return kit.BatchFile(lines)


def RecoveryBatch(kind):
    return kit.BatchFile(["@ECHO OFF"] + kind.Recovery() + ["CALL E:\\RC.BAT E:\\RECOVER.RC", "EXIT"])


def StartSession(dosbox, trial_dir, batch, mounts):
    command = kit.DosboxCommand(dosbox, ['mount c "%s"' % os.path.join(trial_dir, "C"),
                                         'mount e "%s"' % os.path.join(trial_dir, "E"),
                                         'mount p "%s"' % os.path.join(trial_dir, "P")] + mounts +
                                ["SET ETC=C:\\NET\\ETC", "SET PATH=Z:\\", "e:", "call " + batch, "exit"])
    return subprocess.Popen(command, env=kit.DosboxEnv(trial_dir), cwd=trial_dir, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def WaitFor(path, process, deadline):
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        if process.poll() is not None:
            return os.path.exists(path)
        time.sleep(0.002)
    return False


def EtcState(etc, allowed):
    """A short name for what the kill left: the profile alone and whole, or
    which names were there."""
    others = []
    for name in sorted(os.listdir(etc)):
        data = ReadOrNone(os.path.join(etc, name))
        if name not in ("MORVEK.INI", "MORVEK.CFG"):
            others.append(name if data in allowed else "%s (%s bytes)" % (name, "?" if data is None else len(data)))
    data = ReadOrNone(os.path.join(etc, "MORVEK.INI"))
    whole = data in allowed
    if not others:
        return "profile whole" if whole else ("profile missing" if data is None else "profile damaged")
    return "%s + %s" % ("whole" if whole else "no profile" if data is None else "other profile", ", ".join(others))


def RunTrial(dosbox, work, programs, kind, trial, delay):
    """One kill trial; returns (problems, state the kill left, steps done)."""
    trial_dir = os.path.join(work, "%s%02d" % (getattr(kind, "folder", kind.name.split()[0].lower()), trial))
    os.makedirs(os.path.join(trial_dir, "C", "NET", "ETC"))
    os.makedirs(os.path.join(trial_dir, "P"))
    for program in programs:
        shutil.copy(program, os.path.join(trial_dir, "P"))
    kind.Setup(trial_dir)
    e = os.path.join(trial_dir, "E")
    kit.Write(os.path.join(e, "LOOP.BAT"), KillLoopBatch(kind))
    kit.Write(os.path.join(e, "RECOVER.BAT"), RecoveryBatch(kind))
    kit.Write(os.path.join(e, "RC.BAT"), kit.Ladder())

    problems = []
    process = StartSession(dosbox, trial_dir, "LOOP.BAT", kind.Mounts(trial_dir))
    try:
        if not WaitFor(os.path.join(e, "STARTED"), process, time.monotonic() + START_TIMEOUT):
            problems.append("the loop did not start within %d s" % START_TIMEOUT)
        else:
            time.sleep(delay)
        if os.path.exists(os.path.join(e, "ENDED")) or process.poll() is not None:
            problems.append("the loop ended before the kill: lengthen it")
    finally:
        if process.poll() is None:
            os.kill(process.pid, signal.SIGKILL)
        process.wait()

    done = []
    if os.path.exists(os.path.join(e, "DONE.LOG")):
        done = open(os.path.join(e, "DONE.LOG"), "rb").read().decode().split()
    allowed = kind.Allowed(done)
    state = kind.Left(trial_dir, allowed)

    process = StartSession(dosbox, trial_dir, "RECOVER.BAT", kind.Mounts(trial_dir))
    try:
        process.wait(timeout=kit.SESSION_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait()
        problems.append("the recovery session did not end within %d s" % kit.SESSION_TIMEOUT)
    status = kit.ReadLevel(os.path.join(e, "RECOVER.RC"))
    if status != 0:
        problems.append("recovery: exit status %s" % status)
    problems += kind.Check(trial_dir, allowed, ReadOrNone(os.path.join(e, "RECOVER.TXT")))
    return problems, state, len(done)


def RunKillTrials(dosbox, work, programs, ravvel):
    seed = int(os.environ.get("CRASH_LANE_SEED") or random.SystemRandom().randrange(1, 10 ** 6))
    passed = failed = 0
    LodrantKills.ravvel = ravvel
    for kind in (KitlevelKills(), ProfileKills(), ApplyKills(), LodrantKills()):
        trials = int(os.environ.get("CRASH_LANE_TRIALS") or kind.trials)
        chooser = random.Random("%d %s" % (seed, kind.name))
        delays = [chooser.uniform(0, KILL_WINDOW) for _ in range(trials)]
        started = time.monotonic()
        states = {}
        kind_passed = kind_failed = 0
        for trial, delay in enumerate(delays, 1):
            problems, state, done = RunTrial(dosbox, work, programs, kind, trial, delay)
            states[state] = states.get(state, 0) + 1
            p, f = kit.Report("%s kill trial %d (seed %d, kill %.3f s into the loop, %d steps done, left: %s)"
                              % (kind.name, trial, seed, delay, done, state), problems)
            kind_passed, kind_failed = kind_passed + p, kind_failed + f
        print("%s kill trials: seed %d, %d trials, %d passed, %d failed (%.1f s)"
              % (kind.name, seed, trials, kind_passed, kind_failed, time.monotonic() - started))
        print("  what the kills left: " + "; ".join("%s: %d" % kv for kv in sorted(states.items())))
        passed, failed = passed + kind_passed, failed + kind_failed
    return passed, failed


# ---- Main -----------------------------------------------------------------------------------------------

def DiskCheck(scenario, group_dir):
    return DiskChecks(scenario, group_dir) + kit.Check(scenario, group_dir)


def Main():
    if len(sys.argv) != 2:
        print("usage: crash_kit.py DOS_BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    dosbox, status = kit.FindDosbox("DOSBox crash lane", FAT_TOOLS)
    if not dosbox:
        return status
    programs = [os.path.join(build, n) for n in ["KITLEVEL.COM", "LODRANT.COM", "RAVVEL.COM", "PROBE.COM",
                                                  "PROFILE.COM"]]
    missing = [p for p in programs if not os.path.isfile(p)]
    if missing:
        print("DOSBox crash lane: not built: %s" % ", ".join(missing))
        return 1
    ravvel = open(os.path.join(build, "RAVVEL.COM"), "rb").read()

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="morvek-crash-")
    passed = failed = 0
    try:
        for counts in (kit.RunChecked(dosbox, work, "names", NamesScenarios(ravvel), programs, NamesCheck),
                       kit.RunChecked(dosbox, work, "disk", DiskScenarios(), programs, DiskCheck, batch_for=DiskBatch),
                       RunKillTrials(dosbox, work, programs, ravvel)):
            passed, failed = passed + counts[0], failed + counts[1]
    finally:
        kit.RemoveWork(work, failed)
    return kit.Summary("DOSBox crash lane", passed, failed, started)


if __name__ == "__main__":
    sys.exit(Main())
