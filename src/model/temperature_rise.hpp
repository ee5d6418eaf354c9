#pragma once

// The rise of the temperature over the surface's, T - Ts, for small heat.
//
// T0 - Ts taken from two doubles loses the rise wherever it is small
// against Ts (below half a unit in Ts's last place it is 0); these give
// the exact difference between the root of the model equation (as in
// center_temperature.hpp) and Ts, rounded once: to nearest, ties to even,
// over the whole range of doubles (beyond the largest double an infinity,
// below the least subnormal a zero of the rise's sign).
//
// - NaN exactly where RadialTemperature is NaN (an input NaN or infinite,
//   or no root on Ts's side of t*).
// - +0 where q (R^2 - r^2) = 0; otherwise the sign of q (R^2 - r^2) for Ts
//   above t*, the opposite below (F falls there).
// - Pure, whatever the caller's rounding mode; never throws.

#include <cstddef>

namespace Rodtherm {

// q in W/m^3, R in m, Ts in degrees C; the result in kelvins (degrees C).
double TemperatureRise(double q, double R, double Ts) noexcept;
// The same at radius r (m): the root at r minus Ts.
double RadialTemperatureRise(double q, double R, double Ts, double r) noexcept;

// The float nearest the exact rise, given x, the double RadialTemperatureRise gives for these
// inputs (r = 0 for the centre): rounding x again differs from it exactly where x is itself a
// midpoint of two floats, and there the side of the rise is decided exactly.
float RadialTemperatureRiseToFloat(double x, double q, double R, double Ts, double r) noexcept;

// out[i] = TemperatureRise(q[i], R[i], Ts[i]) bit for bit (RadialTemperatureRises: at r[i]),
// i < n; SIMD with run-time dispatch, the scalar function for every lane the vector code does
// not certify. out may be the very array of an input; other overlaps are not allowed.
void TemperatureRises(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept;
void RadialTemperatureRises(const double *q, const double *R, const double *Ts, const double *r, double *out,
                            std::size_t n) noexcept;

// For the tests: how many of the n rows (r = nullptr for the centre) the
// vector code certifies itself under the instruction set chosen now.
std::size_t RiseCertifiedRows(const double *q, const double *R, const double *Ts, const double *r,
                              std::size_t n) noexcept;
// How many of the candidates x[i] (i < n, whole vectors only) the first
// vector test, or the one for large rises, certifies as the correctly
// rounded rise. Fed neighbours of the right answer, it must certify none.
enum class RiseTest { First, LargeRise };
std::size_t RiseCertifiedCandidates(const double *q, const double *R, const double *Ts, const double *r,
                                    const double *x, std::size_t n, RiseTest test) noexcept;

} // namespace Rodtherm
