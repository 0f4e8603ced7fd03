# report.py <scratch> <profile>: the benchmark table (markdown) from what
# scripts/bench.sh left in its scratch directory.
import collections
import datetime
import json
import os
import platform
import re
import subprocess
import sys

scratch, profile = sys.argv[1:3]
with open(os.path.join(scratch, "loadavg")) as f:
    LOAD = " ".join(f.read().split()[:3])
SIZES = (1024, 8192, 32767)
PROCESS_SIZES = (1024, 32767)
WRITES = ("Replace", "Insert", "Delete")


def run(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "?"


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "?"


def machine():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return [
        ("date", datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
        ("commit", run("git", "-C", root, "rev-parse", "--short", "HEAD")),
        ("nproc", str(os.cpu_count())),
        ("CPU", cpu_model()),
        ("kernel", platform.release()),
        ("file system of /tmp", run("findmnt", "-n", "-o", "FSTYPE,SOURCE,OPTIONS", "-T", "/tmp")),
        ("load average before the run", LOAD),
    ]


def in_process():
    with open(os.path.join(scratch, "inprocess.json")) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, size = b["run_name"].split("/")[:2]
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        medians[(name, int(size))] = b["real_time"] * scale
    return medians


def in_process_table(m):
    out = ["| operation | " + " | ".join(f"{s} B: µs (× baseline)" for s in SIZES) + " |",
           "|---|" + "---|" * len(SIZES)]
    for name in ("Baseline", "BaselineNoSync") + WRITES + ("Get",):
        cells = []
        for s in SIZES:
            t = m.get((name, s))
            base = m.get(("Baseline", s))
            cells.append("–" if t is None else f"{t:,.1f} ({t / base:.2f}×)")
        label = {"Baseline": "baseline: read, write copy, fsync, rename, fsync dir",
                 "BaselineNoSync": "baseline without the fsyncs",
                 "Get": "GetPrivateProfileString (last entry)"}.get(name, f"WritePrivateProfileString {name.lower()}")
        out.append(f"| {label} | " + " | ".join(cells) + " |")
    worst = max(m[(w, 32767)] / m[("Baseline", 32767)] for w in WRITES)
    verdict = "met" if worst <= 1.5 else "missed"
    out.append("")
    out.append(f"Goal, rewrite within 1.5× the baseline at 32,767 bytes: worst write {worst:.2f}× — {verdict}.")
    return out


def process_table(size):
    with open(os.path.join(scratch, f"process-{size}.json")) as f:
        results = json.load(f)["results"]
    median = {r["command"]: r["median"] * 1e3 for r in results}
    spread = {r["command"]: r["stddev"] * 1e3 for r in results}
    base = median["baseline"]
    out = [f"Profile of {size:,} bytes, {len(results[0]['times'])} runs each:", "",
           "| command | median ms | σ ms | × baseline |", "|---|---|---|---|"]
    for command, t in median.items():
        out.append(f"| {command} | {t:.2f} | {spread[command]:.2f} | {t / base:.2f} |")
    peers = [c for c in median if c not in ("kitlevel", "baseline", "baseline --no-sync")]
    ratio = median["kitlevel"] / base
    ahead = all(median["kitlevel"] < median[p] for p in peers)
    out.append("")
    out.append(f"Goal, kitlevel ≤ 1.3× baseline: {ratio:.2f}× — {'met' if ratio <= 1.3 else 'missed'}; "
               f"ahead of every peer: {'yes' if ahead else 'no'}.")
    return out


def strace_counts(name):
    counts = {}
    with open(os.path.join(scratch, name)) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls = int(fields[3])
                counts[fields[-1]] = calls
    return counts


def rewrite_calls():
    # After the dynamic loader's last library, from the first call naming a
    # path under /tmp, without the confirmation on standard output: one
    # rewrite's own calls.
    with open(os.path.join(scratch, "kitlevel.trace")) as f:
        lines = [re.sub(r"^\d+\s+", "", line.rstrip()) for line in f]
    loaded = max((i for i, line in enumerate(lines) if ".so" in line), default=-1)
    calls, started = [], False
    for line in lines[loaded + 1:]:
        started = started or '"/tmp' in line
        if started and not line.startswith(("write(1,", "exit_group", "+++")):
            calls.append(line.replace(scratch, "$SCRATCH"))
    return calls


def syscall_section():
    kit, base = strace_counts("kitlevel.count"), strace_counts("baseline.count")
    calls = rewrite_calls()
    by_name = collections.Counter(c.split("(", 1)[0] for c in calls)
    out = ["Whole process (strace -c), 32,767-byte profile:", "",
           "| | kitlevel | baseline |", "|---|---|---|",
           f"| all system calls | {sum(kit.values())} | {sum(base.values())} |"]
    for call in ("read", "write", "openat", "newfstatat", "close", "mmap", "getdents64", "fsync"):
        out.append(f"| {call} | {kit.get(call, 0)} | {base.get(call, 0)} |")
    out += ["", f"The rewrite itself ({len(calls)} calls: "
            + ", ".join(f"{n} {c}" for c, n in by_name.most_common()) + "):", "", "```"]
    out += calls
    out.append("```")
    return out


m = in_process()
lines = ["# Benchmark results", "",
         "Written by `scripts/bench.sh`; timings are wall-clock medians. The profile is "
         "generated (bench/bench_profiles.cpp) with [Version] as its last section; every "
         "tool makes the same edit (Tesk = 2.1) on the same file in a scratch directory "
         "under /tmp.", "", "| machine | |", "|---|---|"]
lines += [f"| {k} | {v} |" for k, v in machine()]
lines += ["", "## In process (Google Benchmark, median of 5 repetitions)", "",
          "Insert: the size is the file's after the new entry; delete: before. Each write "
          "iteration starts from a durable file.", ""]
lines += in_process_table(m)
lines += ["", "## Whole processes (hyperfine, one run)", "",
          "Each timed run starts from the same profile, copied in and synced by hyperfine's "
          "untimed --prepare. Durability differs: kitlevel, crudini and the baseline write a "
          "new copy, fsync it, rename it and fsync the directory; git config renames its lock "
          "file without any fsync; the configparser script truncates and rewrites the file in "
          "place without fsync. `baseline --no-sync` is the floor without durability.", ""]
for size in PROCESS_SIZES:
    lines += process_table(size) + [""]
lines += ["## System calls of one rewrite (kitlevel)", ""]
lines += syscall_section()
print("\n".join(lines))
