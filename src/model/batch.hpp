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

} // namespace Rodtherm
