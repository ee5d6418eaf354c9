#!/usr/bin/python3
"""rodtherm's ufunc against the C++ kernel it wraps and a NumPy Newton, and the Dask study on all cores against one.

    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/src/python \
        bench/python_bench.py build [ROWS] [SAMPLES]

(OpenBLAS's core-type and cache-size overrides are dropped for the run, so
that NumPy's own loops run as on a user's machine.)

1. Writes ROWS (default 1 000 000) seeded physical rows, times the batch
   kernel CenterTemperatures over them in C++
   (build/bench/rodtherm_python_bench_driver), rodtherm.center_temperature
   over the same arrays, and the NumPy Newton a Python user writes (6
   iterations from Ts, with out= buffers), each on one thread, best of
   several repeats, in alternating rounds; reports nanoseconds per element
   and the ratios (goals: ufunc / C++ at most 1.25, the loop's own overhead;
   ufunc / NumPy Newton at most 0.5, and at most 0.25).
2. Runs the Monte Carlo study of examples/uncertainty.py with SAMPLES
   (default 10 000 000) on a local cluster of one worker process and of one
   a core, and reports the speed-up (cluster start-up not included).
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import rodtherm

HERE = pathlib.Path(__file__).resolve().parent
ROUNDS = 3
REPEATS = 5


def physical_rows(n, seed=2026):
    rng = np.random.default_rng(seed)
    return 10.0 ** rng.uniform(6, 10, n), rng.uniform(1e-3, 2e-2, n), rng.uniform(0, 2000, n)


def time_cpp(driver, path):
    done = subprocess.run([driver, path, str(REPEATS)], capture_output=True, text=True, check=True)
    ns, total = done.stdout.split()
    return float(ns), float(total)


def time_ufunc(q, R, Ts):
    out = np.empty_like(q)
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter_ns()
        rodtherm.center_temperature(q, R, Ts, out=out)
        best = min(best, (time.perf_counter_ns() - start) / q.size)
    return best, out


B, C, D = 2.9e-06, -0.0124, 26.3


def numpy_newton(q, R, Ts, out, work):
    """Six Newton steps on F(T) = F(Ts) + q R^2 from Ts, in place: what a NumPy user writes."""
    K, f, slope = work
    # K = F(Ts) + q R^2
    np.add(Ts, B, out=K)
    np.multiply(K, Ts, out=K)
    np.add(K, C, out=K)
    np.multiply(K, Ts, out=K)
    np.add(K, D, out=K)
    np.multiply(K, Ts, out=K)
    np.multiply(q, R, out=f)
    np.multiply(f, R, out=f)
    np.add(K, f, out=K)
    np.copyto(out, Ts)
    for _ in range(6):
        np.add(out, B, out=f)
        np.multiply(f, out, out=f)
        np.add(f, C, out=f)
        np.multiply(f, out, out=f)
        np.add(f, D, out=f)
        np.multiply(f, out, out=f)
        np.subtract(f, K, out=f)
        np.multiply(out, 4.0, out=slope)
        np.add(slope, 3.0 * B, out=slope)
        np.multiply(slope, out, out=slope)
        np.add(slope, 2.0 * C, out=slope)
        np.multiply(slope, out, out=slope)
        np.add(slope, D, out=slope)
        np.divide(f, slope, out=f)
        np.subtract(out, f, out=out)
    return out


def time_newton(q, R, Ts):
    out = np.empty_like(q)
    work = [np.empty_like(q) for _ in range(3)]
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter_ns()
        numpy_newton(q, R, Ts, out, work)
        best = min(best, (time.perf_counter_ns() - start) / q.size)
    return best, out


def ufunc_against_cpp(build, rows):
    driver = str(pathlib.Path(build) / "bench" / "rodtherm_python_bench_driver")
    q, R, Ts = physical_rows(rows)
    with tempfile.NamedTemporaryFile(suffix=".f64") as f:
        f.write(np.concatenate([q, R, Ts]).tobytes())
        f.flush()
        cpp, py, newton = [], [], []
        for _ in range(ROUNDS):
            ns, total = time_cpp(driver, f.name)
            cpp.append(ns)
            ns, out = time_ufunc(q, R, Ts)
            py.append(ns)
            ns, approximate = time_newton(q, R, Ts)
            newton.append(ns)
    # Summed in the same order as the C++ loop: equal only if every element is.
    same = sum(out.tolist()) == total
    ratio = min(py) / min(cpp)
    against_newton = min(py) / min(newton)
    with np.errstate(invalid="ignore"):
        close = np.mean(np.abs(approximate - out) <= np.spacing(np.abs(out)))
    print(f"CenterTemperature, {rows} physical rows, one thread, best of {ROUNDS} x {REPEATS}")
    print(f"  C++ batch kernel  {min(cpp):8.1f} ns/element")
    print(f"  ufunc             {min(py):8.1f} ns/element")
    print(f"  NumPy Newton x6   {min(newton):8.1f} ns/element  ({close:.1%} of rows within 1 ulp)")
    print(f"  ufunc / C++       {ratio:8.3f}  (goal <= 1.25: {'met' if ratio <= 1.25 else 'NOT met'})")
    print(f"  ufunc / Newton    {against_newton:8.3f}  (goals <= 0.5: {'met' if against_newton <= 0.5 else 'NOT met'};"
          f" <= 0.25: {'met' if against_newton <= 0.25 else 'NOT met'})")
    print(f"  same results      {'yes' if same else 'NO'}")
    return ratio


def dask_speedup(samples):
    sys.path.insert(0, str(HERE.parent / "examples"))
    import uncertainty
    from distributed import Client, LocalCluster

    distributions = [uncertainty.parse_distribution(uncertainty.DEFAULTS[v]) for v in uncertainty.VARIABLES]
    cores = os.cpu_count() or 1
    seconds = {}
    for workers in (1, cores):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            client.run(lambda: __import__("rodtherm"))
            start = time.perf_counter()
            summary, _ = uncertainty.study(client, distributions, samples, 2026, 250_000, 100, progress=False)
            seconds[workers] = time.perf_counter() - start
    print(f"Dask uncertainty study, {samples} samples, chunks of 250000")
    print(f"  1 worker          {seconds[1]:8.2f} s")
    print(f"  {cores} workers        {seconds[cores]:8.2f} s")
    print(f"  speed-up          {seconds[1] / seconds[cores]:8.2f} x on {cores} cores")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    rows = int(float(sys.argv[2])) if len(sys.argv) > 2 else 1_000_000
    samples = int(float(sys.argv[3])) if len(sys.argv) > 3 else 10_000_000
    ufunc_against_cpp(sys.argv[1], rows)
    dask_speedup(samples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
