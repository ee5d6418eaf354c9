#!/usr/bin/python3
"""Every rodtherm ufunc against center_temperature, in one run on one thread.

    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH=build/src/python \
        bench/ufunc_bench.py [ROWS]

On ROWS (default 1 000 000) seeded physical rods and their centre
temperatures: nanoseconds per element of each ufunc, best of several
repeats in alternating rounds, and its ratio to center_temperature on the
same rows (goals: the inverses at most 3, temperature_rise at most 1.5).
Then center_temperature on float32 arrays (goal at most 1.5 x float64), on
stride-2 views and with a broadcast scalar (each at most 1.3 x contiguous),
and the cost of one call at n = 1 against np.add.
"""

import sys
import time

import numpy as np

import rodtherm

ROUNDS = 3
REPEATS = 5


def physical_rows(n, seed=2026):
    rng = np.random.default_rng(seed)
    return 10.0 ** rng.uniform(3, 11, n), 10.0 ** rng.uniform(-4, -1, n), rng.uniform(0, 3000, n)


def best_ns(call, n):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter_ns()
        call()
        best = min(best, (time.perf_counter_ns() - start) / n)
    return best


def main():
    rows = int(float(sys.argv[1])) if len(sys.argv) > 1 else 1_000_000
    q, R, Ts = physical_rows(rows)
    T0 = rodtherm.center_temperature(q, R, Ts)
    out = np.empty_like(q)
    q32, R32, Ts32 = (a.astype(np.float32) for a in (q, R, Ts))
    out32 = np.empty_like(q32)
    # Views of every other element of arrays twice as long.
    q2, R2, Ts2 = (np.repeat(a, 2)[::2] for a in (q, R, Ts))
    out2 = np.empty(2 * rows)[::2]
    cases = {
        "center_temperature": lambda: rodtherm.center_temperature(q, R, Ts, out=out),
        "heat_density": lambda: rodtherm.heat_density(R, Ts, T0, out=out),
        "radius": lambda: rodtherm.radius(q, Ts, T0, out=out),
        "surface_temperature": lambda: rodtherm.surface_temperature(q, R, T0, out=out),
        "float32": lambda: rodtherm.center_temperature(q32, R32, Ts32, out=out32),
        "stride 2": lambda: rodtherm.center_temperature(q2, R2, Ts2, out=out2),
        "broadcast Ts": lambda: rodtherm.center_temperature(q, R, 500.0, out=out),
    }
    for name in ("temperature_rise",):
        if hasattr(rodtherm, name):
            ufunc = getattr(rodtherm, name)
            cases[name] = lambda ufunc=ufunc: ufunc(q, R, Ts, out=out)
    if hasattr(rodtherm, "sensitivities"):
        outs = tuple(np.empty_like(q) for _ in range(3))
        cases["sensitivities"] = lambda: rodtherm.sensitivities(q, R, Ts, out=outs)
    times = {name: [] for name in cases}
    for _ in range(ROUNDS):
        for name, call in cases.items():
            times[name].append(best_ns(call, rows))
    base = min(times["center_temperature"])
    goals = {"heat_density": 3.0, "radius": 3.0, "surface_temperature": 3.0, "temperature_rise": 1.5,
             "float32": 1.5, "stride 2": 1.3, "broadcast Ts": 1.3}
    print(f"{rows} physical rows, one thread, best of {ROUNDS} x {REPEATS}")
    for name, ts in times.items():
        ratio = min(ts) / base
        goal = goals.get(name)
        verdict = f"  (goal <= {goal}: {'met' if ratio <= goal else 'NOT met'})" if goal else ""
        print(f"  {name:20s} {min(ts):8.2f} ns/element  {ratio:7.2f} x center_temperature{verdict}")

    one = [np.array([x]) for x in (1e8, 0.005, 500.0)]
    one_out = np.empty(1)
    calls = 20000
    single = min(best_ns(lambda: [rodtherm.center_temperature(*one, out=one_out) for _ in range(calls)], calls)
                 for _ in range(ROUNDS))
    add = min(best_ns(lambda: [np.add(one[0], one[1], out=one_out) for _ in range(calls)], calls)
              for _ in range(ROUNDS))
    print(f"  one call at n = 1    {single:8.1f} ns  (np.add {add:.1f} ns)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
