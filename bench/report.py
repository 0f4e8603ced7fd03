# report.py <scratch> <profile>: the benchmark tables (markdown) from what
# scripts/bench.sh left in its scratch directory. Every ratio is taken inside
# one round of interleaved runs, then its median over the rounds is given.
import collections
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys

scratch, profile = sys.argv[1:3]


def text_of(name):
    path = os.path.join(scratch, name)
    if not os.path.exists(path):
        return "?"
    with open(path) as f:
        return f.read().strip()


def load_of(name):
    return " ".join(text_of(name).split()[:3])


SIZES = (1024, 8192, 32767)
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


def median(values):
    return statistics.median(values)


def cpu(case, kind):
    """CPU µs per call over all rounds: the kernel accounts it by the tick,
    so one round's batch is too short to tell it."""
    return sum(case[kind]) / len(case[kind])


def ratios(a, b):
    """The median of the round-by-round ratios a[i] / b[i]."""
    return median([x / y for x, y in zip(a, b)])


def spread(a, b):
    """The quartiles of the round-by-round ratios, as a text."""
    r = sorted(x / y for x, y in zip(a, b))
    q = statistics.quantiles(r, n=4) if len(r) >= 4 else [r[0], r[-1], r[-1]]
    return f"{q[0]:.2f}–{q[2]:.2f}"


def machine():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return [
        ("date (UTC)", datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M")),
        ("commit", run("git", "-C", root, "rev-parse", "--short", "HEAD")),
        ("nproc", str(os.cpu_count())),
        ("CPU", cpu_model()),
        ("kernel", platform.release()),
        ("file system of /tmp", run("findmnt", "-n", "-o", "FSTYPE,SOURCE,OPTIONS", "-T", "/tmp")),
        ("entries in /tmp (world-writable, on the way to every profile here)", text_of("tmp-entries")),
        ("load average before the host benchmarks", load_of("load-host")),
        ("load average before the DOS benchmark", load_of("load-dos")),
        ("load average at the end", load_of("load-end")),
    ]


# ---- In process, interleaved ------------------------------------------------------------

# The same cases with the scratch folder in /tmp, which is world-writable and
# busy with other users' files, and in the build tree, where no folder on the
# way is.
HOSTS = [("/tmp", json.load(open(os.path.join(scratch, "host.json"))))]
if os.path.exists(os.path.join(scratch, "host-build.json")):
    HOSTS.append(("build-bench/", json.load(open(os.path.join(scratch, "host-build.json")))))
HOST = HOSTS[0][1]
CASES = HOST["cases"]


def wall(name):
    return CASES[name]["wall"]


def use(host):
    """Makes the tables below read one run of host_bench."""
    global HOST, CASES
    HOST, CASES = host, host["cases"]


def host_table():
    out = ["| case | µs per call | user µs | system µs | × open/read/close beside it (quartiles) |",
           "|---|---|---|---|---|"]
    rows = [("get", "floor", "GetPrivateProfileString, 40 entries in the folder"),
            ("floor", "floor", "open, read, close of the same file"),
            ("inih", "floor", "libinih's ini_parse of the whole file, keeping the value")]
    for label in ("entries1000", "entries10000", "depth5", "depth30", "depth60"):
        what = (f"{label[7:]} entries in the folder" if label.startswith("entries")
                else f"{label[5:]} folders deep (40 entries in the last)")
        rows.append((f"get {label}", f"floor {label}", f"GetPrivateProfileString, {what}"))
        rows.append((f"floor {label}", f"floor {label}", f"open, read, close, {what}"))
    for case, floor, label in rows:
        c = CASES[case]
        out.append(f"| {label} | {median(c['wall']):,.2f} | {cpu(c, 'user'):,.2f} | {cpu(c, 'system'):,.2f} "
                   f"| {ratios(c['wall'], wall(floor)):.2f} ({spread(c['wall'], wall(floor))}) |")
    return out


def steps_table():
    get = median(wall("get"))
    out = ["| step of one get (each timed alone, in the same rounds) | µs per call | user µs | system µs | of the get |",
           "|---|---|---|---|---|"]
    steps = [("step resolve", "the name resolved to a path (ETC, .INI)"),
             ("step recover", "the check for a replacement cut short"),
             ("step open-read-close", "open by the path, size from what was opened, read, close (host layer)"),
             ("step search", "the search of the loaded profile for the entry"),
             ("step load", "all of the loading (resolve, check, open, size, read, close)")]
    for case, label in steps:
        c = CASES[case]
        out.append(f"| {label} | {median(c['wall']):,.2f} | {cpu(c, 'user'):,.2f} | {cpu(c, 'system'):,.2f} "
                   f"| {median(c['wall']) / get * 100:.1f}% |")
    for case, label in (("system descend", "plain system calls: descending the path to the folder, a name at a time"),
                        ("system direct", "plain system calls: the folder reached in one call following no link "
                         "(openat2), looked at, the profile looked at"),
                        ("system list folder", "plain system calls: listing the profile's folder whole")):
        c = CASES[case]
        out.append(f"| {label} | {median(c['wall']):,.2f} | {cpu(c, 'user'):,.2f} | {cpu(c, 'system'):,.2f} "
                   f"| {median(c['wall']) / get * 100:.1f}% |")
    g = CASES["get"]
    out.append(f"| the whole get | {get:,.2f} | {cpu(g, 'user'):,.2f} | {cpu(g, 'system'):,.2f} | 100% |")
    return out


def trace_calls(name):
    """The calls of one get between the markers of host_bench --only."""
    with open(os.path.join(scratch, name)) as f:
        lines = [line.rstrip() for line in f]
    begin = next(i for i, line in enumerate(lines) if "host-bench: begin" in line)
    end = next(i for i, line in enumerate(lines) if "host-bench: end" in line)
    return [line.replace(scratch, "$SCRATCH") for line in lines[begin + 1:end]
            if not line.startswith("getrusage")]


def trace_section():
    traces = [("get", "40 entries"), ("get entries10000", "10,000 entries"), ("get depth60", "60 deep")]
    counts = {t: collections.Counter(c.split("(", 1)[0] for c in trace_calls(f"trace-{t.replace(' ', '-')}.txt"))
              for t, _ in traces}
    dents = {t: sum(int(m) for m in re.findall(r"/\* (\d+) entries \*/",
                                               "\n".join(trace_calls(f"trace-{t.replace(' ', '-')}.txt"))))
             for t, _ in traces}
    names = sorted(set().union(*counts.values()), key=lambda n: -counts["get"].get(n, 0))
    out = ["| system calls of one get (strace) | " + " | ".join(label for _, label in traces) + " |",
           "|---|" + "---|" * len(traces),
           "| all | " + " | ".join(str(sum(counts[t].values())) for t, _ in traces) + " |"]
    for n in names:
        out.append(f"| {n} | " + " | ".join(str(counts[t].get(n, 0)) for t, _ in traces) + " |")
    out.append("| directory entries listed (getdents64) | " + " | ".join(f"{dents[t]:,}" for t, _ in traces) + " |")
    out += ["", "The calls of one get, 40 entries in the profile's folder:", "", "```"]
    out += [re.sub(r"0x[0-9a-f]{6,}", "0x…", c) for c in trace_calls("trace-get.txt")]
    out.append("```")
    return out


# ---- Whole processes, interleaved ----------------------------------------------------------

PROCESS = json.load(open(os.path.join(scratch, "process.json")))
GROUPS = collections.OrderedDict()
for command in PROCESS["commands"]:
    GROUPS.setdefault(command["group"], []).append(command)


def floor_of(group):
    return next(c for c in GROUPS[group] if c["floor"])


def command(group, name):
    return next(c for c in GROUPS[group] if c["name"] == name)


def process_ratio(group, name):
    return ratios(command(group, name)["wall"], floor_of(group)["wall"])


def process_tables():
    out = []
    titles = {"get": "Get of the last entry, 1 KiB profile; floor: open, read, close (`baseline --read`)"}
    for group, commands in GROUPS.items():
        if group.startswith("write"):
            title = (f"Profile of {int(group.split()[1]):,} bytes; floor: the durable rewrite (`baseline`)")
        elif group.startswith("depth"):
            title = (f"1 KiB profile {group.split()[1]} folders below the scratch folder; "
                     "floor: the durable rewrite there")
        else:
            title = titles[group]
        floor = floor_of(group)
        out += [title + ":", "", "| command | median ms | × floor (quartiles) |", "|---|---|---|"]
        for c in commands:
            out.append(f"| {c['name']} | {median(c['wall']) / 1e3:.2f} | {ratios(c['wall'], floor['wall']):.2f} "
                       f"({spread(c['wall'], floor['wall'])}) |")
        out.append("")
    return out


# ---- DOS ------------------------------------------------------------------------------------

DOS = None
if os.path.exists(os.path.join(scratch, "dos.json")):
    DOS = json.load(open(os.path.join(scratch, "dos.json")))


def dos(name):
    figures = DOS["cycles"]["10000"]
    key = next(k for k in figures if k.split("|", 1)[1] == name)
    return median(figures[key])


# ---- Goals ----------------------------------------------------------------------------------

def verdict(value, goal):
    return "met" if value <= goal else "not met"


def goals_table():
    out = ["| Measure | Measured | Goal | |", "|---|---|---|---|"]

    def row(measure, shown, value, goal, goal_text):
        out.append(f"| {measure} | {shown} | {goal_text} | {verdict(value, goal)} |")

    for where, host in HOSTS:
        use(host)
        r = ratios(wall("get"), wall("floor"))
        row(f"in-process get, 1 KiB, x open/read/close (scratch in {where})", f"{r:.1f}x", r, 4, "<= 4x")
    for where, host in HOSTS:
        use(host)
        r = ratios(wall("get"), wall("inih"))
        row(f"in-process get, 1 KiB, x the C INI parser reading the whole file (scratch in {where})", f"{r:.1f}x",
            r, 1.5, "<= 1.5x")
    for where, host in HOSTS:
        use(host)
        r = ratios(wall("get entries10000"), wall("get"))
        row(f"get through a directory of 10,000 entries, x the same through 40 (scratch in {where})", f"{r:.1f}x",
            r, 1.3, "<= 1.3x")
    use(HOSTS[0][1])
    r = process_ratio("depth 60", "profile set")
    row("`profile set` 60 deep, x the floor at 60 deep", f"{r:.2f}x", r, 1.15, "<= 1.15x")
    r = process_ratio("get", "profile get")
    row("`profile get`, whole process, x open/read", f"{r:.2f}x", r, 1.15, "<= 1.15x")
    writes = [process_ratio(g, n) for g in GROUPS if g.startswith("write") for n in ("kitlevel", "profile set")]
    row("kitlevel and `profile set`, x the durable-rewrite floor, 1–32 KiB",
        f"{min(writes):.2f}–{max(writes):.2f}x", max(writes), 1.1, "<= 1.1x")
    if DOS:
        u16, g16 = dos("KITLEVEL update, 16 KiB of entries"), dos("PROFILE get, 16 KiB of entries")
        row("DOS 16 KiB update / get of a profile of entries, cycles=10000", f"{u16:.2f} / {g16:.2f} ms",
            max(u16 / 5, g16 / 4), 1, "<= 5 / 4 ms")
        u1, g1 = dos("KITLEVEL update, 1 KiB of entries"), dos("PROFILE get, 1 KiB of entries")
        c1, cg1 = dos("KITLEVEL update, 1 KiB profile"), dos("PROFILE get, 1 KiB")
        row("DOS 1 KiB update / get (of entries; padded with comments in brackets)",
            f"{u1:.2f} / {g1:.2f} ms ({c1:.2f} / {cg1:.2f})", max(u1 / 2, g1 / 1.2), 1, "<= 2 / 1.2 ms")
    else:
        out.append("| DOS rows | not measured in this run (no DOSBox) | | |")
    return out


# ---- In process writes (Google Benchmark) ----------------------------------------------------

def in_process_writes():
    with open(os.path.join(scratch, "inprocess.json")) as f:
        data = json.load(f)
    m = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, size = b["run_name"].split("/")[:2]
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        m[(name, int(size))] = b["real_time"] * scale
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
    return out


def strace_counts(name):
    counts = {}
    with open(os.path.join(scratch, name)) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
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


lines = ["# Benchmark results", "",
         "Written by `scripts/bench.sh` (the one command that reruns all of it). The host's "
         "profiles are generated by bench/bench_profiles.cpp, [Version] last, in scratch folders "
         "under /tmp; the DOS ones by bench/dos_bench.py. The machine is shared with other "
         "developers' builds and tests: absolute times follow its load (noted below), so every "
         "comparison is a ratio taken inside one round of interleaved runs, and its median over "
         "the rounds is given, with the quartiles of the rounds' ratios. No figure here is a test.",
         "", "| machine | |", "|---|---|"]
lines += [f"| {k} | {v} |" for k, v in machine()]
lines += ["", "## Goals of the second round of speed work", ""]
lines += goals_table()
for where, host in HOSTS:
    use(host)
    lines += ["", f"## In process, interleaved (bench/host_bench.cpp), scratch folder in {where}", "",
              f"Each of {HOST['rounds']} rounds runs every case for a batch of calls (about 20 ms); µs per call "
              "is the median over the rounds, CPU time (user, system) the mean over all of them: where the "
              "wall-clock time is far above the CPU time, the calls waited. The profile is 1,024 bytes, found "
              "through ETC as the programs find it; the folder holds it and other small files up to the count "
              "named; the deep folders lie below the scratch folder.", ""]
    lines += host_table()
    lines += ["", f"### Where a host get's time goes, scratch folder in {where}", "",
              "The steps the library takes for one get, each timed on its own in the same rounds; the "
              "search is timed on a profile loaded once. The open walks the path once, reaching the "
              "profile's folder in one call where no link is on the way, and its size comes from what "
              "it opened; no folder is listed while the one spelling of the profile's name found "
              "there is remembered (the calls below, taken in /tmp). The three plain rows do a walk's "
              "work with bare system calls, once each, to tell what its parts cost.", ""]
    lines += steps_table()
    lines += [""]
use(HOSTS[0][1])
lines += ["System calls of one get, scratch folder in /tmp:", ""]
lines += trace_section()
lines += ["", "## Whole processes, interleaved (bench/process_bench.cpp)", "",
          f"Each of {PROCESS['rounds']} rounds runs every command once (after one round not counted), "
          "its output to /dev/null; the programs are the installed build (build-bench/installed). "
          "Every write run starts from the same durable profile, restored before it with the clock "
          "stopped. Durability differs: kitlevel, `profile set` and the baseline write a new copy, "
          "fsync it, rename it and fsync the folder; git config renames its lock file without any "
          "fsync; the configparser script rewrites the file in place without fsync. Whole-process "
          "CPU times are left out: the kernel accounts them by the tick at this scale.", ""]
lines += process_tables()
lines += ["## In process writes (Google Benchmark, median of 5 repetitions, not interleaved)", "",
          "Insert: the size is the file's after the new entry; delete: before. Each write "
          "iteration starts from a durable file.", ""]
lines += in_process_writes()
lines += ["", "## System calls of one rewrite (kitlevel)", ""]
lines += syscall_section()
print("\n".join(lines))
