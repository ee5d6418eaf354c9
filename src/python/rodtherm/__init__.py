import sys as _sys

import numpy as _np

from rodtherm import _rodtherm

# The extension's ufuncs and profile, whatever it holds; profile is then
# wrapped below for other libraries' inputs.
globals().update({name: getattr(_rodtherm, name) for name in dir(_rodtherm) if not name.startswith("_")})
__doc__ = _rodtherm.__doc__
__version__ = _rodtherm.__version__
_profile_of_arrays = _rodtherm.profile


def _kind(values):
    """The library whose objects profile gives back: xarray, dask, pandas or None (NumPy)."""
    # Only a library already imported can have made an input.
    xr = _sys.modules.get("xarray")
    if xr is not None and any(isinstance(v, (xr.DataArray, xr.Dataset, xr.Variable)) for v in values):
        return "xarray"
    da = _sys.modules.get("dask.array")
    if da is not None and any(isinstance(v, da.Array) for v in values):
        return "dask"
    pd = _sys.modules.get("pandas")
    if pd is not None and any(isinstance(v, pd.Series) for v in values):
        return "pandas"
    return None


def _checked(q, R, Ts, n):
    """The C++ function's checks of n and of the inputs' types, on no rods, before anything is built."""
    empty = [_np.empty(0, dtype=v.dtype if hasattr(v, "dtype") else _np.asarray(v).dtype) for v in (q, R, Ts)]
    _profile_of_arrays(*empty, n)


def _lazy_profile(q, R, Ts, n):
    import dask.array as da

    _checked(q, R, Ts, n)
    q, R, Ts = da.broadcast_arrays(*(da.asarray(v) for v in (q, R, Ts)))
    count = int(n) + 1

    def block(q, R, Ts):
        return _np.stack(_profile_of_arrays(q, R, Ts, n))

    both = da.map_blocks(block, q, R, Ts, dtype=_np.float64, new_axis=[0, q.ndim + 1],
                         chunks=((2,), *q.chunks, (count,)))
    return both[0], both[1]


def _pandas_profile(q, R, Ts, n):
    import pandas as pd

    series = [v for v in (q, R, Ts) if isinstance(v, pd.Series)]
    index = series[0].index
    # Rows go by position here, so Series of other indexes would pair rods by accident.
    if any(not s.index.equals(index) for s in series[1:]):
        raise ValueError("profile: q, R and Ts are Series of different indexes; align them first")
    arrays = [v.to_numpy() if isinstance(v, pd.Series) else v for v in (q, R, Ts)]
    r, T = _profile_of_arrays(*arrays, n)
    if r.ndim != 2:
        return r, T
    return pd.DataFrame(r, index=index), pd.DataFrame(T, index=index)


def _xarray_profile(q, R, Ts, n):
    import xarray as xr

    return xr.apply_ufunc(profile, q, R, Ts, kwargs={"n": n}, output_core_dims=[["point"], ["point"]],
                          dask="allowed")


def profile(q, R, Ts, n):
    kind = _kind((q, R, Ts))
    if kind == "xarray":
        return _xarray_profile(q, R, Ts, n)
    if kind == "dask":
        return _lazy_profile(q, R, Ts, n)
    if kind == "pandas":
        return _pandas_profile(q, R, Ts, n)
    return _profile_of_arrays(q, R, Ts, n)


profile.__doc__ = _profile_of_arrays.__doc__ + """
Inputs of other libraries give their own kind back: xarray objects give two
of a new last dimension "point"; dask arrays two dask arrays, lazy, of one
chunk along it; pandas Series two DataFrames, one row a rod, of the Series'
index (Series of different indexes are refused). Anything else, pandas
DataFrames included, gives ndarrays.
"""
