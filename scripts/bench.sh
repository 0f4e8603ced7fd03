#!/bin/sh
# Builds the benchmarks (build-bench/) and runs them all, then writes
# bench/results.md: the in-process gets of the library beside open/read/close
# and libinih in interleaved rounds, by folder size and depth, with the steps
# of one get and its system calls; whole processes beside their floors in
# interleaved rounds; the in-process writes (Google Benchmark); the system
# calls of one rewrite; the DOS programs in DOSBox (bench/dos_bench.py).
# Needs what scripts/install-packages.sh installs (libbenchmark-dev,
# libinih-dev, strace, dosbox, git, python3). No figure here is a test.
#
#   scripts/bench.sh [--no-dos] [rounds of the whole processes, default 201]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
dos=yes
if [ "${1:-}" = --no-dos ]; then
    dos=no
    shift
fi
rounds=${1:-201}
python=/usr/bin/python3  # the system's interpreter: no version-manager shim in the timings

for tool in strace git "$python"; do
    command -v "$tool" >/dev/null || { echo "ERROR:  $tool is not installed" >&2; exit 1; }
done
if [ $dos = yes ] && ! command -v dosbox >/dev/null; then
    echo "ERROR:  dosbox is not installed (scripts/bench.sh --no-dos leaves the DOS figures out)" >&2
    exit 1
fi

targets="profile_bench host_bench process_bench make_profile baseline kitlevel kitlevel_installed profile_command_installed"
[ $dos = yes ] && targets="$targets dos_programs"
cmake -S "$root" -B "$build" -DMORVEK_BENCH=ON -DMORVEK_DOS=$([ $dos = yes ] && echo ON || echo OFF) \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j6 --target $targets >/dev/null

# Scratch space on the file system of /tmp, which the table names.
scratch=$(mktemp -d /tmp/morvek-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
work="$scratch/etc"
mkdir -p "$work"
profile="$work/morvek.ini"

find /tmp -mindepth 1 -maxdepth 1 | wc -l > "$scratch/tmp-entries"
cat /proc/loadavg > "$scratch/load-host"
echo "in-process gets, interleaved..." >&2
"$build/bench/host_bench" --dir=/tmp --out="$scratch/host.json"
# The same in the build tree, where no folder on the way is world-writable.
"$build/bench/host_bench" --dir="$build" --out="$scratch/host-build.json"
for case in get "get entries10000" "get depth60"; do
    strace -o "$scratch/trace-$(echo "$case" | tr ' ' -).txt" "$build/bench/host_bench" --dir=/tmp --only="$case" --calls=1
done

echo "whole processes, interleaved ($rounds rounds)..." >&2
"$build/bench/process_bench" --build="$build" --source="$root" --dir=/tmp --rounds="$rounds" \
    --out="$scratch/process.json"

echo "in-process writes..." >&2
"$build/bench/profile_bench" --dir="$scratch" --benchmark_min_time=0.5 \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$scratch/inprocess.json" --benchmark_out_format=json >/dev/null

echo "system calls of one rewrite..." >&2
"$build/bench/make_profile" 32767 "$scratch/original-32767.ini"
cp "$scratch/original-32767.ini" "$profile"
ETC="$work" strace -f -o "$scratch/kitlevel.trace" "$build/host/kitlevel" tesk 2.1 >/dev/null
cp "$scratch/original-32767.ini" "$profile"
ETC="$work" strace -f -c -o "$scratch/kitlevel.count" "$build/host/kitlevel" tesk 2.2 >/dev/null
cp "$scratch/original-32767.ini" "$profile"
strace -f -c -o "$scratch/baseline.count" "$build/bench/baseline" "$profile"

cat /proc/loadavg > "$scratch/load-dos"
if [ $dos = yes ]; then
    echo "DOS programs in DOSBox..." >&2
    "$python" "$root/bench/dos_bench.py" --title "The latest run of scripts/bench.sh" \
        --json "$scratch/dos.json" --write "$scratch/dos.md" shipped="$build/dos"
fi
cat /proc/loadavg > "$scratch/load-end"

"$python" "$root/bench/report.py" "$scratch" "$profile" > "$scratch/results.md"
# The DOS section: the earlier runs kept as they were, this run's in place of
# the last one.
if grep -q '^## DOS programs in DOSBox' "$root/bench/results.md"; then
    { echo; sed -n '/^## DOS programs in DOSBox/,$p' "$root/bench/results.md"; } > "$scratch/dos-old.md"
    if [ $dos = yes ]; then
        "$python" - "$scratch/dos-old.md" "$scratch/dos.md" <<'EOF'
import sys
old, new = (open(p, encoding="utf-8").read() for p in sys.argv[1:3])
title = "### The latest run of scripts/bench.sh"
part = new[new.index(title):]
if title in old:
    start = old.index(title)
    end = old.find("\n### ", start + len(title))
    old = old[:start] + part.rstrip("\n") + ("\n" + old[end:] if end >= 0 else "\n")
else:
    old = old.rstrip("\n") + "\n\n" + part
open(sys.argv[1], "w", encoding="utf-8").write(old)
EOF
    fi
    cat "$scratch/dos-old.md" >> "$scratch/results.md"
elif [ $dos = yes ]; then
    { echo; cat "$scratch/dos.md"; } >> "$scratch/results.md"
fi
cp "$scratch/results.md" "$root/bench/results.md"
echo "wrote $root/bench/results.md" >&2
