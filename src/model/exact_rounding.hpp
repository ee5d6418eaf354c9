#pragma once

// Rounding exact binary fractions: the side of a midpoint, and the double
// nearest a quotient of two, for the exact paths.

#include "model/nearest_double.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Rodtherm::ExactRounding {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline Dyadic magnitude(const Dyadic &x)
{
    return x.sign() < 0 ? -x : x;
}

// A double, or 2^1024 standing for +inf: the boundary of rounding to it.
inline Dyadic upperValue(double y)
{
    return std::isinf(y) ? Dyadic::fromParts(1, 1024) : Dyadic::fromDouble(y);
}

inline Dyadic midpoint(double x, double y)
{
    return (Dyadic::fromDouble(x) + upperValue(y)) * Dyadic::fromParts(1, -1);
}

// An exact comparison always decides.
inline Side sideOf(int sign)
{
    return sign < 0 ? Side::Below : sign == 0 ? Side::At : Side::Above;
}

// x * 2^e as a double, from an estimate with a wide mantissa.
struct Scaled {
    double fraction; // in [0.5, 1)
    long exponent;
};

inline Scaled scaled(const Dyadic::Estimate &e)
{
    int k = 0;
    const double f = std::frexp(std::fabs(e.mantissa), &k);
    return {f, static_cast<long>(k) + e.exponent};
}

inline double toDouble(double fraction, long exponent)
{
    constexpr long kLimit = 4000; // beyond any double, either way
    return std::ldexp(fraction, static_cast<int>(std::clamp(exponent, -kLimit, kLimit)));
}

// The double nearest |n| / |d|, d non-zero.
inline double nearestQuotient(const Dyadic &n, const Dyadic &d)
{
    const Dyadic a = magnitude(n);
    const Dyadic b = magnitude(d);
    const Scaled x = scaled(a.estimate());
    const Scaled y = scaled(b.estimate());
    const double start = toDouble(x.fraction / y.fraction, x.exponent - y.exponent);
    return *NearestDouble(0.0, kInf, start,
                          [&](double lo, double hi) { return sideOf(compare(midpoint(lo, hi) * b, a)); });
}

} // namespace Rodtherm::ExactRounding
