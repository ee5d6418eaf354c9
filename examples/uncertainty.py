#!/usr/bin/python3
"""Monte Carlo study of a fuel rod's centre temperature on a Dask cluster.

q, R and Ts are drawn from the distributions given on the command line, the
centre temperature T0 of every sample is computed with rodtherm's ufunc on a
dask array, and the mean, the standard deviation and the 5/50/95 % quantiles
of T0 - Ts and of T0 are printed; a histogram of T0 - Ts goes to uncertainty.png.

    examples/uncertainty.py                                  # this machine
    examples/uncertainty.py --scheduler tcp://host:8786      # a running cluster
    examples/uncertainty.py --q normal:3e8:5% --Ts uniform:400:600

A distribution is normal:MEAN:SD, uniform:LOW:HIGH,
triangular:LOW:MODE:HIGH or fixed:VALUE; an SD may be given as a percentage
of the mean (normal:1e8:3%). Samples without a real solution (NaN) are counted
and left out of the statistics.

The numbers depend only on the distributions, --samples, --seed and --chunk:
sample i of task b is drawn from a stream of its own, seeded with (seed,
variable, b), so a study gives the same numbers on one machine or on a
hundred, and when a worker dies mid-study its tasks are redone elsewhere with
the same draws. Without --chunk, the chunk is chosen from the cluster (at
least 4 tasks a worker thread, at most 250000 samples a task) and printed:
pass it as --chunk to get the same numbers on a cluster of another size.
"""

import argparse
import dataclasses
import importlib
import json
import logging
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
# Without --chunk: enough tasks that a slow or lost worker holds up little, each
# still long enough (a quarter of a second) that scheduling costs little.
TASKS_PER_THREAD = 4
CLOSE_AFTER_FAILURE = 1.0
MAX_CHUNK = 250_000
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
    # NumPy draws from LOW + (HIGH - LOW) * u, and a triangle from products of its
    # widths: these must be doubles.
    width = values[-1] - values[0]
    if kind in ("uniform", "triangular") and not math.isfinite(width):
        raise argparse.ArgumentTypeError(f"'{text}': HIGH - LOW is beyond the range of double")
    if kind == "triangular" and not math.isfinite(width * max(values[1] - values[0], values[2] - values[1])):
        raise argparse.ArgumentTypeError(f"'{text}': too wide to draw from (HIGH - LOW squared overflows)")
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


def temperatures(distributions, seed, sizes):
    """T0 and T0 - Ts of every sample as lazy dask arrays, one block per chunk."""
    import dask.array as da

    blocks = da.arange(len(sizes), chunks=1)

    def variable(v):
        def make(block):
            return draw(distributions[v], seed, v, int(block[0]), sizes[int(block[0])])

        return da.map_blocks(make, blocks, chunks=(sizes,), dtype=np.float64)

    q, R, Ts = (variable(v) for v in range(len(distributions)))
    T0 = rodtherm.center_temperature(q, R, Ts)
    return T0, T0 - Ts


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


def default_chunk(samples, threads):
    """Samples a task when --chunk is not given: at least TASKS_PER_THREAD tasks a worker thread."""
    return max(1, min(MAX_CHUNK, -(-samples // (TASKS_PER_THREAD * max(1, threads)))))


def cluster_threads(client):
    # A scheduler lost after the workers were counted leaves no identity behind:
    # that is a lost scheduler, not a fault of the study.
    info = client.scheduler_info()
    workers = info.get("workers") if isinstance(info, dict) else None
    if not workers:
        raise OSError("the scheduler's list of workers is gone")
    return sum(w["nthreads"] for w in workers.values())


def _summary(x, n, bounds):
    import dask

    mean, std = (float(v) for v in dask.compute(x.mean(), x.std()))
    return {"mean": mean, "std": std,
            **{f"q{round(p * 100)}": v for p, v in quantiles(x, n, QUANTILES, bounds).items()}}


def study(client, distributions, samples, seed, chunk, bins, progress=True):
    """Runs the study on the client's cluster: the summary and the histogram of T0 - Ts.

    The summary's mean, std and qNN are those of T0 - Ts; T0 has its own under "T0".
    """
    import dask
    import dask.array as da
    from distributed import progress as progress_bar

    sizes = block_sizes(samples, chunk)
    T0, rise = temperatures(distributions, seed, sizes)
    T0, rise = client.persist([T0, rise])
    if progress:
        progress_bar(rise)
        print()
    keep = da.isfinite(rise)
    finite_rise, finite_T0 = client.persist([rise[keep], T0[keep]])
    n = int(keep.sum().compute())
    summary = {"samples": samples, "without_solution": samples - n, "chunk": chunk, "tasks": len(sizes)}
    if n == 0:
        return summary, None
    low, high, low_T0, high_T0 = (float(v) for v in dask.compute(
        finite_rise.min(), finite_rise.max(), finite_T0.min(), finite_T0.max()))
    summary.update(_summary(finite_rise, n, (low, high)))
    summary["T0"] = _summary(finite_T0, n, (low_T0, high_T0))
    counts, edges = da.histogram(finite_rise, bins=bins, range=(low, high) if low < high else (low - 0.5, low + 0.5))
    return summary, (counts.compute(), np.asarray(edges))


# Temperature differences in the unit that keeps their numbers between 1 and 1000.
DIFFERENCE_UNITS = ((1.0, "K"), (1e-3, "mK"), (1e-6, "µK"), (1e-9, "nK"))


def difference_unit(largest):
    """(scale, name) for temperature differences whose largest magnitude is given."""
    for scale, name in DIFFERENCE_UNITS:
        if largest >= scale:
            return scale, name
    return DIFFERENCE_UNITS[-1]


def readable(value):
    """4 significant digits, powers of ten as 3×10⁸ rather than 3e+08."""
    text = f"{value:.4g}"
    if "e" not in text:
        return text
    mantissa, exponent = text.split("e")
    power = "10" + str(int(exponent)).translate(str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹"))
    return power if mantissa == "1" else f"{mantissa}×{power}"


def describe(variable, distribution):
    """A distribution in words, for a title."""
    names = {"q": ("q", "W/m³", 1.0), "R": ("R", "mm", 1e-3), "Ts": ("Ts", "°C", 1.0)}
    name, unit, scale = names[variable]
    p = [f"{readable(v / scale)} {unit}" for v in distribution.parameters]
    if distribution.kind == "normal":
        return f"{name} normal, mean {p[0]}, SD {p[1]}"
    if distribution.kind == "uniform":
        return f"{name} uniform from {p[0]} to {p[1]}"
    if distribution.kind == "triangular":
        return f"{name} triangular from {p[0]} to {p[2]}, peak {p[1]}"
    return f"{name} = {p[0]}"


def plot(path, summary, histogram, distributions):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    counts, edges = histogram
    scale, unit = difference_unit(float(np.max(np.abs(edges))))
    fig, ax = plt.subplots(figsize=(7, 4.4), layout="constrained")
    ax.stairs(counts, edges / scale, fill=True, color="#4c72b0", alpha=0.8, label="samples")
    for p in QUANTILES:
        value = summary[f"q{round(p * 100)}"] / scale
        ax.axvline(value, color="#c44e52", linestyle="--" if p != 0.5 else "-", linewidth=1)
        ax.annotate(f"{round(p * 100)} %", (value, 1), xycoords=("data", "axes fraction"),
                    xytext=(3, -12), textcoords="offset points", color="#c44e52", fontsize=8)
    ax.ticklabel_format(axis="x", useOffset=False, style="plain")
    ax.set_xlabel(f"centre temperature rise T0 − Ts ({unit})")
    ax.set_ylabel("samples per bin")
    given = "\n".join(describe(v, d) for v, d in zip(VARIABLES, distributions))
    ax.set_title(f"Centre temperature rise over {summary['samples']:,} samples\n"
                 f"median (solid line), 5 % and 95 % quantiles (dashed)\n{given}", fontsize=9)
    fig.savefig(path, dpi=120, metadata={"Software": None})
    plt.close(fig)


class UsageError(Exception):
    pass


def check_scheduler_address(text):
    """The address as distributed reads it; a UsageError naming it if it cannot be one."""
    from distributed.comm import parse_address, parse_host_port
    from distributed.comm.registry import backends

    try:
        protocol, location = parse_address(text)
        host, port = parse_host_port(location)
    except (ValueError, TypeError):
        raise UsageError(f"--scheduler: '{text}' is not an address like tcp://host:8786") from None
    if protocol not in backends:
        raise UsageError(f"--scheduler: '{text}': the protocol is one of {', '.join(backends)}")
    if not host or not 0 < port < 65536:
        raise UsageError(f"--scheduler: '{text}' needs a host and a port from 1 to 65535")
    return text


def check_writable_file(option, path):
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise UsageError(f"{option}: '{path}' is a directory")
    if not os.path.isdir(folder):
        raise UsageError(f"{option}: '{path}': no directory '{folder}'")
    if not os.access(folder, os.W_OK):
        raise UsageError(f"{option}: '{path}': cannot write into '{folder}'")
    if os.path.exists(path) and not os.access(path, os.W_OK):
        raise UsageError(f"{option}: '{path}' cannot be written")


def quiet_distributed():
    """The failures this script reports itself are not also logged, with tracebacks, by distributed."""
    importlib.import_module("distributed")  # its configuration names the loggers

    for name in ["distributed", *logging.root.manager.loggerDict]:
        if name == "distributed" or name.startswith("distributed."):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)
    # distributed also logs through loggers named after whichever module is on the
    # stack; with a handler at the root these no longer reach Python's last resort.
    logging.getLogger().addHandler(logging.NullHandler())
    # The local cluster's workers are processes of their own that share our
    # standard error: a heartbeat that meets the scheduler closing would print
    # a traceback under a failure already reported. They read this as they start.
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"


def connect(args):
    """A client, and the local cluster if one was started; UsageError for a scheduler that does not answer."""
    from distributed import Client, LocalCluster

    if args.scheduler:
        try:
            client = Client(args.scheduler, timeout=args.timeout)
        except (OSError, TimeoutError) as error:
            raise UsageError(f"--scheduler: no scheduler answers at '{args.scheduler}' "
                             f"within {args.timeout:g} s ({error.__class__.__name__})") from None
        return client, None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           # Its small HTTP server on a free port, not on 8787, which may be taken.
                           scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    return Client(cluster, timeout=args.timeout), cluster


class StudyFailed(Exception):
    pass


def run_study(client, args, distributions):
    """The study; StudyFailed if the cluster has no workers or goes away under it."""
    import asyncio
    import concurrent.futures

    from distributed.comm.core import CommClosedError
    from distributed.scheduler import KilledWorker

    where = f"the scheduler at '{args.scheduler}'" if args.scheduler else "the local cluster"
    try:
        client.wait_for_workers(1, timeout=args.timeout)
    except (TimeoutError, asyncio.TimeoutError):
        raise StudyFailed(f"{where} has no workers (waited {args.timeout:g} s); nothing was computed") from None
    except (OSError, CommClosedError, concurrent.futures.CancelledError, asyncio.CancelledError):
        raise StudyFailed(f"lost {where} before the study began") from None
    try:
        chunk = args.chunk or default_chunk(args.samples, cluster_threads(client))
        return study(client, distributions, args.samples, args.seed, chunk, args.bins,
                     progress=not args.no_progress and sys.stdout.isatty())
    except KilledWorker as error:
        raise StudyFailed(f"every worker that took task {error.args[0]!r} died with it; nothing was written") \
            from None
    except (concurrent.futures.CancelledError, asyncio.CancelledError, CommClosedError, OSError,
            TimeoutError) as error:
        raise StudyFailed(f"lost {where} mid-study ({error.__class__.__name__}); nothing was written") from None
    except ImportError as error:
        raise StudyFailed(f"the workers of {where} cannot import what the study needs ({error}): "
                          "install python3-rodtherm on them or give them its PYTHONPATH") from None


def positive_seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}': not a number") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"'{text}': must be a positive number of seconds")
    return value


def print_summary(summary, png):
    print(f"samples       {summary['samples']} ({summary['without_solution']} without a real solution), "
          f"{summary['tasks']} tasks of up to {summary['chunk']}")
    print(f"{'':14}{'T0 - Ts':>18}{'T0':>24}")
    T0 = summary["T0"]
    print(f"mean          {summary['mean']:>18.9g}{T0['mean']:>24.15g}  degrees C")
    print(f"std           {summary['std']:>18.9g}{T0['std']:>24.9g}  degrees C")
    for p in QUANTILES:
        key = f"q{round(p * 100)}"
        print(f"{round(p * 100):2d} % quantile {summary[key]:>18.9g}{T0[key]:>24.15g}  degrees C")
    print(f"histogram     {png}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    for v in VARIABLES:
        parser.add_argument(f"--{v}", type=parse_distribution, default=parse_distribution(DEFAULTS[v]),
                            metavar="DIST", help=f"{UNITS[v]} (default {DEFAULTS[v]})".replace("%", "%%"))
    parser.add_argument("--samples", type=positive_int, default=10_000_000, help="default 10 million")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--chunk", type=positive_int,
                        help=f"samples a task; default: at least {TASKS_PER_THREAD} tasks a worker thread, "
                             f"at most {MAX_CHUNK} samples a task")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=positive_int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--timeout", type=positive_seconds, default=10.0, metavar="SECONDS",
                        help="how long to wait for the scheduler and its first worker (default 10)")
    parser.add_argument("--bins", type=positive_int, default=100)
    parser.add_argument("--output", default=".", metavar="DIR", help="where uncertainty.png goes")
    parser.add_argument("--json", metavar="FILE", help="also write the summary as JSON")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.seed < 0:
        parser.error("--seed must not be negative")
    try:
        if not os.path.isdir(args.output):
            raise UsageError(f"--output: '{args.output}' is not a directory")
        check_writable_file("--output", os.path.join(args.output, "uncertainty.png"))
        if args.json:
            check_writable_file("--json", args.json)
        if args.scheduler:
            check_scheduler_address(args.scheduler)
    except UsageError as error:
        parser.error(str(error))

    quiet_distributed()
    distributions = (args.q, args.R, args.Ts)
    try:
        client, cluster = connect(args)
    except UsageError as error:
        parser.error(str(error))
    failed = True
    try:
        summary, histogram = run_study(client, args, distributions)
        failed = False
    except StudyFailed as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    finally:
        # A scheduler that went away does not answer a goodbye either: do not wait for one.
        client.close(timeout=CLOSE_AFTER_FAILURE if failed else args.timeout)
        if cluster is not None:
            cluster.close()
    if histogram is None:
        print(f"{parser.prog}: none of the {summary['samples']} samples has a real solution (T0 is NaN for all): "
              "no statistics, no histogram", file=sys.stderr)
        return 1

    png = os.path.join(args.output, "uncertainty.png")
    plot(png, summary, histogram, distributions)
    print_summary(summary, png)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({**summary, "seed": args.seed, **{v: str(d) for v, d in zip(VARIABLES, distributions)}},
                      f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
