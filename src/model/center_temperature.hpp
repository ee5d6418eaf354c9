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
// - The result is the largest real root of that equation, correctly
//   rounded (to nearest, ties to even). It never depends on the order in
//   which the right-hand side would be rounded.
// - NaN exactly when an input is NaN or infinite, or when no real root
//   exists: the right-hand side below F's least value F(t*), t* about
//   -1.8745 (a heat sink stronger than the rod can carry). Existence is
//   decided exactly.
// - Every other input gets its root, over the whole range of doubles.
// - With q*(R^2 - r^2) = 0 and Ts at or above t*, the result is Ts itself.
// Never throws (running out of memory on the rare exact path ends the
// process). Being correctly rounded, the result is the same on every
// platform with IEEE-754 doubles.

namespace Rodtherm {

// q in W/m^3, R in m, Ts in degrees C; the result is in degrees C.
double CenterTemperature(double q, double R, double Ts) noexcept;

// The same at radius r (m); RadialTemperature(q, R, Ts, 0) equals
// CenterTemperature(q, R, Ts).
double RadialTemperature(double q, double R, double Ts, double r) noexcept;

// The i-th of n + 1 evenly spaced radii from the centre (i = 0, exactly 0)
// to the surface |R| (i = n, exactly); for radial profiles, n >= 1.
double ProfileRadius(double R, long long i, long long n) noexcept;

} // namespace Rodtherm
