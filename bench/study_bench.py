#!/usr/bin/python3
"""The uncertainty study on a running cluster of 15 workers against plain NumPy in one process.

    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/src/python \
        bench/study_bench.py [--workers 15] [--largest 1e9] [--repeats 3]

Starts `dask scheduler` and WORKERS single-threaded `dask worker` processes
on 127.0.0.1, then times whole processes, each a fresh interpreter:
examples/uncertainty.py --scheduler on 10^4, 10^7, 10^8 samples, and a NumPy
program drawing the same samples from the same streams in one process and
computing the same quantiles with numpy.quantile, the mean and the standard
deviation of both arrays. Each side's time net of its own 10^4-sample run
(interpreter, imports, connecting) is the figure; the whole-process times
are printed beside. Goals: the study at most 0.25x NumPy's net time at 10^7
and 0.12x at 10^8; the study's fixed cost (its whole 10^4 run) at most 1.0 s.
Then 10^9 samples (--largest): finishes, wall time, and the peak resident
memory of every worker (VmHWM, over the worker's life), at most 1 GiB;
NumPy's time there is estimated as 10x its net time at 10^8. The passes
each study made are printed (goal: at most 3). Best of REPEATS runs, 10^8
and above once. The load average is printed beside each figure: other work
on the machine skews them.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
SEED = 2026

NUMPY_STUDY = """
import sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np
import rodtherm
import uncertainty
samples = int(sys.argv[2])
distributions = [uncertainty.parse_distribution(uncertainty.DEFAULTS[v]) for v in uncertainty.VARIABLES]
q, R, Ts = uncertainty.draws(distributions, int(sys.argv[3]), uncertainty.block_sizes(samples, int(sys.argv[4])))
T0 = rodtherm.center_temperature(q, R, Ts)
rise = rodtherm.temperature_rise(q, R, Ts)
solved = np.isfinite(rise)
for x in (rise[solved], T0[solved]):
    print(float(np.mean(x)), float(np.std(x)), *np.quantile(x, uncertainty.QUANTILES))
"""


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def timed(command):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True)
    took = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"study_bench: {' '.join(command)} failed:\n{done.stderr}")
    return took, done.stdout


class RunningCluster:
    def __init__(self, folder, workers):
        dask = shutil.which("dask", path=os.path.dirname(sys.executable)) or shutil.which("dask")
        if dask is None:
            sys.exit("study_bench: the dask command (python3-distributed) is not installed")
        self.folder = folder
        self.processes = []
        scheduler_file = folder / "scheduler.json"
        self._start([sys.executable, dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                     "--scheduler-file", str(scheduler_file)], "scheduler")
        deadline = time.monotonic() + 60
        while not (scheduler_file.exists() and scheduler_file.stat().st_size > 0):
            if time.monotonic() > deadline:
                self.stop()
                sys.exit("study_bench: the scheduler did not start")
            time.sleep(0.05)
        self.address = json.loads(scheduler_file.read_text())["address"]
        self.workers = [self._start([sys.executable, dask, "worker", self.address, "--no-nanny", "--nthreads", "1",
                                     "--host", "127.0.0.1", "--no-dashboard", "--name", f"w{i}",
                                     "--local-directory", str(folder / f"w{i}")], f"w{i}")
                        for i in range(workers)]
        from distributed import Client

        with Client(self.address, timeout=60) as client:
            client.wait_for_workers(workers, timeout=120)

    def _start(self, command, name):
        with open(self.folder / f"{name}.log", "wb") as log:
            process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def peak_rss(self):
        """Each worker's peak resident memory so far, in bytes."""
        peaks = []
        for p in self.workers:
            with open(f"/proc/{p.pid}/status") as f:
                line = next(line for line in f if line.startswith("VmHWM:"))
            peaks.append(int(line.split()[1]) * 1024)
        return peaks

    def stop(self):
        for p in self.processes:
            if p.poll() is None:
                p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def study_command(address, samples, json_file):
    return [sys.executable, str(EXAMPLES / "uncertainty.py"), "--scheduler", address, "--samples", str(samples),
            "--seed", str(SEED), "--no-progress", "--json", str(json_file)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workers", type=int, default=15)
    parser.add_argument("--largest", type=float, default=1e9, help="the samples of the memory run (0: none)")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        cluster = RunningCluster(folder, args.workers)
        try:
            print(f"running cluster: {args.workers} workers of one thread at {cluster.address}")
            print(f"{'samples':>12} {'study s':>9} {'NumPy s':>9} {'study net':>10} {'NumPy net':>10} "
                  f"{'ratio':>7} {'passes':>6}  load (1, 5, 15 min)")
            base = None
            for samples in (10_000, 10_000_000, 100_000_000):
                repeats = args.repeats if samples < 10**8 else 1
                summary_file = folder / f"study-{samples}.json"
                study = min(timed(study_command(cluster.address, samples, summary_file))[0] for _ in range(repeats))
                summary = json.loads(summary_file.read_text())
                study_load = load()
                numpy = min(timed([sys.executable, "-c", NUMPY_STUDY, str(EXAMPLES), str(samples), str(SEED),
                                   str(summary["chunk"])])[0] for _ in range(repeats))
                if base is None:
                    base = (study, numpy)
                    print(f"{samples:>12,} {study:>9.3f} {numpy:>9.3f} {'':>10} {'':>10} {'':>7} "
                          f"{summary['passes']:>6}  {study_load}")
                    print(f"fixed cost of a study on the running cluster: {study:.3f} s (goal <= 1.0)")
                    continue
                net_study, net_numpy = study - base[0], numpy - base[1]
                print(f"{samples:>12,} {study:>9.3f} {numpy:>9.3f} {net_study:>10.3f} {net_numpy:>10.3f} "
                      f"{net_study / net_numpy:>7.3f} {summary['passes']:>6}  {study_load}  "
                      f"(goal {'0.25' if samples == 10**7 else '0.12'})")
            if args.largest:
                samples = int(args.largest)
                summary_file = folder / "study-largest.json"
                study, _ = timed(study_command(cluster.address, samples, summary_file))
                summary = json.loads(summary_file.read_text())
                peaks = cluster.peak_rss()
                print(f"{samples:,} samples: {study:.1f} s whole process, {summary['passes']} passes, "
                      f"{summary['tasks']} tasks of {summary['chunk']}; load {load()}")
                print(f"  peak RSS of the {len(peaks)} workers: max {max(peaks) / 2**20:.0f} MiB, "
                      f"min {min(peaks) / 2**20:.0f} MiB (goal <= 1024 MiB)")
                if base is not None and net_numpy:
                    print(f"  NumPy in one process, estimated from 10^8: {net_numpy * samples / 10**8:.0f} s "
                          "(and 32 GB for its four arrays)")
        finally:
            cluster.stop()


if __name__ == "__main__":
    main()
