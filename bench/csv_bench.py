#!/usr/bin/python3
"""CSV throughput and memory of rodtherm-cli against a numpy.roots loop.

    bench/csv_bench.py build/src/rodtherm-cli [ROWS]

Writes seeded random cases, runs `rodtherm-cli --csv` on 1 000 and on ROWS
rows (default 1 000 000) and reports the peak RSS of each, then times the
obvious Python alternative, numpy.roots row by row, on a sample and compares
rows per second.
"""

import os
import random
import resource
import subprocess
import sys
import tempfile
import time


def write_cases(path, rows, seed=1):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("q,R,Ts\n")
        for _ in range(rows):
            f.write(f"{rng.uniform(1e6, 1e10):.6g},{rng.uniform(1e-3, 1e-2):.4g},{rng.uniform(0, 2000):.5g}\n")


def run_cli(cli, path):
    """Seconds and peak RSS (KiB) of one rodtherm-cli --csv run."""
    script = (
        "import resource, subprocess, sys, time\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[2]) as f:\n"
        "    subprocess.run([sys.argv[1], '--csv'], stdin=f, stdout=subprocess.DEVNULL, check=True)\n"
        "print(time.perf_counter() - t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
    )
    # A fresh interpreter per run, so the peak RSS is this child's alone.
    out = subprocess.run([sys.executable, "-c", script, cli, path], capture_output=True, text=True, check=True)
    seconds, rss = out.stdout.split()
    return float(seconds), int(rss)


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
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    with tempfile.TemporaryDirectory() as tmp:
        small, large = os.path.join(tmp, "small.csv"), os.path.join(tmp, "large.csv")
        write_cases(small, 1000)
        write_cases(large, rows)

        small_s, small_rss = run_cli(cli, small)
        large_s, large_rss = run_cli(cli, large)
        cli_rate = rows / large_s
        print(f"rodtherm-cli  1000 rows: {small_s:.3f} s, peak RSS {small_rss / 1024:.1f} MiB")
        print(f"rodtherm-cli {rows} rows: {large_s:.3f} s, peak RSS {large_rss / 1024:.1f} MiB, "
              f"{cli_rate:,.0f} rows/s")

        sample = min(rows, 20000)
        numpy_rate = numpy_loop(large, sample)
        print(f"numpy.roots loop {sample} rows: {numpy_rate:,.0f} rows/s")
        print(f"throughput ratio: {cli_rate / numpy_rate:.1f}x")
        print(f"peak RSS difference: {(large_rss - small_rss) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
