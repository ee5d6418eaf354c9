#pragma once

// Temperature at the centre of a plutonium-dioxide fuel rod.
//
// With F(T) = T^4 + b*T^3 + c*T^2 + d*T, where b, c and d are the doubles
// nearest 2.9e-06, -0.0124 and 26.3 (the conductivity integral of the
// model), the temperature T at radius r of a rod of radius R with a heat
// source of power density q and surface temperature Ts solves
//
//     F(T) = F(Ts) + q*(R^2 - r^2),
//
// with q, R, Ts and r the given doubles and the equation taken exactly.
//
// Contract:
// - The result is the root of that equation on Ts's side of F's minimum t*,
//   about -1.8745 (F falls below t* and rises above it; the profile
//   F(T(r)) = F(Ts) + q (R^2 - r^2) runs continuously from T(R) = Ts, so
//   it never crosses t*): for Ts above t* the largest real root, for Ts
//   below it the smallest. Correctly rounded (to nearest, ties to even); it
//   never depends on the order in which the right-hand side would be
//   rounded.
// - NaN exactly when an input is NaN or infinite, or when no real root
//   exists: the right-hand side below F's least value F(t*) (a heat sink
//   stronger than the rod can carry). Then neither side has a root; where
//   one side has, so has the other. Existence is decided exactly.
// - With q*(R^2 - r^2) = 0 the result is Ts itself, for every finite Ts.
// - Every other input gets its root, over the whole range of doubles.
// - Pure: the result depends on the arguments alone; no state, no I/O, no
//   allocation. Safe to call from any number of threads at once.
// - Assumes IEEE-754 binary64 doubles with no excess precision (checked at
//   compile time). The caller's rounding mode does not matter: the
//   functions round to nearest inside and restore the caller's mode before
//   they return, so a vector kernel may call them for its failing lanes
//   under any mode.
// Never throws: the exact path works in fixed-capacity integers. Being
// correctly rounded, the result is the same on every platform with IEEE-754
// doubles.

namespace Rodtherm {

// q in W/m^3, R in m, Ts in degrees C; the result is in degrees C.
double CenterTemperature(double q, double R, double Ts) noexcept;

// The same at radius r (m); RadialTemperature(q, R, Ts, 0) equals
// CenterTemperature(q, R, Ts). Beyond the rod (|r| > |R|) it is the
// profile's continuation, the same equation with q*(R^2 - r^2) of the
// other sign: no temperature of anything, as the model has no material there.
double RadialTemperature(double q, double R, double Ts, double r) noexcept;

// The i-th of n + 1 evenly spaced radii from the centre (i = 0, exactly 0)
// to the surface |R| (i = n, exactly): the double nearest |R| i / n (ties
// to even), with no overflow for any finite R; for radial profiles, n >= 1
// (NaN otherwise). Pure, like the functions above.
double ProfileRadius(double R, long long i, long long n) noexcept;

} // namespace Rodtherm
