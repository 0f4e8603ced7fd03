#!/usr/bin/env python3
"""The closing lines of scripts/test.sh (test_summary.py) over small JUnit
reports: every skip named with its reason, grouped and counted whatever
their number, the design's own skips marked expected, and a last line that
holds the counts alone.

    test_summary_test.py     (exits 1 when a case fails)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUMMARY = os.path.join(HERE, "test_summary.py")


def Case(name, status, output=""):
    body = "<system-out>%s</system-out>" % output if output else ""
    if status == "notrun":
        body += '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>'
    return '<testcase name="%s" classname="%s" status="%s">%s</testcase>' % (name, name, status, body)


def GoogleTestSkip(reason):
    return "tests/x_test.cpp:69: Skipped\n%s\n\n[  SKIPPED ] Suite.Test (0 ms)\n" % reason


def Run(stages, failed_stages=()):
    """stages: [(stage, [case xml])], written in that order; (output, status)."""
    with tempfile.TemporaryDirectory() as folder:
        for i, (stage, cases) in enumerate(stages):
            path = os.path.join(folder, stage + ".xml")
            with open(path, "w") as f:
                f.write('<?xml version="1.0"?><testsuite>%s</testsuite>' % "".join(cases))
            os.utime(path, (1000 + i, 1000 + i))  # the order the stages ran
        result = subprocess.run([sys.executable, SUMMARY, folder, *failed_stages], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        return result.stdout.decode(), result.returncode


ROOT = "needs root, to act as other users"
NOT_BUILT = "the DOS programs are not built"

CASES = [
    ("all passed, none skipped",
     [("tests", [Case("A.One", "run"), Case("A.Two", "run")]), ("DOSBox lanes", [Case("dosbox_lane", "run")])], (),
     "== all tests passed\n3 passed, 0 failed, 0 skipped\n", 0),
    ("one skip is listed as many are",
     [("tests", [Case("A.One", "run")]),
      ("DOSBox lanes", [Case("dosbox_x", "notrun",
                             "DOSBox-X lane skipped: the npm registry could not be reached (ECONNREFUSED).\n")])], (),
     "== skipped, by reason:\n"
     "   1: the npm registry could not be reached (ECONNREFUSED): dosbox_x\n"
     "== all tests passed\n1 passed, 0 failed, 1 skipped\n", 0),
    ("many skips grouped by reason, the largest group first, the design's own marked expected",
     [("tests", [Case("U.A", "notrun", GoogleTestSkip(ROOT)), Case("U.B", "notrun", GoogleTestSkip(ROOT)),
                 Case("P.A", "run")]),
      ("DOSBox lanes", [Case("dosbox_lane", "run")]),
      ("sanitizers", [Case("U.A", "notrun", GoogleTestSkip(ROOT)), Case("U.B", "notrun", GoogleTestSkip(ROOT)),
                      Case("D.A", "notrun", GoogleTestSkip(NOT_BUILT)),
                      Case("D.B", "notrun", GoogleTestSkip(NOT_BUILT)), Case("P.A", "run")])], (),
     "== skipped, by reason:\n"
     "   4: needs root, to act as other users (tests, sanitizers): U.A, U.B\n"
     "   2 expected: the DOS programs are not built (sanitizers): D.A, D.B\n"
     "== all tests passed\n3 passed, 0 failed, 6 skipped\n", 0),
    ("the design's reason in the tree that builds the DOS programs is not expected",
     [("tests", [Case("D.A", "notrun", GoogleTestSkip(NOT_BUILT))])], (),
     "== skipped, by reason:\n"
     "   1: the DOS programs are not built: D.A\n"
     "== all tests passed\n0 passed, 0 failed, 1 skipped\n", 0),
    ("a lane that ran sessions again says so, passed or not",
     [("DOSBox lanes", [Case("dosbox_x", "run", "DOSBox-X lane: 79 passed, 0 failed (70.1 s); DOSBox-X died 3 times "
                                                 "in 2 of 79 sessions, each run again (RuntimeError: x: 3)\n"),
                        Case("dosbox_lane", "run", "DOSBox lane: 169 passed, 0 failed (12.8 s)\n")])], (),
     "== dosbox_x: DOSBox-X died 3 times in 2 of 79 sessions, each run again (RuntimeError: x: 3)\n"
     "== all tests passed\n2 passed, 0 failed, 0 skipped\n", 0),
    ("a failed test and a failed stage",
     [("tests", [Case("A.One", "run"), Case("A.Two", "fail")])], ("tests", "fuzzing"),
     "== FAILED: tests, fuzzing\n1 passed, 1 failed, 0 skipped\n", 1),
    ("a stage that failed with every test passed",
     [("tests", [Case("A.One", "run")])], ("fuzzing",),
     "== FAILED: fuzzing\n1 passed, 0 failed, 0 skipped\n", 1),
]


def Main():
    failed = 0
    for title, stages, failed_stages, expected, status in CASES:
        output, code = Run(stages, failed_stages)
        if output != expected or code != status:
            failed += 1
            print("FAIL %s\n     expected (status %d):\n%s     got (status %d):\n%s" % (title, status, expected, code,
                                                                                     output))
    print("test summary: %d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(Main())
