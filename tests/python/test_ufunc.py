"""rodtherm's ufuncs: the C++ results to the bit, and the behaviour of a NumPy ufunc."""

import ast
import itertools
import pathlib
import pickle
import pydoc
import subprocess
import sys
import textwrap
import warnings
from fractions import Fraction

import numpy as np
import pytest

import rodtherm
from conftest import clock_read_inside, same_bits

center = rodtherm.center_temperature
radial = rodtherm.radial_temperature

SPECIAL = np.array([
    0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1.0, -1.0, 0.005, 500.0, -1.8743, 1e8, -1e20,
    1.7976931348623157e308, -1.7976931348623157e308, np.inf, -np.inf, np.nan,
])


def physical(rng, n):
    q = 10.0 ** rng.uniform(4, 11, n)
    R = rng.uniform(1e-4, 0.05, n)
    Ts = rng.uniform(-1.8, 3000, n)
    return [q, R, Ts, R * rng.uniform(0, 1, n)]


def any_bits(rng, n):
    # Every double is as likely as its bit pattern: NaNs, infinities and subnormals included.
    return [rng.integers(0, 2**64, n, dtype=np.uint64).view(np.float64) for _ in range(4)]


def magnitudes(rng, n):
    return [rng.choice([-1.0, 1.0], n) * 10.0 ** rng.uniform(-324, 308.25, n) for _ in range(4)]


def heat_sinks(rng, n):
    # Negative q: from a small dip to far more than the rod can carry (no real root).
    q = -(10.0 ** rng.uniform(0, 14, n))
    R = rng.uniform(1e-3, 0.02, n)
    Ts = rng.uniform(-1.9, 1000, n)
    return [q, R, Ts, R * rng.uniform(0, 1, n)]


def special_grid(_rng, _n):
    grid = np.array(list(itertools.product(SPECIAL, repeat=3))).T
    return [grid[0], grid[1], grid[2], np.resize(SPECIAL, grid.shape[1])]


ROW_SETS = {"physical": physical, "any_bits": any_bits, "magnitudes": magnitudes, "heat_sinks": heat_sinks,
            "special_grid": special_grid}


def rows(name, n=3000, seed=13):
    return ROW_SETS[name](np.random.default_rng(seed), n)


@pytest.mark.parametrize("name", ROW_SETS)
def test_center_temperature_has_the_bits_of_the_cpp_function(driver, name):
    q, R, Ts, _ = rows(name)
    assert same_bits(center(q, R, Ts), driver.center(q, R, Ts))


@pytest.mark.parametrize("name", ROW_SETS)
def test_radial_temperature_has_the_bits_of_the_cpp_function(driver, name):
    q, R, Ts, r = rows(name)
    assert same_bits(radial(q, R, Ts, r), driver.radial(q, R, Ts, r))


@pytest.mark.parametrize("name", ["physical", "magnitudes", "special_grid"])
def test_float32_agrees_with_float64_away_from_float_midpoints(driver, name):
    # Rounding the float64 result again can only go wrong where it is itself
    # a float32 midpoint; random rows never are.
    with np.errstate(all="ignore"):
        q, R, Ts, r = (c.astype(np.float32) for c in rows(name))
    wide = [c.astype(np.float64) for c in (q, R, Ts, r)]
    assert same_bits(center(q, R, Ts), driver.center(*wide[:3]).astype(np.float32))
    assert same_bits(radial(q, R, Ts, r), driver.radial(*wide).astype(np.float32))


rise = rodtherm.temperature_rise
radial_rise = rodtherm.radial_temperature_rise


@pytest.mark.parametrize("name", ROW_SETS)
def test_the_rise_has_the_bits_of_the_cpp_function(driver, name):
    q, R, Ts, r = rows(name)
    assert same_bits(rise(q, R, Ts), driver.inverse("temperature_rise", q, R, Ts))
    assert same_bits(radial_rise(q, R, Ts, r), driver._run("radial_temperature_rise", (q, R, Ts, r)))
    assert same_bits(radial_rise(q, R, Ts, 0.0), rise(q, R, Ts))


@pytest.mark.parametrize("name", ["physical", "magnitudes", "special_grid"])
def test_the_float32_rise_agrees_with_float64_away_from_float_midpoints(driver, name):
    with np.errstate(all="ignore"):
        q, R, Ts, r = (c.astype(np.float32) for c in rows(name))
    wide = [c.astype(np.float64) for c in (q, R, Ts, r)]
    assert same_bits(rise(q, R, Ts), driver.inverse("temperature_rise", *wide[:3]).astype(np.float32))
    assert same_bits(radial_rise(q, R, Ts, r),
                     driver._run("radial_temperature_rise", tuple(wide)).astype(np.float32))


def test_the_rise_keeps_what_the_difference_of_temperatures_loses():
    rng = np.random.default_rng(17)
    q = 10.0 ** rng.uniform(2, 5, 2000)
    R = 10.0 ** rng.uniform(-4, -2, 2000)
    Ts = rng.uniform(100, 3000, 2000)
    dT = rise(q, R, Ts)
    lost = center(q, R, Ts) - Ts
    # To first order the rise is q R^2 / F'(Ts); the difference of doubles
    # is 0 for most of these rods, the rise never.
    slope = ((4 * Ts + 3 * 2.9e-06) * Ts + 2 * -0.0124) * Ts + 26.3
    assert np.all(np.abs(dT / (q * R * R / slope) - 1) < 1e-6)
    assert np.count_nonzero(lost == 0.0) > 500
    assert np.median(np.abs(lost - dT) / dT) > 0.1
    # Where the rise is all of the root, it is the root.
    assert same_bits(rise(q, R, 0.0), center(q, R, 0.0))
    assert rise(1e8, 0.005, 500.0) == pytest.approx(4.99999976425e-06, rel=1e-11)
    assert same_bits(rise(0.0, 0.005, 500.0), np.float64(0.0))
    assert np.isnan(rise(-1e16, 0.01, 500.0)) and np.isnan(rise(np.nan, 0.005, 500.0))


@pytest.mark.parametrize("name", ROW_SETS)
def test_the_sensitivities_have_the_bits_of_the_cpp_function(driver, name):
    q, R, Ts, _ = rows(name)
    got = rodtherm.sensitivities(q, R, Ts)
    for value, mode in zip(got, ("dT0_dq", "dT0_dR", "dT0_dTs")):
        assert same_bits(value, driver.inverse(mode, q, R, Ts))


def test_the_sensitivities_take_out_broadcast_and_give_a_first_order_budget():
    q = np.array([1e8, 2e8, 4e8])
    outs = tuple(np.empty(6)[::2] for _ in range(3))
    result = rodtherm.sensitivities(q, 0.005, 500.0, out=outs)
    assert all(r is o for r, o in zip(result, outs))
    assert same_bits(np.stack(result), np.stack(rodtherm.sensitivities(q, np.full(3, 0.005), np.full(3, 500.0))))
    assert rodtherm.sensitivities.types == ["ddd->ddd"]
    assert [a.dtype for a in rodtherm.sensitivities(q.astype(np.float32), 0.005, 500.0)] == [np.float64] * 3
    # A small step of each input moves T0 = Ts + rise by about the derivative
    # times the step (the rise, not T0, keeps the digits of so small a move).
    dq, dR, dTs = rodtherm.sensitivities(1e8, 0.005, 500.0)
    for i, derivative in enumerate((dq, dR, dTs)):
        x = [1e8, 0.005, 500.0]
        h = x[i] * 1e-6
        up, down = list(x), list(x)
        up[i] += h
        down[i] -= h
        slope = (rodtherm.temperature_rise(*up) - rodtherm.temperature_rise(*down) + (up[2] - down[2])) / (2 * h)
        assert slope == pytest.approx(derivative, rel=1e-6)
    assert all(np.isnan(rodtherm.sensitivities(np.nan, 0.005, 500.0)))


def exact_F(t):
    t = t if isinstance(t, Fraction) else Fraction(float(t))
    return ((t + Fraction(2.9e-06)) * t + Fraction(-0.0124)) * t * t + Fraction(26.3) * t


def float32_midpoint_rows(rng, count):
    """Float32 rows whose float64 root is a float32 midpoint, or nearly.

    For a midpoint m a few float32 steps above Ts, q R^2 is made to match
    F(m) - F(Ts) to about 2^-38 by trying 2^15 radii near 5 mm, so that the
    root lies far closer to m than a double's half-ulp."""
    found = []
    k = np.arange(1, 2**15, dtype=np.float64)
    for _ in range(count):
        Ts = np.float32(rng.uniform(-1.5, 2500))
        up = np.nextafter(Ts, np.float32(np.inf))
        for _ in range(rng.integers(0, 4)):
            up = np.nextafter(up, np.float32(np.inf))
        m = (Fraction(float(up)) + Fraction(float(np.nextafter(up, np.float32(np.inf))))) / 2
        target = exact_F(m) - exact_F(Ts)
        R = (np.float32(0.005) * (1 + k * 2.0**-23)).astype(np.float32)
        q = (float(target) / (R.astype(np.float64) ** 2)).astype(np.float32)
        error = np.abs(q.astype(np.float64) * R.astype(np.float64) ** 2 - float(target))
        best = int(np.argmin(error))
        found.append((q[best], R[best], Ts))
    return [np.array(c, np.float32) for c in zip(*found)]


def nearest_float32(x, q, R, Ts):
    """The float32 nearest the root, from its correctly rounded double x, decided exactly."""
    f = np.float32(x)
    if float(f) == x or not np.isfinite(x):
        return f
    g = np.nextafter(f, np.float32(np.inf) if x > float(f) else np.float32(-np.inf))
    if (Fraction(float(f)) + Fraction(float(g))) / 2 != Fraction(x):
        return f
    side = exact_F(x) - (exact_F(Ts) + Fraction(float(q)) * Fraction(float(R)) ** 2)
    if side == 0:
        return f  # a tie: to even, as the cast
    below = side > 0  # F rises here: F(m) above K puts the root below m
    return min(f, g) if below else max(f, g)


def test_float32_is_the_float_nearest_the_root_at_float_midpoints(driver):
    q, R, Ts = float32_midpoint_rows(np.random.default_rng(17), 40)
    wide = [c.astype(np.float64) for c in (q, R, Ts)]
    x = driver.center(*wide)
    expected = np.array([nearest_float32(*row) for row in zip(x, *wide)], np.float32)
    on_midpoints = sum(float(np.float32(v)) != v for v in x)
    # The construction puts most roots on a midpoint, where the second
    # rounding of the float64 result goes the wrong way about half the time.
    assert on_midpoints >= 10
    assert np.count_nonzero(expected != x.astype(np.float32)) >= 3
    assert same_bits(center(q, R, Ts), expected)
    assert same_bits(radial(q, R, Ts, np.float32(0.0)), expected)


LAYOUTS = {
    "every_other": lambda c: np.repeat(c, 2)[::2],
    "every_third": lambda c: np.repeat(c, 3)[::3],
    "reversed": lambda c: c[::-1].copy()[::-1],
    "fortran_2d": lambda c: np.asfortranarray(c[:2400].reshape(40, 60)),
    "transposed": lambda c: c[:2400].reshape(40, 60).copy().T,
    "read_only": lambda c: np.lib.stride_tricks.as_strided(c, writeable=False),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_any_memory_layout_gives_the_same_bits(driver, layout):
    q, R, Ts, r = (LAYOUTS[layout](c) for c in rows("physical"))
    assert same_bits(center(q, R, Ts), driver.center(q, R, Ts))
    assert same_bits(radial(q, R, Ts, r), driver.radial(q, R, Ts, r))



# Results stored into every other double of an array whose other doubles
# are arbitrary bits (another array's, say): those keep every bit, across
# several blocks and a tail, from either end of a cache line.
@pytest.mark.parametrize("first", [0, 1])
def test_a_strided_out_takes_the_bits_and_leaves_every_other_element(driver, first):
    q, R, Ts, r = rows("physical", 2500)
    rng = np.random.default_rng(29)
    calls = {
        "center": (lambda out: center(q, R, Ts, out=out), lambda: driver.center(q, R, Ts)),
        "radial": (lambda out: radial(q, R, Ts, r, out=out), lambda: driver.radial(q, R, Ts, r)),
        "rise": (lambda out: rodtherm.temperature_rise(q, R, Ts, out=out), lambda: driver.inverse("temperature_rise", q, R, Ts)),
    }
    for name, (call, expected) in calls.items():
        whole = rng.integers(0, 2**64, 2 * len(q) + 1, dtype=np.uint64, endpoint=False).view(np.float64)
        before = whole.copy()
        out = whole[first:first + 2 * len(q):2]
        call(out)
        assert same_bits(out, expected()), name
        others = np.ones(len(whole), bool)
        others[first:first + 2 * len(q):2] = False
        assert same_bits(whole[others], before[others]), name
    whole = rng.integers(0, 2**64, 6 * len(q), dtype=np.uint64, endpoint=False).view(np.float64)
    before = whole.copy()
    outs = tuple(whole[k + first::6] for k in (0, 2, 4))
    rodtherm.sensitivities(q, R, Ts, out=outs)
    for out, mode in zip(outs, ("dT0_dq", "dT0_dR", "dT0_dTs")):
        assert same_bits(out, driver.inverse(mode, q, R, Ts)), mode
    others = np.ones(len(whole), bool)
    for k in (0, 2, 4):
        others[k + first::6] = False
    assert same_bits(whole[others], before[others])

def test_radial_temperature_at_the_axis_is_the_centre_temperature():
    q, R, Ts, _ = rows("physical")
    assert same_bits(radial(q, R, Ts, np.zeros_like(q)), center(q, R, Ts))


# Beyond the rod the profile continues: the same equation, whose heat term
# q*(R^2 - r^2) is then -q*s^2 for the s with r^2 = R^2 + s^2, exactly so for
# these Pythagorean sides; both are correctly rounded roots of one equation.
@pytest.mark.parametrize("q, R, r, s, Ts", [
    pytest.param(1e8, 3.0, 5.0, 4.0, 500.0, id="three_four_five"),
    pytest.param(1e8, 0.005, 0.013, 0.012, 500.0, id="five_twelve_thirteen_mm"),
    pytest.param(2.5e3, 0.75, 1.25, 1.0, 20.0, id="quarters"),
    pytest.param(-4e7, 0.003, 0.005, 0.004, 300.0, id="heat_sink"),
    pytest.param(1e6, 3.0, -5.0, 4.0, -100.0, id="negative_radius_below_the_minimum"),
])
def test_beyond_the_rod_the_profile_is_continued(q, R, r, s, Ts):
    beyond = rodtherm.radial_temperature(q, R, Ts, r)
    assert same_bits(beyond, rodtherm.center_temperature(-q, s, Ts))
    # A sink of heat: below Ts above F's minimum (near -1.8745), above it below.
    assert np.isfinite(beyond) and (beyond < Ts) == ((q > 0) == (Ts > -1.8745))


@pytest.mark.parametrize("q, R, Ts", [
    pytest.param(np.nan, 0.005, 500.0, id="nan_q"),
    pytest.param(1e8, np.inf, 500.0, id="infinite_R"),
    pytest.param(1e8, 0.005, -np.inf, id="infinite_Ts"),
    pytest.param(-1e20, 0.005, 500.0, id="sink_beyond_the_rod"),
])
def test_no_real_solution_is_nan(q, R, Ts):
    assert np.isnan(center(q, R, Ts))
    assert np.isnan(radial(q, R, Ts, 0.001))


def test_scalars_give_a_float(driver):
    T = center(1e8, 0.005, 500.0)
    assert isinstance(T, float)
    assert same_bits(T, driver.center(1e8, 0.005, 500.0)[()])


def test_zero_d_arrays_give_a_scalar(driver):
    T = radial(np.array(1e8), np.array(0.005), np.array(500.0), np.array(0.001))
    assert np.ndim(T) == 0 and isinstance(T, np.float64)
    assert same_bits(T, driver.radial(1e8, 0.005, 500.0, 0.001)[()])


@pytest.mark.parametrize("shapes", [
    pytest.param([(3, 1), (1, 4), ()], id="outer"),
    pytest.param([(2, 3, 4), (4,), (3, 1)], id="three_d"),
    pytest.param([(), (), (7,)], id="scalars_and_a_vector"),
    pytest.param([(0,), (), ()], id="empty"),
    pytest.param([(0, 3), (3,), (1, 1)], id="empty_2d"),
])
def test_inputs_broadcast(driver, shapes):
    rng = np.random.default_rng(7)
    q, R, Ts, _ = (np.reshape(c[:int(np.prod(s, dtype=int))], s) for c, s in zip(physical(rng, 100), shapes + [()]))
    T = center(q, R, Ts)
    assert T.shape == np.broadcast_shapes(*shapes)
    assert same_bits(T, driver.center(q, R, Ts).reshape(T.shape))


def test_out_receives_the_result(driver):
    q, R, Ts, _ = rows("physical", 50)
    out = np.full(50, -7.0)
    assert center(q, R, Ts, out=out) is out
    assert same_bits(out, driver.center(q, R, Ts))
    outs = (np.empty(50),)
    assert center(q, R, Ts, out=outs) is outs[0]
    assert same_bits(outs[0], out)


def test_out_of_float32_takes_the_float32_result(driver):
    q, R, Ts, _ = rows("physical", 50)
    out = np.empty(50, np.float32)
    center(q, R, Ts, out=out)
    assert same_bits(out, driver.center(q, R, Ts).astype(np.float32))


def test_where_leaves_the_other_elements_alone(driver):
    q, R, Ts, r = rows("physical", 60)
    mask = np.arange(60) % 3 == 0
    out = np.full(60, -7.0)
    radial(q, R, Ts, r, out=out, where=mask)
    assert same_bits(out[mask], driver.radial(q[mask], R[mask], Ts[mask], r[mask]))
    assert np.all(out[~mask] == -7.0)


@pytest.mark.parametrize("dtype, loop", [
    pytest.param("f8", np.float64, id="float64"),
    pytest.param("f4", np.float32, id="float32"),
    pytest.param("f2", np.float32, id="float16"),
    pytest.param("i1", np.float32, id="int8"),
    pytest.param("i2", np.float32, id="int16"),
    pytest.param("i4", np.float64, id="int32"),
    pytest.param("i8", np.float64, id="int64"),
    pytest.param("u8", np.float64, id="uint64"),
    pytest.param("?", np.float32, id="bool"),
])
def test_inputs_are_cast_safely_to_a_loop(driver, dtype, loop):
    q, R, Ts = (np.array([1, 2, 100], dtype) for _ in range(3))
    T = center(q, R, Ts)
    assert T.dtype == loop
    widened = [c.astype(loop).astype(np.float64) for c in (q, R, Ts)]
    assert same_bits(T, driver.center(*widened).astype(loop))


def test_mixed_float32_and_float64_use_float64(driver):
    T = center(np.float32(1e8), 0.005, np.array([500.0]))
    assert same_bits(T, driver.center(np.float64(np.float32(1e8)), 0.005, [500.0]))


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_dtype_chooses_the_loop(driver, dtype):
    q, R, Ts, _ = rows("physical", 40)
    T = center(q, R, Ts, dtype=dtype)
    expected = driver.center(*(c.astype(dtype).astype(np.float64) for c in (q, R, Ts))).astype(dtype)
    assert same_bits(T, expected)


@pytest.mark.parametrize("ufunc, args, kwargs, message", [
    pytest.param(center, (np.array(["1e8"]), 0.005, 500.0), {}, "center_temperature", id="string_array"),
    pytest.param(radial, ("1e8", 0.005, 500.0, 0.0), {}, "radial_temperature", id="string_scalar"),
    pytest.param(center, (np.array([1e8], object), 0.005, 500.0), {}, "center_temperature", id="object_array"),
    pytest.param(center, (1e8 + 0j, 0.005, 500.0), {}, "center_temperature", id="complex"),
    pytest.param(center, (np.arange(3), 1, 2), {"casting": "no"}, "center_temperature", id="casting_no"),
    pytest.param(center, (1e8, 0.005, 500.0), {"out": np.empty(1, np.int64)}, "center_temperature",
                 id="integer_out"),
    pytest.param(center, (1e8, 0.005), {}, "center_temperature", id="too_few_arguments"),
])
def test_wrong_types_raise_type_error_naming_the_ufunc(ufunc, args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        ufunc(*args, **kwargs)


@pytest.mark.parametrize("args, kwargs", [
    pytest.param((np.ones(3), np.ones(2), 500.0), {}, id="inputs"),
    pytest.param((np.ones(3), 0.005, 500.0), {"out": np.empty(4)}, id="out_shape"),
    pytest.param((np.ones(3), 0.005, 500.0), {"where": np.ones(2, bool)}, id="where_shape"),
    pytest.param((np.ones(3), 0.005, 500.0), {"out": np.lib.stride_tricks.as_strided(np.empty(3), writeable=False)},
                 id="read_only_out"),
])
def test_shapes_and_read_only_out_raise_value_error(args, kwargs):
    with pytest.raises(ValueError):
        center(*args, **kwargs)


@pytest.mark.parametrize("name", ["any_bits", "magnitudes", "special_grid", "heat_sinks"])
def test_the_solvers_own_floating_point_flags_give_no_warning(name):
    q, R, Ts, r = rows(name)
    with np.errstate(all="ignore"):
        narrow = [c.astype(np.float32) for c in (q, R, Ts)]
    with warnings.catch_warnings(), np.errstate(all="raise"):
        warnings.simplefilter("error")
        center(q, R, Ts)
        radial(q, R, Ts, r)
        center(*narrow)


@pytest.mark.parametrize("n", [1, 10000])
def test_numpys_own_cast_warnings_are_kept(n):
    with pytest.warns(RuntimeWarning, match="overflow"):
        center(np.full(n, 1e200), 0.005, 500.0, dtype=np.float32)


def test_the_inner_loop_runs_without_the_gil():
    # Decided by order, not by speed, so that a loaded machine cannot fail it:
    # this thread can read the clock while the other is inside a call only if
    # the call lets go of the GIL.
    q, R, Ts, _ = physical(np.random.default_rng(3), 2_000_000)
    assert clock_read_inside(lambda: center(q, R, Ts))


@pytest.mark.parametrize("ufunc, nin", [(center, 3), (radial, 4), (rise, 3), (radial_rise, 4)])
def test_the_functions_are_real_ufuncs(ufunc, nin):
    assert isinstance(ufunc, np.ufunc)
    assert (ufunc.nin, ufunc.nout) == (nin, 1)
    assert set(ufunc.types) == {"f" * nin + "->f", "d" * nin + "->d"}
    assert pickle.loads(pickle.dumps(ufunc)) is ufunc


@pytest.mark.parametrize("obj, words", [
    pytest.param(center, ["W/m^3", "degrees C", "Ts", "NaN"], id="center_temperature"),
    pytest.param(radial, ["W/m^3", "degrees C", "r : array_like", "NaN", "Beyond the rod (|r| > |R|)", "continued"],
                 id="radial_temperature"),
    pytest.param(rise, ["W/m^3", "kelvins", "small heat", "NaN"], id="temperature_rise"),
    pytest.param(rodtherm.profile, ["n + 1", "rodtherm-cli --profile", "degrees C"], id="profile"),
    pytest.param(rodtherm, ["center_temperature", "radial_temperature", "profile", "W/m^3"], id="module"),
])
def test_help_shows_the_docstrings_with_units(obj, words):
    text = pydoc.render_doc(obj, renderer=pydoc.plaintext)
    for word in words:
        assert word in text


def test_version_is_the_projects(project_version):
    assert rodtherm.__version__ == project_version


def test_the_stub_declares_what_the_module_has():
    stub = pathlib.Path(rodtherm.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    declared = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
        elif isinstance(node, ast.Assign):
            declared.update(t.id for t in node.targets)
    public = {n for n in dir(rodtherm) if not n.startswith("_")} | {"__version__"}
    assert {n for n in declared if not n.startswith("_")} | {"__version__"} == public


UFUNCS = sorted(name for name in dir(rodtherm) if isinstance(getattr(rodtherm, name), np.ufunc))


def listed(doc, title):
    """The names a numpydoc section lists ("name : type" lines), in order."""
    lines = doc.splitlines()
    start = lines.index(title) + 2  # past the underline
    return [line.split(" : ")[0] for line in itertools.takewhile(bool, lines[start:]) if not line.startswith(" ")]


@pytest.fixture(scope="module")
def stub():
    return ast.parse(pathlib.Path(rodtherm.__file__).with_name("__init__.pyi").read_text(encoding="utf-8"))


# The module's ufuncs are its table's rows, and their docstrings name each
# row's inputs and outputs (checked when it is compiled): the stub must agree.
@pytest.mark.parametrize("name", UFUNCS)
def test_the_stub_types_each_ufunc_as_the_table_makes_it(stub, name):
    ufunc = getattr(rodtherm, name)
    inputs, outputs = listed(ufunc.__doc__, "Parameters"), listed(ufunc.__doc__, "Returns")
    assert (len(inputs), len(outputs)) == (ufunc.nin, ufunc.nout)
    classes = {node.name: node for node in stub.body if isinstance(node, ast.ClassDef)}
    at = next(i for i, node in enumerate(stub.body) if isinstance(node, ast.AnnAssign) and node.target.id == name)
    # The declared class and its bases, nearest first, as a type checker looks members up.
    chain = [classes[stub.body[at].annotation.id]]
    while (base := ast.unparse(chain[-1].bases[0])) in classes:
        chain.append(classes[base])

    def nearest(member):
        return next(found for cls in chain
                    if (found := [f for f in cls.body if isinstance(f, ast.FunctionDef) and f.name == member]))

    arity = {prop: ast.literal_eval(nearest(prop)[0].returns.slice) for prop in ("nin", "nout", "nargs")}
    assert arity == {"nin": ufunc.nin, "nout": ufunc.nout, "nargs": ufunc.nargs}
    for call in nearest("__call__"):
        assert [a.arg for a in call.args.posonlyargs] == ["self", *inputs]
    scalars = "np.float64" if ufunc.nout == 1 else f"tuple[{', '.join(['np.float64'] * ufunc.nout)}]"
    assert ast.unparse(nearest("__call__")[0].returns) == scalars
    note = stub.body[at + 1].value.value
    assert ("float64 loops only" in note) == all(t.startswith("d") for t in ufunc.types), note


# What a type checker makes of code that uses the module, from the stub alone.
TYPED_USES = {
    "numpy_ufuncs": ("u: np.ufunc = rodtherm.center_temperature\n"
                     "v: np.ufunc = rodtherm.radial_temperature\n"
                     "print(u.nin, v.types, rodtherm.center_temperature.outer, rodtherm.radial_temperature.reduce)\n",
                     None),
    "scalars_give_float64": ("T: np.float64 = rodtherm.center_temperature(1e8, 0.005, 500.0)\n", None),
    "keywords": ("rodtherm.radial_temperature(np.ones(3), 0.005, 500.0, 0.0, out=np.empty(3), where=np.ones(3, bool),\n"
                 "                             casting='unsafe', dtype=np.float32)\n", None),
    "sensitivities": ("dq, dR, dTs = rodtherm.sensitivities(1e8, 0.005, 500.0)\n"
                      "budget: float = float(dq) ** 2 + float(dR) ** 2 + float(dTs) ** 2\n", None),
    "rise": ("dT: np.float64 = rodtherm.temperature_rise(1e3, 0.005, 500.0)\n"
             "rodtherm.radial_temperature_rise(np.ones(3), 0.005, 500.0, 0.001, out=np.empty(3))\n", None),
    "profile": ("r, T = rodtherm.profile(1e8, 0.005, 500.0, 10)\n"
                "first: float = float(r[0]) + float(T[0])\n", None),
    # An ndarray, not Any: a wrong use is found.
    "profile_of_a_list_is_typed": ("r, T = rodtherm.profile([1e8, 2e8], 0.005, 500.0, 10)\nname: str = T\n",
                                   "assignment"),
    "profile_of_a_fractional_n": ("rodtherm.profile(1e8, 0.005, 500.0, 1.5)\n", "call-overload"),
    "two_inputs": ("rodtherm.center_temperature(1e8, 0.005)\n", "call-overload"),
    "unknown_casting": ("rodtherm.center_temperature(1e8, 0.005, 500.0, casting='never')\n", "call-overload"),
}


@pytest.fixture(scope="module")
def type_checked(tmp_path_factory):
    folder = tmp_path_factory.mktemp("typed")
    for name, (code, _) in TYPED_USES.items():
        (folder / f"{name}.py").write_text("import numpy as np\nimport rodtherm\n" + code, encoding="utf-8")
    # Found as an installed package is (PEP 561), on the interpreter's path.
    package_dir = pathlib.Path(rodtherm.__file__).parent
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(folder / "cache"),
                           "--show-error-codes", *sorted(str(p) for p in folder.glob("*.py"))],
                          capture_output=True, text=True, cwd=folder,
                          env={"PYTHONPATH": str(package_dir.parent), "PATH": "/usr/bin:/bin"})
    assert "__init__.pyi" not in done.stdout and "import-not-found" not in done.stdout, done.stdout
    return done.stdout


@pytest.mark.parametrize("name", TYPED_USES)
def test_the_stub_types_the_module_as_used(type_checked, name):
    errors = [line for line in type_checked.splitlines() if line.startswith(f"{name}.py:") and ": error:" in line]
    expected = TYPED_USES[name][1]
    if expected is None:
        assert errors == [], textwrap.indent(type_checked, "  ")
    else:
        assert errors and all(f"[{expected}]" in line for line in errors), textwrap.indent(type_checked, "  ")
