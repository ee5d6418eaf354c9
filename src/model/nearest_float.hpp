#pragma once

// The float nearest a value v, from x = v rounded to a double, for the
// model's float32 results.

#include "numerics/bit_cast.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rodtherm {

// A float's value, with +-2^128 for an infinity: the boundary of rounding to it.
inline double floatBoundaryValue(float f)
{
    return std::isinf(f) ? std::copysign(0x1p128, static_cast<double>(f)) : static_cast<double>(f);
}

// The float nearest v, from x = v rounded to a double; exactSide() is the
// sign of x - v, asked only where x is a float midpoint.
template<class ExactSide> float NearestFloat(double x, const ExactSide &exactSide)
{
    // The cast follows the caller's mode, but gives one of the two floats
    // around x; the midpoint between them, exact in a double, decides.
    const float f = static_cast<float>(x);
    const double fv = floatBoundaryValue(f);
    if (!(fv != x))
        return f; // x is a float, or NaN
    const float g = std::nextafter(
            f, x > fv ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    const float lower = std::min(f, g);
    const float upper = std::max(f, g);
    const double mid = (fv + floatBoundaryValue(g)) * 0.5; // neighbouring floats sum exactly
    int side = mid != x ? (x < mid ? 1 : -1) : exactSide();
    if (side == 0) // v is the midpoint: to the even float
        side = (bitCast<std::uint32_t>(lower) & 1u) == 0 ? 1 : -1;
    const float nearest = side > 0 ? lower : upper;
    return nearest == 0.0f ? std::copysign(0.0f, static_cast<float>(x)) : nearest;
}

} // namespace Rodtherm
