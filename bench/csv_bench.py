#!/usr/bin/python3
"""CSV throughput and memory of rodtherm-cli, against a numpy.roots loop.

    bench/csv_bench.py build/src/rodtherm-cli [ROWS]

Writes seeded random cases and runs `rodtherm-cli --csv` on 10 000 and on
ROWS rows (default 2 000 000), on all the CPUs the process may use and under
`taskset -c 0`, reporting rows per second and peak RSS; then on one line of
50 MB, a bad row that must not cost its size in memory. Where numpy is
installed it also times the obvious Python alternative, numpy.roots row by
row, on a sample.

Peak RSS is the child's own (wait4 through /usr/bin/time where it exists;
without it the figure also holds the interpreter's size, as a spawned child
starts from its parent's).
"""

import os
import random
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def write_cases(path, rows, seed=1):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("q,R,Ts\n")
        for _ in range(rows):
            f.write(f"{rng.uniform(1e6, 1e10):.6g},{rng.uniform(1e-3, 1e-2):.4g},{rng.uniform(0, 2000):.5g}\n")


def write_long_line(path, megabytes=50):
    with open(path, "w") as f:
        f.write("1e8,0.005,")
        f.write("5" * (megabytes << 20))
        f.write("\n1e8,0.005,500\n")


def run_cli(cli, path, pinned=False):
    """Seconds and peak RSS (KiB) of one rodtherm-cli --csv run."""
    command = ([TIME, "-f", "%M"] if os.path.exists(TIME) else []) + (["taskset", "-c", "0"] if pinned else [])
    with open(path, "rb") as f:
        start = time.perf_counter()
        child = subprocess.Popen(command + [cli, "--csv"], stdin=f, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        err = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    # Bad rows (the long line) exit 1; anything else is a failure.
    if child.returncode not in (0, 1):
        sys.exit(f"rodtherm-cli failed: {err.decode(errors='replace')}")
    if command and command[0] == TIME:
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
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/src/rodtherm-cli"
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    cpus = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as tmp:
        small, large, long_line = (os.path.join(tmp, name) for name in ("small.csv", "large.csv", "long.csv"))
        write_cases(small, 10_000)
        write_cases(large, rows)
        write_long_line(long_line)

        rates = {}
        for count, path in ((10_000, small), (rows, large)):
            for pinned in (False, True):
                seconds, rss = run_cli(cli, path, pinned)
                where = "taskset -c 0" if pinned else f"{cpus} CPUs"
                rates[count, pinned] = count / seconds
                print(f"rodtherm-cli {count:>9} rows, {where:>12}: {seconds:7.3f} s, {count / seconds:>12,.0f} rows/s, "
                      f"peak RSS {rss / 1024:.1f} MiB")
        seconds, rss = run_cli(cli, long_line)
        print(f"rodtherm-cli one 50 MB line:            {seconds:7.3f} s, peak RSS {rss / 1024:.1f} MiB")

        try:
            import numpy  # noqa: F401
        except ImportError:
            print("numpy.roots loop: numpy is not installed, skipped")
            return
        sample = min(rows, 20000)
        numpy_rate = numpy_loop(large, sample)
        print(f"numpy.roots loop {sample} rows: {numpy_rate:,.0f} rows/s")
        print(f"throughput ratio, all CPUs: {rates[rows, False] / numpy_rate:.1f}x, "
              f"one CPU: {rates[rows, True] / numpy_rate:.1f}x")


if __name__ == "__main__":
    main()
