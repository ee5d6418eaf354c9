#include "model/temperature_rise.hpp"

#include "model/center_temperature.hpp"
#include "model/exact_rise.hpp"
#include "model/nearest_double.hpp"
#include "model/nearest_float.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

#include <cmath>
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

} // namespace

double RadialTemperatureRise(double q, double R, double Ts, double r) noexcept
{
    const double T = RadialTemperature(q, R, Ts, r);
    if (std::isnan(T))
        return kNaN;
    if (heatSign({q, R, Ts, r}) == 0)
        return 0.0;
    const NearestRounding nearest;
    const ExactRise exact(q, R, Ts, r, Ts >= kMinimumAbove);
    // The exact comparison always decides.
    return NearestDouble(-kInf, kInf, guess(q, R, Ts, r, T), [&](double x, double y) { return exact.compare(x, y); })
            .value_or(kNaN);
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
