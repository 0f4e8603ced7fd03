#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the unit and process
# tests, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short fuzzing run, while the DOSBox lanes for the real-mode programs
# run beside them. Run as root on a fresh Debian machine, it first installs
# what is missing. Every stage runs even when an earlier one failed (a failed
# build stops it); the closing lines give each stage's time, every test
# skipped with its reason, and the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# MORVEK_JOBS: how many jobs at once (the processors by default).
jobs=${MORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}

"$root/scripts/install-packages.sh"

reports=$(mktemp -d /tmp/morvek-test-XXXXXX)
lanes=""
# A failed build ends the script: the lanes running beside it end too.
trap '[ -n "$lanes" ] && kill -- -"$lanes" 2>/dev/null; rm -rf "$reports"' EXIT
failed=()
times=()

# clock SECONDS: m:ss.
clock() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# stage TEXT: the line that says which stage runs, and the time so far; the
# stage before it is timed.
current="" since=0
stage() {
  [ -n "$current" ] && times+=("$current $(clock $((SECONDS - since)))")
  current=${2:-$1} since=$SECONDS
  [ "$1" = end ] || printf '== %s [%s]\n' "$1" "$(clock $SECONDS)"
}

# run_tests STAGE BUILD_DIR [ctest options]: one stage's tests, its JUnit
# report kept for the closing lines.
run_tests() {
  local stage=$1 build=$2
  shift 2
  ctest --test-dir "$build" --output-on-failure --test-output-size-passed 65536 \
    --output-junit "$reports/$stage.xml" -j"$jobs" "$@"
}

[ "$SECONDS" -gt 0 ] && times+=("installing $(clock $SECONDS)")
stage "building (build/)" building
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j"$jobs"
stage "Debian packages (build/deb/)" "Debian packages"
cmake --build "$root/build" --target deb

# The DOSBox lanes run all at once, beside the stages that follow (they use
# a few processors each, most of the time waiting on the emulators); their
# output comes when they are done.
printf '== DOSBox lanes (the DOS programs in DOSBox and DOSBox-X), beside the next stages [%s]\n' "$(clock $SECONDS)"
lanes_started=$SECONDS
set -m  # the lanes in a process group of their own
(
  status=0
  run_tests "DOSBox lanes" "$root/build" -R '^dosbox' >"$reports/lanes.log" 2>&1 || status=1
  echo "$status $((SECONDS - lanes_started))" >"$reports/lanes.status"
) &
lanes=$!
set +m

stage "tests (build/)" tests
run_tests tests "$root/build" -E '^dosbox' || failed+=(tests)

stage "sanitizers: building (build-sanitize/)" "sanitizers: building"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMORVEK_SANITIZE=ON -DMORVEK_DOS=OFF
cmake --build "$root/build-sanitize" -j"$jobs"
stage "sanitizers: the tests under AddressSanitizer and UndefinedBehaviorSanitizer" "sanitizers: tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitizers "$root/build-sanitize" ||
  failed+=(sanitizers)

stage "fuzzing (20 s)" fuzzing
"$root/scripts/fuzz.sh" 20 || failed+=(fuzzing)

stage "waiting for the DOSBox lanes" waiting
wait "$lanes" || true
lanes=""
cat "$reports/lanes.log"
read -r status took <"$reports/lanes.status" || { status=1 took=0; }
[ "$status" = 0 ] || failed+=("DOSBox lanes")

# The reports stay in build/test-reports/ for scripts/figures.py, which
# checks the figures the docs take from the build.
rm -rf "$root/build/test-reports"
mkdir -p "$root/build/test-reports"
cp "$reports"/*.xml "$root/build/test-reports/"
stage "source layout (clang-format, .clang-format)" layout
# Every tracked C and C++ file as .clang-format lays it out; a file that is
# not is named with the lines to change (clang-format -i FILE mends it).
(cd "$root" && git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror) || failed+=(layout)
stage "figures in the docs (scripts/figures.py)" figures
python3 "$root/scripts/figures.py" || failed+=(figures)
stage end
times+=("DOSBox lanes $(clock "$took") (beside the others)")

printf '== every stage ran in %s:' "$(clock $SECONDS)"
printf ' %s,' "${times[@]:0:${#times[@]}-1}"
printf ' %s\n' "${times[-1]}"
python3 "$root/tests/support/test_summary.py" "$reports" ${failed[@]+"${failed[@]}"}
