#!/usr/bin/env python3
"""The figures the docs take from the build: the DOS programs' sizes (bare
and packed) and the memory they need, the build's report lines, the number
of tests each tree registers and the tests every run skips by design.

    scripts/figures.py            checks every figure in the docs against build/
    scripts/figures.py --write    writes the build's figures into the docs

In a doc, a figure stands between two markers, which Markdown does not show:

    <!-- figure KITLEVEL.COM bytes -->14,224<!-- /figure -->

(a marker that follows a backtick is an example in `code`, not a figure),
and a block (a code block, say) between "<!-- figures NAME -->" and
"<!-- /figures -->" on lines of their own. The check prints one line for
each figure that no longer matches and exits 1; after a merge, or any change
that moves a figure, --write brings the docs level with the build (run it on
a build that scripts/test.sh made: the expected skips come from its reports
in build/test-reports/).
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = ["README.md", "docs/building.md", "docs/dos.md", "docs/testing.md"]
PROGRAMS = ["KITLEVEL.COM", "LODRANT.COM", "RAVVEL.COM", "PROFILE.COM"]
# The reasons a test skips on every machine, by design, and in which tree.
EXPECTED_SKIPS = (("the DOS programs are not built", "sanitizers"),)

INLINE = re.compile(r"(?<!`)<!-- figure (.+?) -->(.*?)<!-- /figure -->")  # not in `code`
BLOCK = re.compile(r"(<!-- figures (.+?) -->\n)(.*?)(<!-- /figures -->)", re.S)


def Grouped(n):
    return "{:,}".format(n)


def Memory(build, program):
    """The bytes a program needs from its PSP on: the top of its stack in
    the link map, as the build's report gives it."""
    name = program[:-len(".COM")]
    with open(os.path.join(build, "dos", "obj", name + ".map")) as f:
        for line in f:
            top = re.match(r"^ +0x([0-9a-f]+) +__stack_top = ", line)
            if top:
                return int(top.group(1), 16)
    raise LookupError("no __stack_top in the link map of " + program)


def Packed(build, program):
    """The size of the program packed as MORVEK_DOS_PACKED packs it."""
    name = program[:-len(".COM")]
    tool = os.path.join(build, "tools", "dospack")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, program)
        subprocess.run([os.path.join(tool, "dospack"), os.path.join(tool, "unpack.bin"),
                        os.path.join(build, "dos", "obj", name + ".bin"), out], check=True,
                       stdout=subprocess.DEVNULL)
        return os.path.getsize(out)


def TestCount(tree):
    listing = subprocess.run(["ctest", "--test-dir", tree, "-N"], stdout=subprocess.PIPE, check=True).stdout.decode()
    total = re.search(r"^Total Tests: (\d+)$", listing, re.M)
    if not total:
        raise LookupError("ctest -N gave no count for " + tree)
    return int(total.group(1))


def ExpectedSkips(build):
    """The tests that skipped by design in test.sh's last run, in the order
    they ran."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    sys.dont_write_bytecode = True
    import test_summary  # noqa: E402  (the skip reasons, read as the closing lines read them)
    names = []
    for reason, stage in EXPECTED_SKIPS:
        report = os.path.join(build, "test-reports", stage + ".xml")
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            if case.get("status") == "notrun":
                skipped = case.find("skipped")
                said = test_summary.Reason(case.findtext("system-out") or "",
                                           skipped.get("message", "") if skipped is not None else "")
                if said == reason and case.get("name") not in names:
                    names.append(case.get("name"))
    return names


def Figures(build):
    """Every figure's name -> its text, computed lazily: {name: function}."""
    figures = {}
    for program in PROGRAMS:
        figures[program + " bytes"] = lambda p=program: Grouped(os.path.getsize(os.path.join(build, "dos", p)))
        figures[program + " packed"] = lambda p=program: Grouped(Packed(build, p))
        figures[program + " memory"] = lambda p=program: Grouped(Memory(build, p))
    figures["size report"] = lambda: "```\n%s```\n" % "".join(
        "-- %s: %d bytes; needs %d bytes of memory\n" % (p, os.path.getsize(os.path.join(build, "dos", p)),
                                                           Memory(build, p)) for p in PROGRAMS[:1])
    figures["tests build"] = lambda: Grouped(TestCount(build))
    figures["tests build-sanitize"] = lambda: Grouped(TestCount(os.path.join(ROOT, "build-sanitize")))
    figures["expected skips"] = lambda: ", ".join("`%s`" % n for n in ExpectedSkips(build)) or "none"
    figures["expected skip count"] = lambda: str(len(ExpectedSkips(build)))
    return figures


def Main():
    write = sys.argv[1:] == ["--write"]
    if sys.argv[1:] not in ([], ["--write"]):
        print("usage: scripts/figures.py [--write]", file=sys.stderr)
        return 2
    build = os.path.join(ROOT, "build")
    figures, cache, stale = Figures(build), {}, []

    def Value(name, doc):
        if name not in figures:
            raise LookupError("%s: no figure named %r" % (doc, name))
        if name not in cache:
            cache[name] = figures[name]()
        return cache[name]

    try:
        for doc in DOCS:
            path = os.path.join(ROOT, doc)
            with open(path) as f:
                text = f.read()

            def Inline(match):
                value = Value(match.group(1), doc)
                if value != match.group(2):
                    stale.append("%s: %s is %s, the build says %s" % (doc, match.group(1), match.group(2), value))
                return "<!-- figure %s -->%s<!-- /figure -->" % (match.group(1), value)

            def Block(match):
                value = Value(match.group(2), doc)
                if value != match.group(3):
                    stale.append("%s: the block %s differs from the build's" % (doc, match.group(2)))
                return match.group(1) + value + match.group(4)

            new = BLOCK.sub(Block, INLINE.sub(Inline, text))
            if write and new != text:
                with open(path, "w") as f:
                    f.write(new)
    except (OSError, LookupError, subprocess.CalledProcessError, ElementTree.ParseError) as problem:
        print("figures: cannot take the figures from the build: %s" % problem)
        return 1
    if write:
        print("figures: %d written into the docs from build/ (%d changed)" % (len(cache), len(stale)))
        return 0
    for line in stale:
        print("figures: " + line)
    if stale:
        print("figures: %d figures no longer match the build; scripts/figures.py --write rewrites them" % len(stale))
        return 1
    print("figures: the docs' %d figures match the build" % len(cache))
    return 0


if __name__ == "__main__":
    sys.exit(Main())
