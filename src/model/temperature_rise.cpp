#include "model/temperature_rise.hpp"

#include "model/center_temperature.hpp"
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

// The side of the exact rise D against the midpoint of the neighbours
// x < y (an infinity standing for +-2^1024), decided exactly: with p = Ts +
// that midpoint, on the rising branch p <= t* (F'(p) < 0) lies below the
// root, else F(p) - K has the sign of p - T; on the falling branch the
// mirror image.
//
// Capacity: a double lies in the window [-1074, 1024), a midpoint in
// [-1075, 1025), p in [-1075, 1026); each product by p adds at most 1026
// to the top and -1075 to the bottom, each sum 1 to the top, so F(p),
// F'(p) and F(p) - K (K as in dyadic.hpp) lie in [-4 * 1075, 4 * 1026 + 5):
// 8409 bits, far within a Dyadic's capacity.
class ExactRise
{
public:
    ExactRise(double q, double R, double Ts, double r, bool rising)
        : rising_(rising)
        , Ts_(Dyadic::fromDouble(Ts))
    {
        const Dyadic Q = Dyadic::fromDouble(q);
        const Dyadic vR = Dyadic::fromDouble(R);
        const Dyadic vr = Dyadic::fromDouble(r);
        K_ = F(Ts_) + Q * vR * vR - Q * vr * vr;
    }

    Side compare(double x, double y) const
    {
        const int s = against((value(x) + value(y)) * Dyadic::fromParts(1, -1));
        return s < 0 ? Side::Below : s == 0 ? Side::At : Side::Above;
    }

    // The sign of m - D.
    int against(const Dyadic &m) const
    {
        const Dyadic p = Ts_ + m;
        const int slope = slopeAt(p).sign();
        if (rising_ && slope <= 0)
            return -1;
        if (!rising_ && slope >= 0)
            return 1;
        return Rodtherm::compare(F(p), K_) * (rising_ ? 1 : -1);
    }

private:
    static Dyadic value(double x)
    {
        return std::isinf(x) ? Dyadic::fromParts(x > 0 ? 1 : -1, 1024) : Dyadic::fromDouble(x);
    }

    Dyadic F(const Dyadic &t) const { return (((t + b_) * t + c_) * t + d_) * t; }

    Dyadic slopeAt(const Dyadic &t) const { return ((Dyadic::fromParts(4, 0) * t + b3_) * t + c2_) * t + d_; }

    bool rising_;
    Dyadic Ts_;
    Dyadic b_ = Dyadic::fromDouble(kB), c_ = Dyadic::fromDouble(kC), d_ = Dyadic::fromDouble(kD);
    Dyadic b3_ = b_ * Dyadic::fromParts(3, 0), c2_ = c_ * Dyadic::fromParts(2, 0);
    Dyadic K_;
};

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
