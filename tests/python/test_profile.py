"""rodtherm.profile: the rows of rodtherm-cli --profile, as arrays."""

import subprocess

import numpy as np
import pytest

import rodtherm
from conftest import same_bits


def cli_text(x):
    # The CLI's invariant texts for the IEEE specials.
    return {"nan": "NaN", "inf": "Infinity", "-inf": "-Infinity"}.get(repr(x), repr(x))


def cli_profile(cli, n, q, R, Ts):
    done = subprocess.run([cli, "--precision", "17", "--profile", str(n), "--", *map(cli_text, (q, R, Ts))],
                          capture_output=True, text=True, check=True)
    rows = [line.split(",") for line in done.stdout.splitlines()]
    return tuple(np.array([float(row[i]) for row in rows]) for i in (0, 1))


@pytest.mark.parametrize("n, q, R, Ts", [
    pytest.param(4, 1e8, 0.005, 500.0, id="readme_rod"),
    pytest.param(1, 1e8, 0.005, 500.0, id="one_step"),
    pytest.param(7, 3.3e8, 0.0041, 612.5, id="seven_steps"),
    pytest.param(250, 1e9, 0.004, 600.0, id="many_steps"),
    pytest.param(6, 1e8, -0.005, 500.0, id="negative_radius"),
    pytest.param(5, -2e8, 0.005, 20.0, id="heat_sink"),
    pytest.param(3, -1e20, 0.005, 500.0, id="no_real_solution"),
    pytest.param(3, 1e8, 0.0, 500.0, id="zero_radius"),
    pytest.param(3, 1e8, 0.005, float("nan"), id="nan_surface"),
    pytest.param(2, 1e8, float("inf"), 500.0, id="infinite_radius"),
    pytest.param(2, float("-inf"), 0.005, 500.0, id="infinite_sink"),
    pytest.param(3, 4.9e-324, 1e-300, -1.0, id="subnormals"),
])
def test_profile_gives_the_rows_of_the_cli(cli, n, q, R, Ts):
    got = rodtherm.profile(q, R, Ts, n)
    # Text keeps every bit but a NaN's sign and payload.
    for value, expected in zip(got, cli_profile(cli, n, q, R, Ts)):
        assert np.array_equal(np.isnan(value), np.isnan(expected))
        assert same_bits(value[~np.isnan(value)], expected[~np.isnan(expected)])


def test_profile_runs_from_the_centre_to_the_surface():
    r, T = rodtherm.profile(1e8, -0.005, 500.0, 10)
    assert r.shape == T.shape == (11,)
    assert r.dtype == T.dtype == np.float64
    assert r[0] == 0.0 and r[-1] == 0.005
    assert np.all(np.diff(r) > 0)
    assert same_bits(T, rodtherm.radial_temperature(1e8, -0.005, 500.0, r))
    assert same_bits(T[0], rodtherm.center_temperature(1e8, -0.005, 500.0))


def test_profile_takes_keywords_and_numpy_scalars():
    r, T = rodtherm.profile(q=np.float32(1e8), R=np.float64(0.005), Ts=500, n=np.int64(3))
    assert same_bits(T, rodtherm.radial_temperature(np.float64(np.float32(1e8)), 0.005, 500.0, r))


@pytest.mark.parametrize("args, error", [
    pytest.param((1e8, 0.005, 500.0, 0), ValueError, id="zero_steps"),
    pytest.param((1e8, 0.005, 500.0, -3), ValueError, id="negative_steps"),
    pytest.param((1e8, 0.005, 500.0, 2.5), TypeError, id="fractional_steps"),
    pytest.param(("1e8", 0.005, 500.0, 3), TypeError, id="string_q"),
    pytest.param((1e8, 0.005, 500.0, True), TypeError, id="bool_steps"),
    pytest.param((1e8, 0.005, 500.0, np.True_), TypeError, id="numpy_bool_steps"),
    pytest.param((1e8, 0.005, 500.0, 3.0), TypeError, id="float_steps"),
    pytest.param((1e8 + 1j, 0.005, 500.0, 3), TypeError, id="complex_q"),
    pytest.param((np.ones(2), np.ones(3), 500.0, 3), ValueError, id="shapes_that_do_not_broadcast"),
    pytest.param((1e8, 0.005, 500.0), TypeError, id="missing_n"),
    pytest.param((1e8, 0.005, 500.0, 2**70), OverflowError, id="huge_n"),
])
def test_bad_arguments_raise(args, error):
    with pytest.raises(error):
        rodtherm.profile(*args)


@pytest.mark.parametrize("shapes", [
    pytest.param([(3,), (), ()], id="array_q"),
    pytest.param([(2, 1), (1, 4), ()], id="two_axes"),
    pytest.param([(), (5,), (5,)], id="array_R_and_Ts"),
    pytest.param([(0,), (), ()], id="no_rods"),
])
def test_arrays_broadcast_to_an_array_of_profiles(shapes):
    rng = np.random.default_rng(21)
    q, R, Ts = (rng.uniform(low, high, shape) for (low, high), shape
                in zip([(1e7, 1e9), (1e-3, 1e-2), (-1.8, 2000)], shapes))
    n = 6
    r, T = rodtherm.profile(q, R, Ts, n)
    rods = np.broadcast_shapes(*shapes)
    assert r.shape == T.shape == rods + (n + 1,)
    for index in np.ndindex(rods):
        args = [np.broadcast_to(a, rods)[index] for a in (q, R, Ts)]
        one_r, one_T = rodtherm.profile(*args, n)
        assert same_bits(r[index], one_r) and same_bits(T[index], one_T)


def test_profile_of_lists_and_integers():
    r, T = rodtherm.profile([1e8, 2e8], 0.005, 500, 2)
    assert same_bits(T[1], rodtherm.profile(2e8, 0.005, 500.0, 2)[1])


# Other libraries' inputs give their own kind back, with the same numbers.
def numpy_profile(q, R, Ts, n):
    return rodtherm.profile(*(np.asarray(v) for v in (q, R, Ts)), n)


def test_pandas_series_give_dataframes_of_their_index():
    pd = pytest.importorskip("pandas")
    q = pd.Series([1e8, 2e8, 4e8], index=["a", "b", "c"], name="q")
    r, T = rodtherm.profile(q, 0.005, 500.0, 4)
    expected = numpy_profile(q.to_numpy(), 0.005, 500.0, 4)
    for got, want in zip((r, T), expected):
        assert isinstance(got, pd.DataFrame)
        assert list(got.index) == ["a", "b", "c"] and got.shape == (3, 5)
        assert same_bits(got.to_numpy(), want)


def test_pandas_series_of_other_indexes_are_refused():
    pd = pytest.importorskip("pandas")
    with pytest.raises(ValueError, match="different indexes"):
        rodtherm.profile(pd.Series([1e8, 2e8], index=[0, 1]), pd.Series([0.005, 0.004], index=[1, 0]), 500.0, 3)


def test_xarray_gives_dataarrays_with_a_dimension_of_points():
    xr = pytest.importorskip("xarray")
    q = xr.DataArray([1e8, 2e8], dims="rod", coords={"rod": ["a", "b"]})
    Ts = xr.DataArray([400.0, 500.0, 600.0], dims="surface")
    r, T = rodtherm.profile(q, 0.005, Ts, 3)
    assert isinstance(T, xr.DataArray) and T.dims == ("rod", "surface", "point") and T.shape == (2, 3, 4)
    assert list(T.coords["rod"].values) == ["a", "b"]
    expected = numpy_profile(q.to_numpy()[:, None], 0.005, Ts.to_numpy()[None, :], 3)
    assert same_bits(T.to_numpy(), expected[1])
    assert same_bits(np.broadcast_to(r.to_numpy(), expected[0].shape), expected[0])


def no_compute(*args, **kwargs):
    raise AssertionError("computed where it should stay lazy")


@pytest.mark.parametrize("wrap", ["dask", "xarray_of_dask"])
def test_dask_stays_lazy_and_computes_the_same_bits(wrap):
    dask = pytest.importorskip("dask")
    da = pytest.importorskip("dask.array")
    q_values = np.linspace(1e7, 1e9, 10)
    q = da.from_array(q_values, chunks=3)
    if wrap == "xarray_of_dask":
        xr = pytest.importorskip("xarray")
        q = xr.DataArray(q, dims="rod")
    with dask.config.set(scheduler=no_compute):
        r, T = rodtherm.profile(q, 0.005, 500.0, 5)
    data = T.data if wrap == "xarray_of_dask" else T
    assert isinstance(data, da.Array)
    expected = numpy_profile(q_values, 0.005, 500.0, 5)
    with dask.config.set(scheduler="sync"):
        assert same_bits(np.asarray(T), expected[1])
        assert same_bits(np.asarray(r), expected[0])


def test_dask_inputs_are_checked_before_any_work():
    da = pytest.importorskip("dask.array")
    with pytest.raises(TypeError):
        rodtherm.profile(da.from_array(np.array(["1e8"]), chunks=1), 0.005, 500.0, 3)
    with pytest.raises(ValueError):
        rodtherm.profile(da.ones(4, chunks=2), 0.005, 500.0, 0)
