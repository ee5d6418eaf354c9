#pragma once

// The module's docstrings, in NumPy's format: raw literals, so that they
// read as help() shows them, and constant expressions, so that the ufunc
// table is checked against their Parameters and Returns at compile time.

namespace Docstrings {

// The inputs (q, R, Ts) of the forward ufuncs, for their docstrings.
#define RODTHERM_INPUTS_DOC                                                                                            \
    "q : array_like\n    Power density of the heat source, W/m^3.\n"                                                   \
    "R : array_like\n    Radius of the rod, m.\n"                                                                      \
    "Ts : array_like\n    Temperature of the rod's surface, degrees C.\n"

inline constexpr const char *kCenter = R"(Temperature at the centre of a plutonium-dioxide fuel rod.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
T0 : ndarray or float
    Centre temperature, degrees C: the root T of F(T) = F(Ts) + q*R^2,
    F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T, on Ts's side of F's
    minimum t* (about -1.8745): for Ts >= t* the largest real root, for
    Ts < t* the smallest. NaN where that side has no root (a heat sink
    stronger than the rod can carry) or an input is NaN or infinite. Ts
    itself, exactly, where q*R^2 = 0.

Notes
-----
A NumPy ufunc: the inputs broadcast, and out=, where=, dtype= and casting=
work as for any ufunc. The root of the equation taken exactly, rounded
once: float64 gives the same bits as the C++ function, float32 the float
nearest the exact root. Runs without the GIL; Ctrl-C stops a long call.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.center_temperature(1e8, 0.005, 500.0):.6f}")
500.000005
)";

inline constexpr const char *kRadial = R"(Temperature at radius r in a plutonium-dioxide fuel rod.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(r : array_like
    Distance from the axis, m; r = 0 is the centre, r = R the surface.
    Beyond the rod (|r| > |R|) the profile is continued, the same equation
    with q*(R^2 - r^2) of the other sign: no temperature of anything, as
    the model has no material there (a heated rod gives T below Ts).

Returns
-------
T : ndarray or float
    Temperature at r, degrees C: the root T of F(T) = F(Ts) + q*(R^2 - r^2)
    on Ts's side of t* (the largest real root for Ts >= t*, the smallest
    below), NaN where that side has none or an input is NaN or infinite,
    and Ts itself where q*(R^2 - r^2) = 0.
    radial_temperature(q, R, Ts, 0) == center_temperature(q, R, Ts).

Notes
-----
A NumPy ufunc like center_temperature, rounded once: the same bits as the
C++ function for float64, the float nearest the exact root for float32.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.radial_temperature(1e8, 0.005, 500.0, 0.0025):.8f}")
500.00000375
)";

inline constexpr const char *kRise = R"(Rise of the centre temperature over the surface's, T0 - Ts.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
dT : ndarray or float
    T0 - Ts in kelvins, T0 the exact root of center_temperature's equation,
    the difference taken exactly and rounded once. NaN where
    center_temperature is NaN; 0 where q*R^2 = 0; negative for a heat sink
    (q < 0) above t*.

Notes
-----
The quantity to use for small heat: center_temperature(q, R, Ts) - Ts
subtracts two rounded doubles and loses the rise wherever it is small
against Ts (below half a unit in Ts's last place it is exactly 0, and in
float32 that is most of a physical range), while temperature_rise keeps
every digit of it down to the least subnormal. A NumPy ufunc like
center_temperature: the same bits as the C++ TemperatureRise for float64,
the float nearest the exact rise for float32.

Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.temperature_rise(1e8, 0.005, 500.0):.10e}")
4.9999997643e-06
>>> print(rodtherm.temperature_rise(1e3, 1e-4, 1000.0) > 0.0)
True
)";

inline constexpr const char *kRadialRise = R"(Rise of the temperature at radius r over the surface's, T - Ts.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(r : array_like
    Distance from the axis, m.

Returns
-------
dT : ndarray or float
    radial_temperature(q, R, Ts, r) - Ts taken exactly and rounded once,
    as temperature_rise: NaN where radial_temperature is, 0 where
    q*(R^2 - r^2) = 0. radial_temperature_rise(q, R, Ts, 0) ==
    temperature_rise(q, R, Ts).
)";

inline constexpr const char *kSensitivities = R"(How the centre temperature moves with each input, for uncertainty work.

Parameters
----------
)" RODTHERM_INPUTS_DOC R"(
Returns
-------
dT0_dq : ndarray or float
    dT0/dq = R^2 / F'(T0), K per W/m^3.
dT0_dR : ndarray or float
    dT0/dR = 2*q*R / F'(T0), K/m.
dT0_dTs : ndarray or float
    dT0/dTs = F'(Ts) / F'(T0), dimensionless.

Each at the exact root T0 of center_temperature's equation, with
F'(T) = 4*T^3 + 8.7e-06*T^2 - 0.0248*T + 26.3, and correctly rounded.
NaN, all three, where center_temperature is NaN.

Notes
-----
A NumPy ufunc with three outputs (out= takes a tuple of three arrays), on
float64 (float32 inputs are computed in float64). A first-order variance
budget: var(T0) ~ sum of (dT0/dx)^2 var(x) over x in (q, R, Ts).

Examples
--------
>>> import rodtherm
>>> dq, dR, dTs = rodtherm.sensitivities(1e8, 0.005, 500.0)
>>> print(f"{dq:.10e} {dR:.10e} {dTs:.10f}")
4.9999996893e-14 1.9999998757e-03 0.9999999700
)";

// The inverses' shared notes, for their docstrings.
#define RODTHERM_INVERSE_NOTES                                                                                         \
    "Notes\n-----\nThe model equation F(T0) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3\n"                           \
    "- 0.0124*T^2 + 26.3*T, solved exactly for this unknown and rounded once.\n"                                       \
    "T0 and Ts must lie on the same side of F's minimum t* (about -1.8745).\n"                                         \
    "A NumPy ufunc like center_temperature, with the same bits as the C++\nfunction for float64.\n"

inline constexpr const char *kHeatDensity = R"(Power density that gives a centre temperature.

Parameters
----------
R : array_like
    Radius of the rod, m.
Ts : array_like
    Temperature of the rod's surface, degrees C.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
q : ndarray or float
    Power density of the heat source, W/m^3: (F(T0) - F(Ts)) / R^2,
    negative for a centre cooler than the surface. NaN for R = 0, for T0
    and Ts on opposite sides of t*, or an input NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.heat_density(0.005, 500.0, 500.000005):.4e}")
1.0000e+08
)";

inline constexpr const char *kRadius = R"(Rod radius that gives a centre temperature.

Parameters
----------
q : array_like
    Power density of the heat source, W/m^3.
Ts : array_like
    Temperature of the rod's surface, degrees C.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
R : ndarray or float
    Radius of the rod, m, at least 0: sqrt((F(T0) - F(Ts)) / q). NaN where
    that is not real (e.g. T0 below Ts with q > 0), for q = 0, for T0 and
    Ts on opposite sides of t*, or an input NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.radius(1e8, 500.0, 500.000005):.6f}")
0.005000
)";

inline constexpr const char *kSurface = R"(Surface temperature that gives a centre temperature.

Parameters
----------
q : array_like
    Power density of the heat source, W/m^3.
R : array_like
    Radius of the rod, m.
T0 : array_like
    Temperature at the centre, degrees C (e.g. a limit).

Returns
-------
Ts : ndarray or float
    Temperature of the rod's surface, degrees C: the root of
    F(Ts) = F(T0) - q*R^2 on T0's side of t*. NaN where none exists (the
    right-hand side below F's least value) or an input is NaN or infinite.

)" RODTHERM_INVERSE_NOTES R"(
Examples
--------
>>> import rodtherm
>>> print(f"{rodtherm.surface_temperature(1e8, 0.005, 500.000005):.6f}")
500.000000
)";

inline constexpr const char *kProfile = R"(profile(q, R, Ts, n)
--

Temperatures across a rod from the centre to the surface.

Parameters
----------
q : float or array_like
    Power density of the heat source, W/m^3.
R : float or array_like
    Radius of the rod, m.
Ts : float or array_like
    Temperature of the rod's surface, degrees C.
n : int
    Number of steps, at least 1 (an integer; a bool is refused).

Returns
-------
r : ndarray
    n + 1 radii in m: |R|*i/n for i = 0 .. n, the last exactly |R|.
T : ndarray
    radial_temperature(q, R, Ts, r) at each radius, degrees C.

For scalars, the rows of `rodtherm-cli --profile n q R Ts`, as numbers:
both of shape (n + 1,). Arrays broadcast against each other as in a ufunc,
one profile per rod: with q, R and Ts broadcasting to shape S, r and T have
shape S + (n + 1,), and r[i], T[i] are the profile of rod i.

Examples
--------
>>> import rodtherm
>>> r, T = rodtherm.profile(1e8, 0.005, 500.0, 4)
>>> r
array([0.     , 0.00125, 0.0025 , 0.00375, 0.005  ])
>>> r, T = rodtherm.profile([1e8, 2e8, 4e8], 0.005, 500.0, 4)
>>> T.shape
(3, 5)
)";

inline constexpr const char *kModule = R"(Centre temperature of a plutonium-dioxide fuel rod, for NumPy.

center_temperature(q, R, Ts) and radial_temperature(q, R, Ts, r) are NumPy
ufuncs over the same solver as the Rodtherm window and rodtherm-cli, so they
broadcast and work unchanged on dask arrays, xarray and pandas objects.
profile(q, R, Ts, n) gives the rows of rodtherm-cli --profile.
temperature_rise(q, R, Ts) and radial_temperature_rise(q, R, Ts, r) give the
rise over the surface, T - Ts, exactly rounded: the quantity for small heat.
sensitivities(q, R, Ts) gives dT0/dq, dT0/dR and dT0/dTs at the exact root.
heat_density(R, Ts, T0), radius(q, Ts, T0) and surface_temperature(q, R, T0)
solve the same equation for the other unknowns, e.g. the power that keeps the
centre at a limit.

Units: q in W/m^3, R and r in m, Ts and the results in degrees C.
)";

} // namespace Docstrings
