#pragma once

// The temperatures of many rods at once, for sweeps, tables and arrays.

#include "model/nearest_rounding.hpp"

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

// Both inside the caller's guard of the rounding mode, which it shows by
// passing it: one guard for many blocks.
void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n,
                        const NearestRounding &) noexcept;
void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n,
                        const NearestRounding &) noexcept;

// Doubles read or written in place: p[i * step], with step 1 or 2 (every
// other double of an array, as a view a[::2] has them). Only those places
// are read or written: the doubles between may be another thread's.
struct DoubleColumn {
    const double *p;
    std::size_t step;
};
struct DoublePlaces {
    double *p;
    std::size_t step;
    double &operator[](std::size_t i) const { return p[i * step]; }
};

// The same on columns, bit for bit: strided arrays stream through the
// kernel, no copy made. out may be the very array of a column with the same
// step; other overlaps are not allowed.
void CenterTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoublePlaces &out,
                        std::size_t n) noexcept;
void RadialTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoubleColumn &r,
                        const DoublePlaces &out, std::size_t n) noexcept;

// The float nearest the exact root, given x, the double that RadialTemperature(q, R, Ts, r)
// gives for these inputs (r = 0 for the centre): rounding x again would differ exactly when
// x is itself a midpoint of two floats, and there the side of the root is decided exactly.
float RoundedToFloat(double x, double q, double R, double Ts, double r) noexcept;

} // namespace Rodtherm
