"""Centre temperature of a plutonium-dioxide fuel rod, for NumPy."""

from collections.abc import Sequence
from typing import Any, Literal, overload

import numpy as np
from numpy.typing import ArrayLike, DTypeLike, NDArray

__version__: str

_Where = bool | ArrayLike
_Casting = Literal["no", "equiv", "safe", "same_kind", "unsafe"]
_Order = Literal["K", "A", "C", "F"]
_Out = None | NDArray[np.floating[Any]] | tuple[NDArray[np.floating[Any]]]
# What profile gives ndarrays for; other libraries' objects get their own kind.
_Plain = float | NDArray[Any] | Sequence[float]

class _Ufunc(np.ufunc):  # type: ignore[misc]
    """What rodtherm's ufuncs have in common: numpy.ufunc, with their arity."""

    __name__: str
    __doc__: str
    @property
    def nout(self) -> Literal[1]: ...
    @property
    def ntypes(self) -> int: ...
    @property
    def types(self) -> list[str]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...

class _Ufunc3(_Ufunc):  # type: ignore[misc]
    """A ufunc of (q, R, Ts), such as center_temperature, and the base of the inverses."""

    @property
    def nin(self) -> Literal[3]: ...
    @property
    def nargs(self) -> Literal[4]: ...
    @overload
    def __call__(
        self,
        q: float,
        R: float,
        Ts: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        q: ArrayLike,
        R: ArrayLike,
        Ts: ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _Ufunc4(_Ufunc):  # type: ignore[misc]
    """A ufunc of (q, R, Ts, r), such as radial_temperature."""

    @property
    def nin(self) -> Literal[4]: ...
    @property
    def nargs(self) -> Literal[5]: ...
    @overload
    def __call__(
        self,
        q: float,
        R: float,
        Ts: float,
        r: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        q: ArrayLike,
        R: ArrayLike,
        Ts: ArrayLike,
        r: ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _HeatDensity(_Ufunc3):  # type: ignore[misc]
    """heat_density, of (R, Ts, T0)."""

    @overload
    def __call__(
        self,
        R: float,
        Ts: float,
        T0: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        R: ArrayLike,
        Ts: ArrayLike,
        T0: ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _Radius(_Ufunc3):  # type: ignore[misc]
    """radius, of (q, Ts, T0)."""

    @overload
    def __call__(
        self,
        q: float,
        Ts: float,
        T0: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        q: ArrayLike,
        Ts: ArrayLike,
        T0: ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

class _SurfaceTemperature(_Ufunc3):  # type: ignore[misc]
    """surface_temperature, of (q, R, T0)."""

    @overload
    def __call__(
        self,
        q: float,
        R: float,
        T0: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> np.float64: ...
    @overload
    def __call__(
        self,
        q: ArrayLike,
        R: ArrayLike,
        T0: ArrayLike,
        /,
        out: _Out = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> Any: ...

_Out3 = None | tuple[NDArray[np.floating[Any]], NDArray[np.floating[Any]], NDArray[np.floating[Any]]]

class _Ufunc3To3(np.ufunc):  # type: ignore[misc]
    """A ufunc of (q, R, Ts) with three outputs: sensitivities."""

    __name__: str
    __doc__: str
    @property
    def nin(self) -> Literal[3]: ...
    @property
    def nout(self) -> Literal[3]: ...
    @property
    def nargs(self) -> Literal[6]: ...
    @property
    def ntypes(self) -> int: ...
    @property
    def types(self) -> list[str]: ...
    @property
    def identity(self) -> None: ...
    @property
    def signature(self) -> None: ...
    @overload
    def __call__(
        self,
        q: float,
        R: float,
        Ts: float,
        /,
        out: None = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> tuple[np.float64, np.float64, np.float64]: ...
    @overload
    def __call__(
        self,
        q: ArrayLike,
        R: ArrayLike,
        Ts: ArrayLike,
        /,
        out: _Out3 = ...,
        *,
        where: _Where = ...,
        casting: _Casting = ...,
        order: _Order = ...,
        dtype: DTypeLike = ...,
        subok: bool = ...,
    ) -> tuple[Any, Any, Any]: ...

center_temperature: _Ufunc3
"""Centre temperature T0 (degrees C) from q (W/m^3), R (m) and Ts (degrees C).

The root of F(T0) = F(Ts) + q*R^2 on Ts's side of F's minimum t* (about -1.8745): the largest
real root for Ts >= t*, the smallest for Ts < t*; NaN where that side has none; Ts exactly where
q*R^2 = 0. Rounded once: float64 as the C++ function, float32 the float nearest the exact root.
"""

radial_temperature: _Ufunc4
"""Temperature (degrees C) at radius r (m) from q (W/m^3), R (m) and Ts (degrees C).

As center_temperature with q*(R^2 - r^2) for q*R^2: the root on Ts's side of t*, NaN where that
side has none, Ts exactly where q*(R^2 - r^2) = 0. Beyond the rod (|r| > |R|) the profile is
continued, the same equation with q*(R^2 - r^2) of the other sign: no temperature of anything, as
the model has no material there (a heated rod gives T below Ts).
"""

temperature_rise: _Ufunc3
"""Rise T0 - Ts (kelvins) of the centre over the surface from q (W/m^3), R (m) and Ts (degrees C).

The exact difference of center_temperature's root and Ts, rounded once: the quantity for small
heat, where center_temperature(q, R, Ts) - Ts loses the rise to Ts's rounding. NaN where
center_temperature is NaN, 0 where q*R^2 = 0.
"""

radial_temperature_rise: _Ufunc4
"""Rise T - Ts (kelvins) at radius r (m), as temperature_rise for radial_temperature."""

sensitivities: _Ufunc3To3
"""dT0/dq (K per W/m^3), dT0/dR (K/m) and dT0/dTs at the exact centre temperature T0.

R^2 / F'(T0), 2 q R / F'(T0) and F'(Ts) / F'(T0), each correctly rounded; NaN where
center_temperature is NaN. float64 loops only.
"""

heat_density: _HeatDensity
"""Power density q (W/m^3) from R (m), Ts and T0 (degrees C): (F(T0) - F(Ts)) / R^2; NaN where none exists."""

radius: _Radius
"""Radius R (m) from q (W/m^3), Ts and T0 (degrees C): sqrt((F(T0) - F(Ts)) / q); NaN where none exists."""

surface_temperature: _SurfaceTemperature
"""Surface temperature Ts (degrees C) from q (W/m^3), R (m) and T0 (degrees C); NaN where none exists."""

@overload
def profile(q: _Plain, R: _Plain, Ts: _Plain, n: int) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """n + 1 radii (m) from the centre to the surface and the temperatures there (degrees C).

    Scalars give two arrays of shape (n + 1,); q, R and Ts broadcasting to shape S give two of
    shape S + (n + 1,), one profile per rod. n is an integer, not a bool. xarray inputs give
    DataArrays with a last dimension "point", dask arrays lazy dask arrays, pandas Series
    DataFrames of their index.
    """

@overload
def profile(q: ArrayLike, R: ArrayLike, Ts: ArrayLike, n: int) -> tuple[Any, Any]: ...

class TableEnd(tuple[int, int, int, int, int, bool, bytes, bool, bytes | None, bool, bool, bool, bool, bytes | None]):
    """Where a TableStream ended: its counts, and what a stream that goes on from there starts with."""

    @property
    def rows(self) -> int:
        """Data rows written: not the header, blank lines or comments."""
    @property
    def bad_rows(self) -> int: ...
    @property
    def lines(self) -> int:
        """Lines framed; the next stream's first line is the start's line + lines."""
    @property
    def consumed(self) -> int:
        """Bytes framed: the next stream starts this many bytes after this one's start."""
    @property
    def line(self) -> int:
        """The number of the next stream's first line."""
    @property
    def seen_content(self) -> bool:
        """The next stream starts after the table's first row."""
    @property
    def last_end(self) -> Literal[b"\n", b"\r\n", b""]:
        """The line end the next stream gives a last line that has none."""
    @property
    def file_start(self) -> bool:
        """The next stream starts where a byte-order mark would be the file's."""
    @property
    def first_row(self) -> bytes | None:
        """The table's first row, which decides its columns, once it is behind."""
    @property
    def saw_content(self) -> bool:
        """A row that is not blank or a comment was framed."""
    @property
    def used_start_end(self) -> bool:
        """The output depends on the start's last_end."""
    @property
    def used_seen_content(self) -> bool:
        """The output may depend on the start's seen_content."""
    @property
    def first_row_differs(self) -> bool:
        """A later file's first row was neither the table's header nor data: the stream stopped."""
    @property
    def file_first_row(self) -> bytes | None:
        """That first row, refused."""

class TableStream:
    """The rows of rodtherm-cli --csv from a table's bytes fed in pieces of any size.

    The output is byte for byte what rodtherm-cli --csv --precision 17 writes for the same bytes
    (with the default precision), the reports what it writes on standard error. A stream may start
    at any line start of a table outside quotes (line, seen_content, first_row, last_end,
    file_start, or start= the TableEnd of the stream before), and leaves the rows that start
    stop_at bytes or more after its start to the next one.

        table = rodtherm.TableStream()
        out, reports = table.feed(b"q,R,Ts\\n1e8,0.005,500\\n")
        rest, more, end = table.finish()
    """

    def __init__(
        self,
        *,
        delimiter: str | bytes | None = None,
        locale: str | bytes | None = None,
        precision: int = 17,
        solve_for: Literal["q", "R", "Ts", "T0"] | None = None,
        start: TableEnd | None = None,
        line: int = 1,
        seen_content: bool = False,
        last_end: bytes | str = b"\n",
        file_start: bool = True,
        first_row: bytes | str | None = None,
        stop_at: int | None = None,
        later_file: bool = False,
        rise: bool = False,
    ) -> None: ...
    def feed(self, data: bytes | bytearray | memoryview, /) -> tuple[bytes, str]:
        """The output of every row these bytes finish, and the bad ones' reports ("line N: ...\\n" each).

        Solves without the GIL; one call at a time per stream.
        """
    def finish(self) -> tuple[bytes, str, TableEnd]:
        """End of input: the last row, if it had no line end, its report, and where the stream ended."""
    @property
    def done(self) -> bool:
        """Every row before stop_at is framed: the rest of the input is not needed."""
    @property
    def rows(self) -> int: ...
    @property
    def bad_rows(self) -> int: ...

def quoted(text: str | bytes, /) -> str:
    """Text in quotes as rodtherm-cli's messages show a file name or a row: one line that cannot drive a terminal.

    Past 80 characters it is cut, with its length in bytes after it.
    """
