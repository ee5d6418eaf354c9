#pragma once

// The temperatures of many rods at once, for sweeps, tables and arrays.

#include <cstddef>

namespace Rodtherm {

// out[i] = CenterTemperature(q[i], R[i], Ts[i]) bit for bit, for i < n; SIMD with run-time
// dispatch, lanes the vector path cannot certify redone by the scalar function.
// out may be the very array of an input (out == q, say); other overlaps are not allowed.
// Pure and safe to call from any thread, like the scalar function.
void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept;

// The same for RadialTemperature.
void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept;

// The float nearest the exact root, given x, the double that RadialTemperature(q, R, Ts, r)
// gives for these inputs (r = 0 for the centre): rounding x again would differ exactly when
// x is itself a midpoint of two floats, and there the side of the root is decided exactly.
float RoundedToFloat(double x, double q, double R, double Ts, double r) noexcept;

} // namespace Rodtherm
