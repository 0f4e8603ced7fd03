#!/usr/bin/env bash
# Fuzzes the profile library for a bounded time:  scripts/fuzz.sh [seconds]
# (default 60). Builds fuzz/profile_fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/, runs it from the seeds in
# fuzz/seeds plus the corpus it grew on earlier runs (build-fuzz/corpus), and
# prints the executions and findings. Exits non-zero on a finding; the input
# that caused it is kept in build-fuzz/findings/ (replay it with
# build-fuzz/profile_fuzz <file>).
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
jobs=${MORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "fuzz: building $build"
cmake --build "$build" -j"$jobs"

mkdir -p "$build/corpus" "$build/findings"
rm -f "$build/findings/"*
log=$build/fuzz.log
set +e
started=$SECONDS
"$build/profile_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$build/corpus" "$root/fuzz/seeds" >"$log" 2>&1
status=$?
elapsed=$((SECONDS - started))
set -e

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
findings=$(find "$build/findings" -type f | wc -l)
echo "fuzz: ${executions:-0} executions in ${elapsed} s, ${findings} findings (corpus: $(ls "$build/corpus" | wc -l) inputs)"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -E "PROPERTY VIOLATED|ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error" "$log" | head -n 5 || true
  find "$build/findings" -type f
  echo "fuzz: finding (exit $status); full log in $log" >&2
  exit 1
fi
