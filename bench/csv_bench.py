#!/usr/bin/python3
"""CSV throughput and memory of rodtherm-cli, against a C++ pass-through.

    bench/csv_bench.py build/src/rodtherm-cli [ROWS] [--passthrough PATH]
        [--jobs N] [--repeat K] [--against OTHER-CLI]

Writes seeded random cases (ROWS rows, default 20 000 000: one million
written, then repeated) and, in one run, times on them:
  - the pass-through (bench/csv_passthrough.cpp: std::from_chars three times
    and std::to_chars to 15 digits a row) on one core, the I/O bound;
  - rodtherm-cli --csv on all the CPUs the process may use, with --jobs N
    (default 15) and --jobs 1, and pinned to one core;
  - N copies of rodtherm-cli --jobs 1 at once, each on 1/N of the rows: what
    the machine gives N independent single-thread processes, the ceiling of
    --jobs N (shared cores, memory and a host's other guests lower it);
then rodtherm-cli on one line of 50 MB, a bad row that must not cost its
size in memory, and --jobs N on rows that do not read, whose reports are
four times their size, for the peak RSS. It prints rows per second, peak
RSS, and the ratios: all CPUs / pass-through, --jobs N / --jobs 1, one core
/ pass-through, N copies / --jobs 1 and --jobs N / N copies.
"One core" is the first CPU of the process's affinity, so that
`taskset -c 7-14 bench/csv_bench.py ...` keeps every run on CPUs 7 to 14.
Each figure is the best of --repeat runs (default 1), the runs of all the
commands taken in turn, so that a machine whose speed drifts slows all of
them alike. With --against, every rodtherm-cli run is paired with the same
run of the other binary (in turn, same file), and the time ratios are
printed: a before/after comparison in one run. Output goes to /dev/null.
Where numpy is installed it also times the obvious Python alternative,
numpy.roots row by row, on a sample.

Peak RSS is the child's own (wait4 through /usr/bin/time where it exists;
without it the figure also holds the interpreter's size, as a spawned child
starts from its parent's).
"""

import argparse
import importlib.util
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def case_lines(rows, seed=1):
    """Seeded cases; past a million rows the first million repeat."""
    rng = random.Random(seed)
    return [f"{rng.uniform(1e6, 1e10):.6g},{rng.uniform(1e-3, 1e-2):.4g},{rng.uniform(0, 2000):.5g}\n"
            for _ in range(min(rows, 1_000_000))]


def write_rows(f, lines, start, stop):
    """Rows start to stop of the cases, lines repeating."""
    unique = len(lines)
    while start < stop:
        at = start % unique
        end = min(unique, at + stop - start)
        f.write("".join(lines[at:end]))
        start += end - at


def write_cases(path, rows, seed=1):
    with open(path, "w") as f:
        f.write("q,R,Ts\n")
        write_rows(f, case_lines(rows, seed), 0, rows)


def write_parts(paths, rows, seed=1):
    """The same cases cut into len(paths) tables, each with the header."""
    lines = case_lines(rows, seed)
    for k, path in enumerate(paths):
        with open(path, "w") as f:
            f.write("q,R,Ts\n")
            write_rows(f, lines, k * rows // len(paths), (k + 1) * rows // len(paths))


def write_bad_rows(path, rows):
    """Rows that do not read, whose reports are four times their size."""
    block = "".join("\x01" * 80 + f",1,{i}\n" for i in range(100_000))
    with open(path, "w") as f:
        f.write("q,R,Ts\n")
        for _ in range(max(1, rows // 100_000)):
            f.write(block)


def write_long_line(path, megabytes=50):
    # After the header: a first row too long to read would refuse the table.
    with open(path, "w") as f:
        f.write("q,R,Ts\n1e8,0.005,")
        f.write("5" * (megabytes << 20))
        f.write("\n1e8,0.005,500\n")


def run_together(command, paths):
    """Seconds until the last of one run per path, all started at once, ends;
    the largest peak RSS (KiB)."""
    prefix = [TIME, "-f", "%M"] if os.path.exists(TIME) else []
    children, files = [], []
    start = time.perf_counter()
    for path in paths:
        files.append(open(path, "rb"))
        children.append(subprocess.Popen(prefix + command, stdin=files[-1], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE))
    peak = 0
    for child in children:
        err = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{command[0]} failed: {err.decode(errors='replace')}")
        peak = max(peak, int(err.decode().strip().splitlines()[-1]) if prefix else usage.ru_maxrss)
    seconds = time.perf_counter() - start
    for f in files:
        f.close()
    return seconds, peak


def run(command, path, pinned=None, quiet=False):
    """Seconds and peak RSS (KiB) of one run reading path, output to /dev/null
    (and with quiet its reports too)."""
    if quiet:
        command = ["sh", "-c", 'exec "$@" 2>/dev/null', "sh"] + command
    prefix = ([TIME, "-f", "%M"] if os.path.exists(TIME) else []) + (["taskset", "-c", str(pinned)] if pinned is not None else [])
    with open(path, "rb") as f:
        start = time.perf_counter()
        child = subprocess.Popen(prefix + command, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    # Bad rows (the long line) exit 1; anything else is a failure.
    if code not in (0, 1):
        sys.exit(f"{command[0]} failed ({code}): {err.decode(errors='replace')}")
    if prefix and prefix[0] == TIME:
        return seconds, int(err.decode().strip().splitlines()[-1])
    return seconds, usage.ru_maxrss


def numpy_loop(path, limit):
    """Rows per second of a plain Python loop calling numpy.roots."""
    import numpy as np

    rows = 0
    start = time.perf_counter()
    with open(path) as f, open(os.devnull, "w") as out:
        next(f)
        for line in f:
            q, R, Ts = map(float, line.split(","))
            e = -((((R**2 * q + Ts**4) + Ts**3 * 2.9e-06) - Ts**2 * 0.0124) + Ts * 26.3)
            roots = np.roots([1.0, 2.9e-06, -0.0124, 26.3, e])
            real = roots[np.abs(roots.imag) <= 1e-9 * np.abs(roots).max()].real
            out.write(f"{line.rstrip()},{real.max() if real.size else float('nan'):.15g}\n")
            rows += 1
            if rows == limit:
                break
    return rows / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?", default="build/src/rodtherm-cli")
    parser.add_argument("rows", nargs="?", type=int, default=20_000_000)
    parser.add_argument("--passthrough", help="default: bench/rodtherm_csv_passthrough beside the CLI's build")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=15, help="threads of the scaling run against --jobs 1")
    parser.add_argument("--against", help="another rodtherm-cli, each of its runs paired with this one's")
    args = parser.parse_args()
    passthrough = args.passthrough or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.cli))),
                                                   "bench", "rodtherm_csv_passthrough")
    affinity = sorted(os.sched_getaffinity(0))
    cpus, core = len(affinity), affinity[0]
    with tempfile.TemporaryDirectory() as tmp:
        cases, long_line = os.path.join(tmp, "cases.csv"), os.path.join(tmp, "long.csv")
        bad_rows = os.path.join(tmp, "bad.csv")
        parts = [os.path.join(tmp, f"part{k}.csv") for k in range(args.jobs)]
        write_cases(cases, args.rows)
        write_parts(parts, args.rows)
        write_long_line(long_line)
        write_bad_rows(bad_rows, min(args.rows, 2_000_000))
        megabytes = os.path.getsize(cases) / 1e6

        all_cpus, scaled = f"rodtherm-cli --csv, {cpus} CPUs", f"rodtherm-cli --csv --jobs {args.jobs}"
        cli_runs = {
            all_cpus: (["--csv"], None),
            scaled: (["--csv", "--jobs", str(args.jobs)], None),
            "rodtherm-cli --csv --jobs 1": (["--csv", "--jobs", "1"], None),
            "rodtherm-cli --csv, one core": (["--csv"], core),
        }
        runs = {"pass-through, one core": ([passthrough], core)}
        for name, (options, pinned) in cli_runs.items():
            runs[name] = ([args.cli] + options, pinned)
            if args.against:
                runs["against: " + name] = ([args.against] + options, pinned)
        # What this machine gives N single-thread processes at once, each on
        # 1/N of the rows: the most any --jobs N could reach here.
        copies = f"{args.jobs} copies of --jobs 1, 1/{args.jobs} each"
        runs[copies] = ([args.cli, "--csv", "--jobs", "1"], None)
        best, times = {}, {name: [] for name in runs}
        for _ in range(args.repeat):
            for name, (command, pinned) in runs.items():
                if name == copies:
                    seconds, rss = run_together(command, parts)
                else:
                    seconds, rss = run(command, cases, pinned)
                times[name].append(seconds)
                if name not in best or seconds < best[name][0]:
                    best[name] = (seconds, rss)
        rates = {}
        print(f"{args.rows:,} rows ({megabytes:.0f} MB) to /dev/null, best of {args.repeat}, "
              f"{cpus} CPUs, one core = CPU {core}:")
        for name, (seconds, rss) in best.items():
            rates[name] = args.rows / seconds
            print(f"  {name:<42} {seconds:7.2f} s {rates[name] / 1e6:7.2f} M rows/s  peak RSS {rss / 1024:6.1f} MiB")
        base = rates["pass-through, one core"]
        print(f"  ratio {cpus} CPUs / pass-through:      {rates[all_cpus] / base:.2f} (goal >= 1.0)")
        print(f"  ratio --jobs {args.jobs} / --jobs 1:         "
              f"{rates[scaled] / rates['rodtherm-cli --csv --jobs 1']:.2f} (goal >= 10 with 15 CPUs)")
        print(f"  ratio one core / pass-through:      {rates['rodtherm-cli --csv, one core'] / base:.2f} (goal >= 0.5)")
        single = rates["rodtherm-cli --csv --jobs 1"]
        print(f"  ratio {args.jobs} copies / --jobs 1:         {rates[copies] / single:.2f} "
              f"(this machine's ceiling for --jobs {args.jobs})")
        print(f"  ratio --jobs {args.jobs} / {args.jobs} copies:        {rates[scaled] / rates[copies]:.2f} "
              "(the pipeline's share of it)")
        if args.against:
            print("  time / against's time, pair by pair (median, min, max):")
            for name in cli_runs:
                pairs = sorted(a / b for a, b in zip(times[name], times["against: " + name]))
                print(f"    {name:<40} {statistics.median(pairs):.3f} {pairs[0]:.3f} {pairs[-1]:.3f}")
        seconds, rss = run([args.cli, "--csv"], long_line)
        print(f"  rodtherm-cli, one 50 MB line:       {seconds:7.2f} s  peak RSS {rss / 1024:6.1f} MiB")
        seconds, rss = run([args.cli, "--csv", "--jobs", str(args.jobs)], bad_rows, quiet=True)
        print(f"  rodtherm-cli --jobs {args.jobs}, bad rows whose reports are 4x their size: "
              f"{seconds:7.2f} s  peak RSS {rss / 1024:6.1f} MiB")

        if importlib.util.find_spec("numpy") is None:
            print("numpy.roots loop: numpy is not installed, skipped")
            return
        sample = min(args.rows, 20000)
        numpy_rate = numpy_loop(cases, sample)
        print(f"numpy.roots loop, {sample} rows: {numpy_rate:,.0f} rows/s; rodtherm-cli on {cpus} CPUs is "
              f"{rates[f'rodtherm-cli --csv, {cpus} CPUs'] / numpy_rate:,.0f}x that")


if __name__ == "__main__":
    main()
