"""The ufuncs inside pandas, xarray, dask.array and on a distributed cluster, unchanged."""

import dask.array as da
import distributed
import numpy as np
import pandas as pd
import pytest
import xarray as xr

import rodtherm
from conftest import same_bits


def physical(n, seed=5):
    rng = np.random.default_rng(seed)
    return 10.0 ** rng.uniform(6, 10, n), rng.uniform(1e-3, 0.02, n), rng.uniform(0, 2000, n)


def test_pandas_series_keep_their_index():
    q, R, Ts = physical(20)
    index = pd.Index([f"rod{i}" for i in range(20)], name="rod")
    T = rodtherm.center_temperature(pd.Series(q, index), pd.Series(R, index), pd.Series(Ts, index))
    assert isinstance(T, pd.Series)
    assert T.index.equals(index)
    assert same_bits(T.to_numpy(), rodtherm.center_temperature(q, R, Ts))


def test_pandas_dataframe_columns_and_scalars():
    q, R, Ts = physical(15)
    frame = pd.DataFrame({"q": q, "R": R, "Ts": Ts})
    frame["T0"] = rodtherm.center_temperature(frame.q, frame.R, frame.Ts)
    frame["T_half"] = rodtherm.radial_temperature(frame.q, frame.R, frame.Ts, frame.R / 2)
    assert same_bits(frame.T0.to_numpy(), rodtherm.center_temperature(q, R, Ts))
    assert same_bits(frame.T_half.to_numpy(), rodtherm.radial_temperature(q, R, Ts, R / 2))
    assert same_bits(rodtherm.center_temperature(frame.q, 0.005, 500.0).to_numpy(),
                     rodtherm.center_temperature(q, 0.005, 500.0))


def test_xarray_dataarrays_broadcast_by_name():
    q = xr.DataArray([1e8, 2e8, 4e8], dims="q")
    R = xr.DataArray([0.004, 0.005], dims="R")
    T = rodtherm.center_temperature(q, R, 500.0)
    assert T.dims == ("q", "R")
    assert same_bits(T.values, rodtherm.center_temperature(q.values[:, None], R.values[None, :], 500.0))
    applied = xr.apply_ufunc(rodtherm.center_temperature, q, R, 500.0)
    assert same_bits(applied.values, T.values)


def test_dask_arrays_stay_lazy_and_give_the_same_bits():
    q, R, Ts = physical(10_000)
    lazy = [da.from_array(c, chunks=1_000) for c in (q, R, Ts)]
    T = rodtherm.center_temperature(*lazy)
    assert isinstance(T, da.Array)
    assert T.chunks == lazy[0].chunks
    assert same_bits(T.compute(scheduler="threads"), rodtherm.center_temperature(q, R, Ts))
    half = rodtherm.radial_temperature(*lazy, lazy[1] / 2)
    assert same_bits(half.compute(scheduler="threads"), rodtherm.radial_temperature(q, R, Ts, R / 2))


def test_dask_map_blocks_and_broadcast_chunks():
    q = da.from_array(np.geomspace(1e6, 1e10, 60).reshape(6, 10), chunks=(2, 5))
    R = da.from_array(np.linspace(0.001, 0.01, 10), chunks=5)
    T = da.map_blocks(rodtherm.center_temperature, q, R, 500.0, dtype=np.float64)
    expected = rodtherm.center_temperature(q.compute(), R.compute(), 500.0)
    assert same_bits(T.compute(scheduler="sync"), expected)
    assert same_bits(rodtherm.center_temperature(q, R, 500.0).compute(scheduler="sync"), expected)


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_distributed_cluster_of_two_processes_computes_a_million_elements():
    q, R, Ts = physical(1_000_000, seed=11)
    expected = rodtherm.center_temperature(q, R, Ts)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        lazy = [da.from_array(c, chunks=125_000) for c in (q, R, Ts)]
        T = client.compute(rodtherm.center_temperature(*lazy)).result(timeout=120)
        # Both worker processes import the module the client uses.
        where = client.run(lambda: __import__("rodtherm").__file__)
        assert set(where.values()) == {rodtherm.__file__}
    assert cluster.status.name == "closed"
    assert same_bits(T, expected)
