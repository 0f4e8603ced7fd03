#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the unit and process
# tests, the DOSBox lanes for the real-mode programs, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
# Run as root on a fresh Debian machine, it first installs what is missing.
# Every stage runs even when an earlier one failed (a failed build stops it);
# the last line says whether all passed and names every test skipped, with
# its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-packages.sh"

reports=$(mktemp -d /tmp/morvek-test-XXXXXX)
trap 'rm -rf "$reports"' EXIT
failed=()

# stage TEXT: the line that says which stage runs, and the time so far.
stage() {
  printf '== %s [%d:%02d]\n' "$1" $((SECONDS / 60)) $((SECONDS % 60))
}

# run_tests STAGE BUILD_DIR [ctest options]: one stage's tests, its JUnit
# report kept for the closing lines.
run_tests() {
  local stage=$1 build=$2
  shift 2
  ctest --test-dir "$build" --output-on-failure --test-output-size-passed 65536 \
    --output-junit "$reports/$stage.xml" -j"$jobs" "$@" || failed+=("$stage")
}

stage "building (build/)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j"$jobs"
stage "Debian packages (build/deb/)"
cmake --build "$root/build" --target deb

stage "tests (build/)"
run_tests tests "$root/build" -E '^dosbox'

stage "DOSBox lanes (the DOS programs in DOSBox and DOSBox-X; a few minutes)"
run_tests "DOSBox lanes" "$root/build" -R '^dosbox'

stage "sanitizers: building (build-sanitize/)"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMORVEK_SANITIZE=ON -DMORVEK_DOS=OFF
cmake --build "$root/build-sanitize" -j"$jobs"
stage "sanitizers: the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitizers "$root/build-sanitize"

stage "fuzzing (20 s)"
"$root/scripts/fuzz.sh" 20 || failed+=(fuzzing)

stage "every stage ran"
python3 "$root/tests/support/test_summary.py" "$reports" ${failed[@]+"${failed[@]}"}
