#include "model/inverse.hpp"

#include "model/center_temperature.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rodtherm {

namespace {

constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The double just above t*, F's irrational minimum point.
constexpr double kMinimumAbove = -1.8745099380923647;

bool finite(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

bool sameBranch(double T, double Ts)
{
    return (T >= kMinimumAbove) == (Ts >= kMinimumAbove);
}

Dyadic exactF(double t)
{
    const Dyadic x = Dyadic::fromDouble(t);
    return (((x + Dyadic::fromDouble(kB)) * x + Dyadic::fromDouble(kC)) * x + Dyadic::fromDouble(kD)) * x;
}

Dyadic square(double x)
{
    const Dyadic d = Dyadic::fromDouble(x);
    return d * d;
}

Dyadic magnitude(const Dyadic &x)
{
    return x.sign() < 0 ? -x : x;
}

// A double, or 2^1024 standing for +inf: the boundary of rounding to it.
Dyadic upperValue(double y)
{
    return std::isinf(y) ? Dyadic::fromParts(1, 1024) : Dyadic::fromDouble(y);
}

Dyadic midpoint(double x, double y)
{
    return (Dyadic::fromDouble(x) + upperValue(y)) * Dyadic::fromParts(1, -1);
}

// The double nearest a root x* >= 0 of an increasing relation, given the
// sign of m - x* for the midpoint m of any neighbours x < y (y may be +inf):
// galloping from a guess, then bisection; ties to even.
template<class Against> double nearestNonNegative(double start, const Against &against)
{
    // Non-negative doubles are ordered as their bit patterns.
    const auto top = std::bit_cast<std::int64_t>(kInf);
    auto at = [](std::int64_t k) { return std::bit_cast<double>(k); };
    auto side = [&](std::int64_t k) { return k < 0 ? -1 : k >= top ? 1 : against(at(k), at(k + 1)); };

    std::int64_t k = std::isfinite(start) && start > 0.0 ? std::bit_cast<std::int64_t>(start) : 0;
    std::int64_t lo = 0; // side(lo) < 0
    std::int64_t hi = 0; // side(hi) >= 0
    int s = side(k);
    if (s < 0) {
        lo = k;
        for (std::int64_t step = 1;; step *= 2) {
            const std::int64_t j = top - lo > step ? lo + step : top;
            s = side(j);
            if (s >= 0) {
                hi = j;
                break;
            }
            lo = j;
        }
    } else {
        hi = k;
        for (std::int64_t step = 1;; step *= 2) {
            const std::int64_t j = hi + 1 > step ? hi - step : -1;
            const int t = side(j);
            if (t < 0) {
                lo = j;
                break;
            }
            hi = j;
            s = t;
        }
    }
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const int t = side(mid);
        if (t < 0) {
            lo = mid;
        } else {
            hi = mid;
            s = t;
        }
    }
    if (s == 0 && (hi & 1) != 0)
        ++hi;
    return at(hi);
}

// x * 2^e as a double, from an estimate with a wide mantissa.
struct Scaled {
    double fraction; // in [0.5, 1)
    long exponent;
};

Scaled scaled(const Dyadic::Estimate &e)
{
    int k = 0;
    const double f = std::frexp(std::fabs(e.mantissa), &k);
    return {f, static_cast<long>(k) + e.exponent};
}

double toDouble(double fraction, long exponent)
{
    constexpr long kLimit = 4000; // beyond any double, either way
    return std::ldexp(fraction, static_cast<int>(std::clamp(exponent, -kLimit, kLimit)));
}

// The double nearest |n| / |d|, d non-zero.
double nearestQuotient(const Dyadic &n, const Dyadic &d)
{
    const Dyadic a = magnitude(n);
    const Dyadic b = magnitude(d);
    const Scaled x = scaled(a.estimate());
    const Scaled y = scaled(b.estimate());
    const double start = toDouble(x.fraction / y.fraction, x.exponent - y.exponent);
    return nearestNonNegative(start, [&](double lo, double hi) { return compare(midpoint(lo, hi) * b, a); });
}

// The double nearest sqrt(|n| / |d|), d non-zero.
double nearestSquareRoot(const Dyadic &n, const Dyadic &d)
{
    const Dyadic a = magnitude(n);
    const Dyadic b = magnitude(d);
    const Scaled x = scaled(a.estimate());
    const Scaled y = scaled(b.estimate());
    double f = x.fraction / y.fraction;
    long e = x.exponent - y.exponent;
    if (e % 2 != 0) {
        f *= 2.0;
        --e;
    }
    const double start = toDouble(std::sqrt(f), e / 2);
    return nearestNonNegative(start, [&](double lo, double hi) {
        const Dyadic m = midpoint(lo, hi);
        return compare(m * m * b, a);
    });
}

} // namespace

double RadialHeatDensity(double R, double Ts, double T, double r) noexcept
{
    if (!finite(R, Ts, T, r) || !sameBranch(T, Ts))
        return kNaN;
    const Dyadic heat = exactF(T) - exactF(Ts);
    const Dyadic area = square(R) - square(r);
    if (area.sign() == 0)
        return kNaN;
    if (heat.sign() == 0)
        return 0.0;
    const double q = nearestQuotient(heat, area);
    return heat.sign() == area.sign() ? q : -q;
}

double HeatDensity(double R, double Ts, double T0) noexcept
{
    return RadialHeatDensity(R, Ts, T0, 0.0);
}

double RadialRadius(double q, double Ts, double T, double r) noexcept
{
    if (!finite(q, Ts, T, r) || !sameBranch(T, Ts) || q == 0.0)
        return kNaN;
    // R^2 = (F(T) - F(Ts) + q r^2) / q.
    const Dyadic power = Dyadic::fromDouble(q);
    const Dyadic numerator = exactF(T) - exactF(Ts) + power * square(r);
    if (numerator.sign() == 0)
        return 0.0;
    if (numerator.sign() != power.sign())
        return kNaN;
    return nearestSquareRoot(numerator, power);
}

double Radius(double q, double Ts, double T0) noexcept
{
    return RadialRadius(q, Ts, T0, 0.0);
}

double RadialSurfaceTemperature(double q, double R, double T, double r) noexcept
{
    // F(Ts) = F(T) + (-q) (R^2 - r^2): the forward solve with the roles of
    // Ts and T exchanged, its root on T's side.
    return RadialTemperature(-q, R, T, r);
}

double SurfaceTemperature(double q, double R, double T0) noexcept
{
    return RadialSurfaceTemperature(q, R, T0, 0.0);
}

} // namespace Rodtherm
