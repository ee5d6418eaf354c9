#!/usr/bin/python3
"""The CSV job on Dask against rodtherm-cli --csv --precision 17, in one run.

    PYTHONPATH=build/src/python bench/dask_csv_bench.py build/src/rodtherm-cli
        [--size 2.1G] [--partition-sizes 8M,16M,32M,64M,128M] [--workers N] [--job PATH]
        [--input FILE] [--work DIR] [--repeat K]

Writes seeded random cases (the rows of bench/csv_bench.py) to one file of
--size bytes (at least 2 GB by default; --input takes an existing one), reads
it once so that it is in the page cache, and times, in turn:
  - rodtherm-cli --csv --precision 17 --jobs 1, and on all CPUs (no --jobs),
    into a file beside the job's output and into /dev/null;
  - examples/csv_on_dask.py's job (or --job PATH's) on a running local
    cluster of one single-threaded worker process, at the default partition
    size, then on one of --workers (one a CPU by default) at the default size
    and at each of --partition-sizes.
The job's runs write their output into --work (under /dev/shm where there is
room, so that the disk is not what is measured), to part files removed after
each run; rodtherm-cli's into one file there, and into /dev/null. A cluster's start-up is timed
apart and left out of the job's figures. The peak RSS is each worker
process's own high-water mark (VmHWM), read after the job; a cluster is
started afresh for the default size so that its figure is that size's.

Prints MB/s (input bytes), the ratios the job must reach (one worker against
--jobs 1, all workers against all CPUs) and /proc/loadavg before and after,
since other work on the machine lowers every figure.
"""

import argparse
import inspect
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import types

HERE = pathlib.Path(__file__).resolve().parent


def load(path, name):
    """A script beside this one as a module: the scripts are no package."""
    path = pathlib.Path(path)
    module = types.ModuleType(name)
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


def byte_count(text):
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper().removesuffix("B").removesuffix("I")
    unit = text[-1] if text and text[-1] in units else ""
    return int(float(text[: len(text) - len(unit)]) * units[unit])


def write_input(path, size):
    """Seeded cases with a header, repeated up to `size` bytes (whole rows)."""
    cases = load(HERE / "csv_bench.py", "csv_bench").case_lines(1_000_000)
    block = "".join(cases).encode()
    with open(path, "wb") as f:
        f.write(b"q,R,Ts\n")
        written = 7
        while written + len(block) <= size:
            f.write(block)
            written += len(block)
        for line in cases:
            if written >= size:
                break
            f.write(line.encode())
            written += len(line)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def loadavg():
    return pathlib.Path("/proc/loadavg").read_text().strip()


def run_cli(cli, path, work, jobs):
    """Seconds of rodtherm-cli into a file of `work`, or into /dev/null where work is None."""
    out = work / "cli.csv" if work is not None else pathlib.Path(os.devnull)
    command = [cli, "--csv", "--precision", "17", str(path)] + ([] if jobs is None else ["--jobs", str(jobs)])
    with open(out, "wb") as f:
        begin = time.perf_counter()
        done = subprocess.run(command, stdout=f, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - begin
    if done.returncode != 0:
        sys.exit(f"rodtherm-cli failed: {done.stderr.decode(errors='replace')}")
    if work is not None:
        out.unlink()
    return seconds


def peak_rss():
    """This process's high-water mark in bytes (VmHWM), run in each worker."""
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0


class Cluster:
    """A local cluster of single-threaded worker processes; its start-up timed."""

    def __init__(self, workers):
        from distributed import Client, LocalCluster

        begin = time.perf_counter()
        self.cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                    dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
        self.client = Client(self.cluster)
        self.client.wait_for_workers(workers)
        self.startup = time.perf_counter() - begin

    def peak(self):
        return max(self.client.run(peak_rss).values())

    def close(self):
        self.client.close()
        self.cluster.close()


def run_job(job, client, path, work, partition):
    out = work / "parts"
    out.mkdir()
    kwargs = {"progress": False}
    if "reports" in inspect.signature(job.run_job).parameters:
        kwargs["reports"] = open(os.devnull, "wb")
    begin = time.perf_counter()
    job.run_job(client, [str(path)], str(out), partition, **kwargs)
    seconds = time.perf_counter() - begin
    shutil.rmtree(out)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("cli")
    parser.add_argument("--size", type=byte_count, default=byte_count("2.1G"))
    parser.add_argument("--input", type=pathlib.Path, help="an existing table instead of the seeded one")
    parser.add_argument("--partition-sizes", default="8M,16M,32M,64M,128M")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--job", type=pathlib.Path, default=HERE.parent / "examples" / "csv_on_dask.py")
    parser.add_argument("--work", type=pathlib.Path, help="where the outputs go (default: under /dev/shm)")
    parser.add_argument("--repeat", type=int, default=1, help="best of K runs of each")
    args = parser.parse_args()

    shm = pathlib.Path("/dev/shm")
    base = args.work or (shm if shm.is_dir() and shutil.disk_usage(shm).free > 2 * args.size else None)
    work = pathlib.Path(tempfile.mkdtemp(prefix="dask-csv-bench-", dir=base))
    temporary = pathlib.Path(tempfile.mkdtemp(prefix="dask-csv-bench-input-"))
    try:
        path = args.input
        if path is None:
            path = temporary / "cases.csv"
            begin = time.perf_counter()
            write_input(path, args.size)
            print(f"input: {path.stat().st_size / 1e9:.2f} GB written in {time.perf_counter() - begin:.1f} s")
        size = path.stat().st_size
        warm(path)
        job = load(args.job, "csv_on_dask")
        default = job.DEFAULT_PARTITION
        print(f"job: {args.job} (default partition {default >> 20} MiB); output in {work}")
        print(f"loadavg before: {loadavg()}")

        def best(run):
            return min(run() for _ in range(args.repeat))

        figures = {}
        figures["cli 1"] = best(lambda: run_cli(args.cli, path, work, 1))
        figures["cli all"] = best(lambda: run_cli(args.cli, path, work, None))
        figures["cli 1 null"] = best(lambda: run_cli(args.cli, path, None, 1))
        figures["cli all null"] = best(lambda: run_cli(args.cli, path, None, None))

        one = Cluster(1)
        print(f"local cluster of 1 worker: started in {one.startup:.2f} s")
        figures["dask 1"] = best(lambda: run_job(job, one.client, path, work, default))
        peak_one = one.peak()
        one.close()

        many = Cluster(args.workers)
        print(f"local cluster of {args.workers} workers: started in {many.startup:.2f} s")
        figures["dask all"] = best(lambda: run_job(job, many.client, path, work, default))
        peak_many = many.peak()
        sweep = {}
        for text in args.partition_sizes.split(","):
            partition = byte_count(text)
            sweep[partition] = best(lambda: run_job(job, many.client, path, work, partition))
        many.close()
        print(f"loadavg after: {loadavg()}")

        def rate(seconds):
            return size / 1e6 / seconds

        print(f"\n{size / 1e9:.2f} GB, {os.cpu_count()} CPUs, {args.workers} workers")
        names = {"cli 1": "rodtherm-cli --jobs 1, into a file", "cli all": "rodtherm-cli on all CPUs, into a file",
                 "cli 1 null": "rodtherm-cli --jobs 1, into /dev/null",
                 "cli all null": "rodtherm-cli on all CPUs, into /dev/null",
                 "dask 1": "the job on 1 worker", "dask all": f"the job on {args.workers} workers"}
        for name, seconds in figures.items():
            print(f"  {names[name]:40s} {seconds:7.2f} s  {rate(seconds):8.1f} MB/s")
        for partition, seconds in sweep.items():
            print(f"  dask all, {partition >> 20:4d} MiB partitions: {seconds:7.2f} s  {rate(seconds):8.1f} MB/s")
        print(f"  peak RSS of the largest worker at {default >> 20} MiB partitions: one worker "
              f"{peak_one / 2**20:.0f} MiB, {args.workers} workers {peak_many / 2**20:.0f} MiB (goal <= 256 MiB)")
        for sink, suffix in (("into a file", ""), ("into /dev/null", " null")):
            print(f"  job on 1 worker / rodtherm-cli --jobs 1 {sink}: "
                  f"{figures['cli 1' + suffix] / figures['dask 1']:.3f} (goal >= 0.7)")
            print(f"  job on {args.workers} workers / rodtherm-cli on all CPUs {sink}: "
                  f"{figures['cli all' + suffix] / figures['dask all']:.3f} (goal >= 0.5)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    main()
