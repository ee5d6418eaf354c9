"""An audit of the ufuncs' float32 rounding, floating-point flags and rounding mode.

float32 results are checked against the exact root with rational arithmetic of
this file's own: a float f is the float nearest the root when the root lies
between the midpoints around f (a tie going to the even float)."""

import ctypes
import ctypes.util
import warnings
from fractions import Fraction

import numpy as np
import pytest

import rodtherm

B, C, D = Fraction(2.9e-06), Fraction(-0.0124), Fraction(26.3)
F32 = np.float32
INF32 = F32(np.inf)
# 2^128 - 2^103: the midpoint between the largest float and 2^128, from where
# rounding to nearest gives an infinity.
OVERFLOW32 = Fraction(2**128 - 2**103)


def F(t):
    return (((t + B) * t + C) * t + D) * t


def dF(t):
    return ((4 * t + 3 * B) * t + 2 * C) * t + D


def side_of_minimum(t):
    """The sign of t - t*, t* F's only critical point (about -1.8745)."""
    return 1 if dF(t) > 0 else -1


def _minimum():
    lo, hi = Fraction(-1875, 1000), Fraction(-1874, 1000)
    for _ in range(90):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if dF(mid) < 0 else (lo, mid)
    return F(hi)


F_MIN = _minimum()  # within about 2^-170 of F(t*)


def exact(x):
    return Fraction(float(x))


def nearest_float_failure(f, q, R, Ts, r=0.0):
    """None if f is the float nearest the root of F(T) = F(Ts) + q (R^2 - r^2)
    on Ts's side of t*, else what is wrong. Rows at the existence boundary are
    not asked about."""
    f = F32(f)
    H = exact(q) * (exact(R) ** 2 - exact(r) ** 2)
    if not all(np.isfinite(v) for v in (q, R, Ts, r)):
        return None if np.isnan(f) else "not NaN for a NaN or infinite input"
    if H == 0:
        return None if f.tobytes() == F32(Ts).tobytes() else "not Ts without heat"
    K = F(exact(Ts)) + H
    if K < F_MIN:
        return None if np.isnan(f) else "a root where none exists"
    if np.isnan(f):
        return "NaN where a root exists"
    up = side_of_minimum(exact(Ts)) > 0

    def probe(y):  # sign(y - root)
        if up:
            return -1 if side_of_minimum(y) < 0 else (F(y) > K) - (F(y) < K)
        return 1 if side_of_minimum(y) > 0 else (K > F(y)) - (K < F(y))

    def value(g):
        if np.isinf(g):
            return OVERFLOW32 * 2 if g > 0 else -OVERFLOW32 * 2
        return exact(g)

    def even(g):
        return int(np.array(g, F32).view(np.uint32)) % 2 == 0

    if np.isinf(f):
        boundary = OVERFLOW32 if f > 0 else -OVERFLOW32
        ok = probe(boundary) <= 0 if f > 0 else probe(boundary) >= 0
        return None if ok else "an infinity for a root within range"
    below = np.nextafter(f, -INF32, dtype=F32)
    above = np.nextafter(f, INF32, dtype=F32)
    low = OVERFLOW32 * -1 if np.isinf(below) else (exact(below) + exact(f)) / 2
    high = OVERFLOW32 if np.isinf(above) else (exact(f) + exact(above)) / 2
    if f == 0:
        low, high = -Fraction(2) ** -150, Fraction(2) ** -150
    s_low, s_high = probe(low), probe(high)
    if s_low > 0 or (s_low == 0 and not even(f)):
        return "the root lies below the lower midpoint"
    if s_high < 0 or (s_high == 0 and not even(f)):
        return "the root lies above the upper midpoint"
    if f == 0:
        s = probe(Fraction(0))
        want_negative = s > 0
        if np.signbit(f) != want_negative:
            return "zero of the wrong sign"
    return None


def _is_float_midpoint(x):
    x = float(x)
    f = F32(x)
    if not np.isfinite(f) or float(f) == x:
        return False
    g = np.nextafter(f, INF32 if x > float(f) else -INF32, dtype=F32)
    return (exact(f) + exact(g)) / 2 == Fraction(x)


def midpoint_rows(rng, count, kind):
    """float32 rows whose root lies very near a float32 midpoint m: for each,
    of 2^15 radii near R0 the one that makes q (R^2 - r^2) nearest F(m) - F(Ts)."""
    rows = []
    k = np.arange(1, 2**15, dtype=np.float64)
    for _ in range(count):
        if kind == "above":
            Ts = F32(rng.choice([rng.uniform(-1.5, 2500), 10.0 ** rng.uniform(3, 9)]))
            direction, steps = INF32, int(rng.integers(0, 4))
        elif kind == "below":
            Ts = F32(rng.uniform(-2500, -2.5))
            direction, steps = -INF32, int(rng.integers(0, 4))
        elif kind == "sink":
            Ts = F32(rng.uniform(-1.5, 2500))
            direction, steps = -INF32, int(rng.integers(1, 4))
        else:  # tiny: roots among the subnormal floats, either sign
            Ts = F32(0.0)
            direction, steps = (INF32, -INF32)[int(rng.integers(0, 2))], int(rng.integers(0, 40))
        t = Ts
        for _ in range(steps):
            t = np.nextafter(t, direction, dtype=F32)
        m = (exact(t) + exact(np.nextafter(t, direction, dtype=F32))) / 2
        target = F(m) - F(exact(Ts))
        R0 = 10.0 ** rng.uniform(-3, -1.3) if kind != "tiny" else 10.0 ** rng.uniform(-20, 0)
        R = (F32(R0) * (1 + k * 2.0**-23)).astype(F32)
        with np.errstate(all="ignore"):
            q = (float(target) / R.astype(np.float64) ** 2).astype(F32)
        excess = q.astype(np.float64) * R.astype(np.float64) ** 2 - float(target)
        # q R^2 just past the target, then r takes the excess away: r^2 is
        # tiny against R^2, so its steps are far finer than R's.
        excess[~np.isfinite(q) | (q == 0) | (np.sign(excess) != np.sign(float(target)))] = np.inf
        best = int(np.argmin(np.abs(excess)))
        qb, Rb = q[best], R[best]
        r0 = F32(np.sqrt(max(float(excess[best]) / float(qb), 0.0))) if np.isfinite(excess[best]) else F32(0)
        candidates = [r0]
        for direction in (INF32, -INF32):
            x = r0
            for _ in range(3):
                x = np.nextafter(x, direction, dtype=F32)
                candidates.append(abs(x))
        rb = min(candidates, key=lambda c: abs(exact(qb) * (exact(Rb) ** 2 - exact(c) ** 2) - target))
        rows.append((qb, Rb, Ts, rb))
    return [np.array(c, F32) for c in zip(*rows)]


KINDS = ["above", "below", "sink", "tiny"]


@pytest.mark.parametrize("kind", KINDS)
def test_float32_is_the_float_nearest_the_exact_root(kind):
    q, R, Ts, r = midpoint_rows(np.random.default_rng(KINDS.index(kind) + 40), 60, kind)
    zero = np.zeros_like(r)
    for name, got, radii in (("center", rodtherm.center_temperature(q, R, Ts), zero),
                             ("radial", rodtherm.radial_temperature(q, R, Ts, r), r)):
        failures = [(name, float(a), float(b), float(c), float(d), float(f), why)
                    for a, b, c, d, f in zip(q, R, Ts, radii, got)
                    if (why := nearest_float_failure(f, a, b, c, d)) is not None]
        assert failures == []
    # The family is hard: many float64 roots are float32 midpoints themselves.
    wide = rodtherm.radial_temperature(*(c.astype(np.float64) for c in (q, R, Ts, r)))
    assert sum(map(_is_float_midpoint, wide)) >= 10


def test_float32_surface_temperature_is_the_float_nearest_the_exact_root():
    # surface_temperature(q, R, T0) is the root on T0's side of
    # F(Ts) = F(T0) - q R^2: the forward rows with q negated.
    q, R, T0, _ = midpoint_rows(np.random.default_rng(7), 60, "sink")
    got = rodtherm.surface_temperature(-q, R, T0)
    failures = [(float(a), float(b), float(c), float(f), why) for a, b, c, f in zip(q, R, T0, got)
                if (why := nearest_float_failure(f, a, b, c)) is not None]
    assert failures == []


def _libm():
    return ctypes.CDLL(ctypes.util.find_library("m"))


# <fenv.h> on x86-64 and arm64 (glibc).
MODES = {"x86_64": {"to nearest": 0, "downward": 0x400, "upward": 0x800, "toward zero": 0xC00},
         "aarch64": {"to nearest": 0, "upward": 0x400000, "downward": 0x800000, "toward zero": 0xC00000}}


def _modes():
    import platform
    return MODES.get(platform.machine(), {})


def whole_range(rng, n):
    return [rng.choice([-1.0, 1.0], n) * 10.0 ** rng.uniform(-324, 308.25, n) for _ in range(4)]


UFUNCS = {
    "center_temperature": (rodtherm.center_temperature, 3),
    "radial_temperature": (rodtherm.radial_temperature, 4),
    "temperature_rise": (rodtherm.temperature_rise, 3),
    "radial_temperature_rise": (rodtherm.radial_temperature_rise, 4),
    "heat_density": (rodtherm.heat_density, 3),
    "radius": (rodtherm.radius, 3),
    "surface_temperature": (rodtherm.surface_temperature, 3),
}


@pytest.mark.parametrize("name", UFUNCS)
def test_no_floating_point_warnings_over_the_whole_range(name):
    ufunc, arity = UFUNCS[name]
    columns = whole_range(np.random.default_rng(3), 4000)[:arity]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with np.errstate(all="raise"):
            ufunc(*columns)
            ufunc(*[c[::3] for c in columns])
    with np.errstate(all="ignore"):
        narrow = [c.astype(F32) for c in columns]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with np.errstate(all="raise"):
            ufunc(*narrow)


@pytest.mark.parametrize("mode", [m for m in ("downward", "upward", "toward zero") if m in _modes()])
@pytest.mark.parametrize("name", UFUNCS)
def test_the_callers_rounding_mode_neither_matters_nor_changes(name, mode):
    ufunc, arity = UFUNCS[name]
    rng = np.random.default_rng(5)
    columns = whole_range(rng, 3000)[:arity]
    with np.errstate(all="ignore"):
        narrow = [c.astype(F32) for c in columns]
    inputs = [columns, narrow]
    if name in ("center_temperature", "radial_temperature"):  # float32 results decided at float midpoints
        inputs.append(midpoint_rows(np.random.default_rng(11), 30, "above")[:arity])
    expected = [ufunc(*c) for c in inputs]
    libm = _libm()
    code = _modes()[mode]
    assert libm.fesetround(code) == 0
    try:
        got = [ufunc(*c) for c in inputs]
        after = libm.fegetround()
    finally:
        libm.fesetround(0)
    assert after == code
    for g, e in zip(got, expected):
        assert g.tobytes() == e.tobytes()
