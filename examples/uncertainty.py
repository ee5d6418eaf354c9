#!/usr/bin/python3
"""Monte Carlo study of a fuel rod's centre temperature on a Dask cluster.

q, R and Ts are drawn from the distributions given on the command line, the
centre temperature T0 of every sample is computed with rodtherm's ufunc on
the workers with its rise T0 - Ts (rodtherm.temperature_rise, exact however
small against Ts), and the mean, the standard deviation and the 5/50/95 %
quantiles of T0 - Ts and of T0 are printed, beside the first-order standard
deviations from rodtherm.sensitivities at the inputs' means and each input's
share of the rise's variance; with --output, a histogram of T0 - Ts and a
tornado of those shares' swings go to DIR/uncertainty.png.

    examples/uncertainty.py                                  # this machine
    examples/uncertainty.py --scheduler tcp://host:8786      # a running cluster
    examples/uncertainty.py --q normal:3e8:5% --Ts uniform:400:600 --output .

A distribution is normal:MEAN:SD, uniform:LOW:HIGH,
triangular:LOW:MODE:HIGH or fixed:VALUE; an SD may be given as a percentage
of the mean (normal:1e8:3%). Samples without a real solution (T0 - Ts NaN or
infinite) are counted and left out of the statistics.

The quantiles are exact: the doubles numpy.quantile (its default, linear
method) gives for the same samples, a zero given as +0. They are found in
passes over the samples, each narrowing the order-preserving integer key
of every double by up to 16 bits, both arrays at once: three passes for a smooth
distribution, up to five where many samples tie (share 32 bits). The samples
stay on the workers between passes where they take at most a quarter of the
workers' memory; otherwise every pass draws them again (--keep).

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
import struct
import sys
import time

STARTED = time.monotonic()

import numpy as np  # noqa: E402

QUANTILES = (0.05, 0.50, 0.95)
VARIABLES = ("q", "R", "Ts")
DEFAULTS = {"q": "normal:1e8:3%", "R": "normal:0.005:1%", "Ts": "normal:500:2%"}
UNITS = {"q": "W/m^3", "R": "m", "Ts": "degrees C"}
# A bucket of at most this many values travels whole to the client; a fuller
# one is split by the next digit on another pass.
GATHER_LIMIT = 1 << 16
# Without --chunk: enough tasks that a slow or lost worker holds up little, each
# still long enough (a quarter of a second) that scheduling costs little.
TASKS_PER_THREAD = 4
CLOSE_AFTER_FAILURE = 1.0
# How often a study that waits asks whether its scheduler is still there.
LOOK_EVERY = 1.0
DRAW_EVERY = 0.1
MAX_CHUNK = 250_000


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

    def mean(self):
        if self.kind in ("uniform", "triangular"):
            return sum(self.parameters) / len(self.parameters)
        return self.parameters[0]

    def variance(self):
        if self.kind == "normal":
            return self.parameters[1] ** 2
        if self.kind == "uniform":
            low, high = self.parameters
            return (high - low) ** 2 / 12
        if self.kind == "triangular":
            a, c, b = self.parameters
            return (a * a + b * b + c * c - a * b - a * c - b * c) / 18
        return 0.0

    def __str__(self):
        return self.kind + ":" + ":".join(f"{p:g}" for p in self.parameters)


def first_order(distributions):
    """First-order variance budgets at the inputs' means: var(y) ~ sum of (dy/dx)^2 var(x).

    For T0 the derivatives are rodtherm.sensitivities at the means; for the
    rise T0 - Ts the same, less 1 for Ts. They give each input's share of the
    rise's variance and its swing (how far one standard deviation of it moves
    the rise); None without a root at the means, or without any variance.
    """
    import rodtherm

    means = [d.mean() for d in distributions]
    derivatives = [float(g) for g in rodtherm.sensitivities(*means)]
    variances = [d.variance() for d in distributions]
    parts = [g * g * v for g, v in zip(derivatives, variances)]
    rise_parts = [g * g * v for g, v in zip(derivatives[:2] + [derivatives[2] - 1.0], variances)]
    total, rise_total = sum(parts), sum(rise_parts)
    if not (math.isfinite(total) and math.isfinite(rise_total)) or rise_total == 0.0:
        return {"std": None, "std_rise": None, "shares": {v: None for v in VARIABLES},
                "swings": {v: None for v in VARIABLES}}
    return {"std": math.sqrt(total), "std_rise": math.sqrt(rise_total),
            "shares": {v: part / rise_total for v, part in zip(VARIABLES, rise_parts)},
            "swings": {v: math.sqrt(part) for v, part in zip(VARIABLES, rise_parts)}}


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


# The quantile search reads the keys of the samples a digit of this many bits
# a pass; fewer on the second where the bucket holds few values, so that the
# chunks' counts stay small to send.
DIGIT = 16
# The next pass gathers whole a part of a bucket of about this many values of a
# smooth distribution; a 64 times denser part still fits GATHER_LIMIT.
PART = GATHER_LIMIT >> 6
SIGN = np.uint64(1 << 63)
ARRAYS = ("rise", "T0")
# Merges of the chunks' partial results take this many at a time, in the chunks' order.
FAN_IN = 16
# Samples stay on the workers between passes only while both arrays take at most
# this share of the workers' memory; past it each pass draws them again.
KEEP_SHARE = 0.25
BYTES_A_SAMPLE = 16


def chunk_samples(distributions, seed, block, size):
    """T0 - Ts and T0 of one task's samples with a real solution, and how many have none.

    distributions are (kind, parameters) pairs: plain data, that any worker
    reads. The draws are the block's own streams, so the same on any worker,
    however often drawn.
    """
    import rodtherm

    q, R, Ts = (draw(Distribution(*d), seed, v, block, size) for v, d in enumerate(distributions))
    T0 = rodtherm.center_temperature(q, R, Ts)
    # The rise itself, not T0 - Ts of two rounded doubles: for small heat
    # that difference keeps a few bits of the rise (a comb of values), or none.
    rise = rodtherm.temperature_rise(q, R, Ts)
    solved = np.isfinite(rise)
    unsolved = size - int(np.count_nonzero(solved))
    return (rise[solved], T0[solved], unsolved) if unsolved else (rise, T0, 0)


def keys(values):
    """The order-preserving unsigned key of each double, -0 read as +0: keys compare as the values do."""
    bits = (values + 0.0).view(np.uint64)
    return bits ^ ((np.uint64(0) - (bits >> np.uint64(63))) | SIGN)


def value_of(key):
    bits = key ^ (1 << 63) if key >> 63 else ~key & ((1 << 64) - 1)
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def moments(x):
    """Count, mean, sum of squared deviations, min and max: merged exactly in count, closely in the rest."""
    if x.size == 0:
        return (0, 0.0, 0.0, math.inf, -math.inf)
    mean = float(np.mean(x))
    return (int(x.size), mean, float(np.sum(np.square(x - mean))), float(x.min()), float(x.max()))


def add_moments(a, b):
    if a[0] == 0 or b[0] == 0:
        return b if a[0] == 0 else a
    n = a[0] + b[0]
    delta = b[1] - a[1]
    return (n, a[1] + delta * (b[0] / n), a[2] + b[2] + delta * delta * (a[0] * (b[0] / n)),
            min(a[3], b[3]), max(a[4], b[4]))


def _look(values, key, request):
    what, bits, prefix, width = request
    if what == "count":
        # The bucket's next digit, and one past the last for every key outside it.
        offset = (key >> np.uint64(64 - width - bits)) - np.uint64(prefix << width)
        digits = np.minimum(offset, np.uint64(1 << width)).astype(np.intp)
        # A chunk's counts fit 32 bits.
        return np.bincount(digits, minlength=(1 << width) + 1)[:-1].astype(np.uint32 if key.size >> 32 == 0
                                                                           else np.int64)
    inside = (key >> np.uint64(64 - bits)) == np.uint64(prefix)
    return np.unique(values[inside] + 0.0, return_counts=True)


def measure(source, job):
    """One chunk's part of a pass: counts by the next digit, or the values, inside the buckets job names.

    source is the chunk's samples where they were kept, else the arguments of
    chunk_samples, to draw them here again.
    """
    rise, T0, unsolved = source if isinstance(source[0], np.ndarray) else chunk_samples(*source)
    found = {}
    for name, values in zip(ARRAYS, (rise, T0)):
        requests = job["requests"][name]
        key = keys(values) if requests else None
        found[name] = [_look(values, key, r) for r in requests]
    if job.get("moments"):
        found["moments"] = (unsolved, moments(rise), moments(T0))
    if job.get("histogram"):
        bins, low, high = job["histogram"]
        found["histogram"] = np.histogram(rise, bins, range=(low, high))[0]
    return found


def _add(parts):
    if not isinstance(parts[0], tuple):
        total = parts[0].astype(np.int64)
        for p in parts[1:]:
            total += p
        return total
    values, where = np.unique(np.concatenate([p[0] for p in parts]), return_inverse=True)
    # Counts below 2**53 add exactly as doubles.
    return values, np.bincount(where, weights=np.concatenate([p[1] for p in parts]).astype(np.float64)).astype(
        np.int64)


def merge(*parts):
    """Partial results of chunks, in their order: counts added, moments folded left to right."""
    merged = {name: [_add([p[name][i] for p in parts]) for i in range(len(parts[0][name]))]
              for name in ARRAYS}
    if "moments" in parts[0]:
        unsolved, rise, T0 = parts[0]["moments"]
        for p in parts[1:]:
            unsolved, rise, T0 = unsolved + p["moments"][0], add_moments(rise, p["moments"][1]), \
                add_moments(T0, p["moments"][2])
        merged["moments"] = (unsolved, rise, T0)
    if "histogram" in parts[0]:
        merged["histogram"] = sum(p["histogram"] for p in parts)
    return merged


class Search:
    """Values of given ranks (0 = smallest) among an array's values, found a digit of their keys a pass.

    A rank's state: the digits of its key known so far (bits, prefix), how many
    values lie in lower buckets, and how many share its bucket. A bucket of at
    most GATHER_LIMIT values is gathered whole on the next pass instead.
    """

    def __init__(self, ranks):
        self.pending = {k: (0, 0, 0, None, DIGIT) for k in ranks}
        self.found = {}

    @staticmethod
    def _request(state):
        bits, prefix, _, count, width = state
        if count is not None and count <= GATHER_LIMIT:
            return ("values", bits, prefix, 0)
        return ("count", bits, prefix, width)

    def requests(self):
        return sorted({self._request(s) for s in self.pending.values()})

    def narrow(self, requests, results):
        answers = dict(zip(requests, results))
        for k, state in list(self.pending.items()):
            request = self._request(state)
            answer = answers[request]
            distinct, counts = answer if request[0] == "values" else (None, answer)
            cumulative = np.cumsum(counts)
            _, bits, prefix, width = request
            under = state[2]
            j = int(np.searchsorted(cumulative, k - under, side="right"))
            if request[0] == "values":
                self.found[k] = float(distinct[j])
                del self.pending[k]
                continue
            bits, prefix, count = bits + width, (prefix << width) | j, int(counts[j])
            if bits == 64:
                self.found[k] = value_of(prefix)
                del self.pending[k]
                continue
            # Only the second pass reads a narrower digit, so that five passes at most
            # reach the last bit.
            width = min(64 - bits, DIGIT, max(1, (count // PART).bit_length()) if bits == DIGIT else DIGIT)
            self.pending[k] = (bits, prefix, under + (int(cumulative[j - 1]) if j else 0), count, width)


FIRST_PASS = [("count", 0, 0, DIGIT)]


def quantile_ranks(n, probabilities):
    positions = {p: (n - 1) * p for p in probabilities}
    return positions, sorted({r for h in positions.values() for r in (math.floor(h), min(math.floor(h) + 1, n - 1))})


def interpolate(value, n, positions):
    """NumPy's default (linear) quantiles from the values of the ranks around each position."""
    result = {}
    for p, h in positions.items():
        i = math.floor(h)
        lower, upper = value[i], value[min(i + 1, n - 1)]
        t, step = h - i, upper - lower
        # NumPy's interpolation, from the nearer neighbour.
        result[p] = upper - step * (1 - t) if t >= 0.5 else lower + step * t
    return result


def search(run_pass, bins=None, probabilities=QUANTILES):
    """The statistics of both arrays from passes over the chunks; run_pass(job) is job merged over all of them.

    Both arrays are searched in the same passes; the first also gives the
    moments, the second the histogram of T0 - Ts when bins are asked for.
    Gives {"without_solution", "passes", and per array "mean", "std" and
    "quantiles" by probability (the arrays only if some sample has a real
    solution)}, and the histogram's counts and edges or None.
    """
    first = run_pass({"requests": {name: FIRST_PASS for name in ARRAYS}, "moments": True})
    unsolved, *arrays = first["moments"]
    n = arrays[0][0]
    found = {"without_solution": unsolved, "passes": 1}
    if n == 0:
        return found, None
    positions, ranks = quantile_ranks(n, probabilities)
    searches = {name: Search(ranks) for name in ARRAYS}
    for name in ARRAYS:
        searches[name].narrow(FIRST_PASS, first[name])
    low, high = arrays[0][3], arrays[0][4]
    histogram = None
    while any(s.pending for s in searches.values()):
        job = {"requests": {name: s.requests() for name, s in searches.items()}}
        if bins and histogram is None:
            job["histogram"] = (bins, *((low, high) if low < high else (low - 0.5, low + 0.5)))
        result = run_pass(job)
        found["passes"] += 1
        for name, s in searches.items():
            s.narrow(job["requests"][name], result[name])
        if "histogram" in job:
            histogram = (result["histogram"], np.histogram_bin_edges(np.empty(0), bins, job["histogram"][1:]))
    for name, (count, mean, m2, _, _) in zip(ARRAYS, arrays):
        found[name] = {"mean": mean, "std": math.sqrt(m2 / count),
                       "quantiles": interpolate(searches[name].found, n, positions)}
    return found, histogram


def merged(parts):
    """In one process, what reduce gives on a cluster: the same merges in the same order."""
    while len(parts) > 1:
        parts = [merge(*parts[i:i + FAN_IN]) for i in range(0, len(parts), FAN_IN)]
    return parts[0]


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


def keeps_samples(client, samples, keep):
    """Whether the samples stay on the workers between passes (keep: yes, no or auto)."""
    if keep != "auto":
        return keep == "yes"
    limits = [w.get("memory_limit") or 0 for w in client.scheduler_info()["workers"].values()]
    # A worker without a limit gives nothing to go by: draw again.
    return bool(limits) and all(limits) and samples * BYTES_A_SAMPLE <= KEEP_SHARE * sum(limits)


def reduce(client, futures, name):
    """The merge of the futures' results, by a tree of tasks on the workers whose shape depends on their count only."""
    level = 0
    while len(futures) > 1:
        level += 1
        # Ahead of the chunks still waiting, so that the partial results held stay few.
        futures = [client.submit(merge, *futures[i:i + FAN_IN], key=f"merge-{name}-{level}-{i}", priority=level)
                   for i in range(0, len(futures), FAN_IN)]
    return futures[0]


def wait_answering(client, future, timeout, shown=None):
    """Waits for the future while the scheduler answers; TimeoutError once it has not for timeout seconds.

    A scheduler whose host drops off the network closes no connection: only
    a question unanswered tells. shown, if given, is a list of the futures
    the one awaited depends on, whose progress is drawn meanwhile; each is
    dropped from it once done, so that its result is let go when merged.
    """
    from distributed import wait

    total = len(shown) if shown else 0
    started = asked = time.monotonic()
    while True:
        try:
            wait([future], timeout=DRAW_EVERY if shown else LOOK_EVERY)
            break
        except TimeoutError:
            pass
        finally:
            if shown:
                shown[:] = [f for f in shown if not f.done()]
                _draw_progress(total - len(shown), total, time.monotonic() - started)
        if time.monotonic() - asked >= LOOK_EVERY:
            client.sync(client.scheduler.identity, callback_timeout=timeout)
            asked = time.monotonic()
    if total:
        _draw_progress(total, total, time.monotonic() - started)
        print()


def _draw_progress(done, total, seconds):
    print(f"\r[{'#' * (40 * done // total):<40}] | {100 * done // total:3d}% Completed | {seconds:4.1f}s",
          end="", flush=True)


def _summary(statistics):
    return {"mean": statistics["mean"], "std": statistics["std"],
            **{f"q{round(p * 100)}": v for p, v in statistics["quantiles"].items()}}


def study(client, distributions, samples, seed, chunk, bins=None, progress=True, keep="auto", timeout=10.0):
    """Runs the study on the client's cluster: the summary, and the histogram of T0 - Ts if bins are given.

    The summary's mean, std and qNN are those of T0 - Ts; T0 has its own under
    "T0". Without a single real solution it has neither. TimeoutError when the
    scheduler has not answered for timeout seconds.
    """
    import uuid

    import cloudpickle
    if __name__ in sys.modules and __name__ != "__main__":
        # Imported, say beside dask-jobqueue: the workers need not have this file.
        cloudpickle.register_pickle_by_value(sys.modules[__name__])
    sizes = block_sizes(samples, chunk)
    token = uuid.uuid4().hex
    plain = tuple((d.kind, d.parameters) for d in distributions)
    chunks = [(plain, seed, b, s) for b, s in enumerate(sizes)]
    kept = keeps_samples(client, samples, keep)
    sources = [client.submit(chunk_samples, *c, key=f"samples-{token}-{c[2]}") for c in chunks] if kept else chunks
    passes = []

    def run_pass(job):
        passes.append(job)
        measured = [client.submit(measure, s, job, key=f"measure-{token}-{len(passes)}-{b}")
                    for b, s in enumerate(sources)]
        merged = reduce(client, measured, f"{token}-{len(passes)}")
        # The client holds no chunk's result past its merge.
        if not (progress and len(passes) == 1):
            measured.clear()
        wait_answering(client, merged, timeout, shown=measured)
        return merged.result()

    found, histogram = search(run_pass, bins)
    summary = {"samples": samples, "without_solution": found["without_solution"], "chunk": chunk,
               "tasks": len(sizes), "passes": found["passes"]}
    if "rise" in found:
        summary.update(_summary(found["rise"]), T0=_summary(found["T0"]))
        summary["first_order"] = first_order(distributions)
    return summary, histogram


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
    swings = (summary.get("first_order") or {}).get("swings") or {}
    if all(swings.get(v) is not None for v in VARIABLES):
        fig, (ax, tornado) = plt.subplots(1, 2, figsize=(10, 4.4), layout="constrained", width_ratios=(3, 1.2))
        # The tornado: each input's first-order swing of the rise, largest on top.
        order = sorted(VARIABLES, key=lambda v: swings[v])
        widths = [swings[v] / scale for v in order]
        tornado.barh(range(len(order)), [2 * w for w in widths], left=[-w for w in widths], color="#55a868")
        tornado.set_yticks(range(len(order)), order)
        tornado.axvline(0, color="black", linewidth=0.8)
        tornado.set_xlabel(f"T0 − Ts moved by ±1 SD ({unit})")
        tornado.set_title("first order, at the means", fontsize=9)
    else:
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

    # tornado's too: a message under way when the scheduler dies is logged
    # by its loop, with the whole message and a traceback.
    for name in ["distributed", "tornado", *logging.root.manager.loggerDict]:
        if name.split(".")[0] in ("distributed", "tornado"):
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
    """The study's summary, histogram and when the cluster was ready; StudyFailed if it has no workers or goes
    away under it."""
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
    ready = time.monotonic()
    try:
        chunk = args.chunk or default_chunk(args.samples, cluster_threads(client))
        return (*study(client, distributions, args.samples, args.seed, chunk, args.bins if args.output else None,
                       progress=not args.no_progress and sys.stdout.isatty(), keep=args.keep,
                       timeout=args.timeout), ready)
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


def print_summary(summary, png, started, took):
    print(f"samples       {summary['samples']} ({summary['without_solution']} without a real solution), "
          f"{summary['tasks']} tasks of up to {summary['chunk']}")
    print(f"{'':14}{'T0 - Ts':>18}{'T0':>24}")
    T0 = summary["T0"]
    print(f"mean          {summary['mean']:>18.9g}{T0['mean']:>24.15g}  degrees C")
    print(f"std           {summary['std']:>18.9g}{T0['std']:>24.9g}  degrees C")
    budget = summary.get("first_order", {})
    if budget.get("std") is not None:
        shares = ", ".join(f"{v} {budget['shares'][v]:.1%}" for v in VARIABLES)
        print(f"first order   {budget['std_rise']:>18.9g}{budget['std']:>24.9g}  degrees C, std from sensitivities "
              f"at the means")
        print(f"              var(T0 - Ts) from {shares}")
    for p in QUANTILES:
        key = f"q{round(p * 100)}"
        print(f"{round(p * 100):2d} % quantile {summary[key]:>18.9g}{T0[key]:>24.15g}  degrees C")
    print(f"time          start-up {started:.2f} s (imports, cluster), study {took:.2f} s "
          f"in {summary['passes']} passes")
    if png:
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
                        help="how long to wait for the scheduler and its first worker, and mid-study for the "
                             "scheduler to answer (default 10)")
    parser.add_argument("--bins", type=positive_int, default=100)
    parser.add_argument("--output", metavar="DIR", help="draw the histogram into DIR/uncertainty.png")
    parser.add_argument("--keep", choices=("auto", "yes", "no"), default="auto",
                        help="keep the samples on the workers between passes (auto: where they take at most "
                             f"{round(KEEP_SHARE * 100)} %% of the workers' memory; no: draw them again every pass)")
    parser.add_argument("--json", metavar="FILE", help="also write the summary as JSON")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")
    args = parser.parse_args(argv)
    if args.seed < 0:
        parser.error("--seed must not be negative")
    try:
        if args.output is not None:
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
        summary, histogram, ready = run_study(client, args, distributions)
        took = time.monotonic() - ready
        failed = False
    except StudyFailed as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    finally:
        # A scheduler that went away does not answer a goodbye either: do not wait for one,
        # nor report its silence twice.
        try:
            client.close(timeout=CLOSE_AFTER_FAILURE if failed else args.timeout)
        except (OSError, TimeoutError):
            if not failed:
                raise
        if cluster is not None:
            cluster.close()
    if "mean" not in summary:
        print(f"{parser.prog}: none of the {summary['samples']} samples has a real solution (T0 is NaN for all): "
              "no statistics, no histogram", file=sys.stderr)
        return 1

    png = None
    if args.output is not None:
        png = os.path.join(args.output, "uncertainty.png")
        plot(png, summary, histogram, distributions)
    print_summary(summary, png, ready - STARTED, took)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({**summary, "seed": args.seed, **{v: str(d) for v, d in zip(VARIABLES, distributions)}},
                      f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
