#!/usr/bin/env python3
"""The DOSBox lane: runs the real-mode programs (KITLEVEL.COM, LODRANT.COM,
RAVVEL.COM, PROFILE.COM, PROBE.COM for the platform layer and PRFEDIT.COM
for the profile library's deletions) under DOSBox and checks their output,
exit status and files byte for byte on the host.

    lane.py DOS_BUILD_DIR     (the directory holding the .COM files)

Builds nothing. The scenarios' tables are here; how they run and are checked
is the lanes' kit (kit.py). Prints one "N passed, N failed" line and exits 1
when anything failed; exits 77 (skipped) when dosbox is missing, unless
CI=true, where a lane that cannot run fails.
"""
import os
import re
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kit import (CRLF, DIRECTORY, ETC, HERE, INSTALLED, SAMPLE, UNPACK, Anything, Both, Command,  # noqa: E402
                 Confirmation, Contains, DeepSource, EndsWith, Entry, ErrorLines, EtcTree, Exactly,
                 InstallTrees, Lines, NewProfile, OneErrorLine, Outcomes, PaddedProfile, Record,
                 SameEachTime, Scenario)
import kit  # noqa: E402


# ---- Expectations ------------------------------------------------------------

def KitlevelUsage(asked=False):
    """One usage line naming the four kits; an error line unless asked for,
    when the help says what the program does and lists the exit statuses,
    8 among them."""
    def check(output):
        if asked:
            wanted = [b"Records the version level", b"kitlevel <Ambra|Tesk|Kodra|Orwyn> <level>\r\n",
                      b"\r\nExit status: 0 recorded", b"\r\n8 not enough memory"]
            if not output.endswith(CRLF) or any(w not in output for w in wanted):
                return "expected what it does, the usage and the exit statuses, got %r" % output
        else:
            problem = ErrorLines(trailing=False)(output)
            if problem:
                return problem
        missing = [k for k in (b"ambra", b"tesk", b"kodra", b"orwyn") if k not in output.lower()]
        return "usage does not name %r: %r" % (missing, output) if missing else None
    return check



# ---- Scenarios: kitlevel ----------------------------------------------------------

def Garbage(length):
    """length bytes of a fixed pseudo-random sequence holding every byte value
    (NUL, ^Z and '[' included), whose last line has no line feed: it holds no
    LF and no ^Z and ends in a NUL, so that the loader keeps it whole."""
    body, x = bytearray(range(256)), 12345
    while len(body) < length:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        byte = (x >> 16) & 0xFF
        if len(body) < length - 40 or byte not in b"\r\n\x1a":
            body.append(byte)
    body[length - 41] = ord("\n")
    body[-1] = 0
    assert b"[version]" not in body.lower() and body.count(0) > 1
    return bytes(body)


def KitlevelScenarios():
    k = "P:\\KITLEVEL "
    tesk, kodra = "Tesk Kit has been set to ", "Kodrist's ToolKit has been set to "
    only_profile = {"NET/ETC": ["MORVEK.INI"]}
    nothing = {"NET/ETC": []}
    kodra_before = b"[Version]\r\n" + Entry("Tesk", "2.1") + Entry("Kodra", "0.9") + b"\r\n[Other]\r\nx=1\r\n"
    kodra_after = b"[Version]\r\n" + Entry("Tesk", "2.1") + Entry("Kodra", "1.0") + b"\r\n[Other]\r\nx=1\r\n"
    upper = NewProfile("Tesk", "1.0") + b"[Other]\r\nx=1\r\n"
    upper_after = NewProfile("Tesk", "2.1") + b"[Other]\r\nx=1\r\n"
    at_limit, ambra_limit, kodra_limit = "9" * 87, "8" * 86, "7" * 83
    full, over = PaddedProfile(32767), PaddedProfile(32768)
    old_copy = NewProfile("Tesk", "1.0") + Entry("Ambra", "0.1")
    new_copy = NewProfile("Tesk", "1.5") + Entry("Ambra", "0.2")
    garbage, nuls = Garbage(3000), bytes(1000)
    # A last line without its line end is given one; a new section follows
    # the old content after an empty line, its lines ending as the file's
    # first line does (CR LF when it has none).
    def Appended(profile):
        ends = re.search(rb"\r\n|\r|\n", profile)
        end = ends.group(0) if ends else CRLF
        return end + end + b"[Version]" + end + b"   Tesk = 2.1" + end
    deep_etc = DeepSource(111, "C")[:-1]
    assert len(deep_etc) == 110
    etc_64, etc_65 = DeepSource(65, "C")[:-1], DeepSource(66, "C")[:-1]
    pe, pr = "P:\\PRFEDIT C:\\NET\\ETC\\", "P:\\PRFEDIT R:\\NET\\ETC\\MORVEK.INI "
    lock_path = "C:\\NET\\ETC\\MORVEK.$$L"
    return [
        Scenario("K01", "new profile: TESK 2.1 creates MORVEK.INI",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)], EtcTree(),
                 files={"NET/ETC/MORVEK.INI": b"[Version]\r\n   Tesk = 2.1\r\n"}, listings=only_profile),
        Scenario("K02", "kodra 1.0 replaces the Kodra entry; the empty line after it stays",
                 [Command(k + "kodra 1.0", Confirmation(kodra, "1.0"), 0)],
                 EtcTree({"MORVEK.INI": kodra_before}),
                 files={"NET/ETC/MORVEK.INI": kodra_after}, listings=only_profile),
        Scenario("K03", "a level with per-cent signs is printed and written as typed",
                 [Command(k + "Tesk 2.1%s%d%", Confirmation(tesk, "2.1%s%d%"), 0)], EtcTree(),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1%s%d%")}),
        Scenario("K04", "amb matches no kit: usage, nothing written",
                 [Command(k + "amb 2.1", KitlevelUsage(), 1)], EtcTree(), listings=nothing),
        Scenario("K05", "usage: no arguments, one argument, /?",
                 [Command("P:\\KITLEVEL", KitlevelUsage(), 1), Command(k + "tesk", KitlevelUsage(), 1),
                  Command(k + "/?", KitlevelUsage(asked=True), 0)], EtcTree(), listings=nothing),
        Scenario("K06", "an existing MORVEK.INI in upper case is rewritten in place",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": upper}),
                 files={"NET/ETC/MORVEK.INI": upper_after}, listings=only_profile),
        Scenario("K07", "a read-only profile is refused and stays as it was",
                 [Command(k + "TESK 2.1", ErrorLines(trailing=False), 1)],
                 {"R": {"NET/ETC/MORVEK.INI": upper}}, env={"ETC": "R:\\NET\\ETC"},
                 files={"R:NET/ETC/MORVEK.INI": upper}),
        Scenario("K08", "a profile of exactly 32,767 bytes is rewritten",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": full}),
                 files={"NET/ETC/MORVEK.INI": full.replace(b"Tesk = 1.0", b"Tesk = 2.1", 1)},
                 listings=only_profile),
        Scenario("K09", "a profile of 32,768 bytes is refused and stays as it was",
                 [Command(k + "TESK 2.1", ErrorLines(trailing=False), 1)],
                 EtcTree({"MORVEK.INI": over}), files={"NET/ETC/MORVEK.INI": over},
                 listings=only_profile),
        Scenario("K10", "a profile ending with ^Z after its last line: the ^Z stays",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": NewProfile("Tesk", "1.0") + b"[Other]\r\nx=1\x1a"}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + b"[Other]\r\nx=1\x1a"},
                 listings=only_profile),
        Scenario("K11", "a profile ending with CR LF and a run of ^Z: the new section goes before the run",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": b"[Other]\r\nx=1\r\n\x1a\x1a\x1a"}),
                 files={"NET/ETC/MORVEK.INI": b"[Other]\r\nx=1\r\n\r\n[Version]\r\n" + Entry("Tesk", "2.1") +
                        b"\x1a\x1a\x1a"},
                 listings=only_profile),
        Scenario("K12", "levels at the length limit are recorded",
                 [Command(k + "TESK " + at_limit, Confirmation(tesk, at_limit), 0),
                  Command(k + "AMBRA " + ambra_limit, Confirmation("Ambra Kit has been set to ", ambra_limit), 0),
                  Command(k + "KODRA " + kodra_limit, Confirmation(kodra, kodra_limit), 0)],
                 EtcTree(),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", at_limit) + Entry("Ambra", ambra_limit)
                        + Entry("Kodra", kodra_limit)}),
        Scenario("K13", "levels one past the length limit are refused, nothing written",
                 [Command(k + "TESK " + at_limit + "9", ErrorLines(trailing=False), 1),
                  Command(k + "ORWYN " + ambra_limit + "8", ErrorLines(trailing=False), 1),
                  Command(k + "KODRA " + kodra_limit + "7", ErrorLines(trailing=False), 1)],
                 EtcTree(), listings=nothing),
        # Replacements cut short (the states a crash leaves between the steps
        # of the DOS replacement sequence, with the lock file MORVEK.$$L whose
        # record names the profile) are settled before the next load.
        Scenario("K14", "cut between the renames: the completed new copy is taken",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.$$O": old_copy, "MORVEK.$$$": new_copy}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.2")},
                 listings=only_profile),
        Scenario("K15", "only the old copy aside: it is put back",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.$$O": old_copy}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.1")},
                 listings=only_profile),
        Scenario("K16", "a new copy with no old one aside may be cut short: dropped",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.$$$": new_copy[:15]}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1")}, listings=only_profile),
        Scenario("K17", "the profile in place wins over stale copies",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.INI": old_copy, "MORVEK.$$$": new_copy, "MORVEK.$$O": new_copy}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.1")},
                 listings=only_profile),
        Scenario("K18", "cut before the first rename: the profile in place is the old one, whole",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.INI": old_copy, "MORVEK.$$$": new_copy[:15]}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.1"),
                        "NET/ETC/MORVEK.$$$": None, "NET/ETC/MORVEK.$$L": None}, untouched=True),
        Scenario("K19", "cut before the old copy was deleted: the profile in place is the new one",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.INI"), "MORVEK.INI": new_copy, "MORVEK.$$O": old_copy}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.2"),
                        "NET/ETC/MORVEK.$$O": None, "NET/ETC/MORVEK.$$L": None}, untouched=True),
        # Bad input: each is refused with one error line and leaves every
        # file as it was, or is taken as the rows say.
        Scenario("K20", "a level of 120 characters, the longest tail DOS passes, is refused",
                 [Command(k + "TESK " + "9" * 120, ErrorLines("87", trailing=False), 1)],
                 EtcTree(), untouched=True),
        Scenario("K21", "a profile of 40,000 bytes is refused and stays as it was",
                 [Command(k + "TESK 2.1", ErrorLines("morvek.ini", "32768", trailing=False), 1)],
                 EtcTree({"MORVEK.INI": PaddedProfile(40000)}), untouched=True),
        Scenario("K22", "binary garbage with NULs is kept byte for byte, its last line ended",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": garbage}),
                 files={"NET/ETC/MORVEK.INI": garbage + Appended(garbage)}, untouched=True),
        Scenario("K23", "a profile of NULs only is one line without its line feed",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": nuls}),
                 files={"NET/ETC/MORVEK.INI": nuls + Appended(nuls)}, untouched=True),
        Scenario("K24", "a directory where the profile should be",
                 [Command(k + "TESK 2.1", ErrorLines("morvek.ini", trailing=False), 1)],
                 EtcTree({"MORVEK.INI/INSIDE": b"x"}), untouched=True),
        Scenario("K25", "ETC names a missing directory",
                 [Command(k + "TESK 2.1", ErrorLines("morvek.ini", trailing=False), 1)],
                 EtcTree(), env={"ETC": "C:\\NET\\NONE"}, untouched=True),
        Scenario("K26", "ETC names a file: the profile path runs through it",
                 [Command(k + "TESK 2.1", ErrorLines("morvek.ini", trailing=False), 1)],
                 {"C": {"NET/ETC": DIRECTORY, "NET/PLAIN": b"plain\r\n"}}, env={"ETC": "C:\\NET\\PLAIN"},
                 untouched=True),
        Scenario("K27", "ETC of 110 characters, a real directory: longer than DOS takes",
                 [Command(k + "TESK 2.1", ErrorLines("ETC", "64", trailing=False), 1)],
                 {"C": {deep_etc[3:].replace("\\", "/"): DIRECTORY}}, env={"ETC": deep_etc}, untouched=True),
        Scenario("K28", "ETC unset: the profile is made in the current directory",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 {"C": {"WORK": DIRECTORY, "NET/ETC": DIRECTORY}}, env={"ETC": None}, cwd="C:\\WORK",
                 files={"WORK/MORVEK.INI": NewProfile("Tesk", "2.1")}, untouched=True),
        Scenario("K29", "ETC of 64 characters, as long as DOS takes, is used",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 {"C": {etc_64[3:].replace("\\", "/"): DIRECTORY}}, env={"ETC": etc_64},
                 files={etc_64[3:].replace("\\", "/") + "/MORVEK.INI": NewProfile("Tesk", "2.1")}),
        Scenario("K30", "ETC of 65 characters is refused as too long for DOS, nothing written",
                 [Command(k + "TESK 2.1", ErrorLines("ETC", "64", trailing=False), 1)],
                 {"C": {etc_65[3:].replace("\\", "/"): DIRECTORY}}, env={"ETC": etc_65}, untouched=True),
        # The library's deletions, through PRFEDIT.COM.
        Scenario("K31", "an entry deleted from its header line: the text after the ']' goes, the header keeps its line end",
                 [Command(pe + "A.INI Version Ambra", Lines("result 1"), 0),
                  Command(pe + "B.INI V a", Lines("result 1"), 0),
                  Command(pe + "C.INI V a", Lines("result 1"), 0)],
                 EtcTree({"A.INI": b"[Version]\tAmbra = 1\r\n[Other]\r\nx=1\r\n", "B.INI": b"[V]a=1\r\n",
                          "C.INI": b"[W]\r\nw=1\r\n[V] a=1\r\n"}),
                 files={"NET/ETC/A.INI": b"[Version]\r\n[Other]\r\nx=1\r\n", "NET/ETC/B.INI": b"[V]\r\n",
                        "NET/ETC/C.INI": b"[W]\r\nw=1\r\n[V]\r\n"},
                 listings={"NET/ETC": ["A.INI", "B.INI", "C.INI"]}),
        Scenario("K32", "a section deleted whose header shares its line with the next; every section of the name goes",
                 [Command(pe + "A.INI Extra", Lines("result 1"), 0), Command(pe + "B.INI Net", Lines("result 1"), 0)],
                 EtcTree({"A.INI": b"[Extra][Z]\r\n", "B.INI": b"[Net]\r[Net]\r\n"}),
                 files={"NET/ETC/A.INI": b"[Z]\r\n", "NET/ETC/B.INI": b""},
                 listings={"NET/ETC": ["A.INI", "B.INI"]}),
        Scenario("K33", "a read-only profile: deleting what is not there succeeds, a real delete is refused",
                 [Command(pr + "Version zz", Lines("result 1"), 0), Command(pr + "Extra", Lines("result 1"), 0),
                  Command(pr + "Version Tesk", Lines("result 0", "Profile may not be written!"), 1)],
                 {"R": {"NET/ETC/MORVEK.INI": upper}}, files={"R:NET/ETC/MORVEK.INI": upper}),
        # A lock file is taken over only when it holds this program's record:
        # the profile's 8.3 name, CR LF. Anything else stays, byte for byte,
        # and the one ERROR line names it.
        Scenario("K34", "a lock file of five bytes not a record: refused, named, kept",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L": b"ABCDE"}), untouched=True),
        Scenario("K35", "a user's MORVEK.$$L of 40 bytes: refused, named, never deleted",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L": b"my own notes, not a lock file at all\r\n"}),
                 untouched=True),
        Scenario("K36", "a record cut short (MORVEK.IN), the profile only as its copies: nothing renamed or deleted",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.$$L": b"MORVEK.IN", "MORVEK.$$O": old_copy, "MORVEK.$$$": new_copy}),
                 untouched=True),
        Scenario("K37", "a record naming a work file (MORVEK.$$O): both copies kept",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.$$L": Record("MORVEK.$$O"), "MORVEK.$$O": old_copy, "MORVEK.$$$": new_copy}),
                 untouched=True),
        Scenario("K38", "an older version's record without CR LF: not taken over, named",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L": b"MORVEK.INI"}), untouched=True),
        Scenario("K39", "a record with its CR LF (this program's) beside the profile: settled, the level written",
                 [Command(k + "TESK 2.1", Confirmation(tesk, "2.1"), 0)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L": Record("MORVEK.INI")}),
                 files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1") + Entry("Ambra", "0.1")}, listings=only_profile),
        Scenario("K40", "a directory MORVEK.$$L: refused, the directory named and kept",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L/INSIDE": b"x"}), untouched=True),
        Scenario("K41", "a user's MORVEK.$$$ in the way: refused, the file named and kept",
                 [Command(k + "TESK 2.1", ErrorLines("C:\\NET\\ETC\\MORVEK.$$$", trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$$": b"mine\r\n"}), untouched=True),
        # The profile missing while a copy of it lies in a work file: no new
        # profile hides the user's settings; the line names the copy to take.
        Scenario("K42", "the profile only as its copies beside a lock file not a record: refused, the copy named",
                 [Command(k + "TESK 2.1", ErrorLines("found only as C:\\NET\\ETC\\MORVEK.$$O", trailing=False), 1)],
                 EtcTree({"MORVEK.$$L": b"ABCDE", "MORVEK.$$O": old_copy, "MORVEK.$$$": new_copy}), untouched=True),
        Scenario("K43", "the profile only as its copies, no lock file: refused, the copy named, nothing made",
                 [Command(k + "TESK 2.1", ErrorLines("may hold a copy of it: C:\\NET\\ETC\\MORVEK.$$$", trailing=False), 1)],
                 EtcTree({"MORVEK.$$$": new_copy}), untouched=True),
        Scenario("K44", "an empty lock file beside a user's MORVEK.$$O: not taken over, named, kept",
                 [Command(k + "TESK 2.1", ErrorLines(lock_path, trailing=False), 1)],
                 EtcTree({"MORVEK.INI": old_copy, "MORVEK.$$L": b"", "MORVEK.$$O": b"mine\r\n"}), untouched=True),
    ]


# ---- Scenarios: lodrant --------------------------------------------------------------

def LodrantScenarios(ravvel):
    lo = "P:\\LODRANT "
    windows_path = {"PATH": "C:\\WINDOWS;Z:\\"}
    shown = Exactly(CRLF + UNPACK.encode() + CRLF)
    nothing_installed = {"WINDOWS/SYSTEM": []}
    fixed = len(UNPACK) - len("A:\\")  # the command line without its SourcePath
    long_ok, long_over = DeepSource(121 - fixed), DeepSource(122 - fixed)
    line_ok = UNPACK.replace("A:\\", long_ok, 1)
    assert len(line_ok) == 121
    bare = long_ok[3:].replace("\\", "/")
    no_comspec = {"COMSPEC": "C:\\NOWHERE\\COMMAND.COM"}
    too_long = b"ERROR:  The command line is longer than the 121 characters the command interpreter takes.\r\n"
    one_file = ErrorLines("FileToCopy", trailing=False)
    return [
        Scenario("L01", "installs through the interpreter; a second run finds it",
                 [Command(lo + "A:\\ SAMPLE.DLL", shown, 0), Command(lo + "A:\\ SAMPLE.DLL", Exactly(b""), 0)],
                 InstallTrees(ravvel), env=windows_path,
                 files={INSTALLED: SAMPLE}, listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}),
        Scenario("L02", "SAMPLE.DLL in the current directory: nothing to do",
                 [Command(lo + "A:\\ SAMPLE.DLL", Exactly(b""), 0)],
                 InstallTrees(ravvel, extra_c={"WORK/SAMPLE.DLL": b"here\r\n"}), env=windows_path,
                 cwd="C:\\WORK", listings=nothing_installed),
        Scenario("L03", "a third argument: the command line is shown, nothing runs",
                 [Command(lo + "A:\\ SAMPLE.DLL NO", shown, 0)],
                 InstallTrees(ravvel), env=windows_path, listings=nothing_installed),
        Scenario("L04", "a command line of 122 characters is refused before anything runs",
                 [Command(lo + long_over + " SAMPLE.DLL", Exactly(too_long), 2)],
                 InstallTrees(ravvel), env=windows_path, listings=nothing_installed),
        Scenario("L05", "a command line of exactly 121 characters runs",
                 [Command(lo + long_ok + " SAMPLE.DLL", Exactly(CRLF + line_ok.encode() + CRLF), 0)],
                 InstallTrees(ravvel, source_dir=bare), env=windows_path, files={INSTALLED: SAMPLE}),
        Scenario("L06", "COMSPEC names no file: command.com is found along PATH",
                 [Command(lo + "A:\\ SAMPLE.DLL", shown, 0)],
                 InstallTrees(ravvel), env=dict(windows_path, **no_comspec), files={INSTALLED: SAMPLE}),
        Scenario("L07", "no interpreter anywhere",
                 [Command(lo + "A:\\ SAMPLE.DLL", Exactly(b"ERROR:  COMMAND.COM was not found.\r\n"), 2)],
                 InstallTrees(ravvel), env=dict(no_comspec, PATH="C:\\WINDOWS"), listings=nothing_installed),
        Scenario("L08", "the unpacker is missing: the check after the run says nothing was installed",
                 [Command(lo + "A:\\ SAMPLE.DLL", OneErrorLine("C:\\NET\\ETC\\..\\BIN\\RAVVEL.COM was not found"), 2),
                  Command(lo + "A:\\ SAMPLE.DLL NO", shown, 0)],
                 InstallTrees(None), env=windows_path, listings=nothing_installed),
        Scenario("L09", "usage",
                 [Command(lo + "A:\\", Exactly(b"ERROR:  lodrant <SourcePath> <FileToCopy> [noexecute]\r\n"), 1),
                  Command("P:\\LODRANT", Exactly(b"ERROR:  lodrant <SourcePath> <FileToCopy> [noexecute]\r\n"), 1)],
                 InstallTrees(ravvel), env=windows_path, listings=nothing_installed),
        Scenario("L10", "characters the interpreter acts on are refused",
                 [Command(lo + "A:\\ SAMPLE+.DLL", ErrorLines("FileToCopy", trailing=False), 1),
                  Command(lo + "A:\\;X SAMPLE.DLL", ErrorLines("SourcePath", trailing=False), 1)],
                 InstallTrees(ravvel), env=windows_path, listings=nothing_installed),
        Scenario("L11", "a refused character in ETC",
                 [Command(lo + "A:\\ SAMPLE.DLL", ErrorLines("ETC", trailing=False), 1)],
                 InstallTrees(ravvel), env=dict(windows_path, ETC="C:\\NET+\\ETC"), listings=nothing_installed),
        Scenario("L12", "ETC not set",
                 [Command(lo + "A:\\ SAMPLE.DLL", ErrorLines("ETC", trailing=False), 2)],
                 InstallTrees(ravvel), env=dict(windows_path, ETC=None), listings=nothing_installed),
        # Bad input: each is refused with one error line and changes nothing,
        # or is taken as the rows say.
        Scenario("L13", "per-cent signs (doubled in the batch file) reach lodrant and are refused",
                 [Command(lo + "A:\\ SAM%PLE.DLL", ErrorLines("FileToCopy", trailing=False), 1),
                  Command(lo + "A:\\%PATH%\\ SAMPLE.DLL", ErrorLines("SourcePath", trailing=False), 1)],
                 InstallTrees(ravvel), env=windows_path, untouched=True),
        Scenario("L14", "empty PATH entries are passed over",
                 [Command(lo + "A:\\ SAMPLE.DLL", shown, 0)],
                 InstallTrees(ravvel), env={"PATH": ";;C:\\WINDOWS;"}, files={INSTALLED: SAMPLE}, untouched=True),
        Scenario("L15", "ETC too long for the command line DOS takes",
                 [Command(lo + "A:\\ SAMPLE.DLL", Exactly(too_long), 2)],
                 InstallTrees(ravvel), env=dict(windows_path, ETC="C:\\" + "E" * 117), untouched=True),
        Scenario("L16", "ETC too long for the command area",
                 [Command(lo + "A:\\ SAMPLE.DLL", ErrorLines("520", trailing=False), 2)],
                 InstallTrees(ravvel), env=dict(windows_path, ETC="C:\\" + "E" * 597), untouched=True),
        Scenario("L17", "the packed file is missing: the check after the run says nothing was installed",
                 [Command(lo + "A:\\ OTHER.DLL", Both(OneErrorLine("A:\\OTHER.DL#"),
                                                       EndsWith("C:\\WINDOWS\\SYSTEM\\OTHER.DLL was not installed.")), 2)],
                 InstallTrees(ravvel), env=windows_path, untouched=True),
        Scenario("L18", "a FileToCopy with wildcards, a drive or a directory is refused before anything runs",
                 [Command(lo + "A:\\ SAMPLE.DL?", one_file, 1), Command(lo + "A:\\ SAMP*.DLL", one_file, 1),
                  Command(lo + "A:\\ ..\\..\\AUTOEXEC.BAT", one_file, 1), Command(lo + "A:\\ X\\Y.DLL", one_file, 1),
                  Command(lo + "A:\\ C:Y.DLL", one_file, 1), Command(lo + "A:\\ /", one_file, 1),
                  Command(lo + "A:\\ ..", one_file, 1)],
                 InstallTrees(ravvel, extra_c={"AUTOEXEC.BAT": b"@ECHO OFF\r\n", "WINDOWS/AUTOEXEC.BAT": b"x\r\n"}),
                 env=windows_path, untouched=True),
        Scenario("L19", "'/' in ETC, SourcePath and PATH: the command line holds '\\' only, and runs",
                 [Command(lo + "A:/ SAMPLE.DLL", shown, 0)],
                 InstallTrees(ravvel), env={"ETC": "C:/NET/ETC", "PATH": "C:/WINDOWS;Z:\\"},
                 files={INSTALLED: SAMPLE}, listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}),
        Scenario("L20", "/? shows the help of lodrant and ravvel, exit 0",
                 [Command(lo + "/?", Contains("lodrant <SourcePath> <FileToCopy> [noexecute]", "Exit status: 0 "), 0),
                  Command("P:\\RAVVEL /?", Contains("ravvel <packed> <destination>", "Exit status: 0 "), 0)],
                 InstallTrees(ravvel), env=windows_path, untouched=True),
        Scenario("L21", "COMSPEC names a batch file: not a program DOS can start",
                 [Command(lo + "A:\\ SAMPLE.DLL", ErrorLines("not a program DOS can start", trailing=False), 2)],
                 InstallTrees(ravvel, extra_c={"NET/RUN.BAT": b"@ECHO x\r\n"}),
                 env=dict(windows_path, COMSPEC="C:\\NET\\RUN.BAT"), untouched=True),
        # An install of SAMPLE.DLL cut short is settled before LODRANT decides
        # the file is installed.
        Scenario("L22", "SAMPLE.DLL in place with the work files of a cut-short install: installed, leftovers gone",
                 [Command(lo + "A:\\ SAMPLE.DLL", Exactly(b""), 0)],
                 InstallTrees(ravvel, extra_c={INSTALLED: SAMPLE, "WINDOWS/SYSTEM/SAMPLE.$$L": Record("SAMPLE.DLL"),
                                               "WINDOWS/SYSTEM/SAMPLE.$$$": SAMPLE[:40]}),
                 env=windows_path, files={INSTALLED: SAMPLE}, listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}),
        Scenario("L23", "an install cut between its renames: the complete copy is put in place, nothing run",
                 [Command(lo + "A:\\ SAMPLE.DLL", Exactly(b""), 0)],
                 InstallTrees(ravvel, extra_c={"WINDOWS/SYSTEM/SAMPLE.$$L": Record("SAMPLE.DLL"),
                                               "WINDOWS/SYSTEM/SAMPLE.$$O": b"the old copy\r\n",
                                               "WINDOWS/SYSTEM/SAMPLE.$$$": SAMPLE}),
                 env=windows_path, files={INSTALLED: SAMPLE}, listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}),
        # A device's name is no file: refused before anything is looked for
        # or run, never written to or read from.
        Scenario("L25", "FileToCopy a device's name (CON, CON.DLL, lpt1.drv): refused, nothing installed",
                 [Command(lo + "A:\\ CON", ErrorLines("CON is a device, not a file", trailing=False), 1),
                  Command(lo + "A:\\ CON.DLL", ErrorLines("CON is a device, not a file", trailing=False), 1),
                  Command(lo + "A:\\ lpt1.drv", ErrorLines("LPT1 is a device, not a file", trailing=False), 1)],
                 InstallTrees(ravvel), env=windows_path, untouched=True),
        Scenario("L26", "RAVVEL with a device as its destination or packed file: refused, nothing read or written",
                 [Command("P:\\RAVVEL C:\\NET\\ETC\\MORVEK.INI CON",
                          ErrorLines("CON is a device, not a file", trailing=False), 1),
                  Command("P:\\RAVVEL CON C:\\NET\\ETC\\NEW.INI", ErrorLines("CON is a device, not a file", trailing=False), 1),
                  Command("P:\\RAVVEL A:\\SAMPLE.DL# C:\\WINDOWS\\SYSTEM\\AUX.DLL",
                          ErrorLines("AUX is a device, not a file", trailing=False), 1)],
                 InstallTrees(ravvel, extra_c={"NET/ETC/MORVEK.INI": b"[Version]\r\n"}), env=windows_path, untouched=True),
        Scenario("L24", "an install cut before its first rename: the partial copy goes, then the file is installed",
                 [Command(lo + "A:\\ SAMPLE.DLL", shown, 0)],
                 InstallTrees(ravvel, extra_c={"WINDOWS/SYSTEM/SAMPLE.$$L": Record("SAMPLE.DLL"),
                                               "WINDOWS/SYSTEM/SAMPLE.$$$": SAMPLE[:40]}),
                 env=windows_path, files={INSTALLED: SAMPLE}, listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}),
    ]


# ---- Scenarios: the platform layer through PROBE.COM ---------------------------------

def ProbeScenarios():
    p = "P:\\PROBE "
    tree = {"C": {"NET/ETC/X.INI": b"12345", "NET/ETC/SUB": DIRECTORY, "NET/ETC/RUN.BAT": b"@ECHO x\r\n"}}
    return [
        Scenario("P01", "arguments split at blanks, double quotes group",
                 [Command(p + 'ARGS a "b c" d""e "" f\t g', Lines("[a]", "[b c]", "[de]", "[]", "[f]", "[g]"), 6),
                  Command(p + "ARGS", Exactly(b""), 0),
                  # Tails near the longest the interpreter passes: many
                  # arguments of one byte (the status ladder tells up to 16),
                  # and one quoted argument over it all.
                  Command(p + "ARGS" + " x" * 60, Lines(*["[x]"] * 60), kit.HIGHEST_LEVEL),
                  Command(p + 'ARGS "' + "y" * 117 + '"', Lines("[" + "y" * 117 + "]"), 1)], tree),
        Scenario("P02", "environment: values as stored, names as DOS stores them",
                 [Command(p + "ENV ETC", Lines(ETC), 0), Command(p + "ENV etc", Lines("(unset)"), 0),
                  Command(p + "ENV ET", Lines("(unset)"), 0), Command(p + "ENV NONE", Lines("(unset)"), 0)],
                 tree),
        Scenario("P03", "file size, regular files, directory search",
                 [Command(p + "SIZE C:\\NET\\ETC\\\\X.INI", Lines("code 0", "size 5"), 0),
                  Command(p + "SIZE C:\\NET\\ETC\\SUB", Lines("code 5", "size 0"), 0),
                  Command(p + "SIZE C:\\NET\\ETC\\NONE.INI", Lines("code 2", "size 0"), 0),
                  Command(p + "SIZE C:\\NET\\ETC\\X.IN?", Lines("code 2", "size 0"), 0),
                  Command(p + "REGULAR C:\\NET\\ETC\\X.INI", Lines("yes"), 0),
                  Command(p + "REGULAR C:\\NET\\ETC\\SUB", Lines("no"), 0),
                  Command(p + "FIND NET\\ETC\\X.*", Lines("yes"), 0),
                  Command(p + "FIND NET\\ETC\\SUB", Lines("no"), 0),
                  Command(p + "FIND NET\\ETC\\Y.*", Lines("no"), 0)], tree),
        Scenario("P04", "the current directory",
                 [Command(p + "CWD", Lines("C:\\NET\\ETC"), 0)], tree, cwd="C:\\NET\\ETC"),
        Scenario("P05", "memory blocks: reachable ones granted, one out of reach refused",
                 [Command(p + "ALLOC 30", Lines("block ok"), 0),
                  Command(p + "ALLOC 30 32000 16", Lines("block ok", "block ok", "block ok"), 0),
                  Command(p + "ALLOC 65000", Lines("block null"), 0)], tree),
        Scenario("P06", "replacement: commit, abandon, doubled backslash",
                 [Command(p + "REPLACE C:\\NET\\ETC\\\\X.INI new", Lines("begin 0", "write 0", "commit 0"), 0),
                  Command(p + "ABANDON C:\\NET\\ETC\\X.INI other", Lines("begin 0", "write 0"), 1),
                  Command(p + "REPLACE C:\\NET\\ETC\\FRESH.INI one", Lines("begin 0", "write 0", "commit 0"), 0),
                  Command(p + "REPLACE C:\\NET\\NONE\\X.INI one", Lines("begin 3"), 1)], tree,
                 files={"NET/ETC/X.INI": b"new\r\n", "NET/ETC/FRESH.INI": b"one\r\n"},
                 listings={"NET/ETC": ["FRESH.INI", "RUN.BAT", "SUB", "X.INI"]}),
        Scenario("P07", "running a program",
                 [Command(p + 'RUN Z:\\COMMAND.COM /c "ECHO run"', Lines("run", "run 0", "word 0"), 0),
                  Command(p + "RUN P:\\PROBE.COM ARGS x", Lines("[x]", "run 0", "word 1"), 0),
                  Command(p + "RUN C:\\NET\\ETC\\NONE.COM /c x", Lines("run 2", "word 0"), 0),
                  Command(p + "RUN C:\\NET\\ETC\\RUN.BAT /c x", Lines("run 8", "word 0"), 0),
                  # The tail " /c " + 121 characters is the longest DOS takes.
                  Command(p + "RUNLONG Z:\\COMMAND.COM 121", EndsWith("run 0", "word 0"), 0),
                  Command(p + "RUNLONG Z:\\COMMAND.COM 122", Lines("run 7", "word 0"), 0)], tree),
        Scenario("P08", "the environment copied to its end: a long value, the last variable, the program's name",
                 [Command(p + "ENV LONG", Lines("x" * 400), 0), Command(p + "ENV ZZ", Lines("last"), 0),
                  Command(p + "NAME", Lines("P:\\PROBE.COM"), 0)], tree, env={"LONG": "x" * 400, "ZZ": "last"}),
        Scenario("P09", "the runtime's memcpy, memmove, memset, memcmp and memchr agree with byte loops",
                 [Command(p + "BYTES", Lines("bytes ok"), 0)], tree),
    ]


# ---- Scenarios: little memory ------------------------------------------------------------

NOT_ENOUGH_MEMORY = b"ERROR:  Not enough memory\r\n"
# The packed programs' stub, when the block cannot hold the unpacked image.
UNPACK_REFUSED = b"ERROR:  Not enough memory to unpack\r\n"
# Sizes for LOADFIX across the programs' windows: from far more memory than
# they need, through sizes where DOS loads them but their block is too small
# for the program (its start-up refuses) or, for a packed program, for the
# unpacked image (the stub refuses, before it has written anything), to sizes
# where DOS does not load them at all.
LOADFIX_SIZES = range(600, 635)
# Sizes for LOADFIX around a whole install's need (LODRANT with its unpacker).
INSTALL_SIZES = range(585, 612)


class Windows:
    """What each program did at each LOADFIX size, with the free memory MEM
    showed there: the lane prints the windows it measured (the figures of
    the memory table)."""
    seen = {}  # program -> {size: [outcome, free KB]}

    @classmethod
    def Free(cls, program, size):
        def check(output):
            for line in output.split(CRLF):
                if b"free conventional memory" in line:
                    cls.seen.setdefault(program, {}).setdefault(size, [None, None])[1] = int(line.split()[0])
            return None
        return check

    @classmethod
    def Outcome(cls, program, size, outcomes):
        def check(output, level):
            before = dict(outcomes.seen)
            problem = outcomes.Check(output, level)
            name = next((n for n in outcomes.seen if outcomes.seen[n] != before.get(n)), None)
            cls.seen.setdefault(program, {}).setdefault(size, [None, None])[0] = name
            return problem
        return check

    @classmethod
    def Print(cls):
        for program, sizes in sorted(cls.seen.items()):
            spans = []
            for size in sorted(sizes):
                outcome, free = sizes[size]
                if spans and spans[-1][0] == outcome:
                    spans[-1][3:] = [size, free]
                else:
                    spans.append([outcome, size, free, size, free])
            print("memory: %s: %s" % (program, "; ".join(
                "%s with %s to %s KB free (LOADFIX -%d to -%d)" % (o, f1, f2, s1, s2) for o, s1, f1, s2, f2 in spans)))


    @classmethod
    def InstallNeed(cls):
        """The least free memory (KB) a whole install ran with, and the
        LOADFIX size that left it; None when the install row did not run."""
        runs = [(free, -size) for size, (outcome, free) in cls.seen.get("install", {}).items() if outcome == "installs"]
        return (min(runs)[0], -min(runs)[1]) if runs else None


def InstallNeedStated(need):
    """docs/dos.md states the memory a whole install needs as the lane
    measured it: the problems, if it does not."""
    with open(os.path.join(HERE, "..", "..", "docs", "dos.md")) as f:
        doc = " ".join(f.read().split())
    stated = ["%d KB for an install by LODRANT" % need[0], "installed with %d KB free and more (LOADFIX -%d)" % need]
    return ["docs/dos.md does not say %r" % text for text in stated if text not in doc]


def MemoryScenarios(ravvel, packed):
    """packed: the programs unpack themselves (MORVEK_DOS_PACKED), so that
    their stub's refusal is one of the outcomes."""
    tesk = "Tesk Kit has been set to "
    shown = Exactly(CRLF + UNPACK.encode() + CRLF)
    runs = [
        ("M01", "P:\\KITLEVEL TESK 2.1", Confirmation(tesk, "2.1"), 0, EtcTree(),
         {"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.1")}),
        ("M02", "P:\\LODRANT A:\\ SAMPLE.DLL NO", shown, 0, InstallTrees(ravvel), {}),
        ("M03", "P:\\RAVVEL C:\\NONE.DL# C:\\NONE.DLL", ErrorLines(trailing=False), 1, EtcTree(), {}),
        ("M05", "P:\\PROFILE get morvek Version Tesk none", Exactly(b"none" + CRLF), 1, EtcTree(), {}),
    ]
    # LODRANT starts, but DOS has no room left for its child: one ERROR line
    # says so before the file is named as not installed.
    scenarios = [Scenario("M06", "LODRANT with 24 KB free (LOADFIX -609): memory short for the unpacker, said so",
                          [Command("LOADFIX -609", Anything, 0),
                           Command("P:\\LODRANT A:\\ SAMPLE.DLL",
                                   Exactly(b"ERROR:  Not enough memory to run the unpacking program.\r\n"
                                           b"C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL was not installed.\r\n"), 2),
                           Command("LOADFIX -F", Anything, 0)],
                          InstallTrees(ravvel), env={"PATH": "C:\\WINDOWS;Z:\\"}, untouched=True),
                 # PROFILE starts, but DOS has no block left for a profile of
                 # 32,767 bytes: one ERROR line says memory is short (on handle
                 # 2, which a CALL shows on the screen).
                 Scenario("M07", "PROFILE get with 32 KB free (LOADFIX -600) on a profile of 32,767 bytes: "
                          "memory short for the profile, said so, the profile as it was",
                          [Command("LOADFIX -600", Anything, 0),
                           Command("C:\\GET",
                                   Exactly(b"ERROR:  Not enough memory for the profile: "
                                           b"Unable to malloc file IO buffer!\r\n"), 3, batch=True),
                           Command("LOADFIX -F", Anything, 0)],
                          {"C": {"NET/ETC/MORVEK.INI": PaddedWith(ProfileRows()[0], 32767),
                                 "GET.BAT": b"@P:\\PROFILE get morvek Long Text\r\n"}}, untouched=True)]
    # A whole install: LODRANT, the command interpreter and RAVVEL at once.
    # Across the sizes it installs, or says memory was short for the
    # unpacker; where the unpacker starts but its own start-up refuses, its
    # line comes first. The lane prints the window it measured (the figure
    # of docs/dos.md).
    short = b"ERROR:  Not enough memory to run the unpacking program.\r\n"
    short += b"C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL was not installed.\r\n"
    install = [("installs", shown, 0), ("memory short for the unpacker", Exactly(short), 2),
               ("the unpacker refuses", Exactly(NOT_ENOUGH_MEMORY + short), 2)]
    if packed:
        install.append(("the unpacker cannot unpack", Exactly(UNPACK_REFUSED + short), 2))
    outcomes = Outcomes(*install)
    commands = [Command("LOADFIX -F", Anything, 0)]
    for size in INSTALL_SIZES:
        commands += [Command("LOADFIX -%d" % size, Anything, 0), Command("MEM", Windows.Free("install", size), 0),
                     Command("DEL C:\\WINDOWS\\SYSTEM\\SAMPLE.DLL", None),
                     Command("P:\\LODRANT A:\\ SAMPLE.DLL", Windows.Outcome("install", size, outcomes), None),
                     Command("LOADFIX -F", Anything, 0)]
    commands += [Command("P:\\LODRANT A:\\ SAMPLE.DLL", shown, 0),
                 Command("LOADFIX -F", outcomes.Seen("installs", "memory short for the unpacker"), 0)]
    scenarios.append(Scenario("M08", "a whole install by LODRANT under LOADFIX -%d to -%d: installs, or memory short "
                              "for the unpacker said so" % (INSTALL_SIZES[0], INSTALL_SIZES[-1]), commands,
                              InstallTrees(ravvel), env={"PATH": "C:\\WINDOWS;Z:\\"}, files={INSTALLED: SAMPLE},
                              listings={"WINDOWS/SYSTEM": ["SAMPLE.DLL"]}))
    for name, text, result, status, trees, files in runs:
        program = text.split()[0][3:]
        kinds = [("runs", result, status), ("refuses", Exactly(NOT_ENOUGH_MEMORY), 8),
                 ("cannot unpack", Exactly(UNPACK_REFUSED), 8), ("not loaded", Exactly(b""), 0)]
        kinds = [kind for kind in kinds if packed or kind[0] != "cannot unpack"]
        # Where the program starts but DOS has no block left for the profile
        # (the first run wrote one): one ERROR line, the profile as it was.
        no_room = [("no room for the profile", ErrorLines("Unable to malloc file IO buffer!", trailing=False), 1)]
        outcomes = Outcomes(*(kinds + (no_room if name == "M01" else [])))
        before = SameEachTime()
        commands = [Command("LOADFIX -F", Anything, 0), Command("P:\\PROBE CHAIN", before.Same("chain"), 0),
                    Command("MEM", before.Same("mem"), 0)]
        for size in LOADFIX_SIZES:
            commands += [Command("LOADFIX -%d" % size, Anything, 0), Command("MEM", Windows.Free(program, size), 0),
                         Command(text, Windows.Outcome(program, size, outcomes), None),
                         Command("LOADFIX -F", Anything, 0), Command("P:\\PROBE CHAIN", before.Same("chain"), 0),
                         Command("MEM", before.Same("mem"), 0)]
        # DOSBox goes on: the program still gives its normal result.
        commands += [Command(text, result, status),
                     Command("LOADFIX -F", outcomes.Seen(*[kind[0] for kind in kinds]), 0)]
        scenarios.append(Scenario(name, "%s under LOADFIX -%d to -%d: %s; the memory chain stays as it was" %
                                  (program, LOADFIX_SIZES[0], LOADFIX_SIZES[-1], " or ".join(k[0] for k in kinds)),
                                  commands, trees, env={"PATH": "C:\\WINDOWS;Z:\\"}, files=files, untouched=True))
    return scenarios


def GapScenarios():
    """A free gap below the program (LOADFIX -N takes memory for the next
    program and leaves a gap below it): a small block still comes from above
    the program. A group of its own, so that a hang of the window rows
    cannot hide it."""
    tesk = "Tesk Kit has been set to "
    gap = []
    for size in (1, 64, 400):
        gap += [Command("LOADFIX -%d" % size, Anything, 0),
                Command("P:\\KITLEVEL TESK 2.%d" % size, Confirmation(tesk, "2.%d" % size), 0),
                Command("P:\\PROBE ALLOC 30 16 2000", Lines("block ok", "block ok", "block ok"), 0),
                Command("LOADFIX -F", Anything, 0)]
    return [Scenario("M04", "a free gap below the program: small blocks come from above it",
                     [Command("LOADFIX -F", Anything, 0)] + gap, EtcTree(),
                     files={"NET/ETC/MORVEK.INI": NewProfile("Tesk", "2.400")}, untouched=True)]


# ---- Scenarios: the profile command ---------------------------------------------------

ROWS = os.path.join(HERE, "..", "profile_rows.txt")
SAMPLE_PROFILE = os.path.join(HERE, "..", "..", "sample", "C", "NET", "ETC", "MORVEK.INI")


def Unescape(text):
    """Backslash escapes: n, r, t, a backslash, and x with two hex digits; any other
    backslash stands for itself."""
    out, i = bytearray(), 0
    raw = text.encode("latin-1")
    while i < len(raw):
        c, nxt = raw[i:i + 1], raw[i + 1:i + 2]
        if c == b"\\" and nxt in (b"n", b"r", b"t", b"\\"):
            out += {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"\\": b"\\"}[nxt]
            i += 2
        elif c == b"\\" and nxt == b"x" and all(chr(d) in "0123456789abcdefABCDEF" for d in raw[i + 2:i + 4]) \
                and len(raw[i + 2:i + 4]) == 2:
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out += c
            i += 1
    return bytes(out)


def TrimOne(text):
    if text.startswith(" "):
        text = text[1:]
    if text.endswith(" "):
        text = text[:-1]
    return text


def Version():
    """The build's one version, PROJECT_VERSION of CMakeLists.txt."""
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(morvek VERSION ([0-9.]+)", f.read()).group(1)


def ProfileRows():
    """The fixture and the rows of tests/profile_rows.txt (its head says how
    they read): (fixture, [(line, where, setup, status, command, output, change)])."""
    fixture, rows = b"", []
    with open(ROWS, encoding="latin-1") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            if line.startswith("= "):
                fixture += Unescape(line[2:])
                continue
            fields = line.split("|", 4)
            where = fields[0].split()
            change = None
            if len(fields) == 5:
                old, new = fields[4].split("=>", 1)
                change = (Unescape(TrimOne(old)), Unescape(TrimOne(new)))
            output = Unescape(TrimOne(fields[3])).replace(b"{version}", Version().encode())
            rows.append((line, where[0], where[1] if len(where) > 1 else "", int(fields[1]),
                         Unescape(TrimOne(fields[2])).decode("latin-1"), output, change))
    return fixture, rows


def PaddedWith(fixture, size):
    """The fixture followed by comment lines up to exactly size bytes."""
    body = bytearray(fixture)
    while len(body) < size:
        room = size - len(body)
        width = 64 if room >= 64 + 8 else room
        body += b"; " + b"p" * (width - 4) + CRLF
    return bytes(body)


# The head of the section that "longvalue" adds to the fixture: one entry,
# whose value brings the profile to 32,767 bytes with its line end.
HUGE_ENTRY = b"[Huge]\r\n   Value = "


def LongValue(fixture):
    return b"v" * (32767 - len(fixture) - len(HUGE_ENTRY) - 2)


def ProfileScenarios(setups=None):
    """The rows of profile_rows.txt meant for DOS, and the lane's own
    scenarios of the profile command; with setups, only the rows of those
    setup words."""
    fixture, rows = ProfileRows()
    scenarios = []
    for number, (line, where, setup, status, command, output, change) in enumerate(rows, 1):
        if where not in ("both", "dos") or (setups and setup not in setups):
            continue
        before = {"huge": PaddedWith(fixture, 32768), "full": PaddedWith(fixture, 32767),
                  "longvalue": fixture + HUGE_ENTRY + LongValue(fixture) + CRLF}.get(setup, fixture)
        output = output.replace(b"{longvalue}", LongValue(fixture))
        drive, env = "C", {}
        if setup == "readonly":
            drive, env = "R", {"ETC": "R:\\NET\\ETC"}
        elif setup == "noetc":
            env = {"ETC": "C:\\NET\\NONE"}
        elif setup == "longetc":
            env = {"ETC": "C:\\" + "E" * 187}
        after = before
        if setup == "file":  # the profile is OLD alone, and afterwards NEW
            before, after = change
        elif change:
            old, new = change
            assert not old or before.count(old) == 1, line
            after = before + new if not old else before.replace(old, new)
        profile = "NET/ETC/MORVEK.INI"
        trees = {drive: {profile: DIRECTORY if setup == "directory" else before}}
        files = {} if setup == "directory" else {(drive + ":" if drive != "C" else "") + profile: after}
        text = "P:\\PROFILE" + (" " + command if command else "")
        shown = output.replace(b"\n", CRLF) if status < 2 else b""  # an ERROR line goes to handle 2
        scenarios.append(Scenario("R%02d" % number, line, [Command(text, Exactly(shown), status)],
                                  trees, env=env, files=files, untouched=True))
    if setups:
        return scenarios
    # A batch file of the package's own: it sets the adapter in the sample
    # profile, reads it back, branches on the level of a missing key and
    # lists the sections, all it shows going to SETUP.LOG (the shell does
    # not redirect what a CALLed batch file shows).
    setup_bat = b"\r\n".join([
        b"@ECHO OFF",
        b"P:\\PROFILE set morvek Network Adapter NE2000 Plus >>C:\\SETUP.LOG",
        b"IF ERRORLEVEL 1 GOTO failed",
        b"ECHO The adapter is now:>>C:\\SETUP.LOG",
        b"P:\\PROFILE get morvek Network Adapter >>C:\\SETUP.LOG",
        b"P:\\PROFILE get morvek Network Driver none >>C:\\SETUP.LOG",
        b"IF ERRORLEVEL 2 GOTO failed",
        b"IF ERRORLEVEL 1 ECHO No driver is set.>>C:\\SETUP.LOG",
        b"ECHO The sections:>>C:\\SETUP.LOG",
        b"P:\\PROFILE sections morvek >>C:\\SETUP.LOG",
        b"GOTO end",
        b":failed",
        b"ECHO The profile could not be changed.>>C:\\SETUP.LOG",
        b":end", b""])
    # What the profile command finds beside a lock file it did not write, and
    # names longer than 8.3.
    only_copies = {"NET/ETC/MORVEK.$$L": b"ABCDE", "NET/ETC/MORVEK.$$O": fixture, "NET/ETC/MORVEK.$$$": fixture}
    scenarios += [
        Scenario("Q90", "get: the profile only as its copies beside a lock file not a record: said so, status 3",
                 [Command("P:\\PROFILE get morvek Network Adapter",
                          Exactly(b""), 3)],
                 {"C": only_copies}, untouched=True),
        Scenario("Q91", "set: a short lock file is named, nothing changes",
                 [Command("P:\\PROFILE set morvek Network Adapter X",
                          Exactly(b""), 3)],
                 {"C": {"NET/ETC/MORVEK.INI": fixture, "NET/ETC/MORVEK.$$L": b"ABCDE"}}, untouched=True),
        Scenario("Q95", "set and del: the profile only as its copies beside a lock file not a record: status 3, "
                 "nothing made",
                 [Command("P:\\PROFILE set morvek Network Adapter X", Exactly(b""), 3),
                  Command("P:\\PROFILE del morvek Network Adapter", Exactly(b""), 3)],
                 {"C": only_copies}, untouched=True),
        Scenario("Q96", "set: the profile only as a copy no record names: status 3, nothing made",
                 [Command("P:\\PROFILE set morvek Network Adapter X", Exactly(b""), 3)],
                 {"C": {"NET/ETC/MORVEK.$$O": fixture}}, untouched=True),
        Scenario("Q92", "a name longer than 8.3: set writes the file get reads, the one DOS opens",
                 [Command("P:\\PROFILE set C:\\NET\\ETC\\VERYLONGNAME.INI Network Adapter X", Exactly(b""), 0),
                  Command("P:\\PROFILE get C:\\NET\\ETC\\VERYLONGNAME.INI Network Adapter", Exactly(b"X\r\n"), 0)],
                 {"C": {"NET/ETC/VERYLONG.INI": fixture}},
                 files={"NET/ETC/VERYLONG.INI": fixture.replace(b"Adapter = NE2000\r\n", b"Adapter = X\r\n")},
                 listings={"NET/ETC": ["VERYLONG.INI"]}),
        Scenario("Q93", "a name DOS does not take (a $$ extension): refused input, status 2",
                 [Command("P:\\PROFILE set C:\\NET\\ETC\\MORVEK.$$L Network Adapter X",
                          Exactly(b""), 2)],
                 {"C": {"NET/ETC/MORVEK.INI": fixture}}, untouched=True),
        Scenario("Q94", "get and set refuse a name DOS does not take by one rule (two dots, a $$ extension)",
                 [Command("P:\\PROFILE get C:\\NET\\ETC\\MORVEK.INI.OLD Network Adapter",
                          Exactly(b""), 2),
                  Command("P:\\PROFILE set C:\\NET\\ETC\\MORVEK.INI.OLD Network Adapter X",
                          Exactly(b""), 2),
                  Command("P:\\PROFILE get C:\\NET\\ETC\\MORVEK.$$O Network Adapter",
                          Exactly(b""), 2)],
                 {"C": {"NET/ETC/MORVEK.INI": fixture, "NET/ETC/MORVEK.$$O": fixture}}, untouched=True),
    ]
    sample = open(SAMPLE_PROFILE, "rb").read()
    assert sample.count(b"   Adapter = NE2000\r\n") == 1
    shown = [b"The adapter is now:", b"NE2000 Plus", b"none", b"No driver is set.", b"The sections:",
             b"Network", b"Version"]
    scenarios.append(Scenario(
        "R00", "the sample profile: a batch file sets the adapter, reads it back, branches, lists the sections",
        [Command("CALL C:\\SETUP.BAT", Exactly(b""), 0)],
        {"C": {"SETUP.BAT": setup_bat, "NET/ETC/MORVEK.INI": sample}},
        files={"NET/ETC/MORVEK.INI": sample.replace(b"   Adapter = NE2000\r\n", b"   Adapter = NE2000 Plus\r\n"),
               "SETUP.LOG": b"".join(line + CRLF for line in shown)},
        untouched=True))
    # Five values with one run: the SET lines of the bat form into a batch
    # file, CALLed, its variables used; a value the form refuses leaves that
    # file empty and the run's status 2.
    values = b"".join([b"[Network]\r\n   Adapter = NE2000\r\n   Address = 10.1.1.10\r\n",
                       b"[Version]\r\n   Ambra = 2.0\r\n   Tesk = 1.0\r\n   Kodra = 3.1\r\n"])
    read_bat = b"\r\n".join([
        b"@ECHO OFF",
        b"P:\\PROFILE dump --format=bat morvek >C:\\VALUES.BAT",
        b"IF ERRORLEVEL 1 GOTO failed",
        b"CALL C:\\VALUES.BAT",
        b"ECHO Adapter %ini_Network_Adapter% at %ini_Network_Address%>>C:\\SETUP.LOG",
        b"ECHO Levels %ini_Version_Ambra% %ini_Version_Tesk% %ini_Version_Kodra%>>C:\\SETUP.LOG",
        b"IF \"%ini_Version_Tesk%\"==\"1.0\" ECHO Tesk is at level 1.0.>>C:\\SETUP.LOG",
        b"GOTO end",
        b":failed",
        b"ECHO The profile could not be read.>>C:\\SETUP.LOG",
        b":end", b""])
    sets = b"".join(b"SET ini_" + line + CRLF for line in [
        b"Network_Adapter=NE2000", b"Network_Address=10.1.1.10", b"Version_Ambra=2.0", b"Version_Tesk=1.0",
        b"Version_Kodra=3.1"])
    read_log = [b"Adapter NE2000 at 10.1.1.10", b"Levels 2.0 1.0 3.1", b"Tesk is at level 1.0."]
    refused = values.replace(b"3.1", b"3%1")
    scenarios += [
        Scenario("S01", "a batch file reads five values with one PROFILE run and uses them",
                 [Command("CALL C:\\READ.BAT", Exactly(b""), 0)],
                 {"C": {"READ.BAT": read_bat, "NET/ETC/MORVEK.INI": values}},
                 files={"NET/ETC/MORVEK.INI": values, "VALUES.BAT": sets,
                        "SETUP.LOG": b"".join(line + CRLF for line in read_log)}, untouched=True),
        Scenario("S02", "a value a batch file cannot hold: status 2, nothing for the batch file to CALL",
                 [Command("CALL C:\\READ.BAT", Exactly(b""), 2)],
                 {"C": {"READ.BAT": read_bat, "NET/ETC/MORVEK.INI": refused}},
                 files={"NET/ETC/MORVEK.INI": refused, "VALUES.BAT": b"",
                        "SETUP.LOG": b"The profile could not be read." + CRLF}, untouched=True),
    ]
    # apply: edits read from standard input, one replacement; ten edits whose
    # eighth is refused leave the profile byte for byte as it was.
    levels = b"[Version]\r\n   Ambra = 2.0\r\n   Tesk = 1.0\r\n"
    edits = b"set Version Tesk 2.0\r\nset Version Kodra 3.1\r\n; a comment\r\ndel Version Ambra\r\n"
    ten = b"".join(b"set Version K%d %d\r\n" % (i, i) if i != 8 else b"set Version ;K8 8\r\n" for i in range(1, 11))
    scenarios += [
        Scenario("A01", "apply: three edits from standard input, one replacement",
                 [Command("P:\\PROFILE apply morvek < C:\\EDITS.TXT", Exactly(b""), 0)],
                 {"C": {"EDITS.TXT": edits, "NET/ETC/MORVEK.INI": levels}},
                 files={"NET/ETC/MORVEK.INI": b"[Version]\r\n   Tesk = 2.0\r\n   Kodra = 3.1\r\n"},
                 listings={"NET/ETC": ["MORVEK.INI"]}),
        Scenario("A02", "apply: ten edits, the eighth refused: status 2, the profile as it was, nothing left beside it",
                 [Command("P:\\PROFILE apply morvek C:\\EDITS.TXT", Exactly(b""), 2)],
                 {"C": {"EDITS.TXT": ten, "NET/ETC/MORVEK.INI": levels}}, untouched=True),
    ]
    return scenarios


def Packed(build):
    """Whether the build packs its programs: an unpacked .COM is its image."""
    with open(os.path.join(build, "PROFILE.COM"), "rb") as com, open(os.path.join(build, "obj", "PROFILE.bin"), "rb") as image:
        return com.read() != image.read()


def Main():
    if len(sys.argv) != 2:
        print("usage: lane.py DOS_BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    dosbox, status = kit.FindDosbox("DOSBox lane")
    if not dosbox:
        return status
    names = ["KITLEVEL.COM", "LODRANT.COM", "RAVVEL.COM", "PROBE.COM", "PRFEDIT.COM", "PROFILE.COM"]
    programs = [os.path.join(build, n) for n in names]
    missing = [p for p in programs if not os.path.isfile(p)]
    if missing:
        print("DOSBox lane: not built: %s" % ", ".join(missing))
        return 1
    ravvel = open(os.path.join(build, "RAVVEL.COM"), "rb").read()
    groups = [("kitlevel", KitlevelScenarios()), ("lodrant", LodrantScenarios(ravvel)),
              ("probe", ProbeScenarios()), ("profile", ProfileScenarios()),
              ("memory", MemoryScenarios(ravvel, Packed(build))), ("gap", GapScenarios())]

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="morvek-dosbox-")
    passed = failed = 0
    try:
        for name, scenarios in groups:
            p, f = kit.RunChecked(dosbox, work, name, scenarios, programs)
            passed, failed = passed + p, failed + f
    finally:
        kit.RemoveWork(work, failed)
    Windows.Print()
    need = Windows.InstallNeed()
    if need:
        p, f = kit.Report("docs/dos.md gives the memory a whole install needs as measured: %d KB" % need[0],
                          InstallNeedStated(need))
        passed, failed = passed + p, failed + f
    return kit.Summary("DOSBox lane", passed, failed, started)


if __name__ == "__main__":
    sys.exit(Main())
