#pragma once

// The model solved for another unknown: the power density, the radius or
// the surface temperature that gives a temperature T0 at the centre (or T
// at radius r).
//
// With F and the model equation F(T) = F(Ts) + q*(R^2 - r^2) as in
// center_temperature.hpp, taken exactly for the given doubles:
// - q = (F(T) - F(Ts)) / (R^2 - r^2), correctly rounded;
// - R >= 0 with R^2 = r^2 + (F(T) - F(Ts)) / q, correctly rounded (it may
//   come out below |r|, as the forward functions accept an r beyond R);
// - Ts the root of F(Ts) = F(T) - q*(R^2 - r^2) on T's side of t* (about
//   -1.8745, F's minimum point), correctly rounded: exactly
//   RadialTemperature(-q, R, T, r).
// Correctly rounded means to nearest, ties to even, over the whole range of
// doubles: a value beyond the largest double rounds to an infinity, one
// below the least subnormal to zero.
//
// NaN where no solution exists or no single one does:
// - an input is NaN or infinite;
// - T and Ts lie on opposite sides of t* (the forward solve gives the root
//   on Ts's side), for q and R;
// - q: R^2 = r^2 (no heat term: no q, or every q when T = Ts);
// - R: q = 0, or r^2 + (F(T) - F(Ts)) / q < 0 (e.g. a centre below Ts
//   with q > 0);
// - Ts: F(T) - q*(R^2 - r^2) below F's least value.
//
// Round trip: the returned x is the double nearest the exact x*, and the
// exact forward root is monotone in x on Ts's branch, so T lies between
// the forward results at x's two neighbouring doubles (where those have a
// root on that branch). The forward result at x itself is within
// 2 |dF| / F'min of T, dF the change of the heat term that rounding x makes
// and F'min the least |F'| between T and the exact root for x:
// |dF| <= 2^-53 |F(T) - F(Ts)| for a normal q, <= (2^-52 + 2^-106) |q| R*^2
// for R (R* the exact radius), <= |F'| ulp(Ts) / 2 near Ts for Ts. Where
// 0.05 <= Ts <= T <= 1e6 and r = 0, F is convex and F(T) - F(Ts) <=
// F'(T) (T - Ts) < F'(T) T, so the forward result is T or a neighbouring
// double for q and Ts, and within 2 ulp(T) for R.
//
// Never throw (running out of memory on the exact path ends the process).

namespace Rodtherm {

// The power density (W/m^3) that gives the centre temperature T0.
double HeatDensity(double R, double Ts, double T0) noexcept;
double RadialHeatDensity(double R, double Ts, double T, double r) noexcept;

// The radius (m, >= 0) that gives the centre temperature T0.
double Radius(double q, double Ts, double T0) noexcept;
double RadialRadius(double q, double Ts, double T, double r) noexcept;

// The surface temperature (degrees C) that gives the centre temperature T0.
double SurfaceTemperature(double q, double R, double T0) noexcept;
double RadialSurfaceTemperature(double q, double R, double T, double r) noexcept;

// The float nearest the exact q or R, given x, the double that the function
// above gives for these inputs: rounding x again differs from it exactly
// where x is itself a midpoint of two floats, and there the side of the
// exact value is decided exactly. Whatever the caller's rounding mode.
// (For Ts, RoundedToFloat(x, -q, R, T, r) in batch.hpp.)
float RadialHeatDensityToFloat(double x, double R, double Ts, double T, double r) noexcept;
float RadialRadiusToFloat(double x, double q, double Ts, double T, double r) noexcept;

} // namespace Rodtherm
