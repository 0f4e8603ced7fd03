#!/bin/sh
# Builds the benchmarks (build-bench/) and runs them all: the in-process
# benchmarks of the profile library, the whole-process comparison of kitlevel
# with the tools a user would pick instead, and the system-call count of one
# rewrite. Writes the table to bench/results.md. Needs libbenchmark-dev,
# hyperfine, crudini, strace, git and python3; no figure here is a test.
#
#   scripts/bench.sh [runs per process command, default 200]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${1:-200}
python=/usr/bin/python3  # the system's interpreter: no version-manager shim in the timings

for tool in hyperfine crudini strace git "$python"; do
    command -v "$tool" >/dev/null || { echo "ERROR:  $tool is not installed" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DMORVEK_BENCH=ON -DMORVEK_DOS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target profile_bench make_profile baseline kitlevel >/dev/null

# Scratch space on the file system of /tmp, which the table names.
scratch=$(mktemp -d /tmp/morvek-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
work="$scratch/etc"
mkdir -p "$work"
profile="$work/morvek.ini"

cat /proc/loadavg > "$scratch/loadavg"
echo "in-process benchmarks..." >&2
"$build/bench/profile_bench" --dir="$scratch" --benchmark_min_time=0.5 \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$scratch/inprocess.json" --benchmark_out_format=json >&2

# Every timed run starts from the same durable profile: the restore (not
# timed) copies it in place and syncs the file and its directory.
for size in 1024 32767; do
    echo "whole processes, $size bytes..." >&2
    "$build/bench/make_profile" "$size" "$scratch/original-$size.ini"
    ETC="$work" hyperfine -N --warmup 10 --runs "$runs" --style basic \
        --prepare "sh -c 'cp $scratch/original-$size.ini $profile && sync $profile $work'" \
        --export-json "$scratch/process-$size.json" \
        -n kitlevel "$build/host/kitlevel tesk 2.1" \
        -n "crudini --set" "crudini --set $profile Version Tesk 2.1" \
        -n "git config --file" "git config --file $profile Version.Tesk 2.1" \
        -n "python3 configparser" "$python $root/bench/configparser_set.py $profile Version Tesk 2.1" \
        -n baseline "$build/bench/baseline $profile" \
        -n "baseline --no-sync" "$build/bench/baseline --no-sync $profile" >&2
done

echo "system calls..." >&2
cp "$scratch/original-32767.ini" "$profile"
ETC="$work" strace -f -o "$scratch/kitlevel.trace" "$build/host/kitlevel" tesk 2.1 >/dev/null
cp "$scratch/original-32767.ini" "$profile"
ETC="$work" strace -f -c -o "$scratch/kitlevel.count" "$build/host/kitlevel" tesk 2.2 >/dev/null
cp "$scratch/original-32767.ini" "$profile"
strace -f -c -o "$scratch/baseline.count" "$build/bench/baseline" "$profile"

"$python" "$root/bench/report.py" "$scratch" "$profile" > "$scratch/results.md"
# The DOS section is bench/dos_bench.py's (it needs DOSBox): kept as it was.
if grep -q '^## DOS programs in DOSBox' "$root/bench/results.md"; then
    { echo; sed -n '/^## DOS programs in DOSBox/,$p' "$root/bench/results.md"; } >> "$scratch/results.md"
fi
cp "$scratch/results.md" "$root/bench/results.md"
echo "wrote $root/bench/results.md" >&2
