"""heat_density, radius and surface_temperature: the C++ inverses to the bit, as NumPy ufuncs."""

import doctest
import pickle
import pydoc

import numpy as np
import pytest

import rodtherm
from conftest import same_bits

INVERSES = {
    # name: (ufunc, which of (q, R, Ts) it reads besides T0)
    "heat_density": (rodtherm.heat_density, (1, 2)),
    "radius": (rodtherm.radius, (0, 2)),
    "surface_temperature": (rodtherm.surface_temperature, (0, 1)),
}


def physical(rng, n):
    q = 10.0 ** rng.uniform(4, 11, n)
    R = rng.uniform(1e-4, 0.05, n)
    Ts = rng.uniform(0, 3000, n)
    return [q, R, Ts, rodtherm.center_temperature(q, R, Ts)]


def any_bits(rng, n):
    return [rng.integers(0, 2**64, n, dtype=np.uint64).view(np.float64) for _ in range(4)]


def magnitudes(rng, n):
    return [rng.choice([-1.0, 1.0], n) * 10.0 ** rng.uniform(-324, 308.25, n) for _ in range(4)]


ROW_SETS = {"physical": physical, "any_bits": any_bits, "magnitudes": magnitudes}


def rows(name, n=2000, seed=21):
    return ROW_SETS[name](np.random.default_rng(seed), n)


def inputs(name, columns):
    first, second = INVERSES[name][1]
    return columns[first], columns[second], columns[3]


@pytest.mark.parametrize("rows_name", ROW_SETS)
@pytest.mark.parametrize("name", INVERSES)
def test_each_inverse_has_the_bits_of_the_cpp_function(driver, name, rows_name):
    a, b, T0 = inputs(name, rows(rows_name))
    assert same_bits(INVERSES[name][0](a, b, T0), driver.inverse(name, a, b, T0))


@pytest.mark.parametrize("name", INVERSES)
def test_float32_is_the_float64_result_rounded_once(driver, name):
    a, b, T0 = (c.astype(np.float32) for c in inputs(name, rows("physical")))
    wide = [c.astype(np.float64) for c in (a, b, T0)]
    assert same_bits(INVERSES[name][0](a, b, T0), driver.inverse(name, *wide).astype(np.float32))


def test_the_round_trip_lands_on_t0_or_a_neighbour():
    q, R, Ts, T0 = rows("physical")
    for name, forward in [
        ("heat_density", lambda x: rodtherm.center_temperature(x, R, Ts)),
        ("radius", lambda x: rodtherm.center_temperature(q, x, Ts)),
        ("surface_temperature", lambda x: rodtherm.center_temperature(q, R, x)),
    ]:
        back = forward(INVERSES[name][0](*inputs(name, [q, R, Ts, T0])))
        # Within 2 ulp for the radius, 1 for the others (see inverse.hpp).
        assert np.all(np.abs(back - T0) <= (2 if name == "radius" else 1) * np.spacing(T0)), name


def test_a_limit_answers_the_engineers_questions():
    # The power that keeps the centre 5 uK above a 500 degree surface, and the
    # radius and surface temperature that do the same at that power.
    q = rodtherm.heat_density(0.005, 500.0, 500.000005)
    assert q == pytest.approx(1e8, rel=1e-6)
    assert rodtherm.radius(1e8, 500.0, 500.000005) == pytest.approx(0.005, rel=1e-6)
    assert rodtherm.surface_temperature(1e8, 0.005, 500.000005) == pytest.approx(500.0, abs=1e-6)


@pytest.mark.parametrize("name, args", [
    pytest.param("heat_density", (0.0, 500.0, 600.0), id="q_without_a_rod"),
    pytest.param("heat_density", (0.005, -1.9, -1.8), id="q_across_the_minimum"),
    pytest.param("radius", (1e8, 500.0, 499.0), id="R_for_a_centre_below_the_surface"),
    pytest.param("radius", (0.0, 500.0, 600.0), id="R_without_heat"),
    pytest.param("surface_temperature", (1e12, 1.0, 0.0), id="Ts_below_the_least_value"),
    pytest.param("surface_temperature", (1e8, 0.005, np.inf), id="Ts_of_an_infinite_centre"),
    pytest.param("heat_density", (0.005, np.nan, 600.0), id="q_of_a_nan"),
])
def test_no_solution_is_nan(name, args):
    assert np.isnan(INVERSES[name][0](*args))


def test_inputs_broadcast(driver):
    Ts = np.array([[300.0], [500.0]])
    T0 = np.array([400.0, 600.0, 700.0])
    q = rodtherm.heat_density(0.005, Ts, T0)
    assert q.shape == (2, 3)
    assert same_bits(q, driver.inverse("heat_density", 0.005, Ts, T0))


@pytest.mark.parametrize("name", INVERSES)
def test_they_are_real_ufuncs(name):
    ufunc = INVERSES[name][0]
    assert isinstance(ufunc, np.ufunc) and ufunc.__name__ == name
    assert (ufunc.nin, ufunc.nout) == (3, 1)
    assert set(ufunc.types) == {"fff->f", "ddd->d"}
    assert pickle.loads(pickle.dumps(ufunc)) is ufunc


@pytest.mark.parametrize("name, words", [
    pytest.param("heat_density", ["W/m^3", "R : array_like", "T0 : array_like", "NaN", "t*"], id="heat_density"),
    pytest.param("radius", ["q : array_like", "m, at least 0", "NaN"], id="radius"),
    pytest.param("surface_temperature", ["degrees C", "T0's side", "NaN"], id="surface_temperature"),
])
def test_help_shows_the_docstrings_with_units(name, words):
    text = pydoc.render_doc(INVERSES[name][0], renderer=pydoc.plaintext)
    for word in words:
        assert word in text


def test_the_module_help_names_the_inverses():
    text = pydoc.render_doc(rodtherm, renderer=pydoc.plaintext)
    for name in INVERSES:
        assert name in text


@pytest.mark.parametrize("name", INVERSES)
def test_the_docstring_examples_hold(name):
    test = doctest.DocTestParser().get_doctest(INVERSES[name][0].__doc__, {}, name, None, 0)
    assert test.examples
    runner = doctest.DocTestRunner()
    runner.run(test)
    assert runner.failures == 0
