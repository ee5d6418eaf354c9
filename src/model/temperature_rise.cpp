#include "model/temperature_rise.hpp"

#include "model/center_temperature.hpp"
#include "model/exact_rise.hpp"
#include "model/nearest_double.hpp"
#include "model/nearest_float.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "model/rise_bounds.hpp"
#include "numerics/bit_cast.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rodtherm {

namespace {

using namespace Model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A guess at the rise, for the search to start from (any value will do,
// NaN for none): T - Ts, or H / F'(Ts) where the rounded root is Ts, then
// Newton's method on Phi(t) = F(Ts + t) - F(Ts) - H = t P1 + t^2 Q(t) - H,
// the part that cancels in double-doubles.
double guess(double q, double R, double Ts, double r, double T)
{
    const DoubleDouble H = (twoProduct(R, R) - twoProduct(r, r)) * q;
    const DoubleDouble P1 = ((DoubleDouble {4.0 * Ts, 0.0} + 3.0 * kB) * Ts + 2.0 * kC) * Ts + kD;
    const double P2 = (6.0 * Ts + 3.0 * kB) * Ts + kC;
    const double P3 = 4.0 * Ts + kB;
    double t = T != Ts ? T - Ts : (H.hi + H.lo) / (P1.hi + P1.lo);
    for (int i = 0; i < 3; ++i) {
        const DoubleDouble linear = P1 * t - H;
        const double phi = (linear.hi + linear.lo) + t * t * (P2 + t * (P3 + t));
        const double slope = (P1.hi + P1.lo) + t * (2.0 * P2 + t * (3.0 * P3 + 4.0 * t));
        const double next = t - phi / slope;
        if (!std::isfinite(next))
            break;
        t = next;
    }
    return std::isfinite(t) ? t : kNaN;
}

bool zeroOrWithin(double x, double lo, double hi)
{
    const double a = std::fabs(x);
    return x == 0.0 || (a >= lo && a <= hi);
}

// The first test's bounds, derived in rise_batch.cpp.
using namespace RiseBounds;

// Whether t is certainly the rise correctly rounded, on the rising branch:
// the first test of rise_batch.cpp, operation for operation (its
// derivation is there), in scalar code.
bool certifiedRise(double q, double R, double Ts, double r, double t)
{
    const double at = std::fabs(t);
    if (!(zeroOrWithin(q, 0x1p-250, 0x1p250) && zeroOrWithin(R, 0x1p-250, 0x1p250) && zeroOrWithin(r, 0x1p-250, 0x1p250)
          && Ts >= kMinimumAbove && zeroOrWithin(Ts, 0x1p-200, 0x1p60) && at >= 0x1p-200 && at <= 0x1p60))
        return false;
    constexpr double b3 = Model::kB3;
    constexpr double b3Low = Model::kB3Low;
    const double aTs = std::fabs(Ts);
    const DoubleDouble Dif = twoSum(std::fabs(R), -std::fabs(r));
    const DoubleDouble Sum = twoSum(std::fabs(R), std::fabs(r));
    const DoubleDouble a = twoProduct(q, Dif.hi);
    const DoubleDouble h = twoProduct(a.hi, Sum.hi);
    const double LH = (h.lo + a.hi * Sum.lo) + (a.lo + q * Dif.lo) * Sum.hi;
    const double MH = kFirstLowHeat * std::fabs(h.hi);
    const DoubleDouble y = twoSum(4.0 * Ts, b3);
    const DoubleDouble p = twoProduct(y.hi, Ts);
    const DoubleDouble z = twoSum(p.hi, 2.0 * kC);
    const DoubleDouble w = twoProduct(z.hi, Ts);
    const DoubleDouble P1 = twoSum(w.hi, kD);
    const double L1 = (P1.lo + w.lo) + ((z.lo + p.lo) + (y.lo + b3Low) * Ts) * Ts;
    const double P3 = 4.0 * Ts + kB;
    const double P2 = (6.0 * Ts + b3) * Ts + kC;
    const double A3 = 4.0 * aTs + kB;
    const double A2 = (6.0 * aTs + b3) * aTs + -kC;
    const double P1a = ((4.0 * aTs + b3) * aTs + -2.0 * kC) * aTs + kD;
    const double M1 = kFirstLowSlope * P1a;
    const DoubleDouble tp = twoProduct(t, P1.hi);
    const double s = tp.hi - h.hi;
    const double Q = P2 + t * (P3 + t);
    const double value = s + (((tp.lo + t * L1) + (t * t) * Q) - LH);
    const double productError = kFirstProductLow * std::fabs(P1.hi);
    const double Mc = (at * (productError + M1) + (at * at) * (A2 + at * (A3 + at))) + MH;
    const double bound = kFirstBound * (std::fabs(s) + Mc) + 0x1p-900;
    const bool powerOfTwo = (bitCast<std::uint64_t>(t) & 0x000FFFFFFFFFFFFFull) == 0;
    const double binade = bitCast<double>(bitCast<std::uint64_t>(t) & 0x7FF0000000000000ull);
    const double g = binade * (powerOfTwo ? 0x1p-54 * (1.0 - kFirstGapMargin) : 0x1p-53 * (1.0 - kFirstGapMargin));
    const double Tb = kFirstReach * at + at;
    const double W = A2 + Tb * (A3 + Tb);
    const double drop = (4.0 * Tb) * W + kFirstSlopeLow * P1a;
    const double slope = std::max(P1.hi - drop * (1.0 + kFirstDropMargin), 0.0);
    return std::fabs(value) + bound < g * slope;
}

} // namespace

double RadialTemperatureRise(double q, double R, double Ts, double r) noexcept
{
    const double T = RadialTemperature(q, R, Ts, r);
    if (std::isnan(T))
        return kNaN;
    if (heatSign({q, R, Ts, r}) == 0)
        return 0.0;
    const NearestRounding nearest;
    const double start = guess(q, R, Ts, r, T);
    if (certifiedRise(q, R, Ts, r, start))
        return start;
    const ExactRise exact(q, R, Ts, r, Ts >= kMinimumAbove);
    // The exact comparison always decides.
    return NearestDouble(-kInf, kInf, start, [&](double x, double y) { return exact.compare(x, y); }).value_or(kNaN);
}

float RadialTemperatureRiseToFloat(double x, double q, double R, double Ts, double r) noexcept
{
    return NearestFloat(x, [&] {
        // A float midpoint is finite, and the rise is, where x is.
        return ExactRise(q, R, Ts, r, Ts >= kMinimumAbove).against(Dyadic::fromDouble(x));
    });
}

double TemperatureRise(double q, double R, double Ts) noexcept
{
    return RadialTemperatureRise(q, R, Ts, 0.0);
}

} // namespace Rodtherm
