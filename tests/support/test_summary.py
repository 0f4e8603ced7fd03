#!/usr/bin/env python3
"""The closing lines of scripts/test.sh, from the JUnit reports CTest wrote
for its stages:

    test_summary.py REPORT_DIR [FAILED_STAGE...]

REPORT_DIR holds one STAGE.xml per stage (ctest --output-junit). Every test
that was skipped is named with its reason (a test's own words: the text after
GoogleTest's "Skipped", or a script's last line, "... skipped: REASON."),
grouped by reason, each group counted; a skip that every machine sees (the
design's, not the machine's) is marked "expected". Then a line says how it
went, and the last line counts, alone on its line, for CI:

    == skipped, by reason:
       2 expected: the DOS programs are not built (sanitizers): DosPack.A, DosPack.B
       1: the npm registry could not be reached (ECONNREFUSED): dosbox_x
    == all tests passed
    731 passed, 0 failed, 3 skipped

On a failure the line before the counts is "== FAILED: tests, fuzzing". A
test whose closing line says it ran something again ("...; DOSBox-X died 3
times in 2 of 79 sessions, each run again (...)") has that said first.
Exits 1 when a stage failed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

PLAIN_STAGES = ("tests", "DOSBox lanes")
# Skips every machine sees, by design: (reason, stage). The sanitizer tree is
# configured without the DOS programs, so the tests of the built programs
# have nothing to check there.
EXPECTED = (("the DOS programs are not built", "sanitizers"),)


def Reason(output, message):
    lines = [line.rstrip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):  # GoogleTest: the reason follows, up to an empty line
            words = []
            for text in lines[i + 1:]:
                if not text or text.startswith("[  SKIPPED ]"):
                    break
                words.append(text.strip())
            if words:
                return " ".join(words)
    said = [line.strip() for line in lines if re.search(r"\bskipped: ", line)]
    last = said[-1] if said else next((line.strip() for line in reversed(lines) if line.strip()), "")
    if not last:
        return message or "no reason given"
    return re.sub(r"^.*?\bskipped: ", "", last).rstrip(".")


def Main():
    folder, failed_stages = sys.argv[1], sys.argv[2:]
    passed = failed = 0
    skips = {}  # reason -> [(name, stage)]
    notes = []
    order = []  # the stages in the order they ran
    reports = sorted((name for name in os.listdir(folder) if name.endswith(".xml")),
                     key=lambda name: os.path.getmtime(os.path.join(folder, name)))
    for name in reports:
        stage = name[:-len(".xml")]
        order.append(stage)
        try:
            cases = ElementTree.parse(os.path.join(folder, name)).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError) as problem:
            print("test summary: cannot read the report of %s: %s" % (stage, problem))
            failed_stages.append(stage)
            continue
        for case in cases:
            status = case.get("status")
            # A lane that ran something again says so on its closing line.
            again = re.search(r"; ([^;\n]* run again[^\n]*)\s*$", case.findtext("system-out") or "")
            if again and status in ("run", "fail"):
                notes.append("== %s: %s" % (case.get("name"), again.group(1)))
            if status == "run":
                passed += 1
            elif status == "fail":
                failed += 1
            elif status == "notrun":
                skipped = case.find("skipped")
                reason = Reason(case.findtext("system-out") or "",
                                skipped.get("message", "") if skipped is not None else "")
                skips.setdefault(reason, []).append((case.get("name"), stage))
    count = sum(len(tests) for tests in skips.values())
    for note in notes:
        print(note)
    if count:
        print("== skipped, by reason:")
    # The largest group first; within one, the tests in the order they ran.
    for reason, tests in sorted(skips.items(), key=lambda item: -len(item[1])):
        names = []
        for test, _ in tests:
            if test not in names:
                names.append(test)
        stages = sorted({stage for _, stage in tests}, key=order.index)
        # The stages of the build tree alone go unnamed.
        where = "" if set(stages) <= set(PLAIN_STAGES) else " (%s)" % ", ".join(stages)
        expected = all((reason, stage) in EXPECTED for _, stage in tests)
        print("   %d%s: %s%s: %s" % (len(tests), " expected" if expected else "", reason, where, ", ".join(names)))
    if failed_stages or failed:
        print("== FAILED: %s" % (", ".join(failed_stages) or "tests"))
    else:
        print("== all tests passed")
    print("%d passed, %d failed, %d skipped" % (passed, failed, count))
    return 1 if failed_stages or failed else 0


if __name__ == "__main__":
    sys.exit(Main())
