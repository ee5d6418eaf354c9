#pragma once

// The inverses of the model for many rods at once, as batch.hpp is for the
// forward solve.

#include <cstddef>

namespace Rodtherm {

// out[i] = RadialHeatDensity(R[i], Ts[i], T[i], r[i]) bit for bit, for i < n (HeatDensities:
// HeatDensity, r = 0); the same for the radius and the surface temperature. SIMD with run-time
// dispatch, lanes the vector code cannot certify redone by the scalar function. out may be the
// very array of an input; other overlaps are not allowed. Pure and safe from any thread, and
// whatever the caller's rounding mode, like the scalar functions.
void HeatDensities(const double *R, const double *Ts, const double *T0, double *out, std::size_t n) noexcept;
void RadialHeatDensities(const double *R, const double *Ts, const double *T, const double *r, double *out,
                         std::size_t n) noexcept;
void Radii(const double *q, const double *Ts, const double *T0, double *out, std::size_t n) noexcept;
void RadialRadii(const double *q, const double *Ts, const double *T, const double *r, double *out,
                 std::size_t n) noexcept;
void SurfaceTemperatures(const double *q, const double *R, const double *T0, double *out, std::size_t n) noexcept;
void RadialSurfaceTemperatures(const double *q, const double *R, const double *T, const double *r, double *out,
                               std::size_t n) noexcept;

// For the tests: how many of the n rows (r = nullptr for the centre) the
// vector code certifies itself under the instruction set chosen now; the
// rest are the scalar function's.
enum class InverseKind { HeatDensity, Radius };
std::size_t InverseCertifiedRows(InverseKind kind, const double *a, const double *Ts, const double *T, const double *r,
                                 std::size_t n) noexcept;
// How many of the candidates x[i] (i < n, whole vectors only; for the power
// density their magnitudes count) the vector test certifies as the correctly
// rounded value. Fed neighbours of the right answer, it must certify none.
std::size_t InverseCertifiedCandidates(InverseKind kind, const double *a, const double *Ts, const double *T,
                                       const double *r, const double *x, std::size_t n) noexcept;

} // namespace Rodtherm
