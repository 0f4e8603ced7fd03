#!/usr/bin/env bash
# Builds everything and runs every test: the unit and process tests, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the DOSBox lane
# for the real-mode programs, and a short fuzzing run.
# Run as root on a fresh Debian machine, it first installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-packages.sh"

echo "== build"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"

echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMORVEK_SANITIZE=ON -DMORVEK_DOS=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs"

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== short fuzzing run"
  "$root/scripts/fuzz.sh" 20
fi
echo "== all tests passed"
