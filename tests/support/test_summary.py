#!/usr/bin/env python3
"""The closing lines of scripts/test.sh, from the JUnit reports CTest wrote
for its stages:

    test_summary.py REPORT_DIR [FAILED_STAGE...]

REPORT_DIR holds one STAGE.xml per stage (ctest --output-junit). Every test
that was skipped is named with its reason (a test's own words: the text after
GoogleTest's "Skipped", or a script's last line, "... skipped: REASON.").
The last line counts the tests and names the stages that failed, e.g.

    == all tests passed, 1 skipped: dosbox_x: the npm registry could not be reached
    == FAILED: tests, fuzzing; 731 passed, 2 failed, 0 skipped

Exits 1 when a stage failed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

PLAIN_STAGES = ("tests", "DOSBox lanes")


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
    lines = []
    for reason, tests in skips.items():
        names = []
        for test, _ in tests:
            if test not in names:
                names.append(test)
        # The stages of the build tree alone go unnamed.
        stages = sorted({stage for _, stage in tests}, key=order.index)
        named = not set(stages) <= set(PLAIN_STAGES)
        lines.append("%s%s: %s" % (", ".join(names), " (%s)" % ", ".join(stages) if named else "", reason))
    if count == 1:
        skipped = "1 skipped: " + lines[0]
    else:
        skipped = "%d skipped%s" % (count, " (above)" if count else "")
        if count:
            print("== skipped:")
            for line in lines:
                print("   " + line)
    if failed_stages or failed:
        print("== FAILED: %s; %d passed, %d failed, %s" % (", ".join(failed_stages) or "tests", passed, failed, skipped))
        return 1
    print("== all tests passed, %s" % skipped)
    return 0


if __name__ == "__main__":
    sys.exit(Main())
