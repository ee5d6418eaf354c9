#!/usr/bin/python3
"""Monte Carlo study of a fuel rod's centre temperature on a Dask cluster.

q, R and Ts are drawn from the distributions given on the command line, the
centre temperature T0 of every sample is computed with rodtherm's ufunc on a
dask array, and the mean, the standard deviation and the 5/50/95 % quantiles
of T0 - Ts are printed; a histogram goes to uncertainty.png.

    examples/uncertainty.py                                  # this machine
    examples/uncertainty.py --scheduler tcp://host:8786      # a running cluster
    examples/uncertainty.py --q normal:3e8:5% --Ts uniform:400:600

A distribution is normal:MEAN:SD, uniform:LOW:HIGH,
triangular:LOW:MODE:HIGH or fixed:VALUE; an SD may be given as a percentage
of the mean (normal:1e8:3%). The draws depend only on --seed and --chunk, so a
study gives the same numbers on one machine or on a hundred. Samples without
a real solution (NaN) are counted and left out of the statistics.
"""

import argparse
import dataclasses
import json
import math
import os
import sys

import numpy as np

import rodtherm

QUANTILES = (0.05, 0.50, 0.95)
VARIABLES = ("q", "R", "Ts")
DEFAULTS = {"q": "normal:1e8:3%", "R": "normal:0.005:1%", "Ts": "normal:500:2%"}
UNITS = {"q": "W/m^3", "R": "m", "Ts": "degrees C"}
# Above this many values in a window, the exact quantile search narrows further
# instead of gathering them.
GATHER_LIMIT = 1 << 14
EDGES_PER_ROUND = 4096


@dataclasses.dataclass(frozen=True)
class Distribution:
    kind: str
    parameters: tuple

    def draw(self, rng, size):
        if self.kind == "normal":
            return rng.normal(self.parameters[0], self.parameters[1], size)
        if self.kind == "uniform":
            return rng.uniform(self.parameters[0], self.parameters[1], size)
        if self.kind == "triangular":
            return rng.triangular(*self.parameters, size)
        return np.full(size, self.parameters[0])

    def __str__(self):
        return self.kind + ":" + ":".join(f"{p:g}" for p in self.parameters)


def parse_distribution(text):
    """normal:MEAN:SD (SD may be N%), uniform:LOW:HIGH, triangular:LOW:MODE:HIGH, fixed:VALUE."""
    kind, _, rest = text.partition(":")
    arity = {"normal": 2, "uniform": 2, "triangular": 3, "fixed": 1}
    if kind not in arity:
        raise argparse.ArgumentTypeError(f"'{text}': the kind is one of {', '.join(arity)}")
    fields = rest.split(":") if rest else []
    if len(fields) != arity[kind]:
        raise argparse.ArgumentTypeError(f"'{text}': {kind} takes {arity[kind]} numbers")
    try:
        values = [float(f[:-1]) if f.endswith("%") else float(f) for f in fields]
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}': not a number") from None
    if kind == "normal" and fields[1].endswith("%"):
        values[1] = abs(values[0]) * values[1] / 100
    if not all(math.isfinite(v) for v in values):
        raise argparse.ArgumentTypeError(f"'{text}': the numbers must be finite")
    if kind == "normal" and values[1] < 0:
        raise argparse.ArgumentTypeError(f"'{text}': the SD must not be negative")
    if kind == "uniform" and not values[0] <= values[1]:
        raise argparse.ArgumentTypeError(f"'{text}': LOW must not exceed HIGH")
    if kind == "triangular" and not (values[0] <= values[1] <= values[2] and values[0] < values[2]):
        raise argparse.ArgumentTypeError(f"'{text}': needs LOW <= MODE <= HIGH and LOW < HIGH")
    return Distribution(kind, tuple(values))


def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        # 1e7 and the like, when they are whole numbers.
        number = float(text)
        if not number.is_integer():
            raise argparse.ArgumentTypeError(f"'{text}': not a whole number") from None
        value = int(number)
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}': must be at least 1")
    return value


def block_sizes(samples, chunk):
    full, rest = divmod(samples, chunk)
    return (chunk,) * full + ((rest,) if rest else ())


def draw(distribution, seed, variable, block, size):
    """The draws of one variable in one block: its own stream, so any block can be made anywhere."""
    return distribution.draw(np.random.default_rng([seed, variable, block]), size)


def draws(distributions, seed, sizes):
    """q, R and Ts for every sample, with NumPy alone: what the cluster computes, for checking it."""
    return [
        np.concatenate([draw(d, seed, v, b, s) for b, s in enumerate(sizes)])
        for v, d in enumerate(distributions)
    ]


def temperature_rise(distributions, seed, sizes):
    """T0 - Ts of every sample as a lazy dask array, one block per chunk."""
    import dask.array as da

    blocks = da.arange(len(sizes), chunks=1)

    def variable(v):
        def make(block):
            return draw(distributions[v], seed, v, int(block[0]), sizes[int(block[0])])

        return da.map_blocks(make, blocks, chunks=(sizes,), dtype=np.float64)

    q, R, Ts = (variable(v) for v in range(len(distributions)))
    return rodtherm.center_temperature(q, R, Ts) - Ts


def _below(block, edges):
    # below[j]: how many values lie under edges[j].
    return np.cumsum(np.bincount(np.searchsorted(edges, block, side="right"), minlength=len(edges) + 1))[:-1]


def _between(block, windows):
    return [block[(block >= low) & (block <= high)] for low, high in windows]


def _grid(low, high):
    # Evenly spaced edges from low to high, both included, even where high - low overflows.
    if np.isfinite(high - low):
        edges = np.linspace(low, high, EDGES_PER_ROUND + 1)
    else:
        edges = 2.0 * np.linspace(low / 2, high / 2, EDGES_PER_ROUND + 1)
    edges[0], edges[-1] = low, high
    return np.unique(np.clip(edges, low, high))


def order_statistics(x, ranks, bounds=None):
    """The values of rank k (0 = smallest) of a persisted dask array of finite values, exactly.

    Counts against ever finer grids of edges on the workers; only a few
    thousand values around each rank travel to the client. bounds, if
    known, are the smallest and the largest value.
    """
    import dask

    blocks = list(x.to_delayed().ravel())
    low, high = bounds if bounds else (float(v) for v in dask.compute(x.min(), x.max()))
    # For each rank: its value lies in [low, high], and `under` values lie below low.
    windows = {k: (low, high, 0) for k in ranks}
    found = {}
    while windows:
        grids = {k: _grid(a, b) for k, (a, b, _) in windows.items()}
        edges = np.unique(np.concatenate(list(grids.values())))
        below = sum(dask.compute(*[dask.delayed(_below)(b, edges) for b in blocks]))
        gather = {}
        for k, grid in grids.items():
            under = below[np.searchsorted(edges, grid)]
            j = int(np.searchsorted(under, k, side="right")) - 1
            if j == len(grid) - 1:
                # Rank k is at or above the window's top: it is the top value.
                found[k] = float(grid[-1])
                del windows[k]
                continue
            a, b = float(grid[j]), float(np.nextafter(grid[j + 1], -np.inf))
            windows[k] = (a, b, int(under[j]))
            if a == b:
                found[k] = a
                del windows[k]
            elif under[j + 1] - under[j] <= GATHER_LIMIT:
                gather[k] = windows.pop(k)
        if gather:
            parts = dask.compute(*[dask.delayed(_between)(blk, [w[:2] for w in gather.values()]) for blk in blocks])
            for i, (k, (_, _, under)) in enumerate(gather.items()):
                found[k] = float(np.sort(np.concatenate([p[i] for p in parts]))[k - under])
    return found


def quantiles(x, n, probabilities, bounds=None):
    """NumPy's default (linear) quantiles of the n values of x."""
    positions = {p: (n - 1) * p for p in probabilities}
    ranks = sorted({r for h in positions.values() for r in (math.floor(h), min(math.floor(h) + 1, n - 1))})
    value = order_statistics(x, ranks, bounds)
    result = {}
    for p, h in positions.items():
        i = math.floor(h)
        lower, upper = value[i], value[min(i + 1, n - 1)]
        t, step = h - i, upper - lower
        # NumPy's interpolation, from the nearer neighbour.
        result[p] = upper - step * (1 - t) if t >= 0.5 else lower + step * t
    return result


def study(client, distributions, samples, seed, chunk, bins, progress=True):
    """Runs the study on the client's cluster; the summary and the histogram."""
    import dask
    import dask.array as da
    from distributed import progress as progress_bar

    rise = temperature_rise(distributions, seed, block_sizes(samples, chunk))
    rise = client.persist(rise)
    if progress:
        progress_bar(rise)
        print()
    finite = client.persist(rise[da.isfinite(rise)])
    n = int(da.isfinite(rise).sum().compute())
    summary = {"samples": samples, "without_solution": samples - n}
    if n == 0:
        summary.update({"mean": math.nan, "std": math.nan, **{f"q{round(p * 100)}": math.nan for p in QUANTILES}})
        return summary, (np.zeros(bins, dtype=np.int64), np.linspace(0, 1, bins + 1))
    mean, std, low, high = (float(v) for v in dask.compute(finite.mean(), finite.std(), finite.min(), finite.max()))
    summary.update({"mean": mean, "std": std})
    summary.update({f"q{round(p * 100)}": v for p, v in quantiles(finite, n, QUANTILES, (low, high)).items()})
    counts, edges = da.histogram(finite, bins=bins, range=(low, high) if low < high else (low - 0.5, low + 0.5))
    return summary, (counts.compute(), np.asarray(edges))


def plot(path, summary, histogram, distributions):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    counts, edges = histogram
    fig, ax = plt.subplots(figsize=(7, 4.2), layout="constrained")
    ax.stairs(counts, edges, fill=True, color="#4c72b0", alpha=0.8)
    for p in QUANTILES:
        value = summary[f"q{round(p * 100)}"]
        ax.axvline(value, color="#c44e52", linestyle="--" if p != 0.5 else "-", linewidth=1)
        ax.annotate(f"{round(p * 100)} %", (value, 1), xycoords=("data", "axes fraction"),
                    xytext=(3, -12), textcoords="offset points", color="#c44e52", fontsize=8)
    ax.set_xlabel("T0 − Ts (°C)")
    ax.set_ylabel("samples per bin")
    given = ", ".join(f"{v} {d}" for v, d in zip(VARIABLES, distributions))
    ax.set_title(f"Centre temperature rise, {summary['samples']:,} samples\n{given}", fontsize=9)
    fig.savefig(path, dpi=120, metadata={"Software": None})
    plt.close(fig)


def connect(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        return Client(args.scheduler), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None)
    return Client(cluster), cluster


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    for v in VARIABLES:
        parser.add_argument(f"--{v}", type=parse_distribution, default=parse_distribution(DEFAULTS[v]),
                            metavar="DIST", help=f"{UNITS[v]} (default {DEFAULTS[v]})".replace("%", "%%"))
    parser.add_argument("--samples", type=positive_int, default=10_000_000, help="default 10 million")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--chunk", type=positive_int, default=250_000, help="samples a task (default 250000)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=positive_int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--bins", type=positive_int, default=100)
    parser.add_argument("--output", default=".", metavar="DIR", help="where uncertainty.png goes")
    parser.add_argument("--json", metavar="FILE", help="also write the summary as JSON")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.seed < 0:
        parser.error("--seed must not be negative")
    if not os.path.isdir(args.output):
        parser.error(f"--output: '{args.output}' is not a directory")

    distributions = (args.q, args.R, args.Ts)
    client, cluster = connect(args)
    try:
        summary, histogram = study(client, distributions, args.samples, args.seed, args.chunk, args.bins,
                                   progress=not args.no_progress)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    png = os.path.join(args.output, "uncertainty.png")
    plot(png, summary, histogram, distributions)
    print(f"samples       {summary['samples']} ({summary['without_solution']} without a real solution)")
    print(f"T0 - Ts mean  {summary['mean']:.9g} degrees C")
    print(f"        std   {summary['std']:.9g} degrees C")
    for p in QUANTILES:
        print(f"        {round(p * 100):2d} %  {summary[f'q{round(p * 100)}']:.9g} degrees C")
    print(f"histogram     {png}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({**summary, "seed": args.seed, "chunk": args.chunk,
                       **{v: str(d) for v, d in zip(VARIABLES, distributions)}}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
