#include "model/inverse.hpp"

#include "model/center_temperature.hpp"
#include "model/exact_rounding.hpp"
#include "model/inverse_bounds.hpp"
#include "model/nearest_double.hpp"
#include "model/nearest_float.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "numerics/bit_cast.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Rodtherm {

namespace {

using Model::kB;
using Model::kC;
using Model::kD;
using Model::kMinimumAbove;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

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

using namespace ExactRounding;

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
    return *NearestDouble(0.0, kInf, start, [&](double lo, double hi) {
        const Dyadic m = midpoint(lo, hi);
        return sideOf(compare(m * m * b, a));
    });
}

// ---- The fast path: double-double estimates whose rounding is certified
// by the signs of the residuals at the midpoints around them.

// Where no partial result below comes near underflow or overflow: T and Ts
// within 2^+-100 keep F's terms within 2^+-400, R, r and q within 2^+-250
// keep their squares and products within 2^+-750, and the residuals are
// checked to stay within 2^+-800, so every error term of the double-double
// operations is a normal double.
constexpr double kTemperatureLimit = 0x1p100;
constexpr double kInputLimit = 0x1p250;
constexpr double kResidualLimit = 0x1p800;

// The error bounds (inverse_bounds.hpp), derived at their lines; and
// certifiedSign()'s margins for |hi + lo| and the bound's own rounding,
// checked by Gappa in tests/model/inverse_bound.g as written here.
using namespace InverseBounds;
constexpr double kSignShrink = 0x1p-50;
constexpr double kSignCover = 0x1p-40;

// Zero, or a magnitude in [1 / limit, limit].
bool moderate(double x, double limit)
{
    const double a = std::fabs(x);
    return x == 0.0 || (a >= 1.0 / limit && a <= limit);
}

// A double-double value and a bound on its distance from the exact one.
struct Bounded {
    DoubleDouble value;
    double error;
};

// F(T) - F(Ts) as (T - Ts) G, G = s (s^2 - 2p) + b (s^2 - p) + c s + d with
// s = T + Ts and p = T Ts: no cancellation between F(T) and F(Ts) when the
// rise is small. T - Ts, s and p are exact double-doubles. With A = |T| + |Ts|
// every partial result of G is bounded by its term of
// Gm = 1.5 A^3 + 1.25 |b| A^2 + |c| A + d (|p| <= A^2 / 4), and the nine
// operations add at most 7 + 3.1 + 3.1 + 7 + 3 + 3.1 + 3 + 3.1 + 2 = 34.4 u^2
// (u = 2^-53) of Gm, the last product 7 u^2 of its own size, below
// |T - Ts| Gm: 42 u^2 = 2^-100.6 in all, and 2^-95 covers the rounding of
// the bound itself many times over.
Bounded heatDifference(double T, double Ts)
{
    const DoubleDouble rise = twoSum(T, -Ts);
    const DoubleDouble s = twoSum(T, Ts);
    const DoubleDouble p = twoProduct(T, Ts);
    const DoubleDouble squares = s * s - p;
    DoubleDouble g = s * (squares - p) + squares * kB;
    g = g + s * kC;
    g = g + kD;
    const double A = std::fabs(T) + std::fabs(Ts);
    const double Gm = ((1.5 * A + 1.25 * kB) * A - kC) * A + kD;
    return {g * rise, kHeatBound * Gm * std::fabs(rise.hi)};
}

// Whether the exact residual is certainly positive or negative, given the
// computed one and a bound on its error. The bound's own rounding (a few
// operations, each u) is covered by 2^-40, and |hi + lo| >= |hi| (1 - u).
Side certifiedSign(const DoubleDouble &residual, double bound)
{
    if (!(std::fabs(residual.hi) <= kResidualLimit) || std::fabs(residual.hi) < 1.0 / kResidualLimit)
        return Side::Unknown;
    if (std::fabs(residual.hi) * (1.0 - kSignShrink) <= bound * (1.0 + kSignCover))
        return Side::Unknown;
    return residual.hi > 0.0 ? Side::Above : Side::Below;
}

// Whether c > 0 is certainly the double nearest the root of an increasing
// residual: below at the midpoint under c, above at the one over it. The
// midpoints are exact double-doubles, as the gap between neighbours is.
template<class Residual> bool certifiedNearest(double c, const Residual &residual)
{
    if (!(c >= 0x1p-600 && c <= 0x1p600))
        return false;
    const double up = std::nextafter(c, kInf);
    const double down = std::nextafter(c, 0.0);
    return residual(twoSum(down, (c - down) * 0.5)) == Side::Below
            && residual(twoSum(c, (up - c) * 0.5)) == Side::Above;
}

// N / D for N = F(T) - F(Ts), D = R^2 - r^2 != 0, if certified.
std::optional<double> fastQuotient(double R, double Ts, double T, double r)
{
    if (!moderate(T, kTemperatureLimit) || !moderate(Ts, kTemperatureLimit) || !moderate(R, kInputLimit)
        || !moderate(r, kInputLimit))
        return std::nullopt;
    Bounded n = heatDifference(T, Ts);
    // The sign of N must be certain before its magnitude is used.
    if (!(std::fabs(n.value.hi) > 2.0 * n.error))
        return std::nullopt;
    const bool negative = (n.value.hi < 0.0) != (std::fabs(R) < std::fabs(r));
    if (n.value.hi < 0.0)
        n.value = -n.value;
    // The squares are exact; their difference is within 3.1 u^2 of itself,
    // and exact without r.
    DoubleDouble d = twoProduct(R, R);
    double dError = 0.0;
    if (r != 0.0) {
        d = d - twoProduct(r, r);
        dError = kAreaBound * std::fabs(d.hi);
    }
    if (d.hi < 0.0)
        d = -d;
    // A candidate: the quotient of the high parts, corrected once by the
    // residual.
    const double c0 = n.value.hi / d.hi;
    const DoubleDouble rest = n.value - d * c0;
    const double c = c0 + rest.hi / d.hi;
    // m D - N: the product of double-doubles is within 7 u^2 of itself, the
    // difference within 3.1 u^2; N and D bring their own errors, D times m.
    auto residual = [&](const DoubleDouble &m) {
        const DoubleDouble e = d * m - n.value;
        const double md = std::fabs(m.hi) * d.hi;
        return certifiedSign(e,
                             n.error + kProductBound * md + std::fabs(m.hi) * dError * (1.0 + kMidpointReach)
                                     + kSumBound * std::fabs(e.hi));
    };
    if (!(c * d.hi <= kResidualLimit && c * d.hi >= 1.0 / kResidualLimit))
        return std::nullopt;
    if (certifiedNearest(c, residual))
        return negative ? -c : c;
    return std::nullopt;
}

// sqrt(|P| / |q|) for P = F(T) - F(Ts) + q r^2, if certified.
std::optional<double> fastSquareRoot(double q, double Ts, double T, double r)
{
    if (!moderate(T, kTemperatureLimit) || !moderate(Ts, kTemperatureLimit) || !moderate(q, kInputLimit)
        || !moderate(r, kInputLimit))
        return std::nullopt;
    const Bounded n = heatDifference(T, Ts);
    // q r^2: the square exact, the product within 3 u^2; the sum within
    // 3.1 u^2 of itself.
    const DoubleDouble qr = twoProduct(r, r) * q;
    DoubleDouble p = n.value + qr;
    double pError = n.error + kPowerBound * (std::fabs(qr.hi) + std::fabs(p.hi));
    if (!(std::fabs(p.hi) > 2.0 * pError) || (p.hi > 0.0) != (q > 0.0))
        return std::nullopt;
    if (p.hi < 0.0)
        p = -p;
    const double a = std::fabs(q);
    const double c0 = std::sqrt(p.hi / a);
    if (!(c0 >= 0x1p-300 && c0 <= 0x1p300 && c0 * c0 * a <= kResidualLimit && c0 * c0 * a >= 1.0 / kResidualLimit))
        return std::nullopt;
    // Newton's correction from the residual of the square.
    const DoubleDouble rest = p - twoProduct(c0, c0) * a;
    const double c = c0 + rest.hi / (2.0 * c0 * a);
    // m^2 q - P: the square within 7 u^2, times q 3 u^2, the difference
    // 3.1 u^2 of itself; P brings its own error.
    auto residual = [&](const DoubleDouble &m) {
        const DoubleDouble e = (m * m) * a - p;
        return certifiedSign(e, pError + kProductBound * (m.hi * m.hi * a) + kSumBound * std::fabs(e.hi));
    };
    if (certifiedNearest(c, residual))
        return c;
    return std::nullopt;
}
} // namespace

double RadialHeatDensity(double R, double Ts, double T, double r) noexcept
{
    const NearestRounding nearest;
    if (!finite(R, Ts, T, r) || !sameBranch(T, Ts))
        return kNaN;
    if (std::fabs(R) == std::fabs(r))
        return kNaN;
    // F is strictly monotone on each branch: no rise, no heat.
    if (T == Ts)
        return 0.0;
    if (const auto q = fastQuotient(R, Ts, T, r))
        return *q;
    const Dyadic heat = exactF(T) - exactF(Ts);
    const Dyadic area = square(R) - square(r);
    const double q = nearestQuotient(heat, area);
    return heat.sign() == area.sign() ? q : -q;
}

double HeatDensity(double R, double Ts, double T0) noexcept
{
    return RadialHeatDensity(R, Ts, T0, 0.0);
}

double RadialRadius(double q, double Ts, double T, double r) noexcept
{
    const NearestRounding nearest;
    if (!finite(q, Ts, T, r) || !sameBranch(T, Ts) || q == 0.0)
        return kNaN;
    if (T == Ts)
        return std::fabs(r);
    if (const auto R = fastSquareRoot(q, Ts, T, r))
        return *R;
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

float RadialHeatDensityToFloat(double x, double R, double Ts, double T, double r) noexcept
{
    // x - q has the sign of (x (R^2 - r^2) - (F(T) - F(Ts))) (R^2 - r^2).
    return NearestFloat(x, [&] {
        const Dyadic area = square(R) - square(r);
        return (Dyadic::fromDouble(x) * area - (exactF(T) - exactF(Ts))).sign() * area.sign();
    });
}

float RadialRadiusToFloat(double x, double q, double Ts, double T, double r) noexcept
{
    // For x, R >= 0: x - R has the sign of ((x^2 - r^2) q - (F(T) - F(Ts))) q.
    return NearestFloat(x, [&] {
        const Dyadic power = Dyadic::fromDouble(q);
        return ((square(x) - square(r)) * power - (exactF(T) - exactF(Ts))).sign() * power.sign();
    });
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
