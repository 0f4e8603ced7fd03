#!/usr/bin/env python3
"""The install lane: checks the DOS package (build/dist) and installs from its
floppy image under DOSBox as a user would.

    install.py DIST_DIR DOS_BUILD_DIR SAMPLE_DIR

The image is mounted as floppy A:, A:\\INSTALL C:\\NET installs into a copy of
the sample tree, the installed KITLEVEL, LODRANT and PROFILE run from C:\\NET\\BIN
(with the sample disk in A:), and a second install over the tree keeps its
profile. Refusals (no target, a missing one, a write-protected one, a full
one) are one ERROR line and error level 1. The ZIP and the image must carry the same
files, in 8.3 names with CR LF texts. Prints one line per failure and exits
1 when anything failed; 77 (skipped) when dosbox or mtools are missing,
unless CI=true.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_lane  # noqa: E402  (FAT images with a given room left)
import kit  # noqa: E402  (the lanes' kit: commands, the batch writer, runs, checks)
from kit import CRLF, Command, ErrorLines, Exactly  # noqa: E402

PACKAGE_FILES = ["APPINFO/MORVEK.LSM", "DOC/MORVEK/README.TXT"]
TEXTS = PACKAGE_FILES + ["INSTALL.BAT"]
INSTALLED = ("The programs are installed in C:\\NET\\BIN.\r\n"
             "Add to AUTOEXEC.BAT:  SET ETC=C:\\NET\\ETC  and  SET PATH=%PATH%;C:\\NET\\BIN\r\n").encode()
UNPACK = b"C:\\NET\\ETC\\..\\BIN\\ravvel A:\\SAMPLE.DL# C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL"


def Read(path):
    with open(path, "rb") as f:
        return f.read()


def Programs(dist):
    """The programs the package carries: those in the ZIP's BIN."""
    return sorted(n[4:] for n in zipfile.ZipFile(os.path.join(dist, "MORVEK.ZIP")).namelist()
                  if n.startswith("BIN/") and n != "BIN/")


def Tree(root):
    """Every path below root ('NET/ETC/X.INI') -> its bytes, or DIRECTORY."""
    return {k[2:] if k.startswith("./") else k: v for k, v in kit.Snapshot(root).items()}


def CheckPackage(dist, dos, work):
    """The ZIP and the image: same files, 8.3 names, CR LF texts, the
    programs as built, a description with its fields, a sound file system."""
    problems = []
    archive = zipfile.ZipFile(os.path.join(dist, "MORVEK.ZIP"))
    files = {n: archive.read(n) for n in archive.namelist() if not n.endswith("/")}
    programs = Programs(dist)
    expected = sorted(PACKAGE_FILES + ["BIN/" + p for p in programs])
    if sorted(files) != expected:
        problems.append("MORVEK.ZIP holds %s, expected %s" % (sorted(files), expected))
    for required in ("KITLEVEL.COM", "LODRANT.COM", "RAVVEL.COM", "PROFILE.COM"):
        if required not in programs:
            problems.append("MORVEK.ZIP lacks BIN/%s" % required)
    image = os.path.join(dist, "MORVEK.IMG")
    if os.path.getsize(image) != 1474560:
        problems.append("MORVEK.IMG holds %d bytes, not 1.44 MB" % os.path.getsize(image))
    check = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if check.returncode != 0:
        problems.append("fsck.fat -n MORVEK.IMG: %s" % check.stdout.decode(errors="replace"))
    unpacked = os.path.join(work, "image")
    os.makedirs(unpacked)
    subprocess.run(["mcopy", "-s", "-n", "-i", image, "::*", unpacked], check=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    on_image = {k: v for k, v in Tree(unpacked).items() if v is not kit.DIRECTORY}
    if sorted(on_image) != sorted(expected + ["INSTALL.BAT"]):
        problems.append("MORVEK.IMG holds %s" % sorted(on_image))
    for name, data in files.items():
        if on_image.get(name) != data:
            problems.append("%s differs between MORVEK.ZIP and MORVEK.IMG" % name)
    for program in programs:
        if files.get("BIN/" + program) != Read(os.path.join(dos, program)):
            problems.append("BIN/%s is not the built program" % program)
    for name in sorted(set(files) | set(on_image)):
        for part in name.split("/"):
            stem, _, extension = part.partition(".")
            if part != part.upper() or not 1 <= len(stem) <= 8 or len(extension) > 3:
                problems.append("%s is not an 8.3 name" % name)
    for name in TEXTS:
        data = on_image.get(name, b"")
        if not data.endswith(CRLF) or data.count(b"\n") != data.count(CRLF):
            problems.append("%s does not end its lines with CR LF" % name)
    description = files.get("APPINFO/MORVEK.LSM", b"")
    for field in (b"Title:", b"Version:", b"Description:", b"Author:", b"Platforms:", b"Copying-policy:"):
        if CRLF + field not in description:
            problems.append("MORVEK.LSM has no %r line" % field)
    return problems


# A target of 61 characters: its ETC would be 65, one more than DOS takes.
LONG_TARGET = kit.DeepSource(61, "C")[:-1] + "X"
assert len(LONG_TARGET) == 61

# What stands in the way of the refused installs, on C: (and a FAT image, where
# a read-only file can be made): nothing of it may change.
IN_THE_WAY = {"FILE.TXT": b"a user's file\r\n", "NET2/BIN": b"a user's file named BIN\r\n",
              "NET4/ETC": b"a user's file named ETC\r\n",
              "NET3/BIN/KITLEVEL.$$$": b"a user's file\r\n", LONG_TARGET[3:].replace("\\", "/"): kit.DIRECTORY}
OLD_KITLEVEL = b"an older KITLEVEL.COM, read-only\r\n"


def FatImage(path):
    """A 360 KB image holding NET\\BIN\\KITLEVEL.COM, read-only, and NET\\ETC."""
    tools = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-C", path, "360"], check=True, stdout=subprocess.DEVNULL, env=tools)
    subprocess.run(["mmd", "-i", path, "::NET", "::NET/BIN", "::NET/ETC"], check=True, env=tools)
    old = path + ".KIT"
    kit.Write(old, OLD_KITLEVEL)
    subprocess.run(["mcopy", "-i", path, old, "::NET/BIN/KITLEVEL.COM"], check=True, env=tools)
    os.remove(old)
    subprocess.run(["mattrib", "-i", path, "+r", "::NET/BIN/KITLEVEL.COM"], check=True, env=tools)


def FullImage(path):
    """A 360 KB image holding NETW\\BIN and NETW\\ETC, with four clusters free: no
    room for KITLEVEL.COM. (On an image with no free cluster at all, DOSBox
    itself damages the directory a file is created in.)"""
    tree = path + ".TREE"
    for d in ("NETW/BIN", "NETW/ETC"):
        os.makedirs(os.path.join(tree, d))
    crash_lane.MakeImage(path, tree, 4)
    shutil.rmtree(tree)


def Checked(image):
    """fsck.fat's verdict on an image: its status and its count of files
    and clusters in use."""
    fsck = crash_lane.Tool("fsck.fat", "-n", image, check=False)
    return fsck.returncode, fsck.stdout.decode(errors="replace").strip().splitlines()[-1].split(": ")[-1]


def Session(image, sample_disk, fat_image, full_image, disk_files):
    install = lambda target: "A:\\INSTALL " + target
    tesk = Exactly(b"\r\nThe Version Level for the Tesk Kit has been set to 2.1\r\n")
    kodra = Exactly(b"\r\nThe Version Level for the Kodrist's ToolKit has been set to 1.0\r\n")
    return [
        Command(install("C:\\NET"), Exactly(INSTALLED), 0, batch=True),
        # The sample disk goes into A:, as for the main job.
        Command('Z:\\MOUNT -u A', None), Command('Z:\\MOUNT A "%s"' % sample_disk, None),
        Command("C:\\NET\\BIN\\KITLEVEL TESK 2.1", tesk, 0),
        Command("C:\\NET\\BIN\\LODRANT A:\\ SAMPLE.DLL", Exactly(CRLF + UNPACK + CRLF), 0),
        # The install disk again: installing over the tree keeps its profile.
        Command('Z:\\MOUNT -u A', None), Command('Z:\\IMGMOUNT A "%s" -t floppy' % image, None),
        Command(install("C:\\NET"), Exactly(INSTALLED), 0, batch=True),
        Command("C:\\NET\\BIN\\KITLEVEL KODRA 1.0", kodra, 0),
        Command("C:\\NET\\BIN\\PROFILE get morvek Version Tesk", Exactly(b"2.1\r\n"), 0),
        # Refusals: one ERROR line, error level 1, nothing written.
        Command("A:\\INSTALL", ErrorLines("A:\\INSTALL C:\\NET", trailing=False), 1, batch=True),
        Command(install("C:\\NONE"), ErrorLines("C:\\NONE", trailing=False), 1, batch=True),
        Command(install("R:\\NET"), ErrorLines("KITLEVEL.COM", "R:\\NET\\BIN", trailing=False), 1, batch=True),
        Command(install("R:\\BARE"), ErrorLines("R:\\BARE\\BIN", trailing=False), 1, batch=True),
        # Each refusal names its own cause, the unpacker's reason shown.
        Command(install(LONG_TARGET), ErrorLines(LONG_TARGET + " is too long", "65", "64", trailing=False), 1,
                batch=True),
        Command(install("C:\\FILE.TXT"), ErrorLines("C:\\FILE.TXT is a file", trailing=False), 1, batch=True),
        Command(install("C:\\NET2"), ErrorLines("C:\\NET2\\BIN is a file", trailing=False), 1, batch=True),
        # A file named ETC is found before any program is copied.
        Command(install("C:\\NET4"), ErrorLines("C:\\NET4\\ETC is a file", trailing=False), 1, batch=True),
        Command(install("C:/NET"), ErrorLines("C:/NET", "'/'", trailing=False), 1, batch=True),
        Command(install("NET"), ErrorLines("NET is relative", trailing=False), 1, batch=True),
        Command(install("C:NET"), ErrorLines("C:NET is relative", trailing=False), 1, batch=True),
        Command(install("C:\\NET3"), ErrorLines("C:\\NET3\\BIN\\KITLEVEL.$$$", trailing=False), 1, batch=True),
        # A full target: the unpacker's reason, in DOS's terms, with the
        # disk's files in a directory (B:) and on the image in A:. DOSBox 0.74
        # keeps one FAT sector for all images: a copy from one image onto
        # another that did not reread its own would write over its files.
        Command('Z:\\MOUNT B "%s"' % disk_files, None),
        Command('Z:\\IMGMOUNT F "%s" -t floppy' % full_image, None),
        Command("B:\\INSTALL F:\\NETW B:", ErrorLines("F:\\NETW\\BIN\\KITLEVEL.COM", "no room left on the disk",
                                                     trailing=False), 1, batch=True),
        Command(install("F:\\NETW"), ErrorLines("F:\\NETW\\BIN\\KITLEVEL.COM", "no room left on the disk",
                                                trailing=False), 1, batch=True),
        Command("Z:\\IMGMOUNT -u F", None), Command("Z:\\MOUNT -u B", None),
        Command('Z:\\IMGMOUNT D "%s" -t floppy' % fat_image, None),
        Command(install("D:\\NET"), ErrorLines("D:\\NET\\BIN\\KITLEVEL.COM", "read-only", trailing=False), 1,
                batch=True),
        Command("Z:\\IMGMOUNT -u D", None),
        # A trailing backslash is taken off before the advice.
        Command(install("C:\\NET\\"), Exactly(INSTALLED), 0, batch=True),
        # After a run that left error level 0: no disk in the drive named.
        Command(install("C:\\NET B:"), ErrorLines("B:\\BIN", trailing=False), 1, batch=True),
    ]


def Batch(steps, read_only):
    """Runs the steps from C:\\; INSTALL is CALLed as a user runs it (kit.Command's batch)."""
    lines = ["@ECHO OFF", 'Z:\\MOUNT R "%s" -t cdrom >E:\\MOUNT.LOG' % read_only,
             "SET ETC=C:\\NET\\ETC", "SET PATH=C:\\NET\\BIN;C:\\WINDOWS;Z:\\", "SET COMSPEC=Z:\\COMMAND.COM",
             "C:", "CD \\"]
    for i, step in enumerate(steps):
        lines += kit.CommandLines(step, "%d" % i)
    lines.append("EXIT")
    return kit.BatchFile(lines)


def RunSession(dosbox, work, image, sample_dir, dos):
    problems = []
    c_drive, out = os.path.join(work, "C"), os.path.join(work, "E")
    shutil.copytree(os.path.join(sample_dir, "C"), c_drive)
    os.makedirs(os.path.join(c_drive, "WINDOWS", "SYSTEM"))
    os.makedirs(os.path.join(out, "OUT"))
    sample_disk = os.path.join(sample_dir, "A")
    read_only = os.path.join(work, "R")
    for d in ("NET/BIN", "NET/ETC", "BARE"):
        os.makedirs(os.path.join(read_only, d))
    disk = os.path.join(work, "MORVEK.IMG")
    shutil.copy(image, disk)
    for relative, data in IN_THE_WAY.items():
        if data is kit.DIRECTORY:
            os.makedirs(os.path.join(c_drive, relative))
        else:
            kit.Write(os.path.join(c_drive, relative), data)
    fat_image = os.path.join(work, "D.IMG")
    FatImage(fat_image)
    fat_before = Read(fat_image)
    full_image = os.path.join(work, "F.IMG")
    FullImage(full_image)
    full_before = Checked(full_image)
    disk_files = os.path.join(work, "B")
    os.makedirs(disk_files)
    crash_lane.Tool("mcopy", "-s", "-n", "-i", disk, "::*", disk_files)
    steps = Session(disk, sample_disk, fat_image, full_image, disk_files)
    kit.Write(os.path.join(out, "RUN.BAT"), Batch(steps, read_only))
    kit.Write(os.path.join(out, "RC.BAT"), kit.Ladder())
    shutil.copy(os.path.join(dos, "SCREEN.COM"), out)
    before = Tree(c_drive)

    problem = kit.RunDosbox(dosbox, work, ['mount c "%s"' % c_drive, 'mount e "%s"' % out,
                                           'imgmount a "%s" -t floppy' % disk, "e:", "call RUN.BAT", "exit"])
    if problem:
        return [problem]
    problems += kit.CheckCommands(steps, os.path.join(out, "OUT"), "")

    # On the host: the programs installed as built, the profile kept and
    # edited by the installed KITLEVEL, the file LODRANT installed, and
    # nothing else changed; the disk and the write-protected drive as they were.
    programs = Programs(os.path.dirname(image))
    after = Tree(c_drive)
    expected = dict(before)
    expected["NET/BIN"] = kit.DIRECTORY
    for program in programs:
        expected["NET/BIN/" + program] = Read(os.path.join(dos, program))
    expected["NET/ETC/MORVEK.INI"] = (before["NET/ETC/MORVEK.INI"]
                                        + b"   Tesk = 2.1\r\n   Kodra = 1.0\r\n")
    expected["WINDOWS/SYSTEM/SAMPLE.DLL"] = Read(os.path.join(sample_disk, "SAMPLE.DL#"))
    for key in sorted(set(expected) | set(after)):
        if key not in after:
            problems.append("C:/%s is missing" % key)
        elif key not in expected:
            problems.append("C:/%s appeared" % key)
        elif after[key] != expected[key]:
            problems.append("C:/%s holds %s" % (key, kit.Shown(after[key])))
    if Read(disk) != Read(image):
        problems.append("installing wrote to the install disk")
    if Read(fat_image) != fat_before:
        problems.append("the refused install changed the FAT image with the read-only KITLEVEL.COM")
    if Checked(full_image) != full_before:
        problems.append("the refused install changed the full image: fsck.fat gives %s, before %s" % (Checked(full_image), full_before))
    if sorted(Tree(read_only)) != ["BARE", "NET", "NET/BIN", "NET/ETC"]:
        problems.append("the write-protected drive changed: %s" % sorted(kit.Snapshot(read_only)))
    return problems


def Main():
    if len(sys.argv) != 4:
        print("usage: install.py DIST_DIR DOS_BUILD_DIR SAMPLE_DIR", file=sys.stderr)
        return 2
    dist, dos, sample = (os.path.abspath(a) for a in sys.argv[1:])
    # dosfstools lives in /usr/sbin, which a user's PATH lacks.
    for directory in ("/usr/sbin", "/sbin"):
        if directory not in os.environ["PATH"].split(os.pathsep):
            os.environ["PATH"] += os.pathsep + directory
    tools = {t: shutil.which(t) for t in ("dosbox", "mcopy", "mmd", "mattrib", "fsck.fat", "mkfs.fat")}
    missing = [t for t, found in tools.items() if not found]
    if missing:
        print("install lane: %s not installed" % ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else kit.SKIPPED
    for path in (os.path.join(dist, "MORVEK.ZIP"), os.path.join(dist, "MORVEK.IMG"),
                 os.path.join(dos, "SCREEN.COM")):
        if not os.path.isfile(path):
            print("install lane: not built: %s (cmake --build build --target dist)" % path)
            return 1
    work = tempfile.mkdtemp(prefix="morvek-install-")
    try:
        problems = CheckPackage(dist, dos, work)
        problems += RunSession(tools["dosbox"], work, os.path.join(dist, "MORVEK.IMG"), sample, dos)
    finally:
        if os.environ.get("LANE_KEEP"):
            print("kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    print("install lane: %s" % ("%d problem(s)" % len(problems) if problems else "the package checks out, "
                                "installed from the image and ran from C:\\NET\\BIN"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(Main())
