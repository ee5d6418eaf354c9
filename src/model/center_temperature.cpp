#include "model/center_temperature.hpp"

#include "model/nearest_double.hpp"
#include "model/solve_path.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"
#include "numerics/ferrari.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Rodtherm {

namespace {

constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// F has one critical point, its minimum t* = -1.87450993809236470079...:
// the two doubles on either side of it, and the two doubles on either side
// of the least value F(t*) = -36.99649878672800135057...
constexpr double kMinimumBelow = -1.8745099380923649;
constexpr double kMinimumAbove = -1.8745099380923647;
constexpr double kLeastBelow = -36.996498786728004;
constexpr double kLeastAbove = -36.996498786728;

// The fast path works only where no partial result of its double-double
// arithmetic comes near underflow or overflow.
constexpr double kRootLimit = 0x1p100;
constexpr double kInputLimit = 0x1p250;
// A generous bound on the error of the double-double values of F(m) - K,
// against the sum of the magnitudes of its terms: the operations contribute
// at most about 100 u^2 = 2^-99.4 (the rounded b x of the shorter chain is
// bounded on its own).
constexpr double kErrorBound = 0x1p-95;

struct Inputs {
    double q, R, Ts, r;
};

// The sign of q*(R^2 - r^2), exactly.
int heatSign(const Inputs &in)
{
    const double R = std::fabs(in.R);
    const double r = std::fabs(in.r);
    if (in.q == 0.0 || R == r)
        return 0;
    return (in.q > 0.0) == (R > r) ? 1 : -1;
}

// Zero, or a magnitude in [1 / limit, limit].
bool moderate(double x, double limit)
{
    const double a = std::fabs(x);
    return x == 0.0 || (a >= 1.0 / limit && a <= limit);
}

// A starting guess for the largest real root of T^4 + b T^3 + c T^2 + d T = K
// with K about m * 2^e: the largest of Ferrari's real candidates, polished
// by Newton's method if asked to. A large K is scaled away first, exactly,
// by a power of two in T, so that the resolvent does not overflow.
double startingGuess(double m, int e, bool polish)
{
    int s = 0;
    double k = m;
    double b = kB;
    double c = kC;
    double d = kD;
    if (e != 0 || std::fabs(m) > 0x1p256) {
        if (m != 0.0 && std::ilogb(m) + e > 256)
            s = (std::ilogb(m) + e) / 4;
        k = std::ldexp(m, e - 4 * s);
        b = std::ldexp(kB, -s);
        c = std::ldexp(kC, -2 * s);
        d = std::ldexp(kD, -3 * s);
    }

    std::array<Complex, 4> x;
    x.fill({kNaN, kNaN});
    Ferrari(x, {1.0, 0.0}, {b, 0.0}, {c, 0.0}, {d, 0.0}, {-k, 0.0});

    // A computed real root carries an imaginary part of rounding noise,
    // against the size of the roots; a double root spreads by sqrt(eps).
    double scale = 0.0;
    for (const Complex &z : x) {
        if (std::isfinite(z.re) && std::isfinite(z.im))
            scale = std::max(scale, std::fabs(z.re) + std::fabs(z.im));
    }
    double u = kNaN;
    for (const Complex &z : x) {
        if (std::isfinite(z.re) && std::fabs(z.im) <= 1e-6 * scale && !(z.re <= u))
            u = z.re;
    }
    if (std::isnan(u) || !polish)
        return s == 0 ? u : std::ldexp(u, s);

    // Newton's step rearranged as u' = (u P'(u) - P(u)) / P'(u), which keeps
    // its relative accuracy for a root near zero.
    for (int i = 0; i < 16; ++i) {
        const double num = u * u * (c + u * (2.0 * b + 3.0 * u)) + k;
        const double den = u * (2.0 * c + u * (3.0 * b + 4.0 * u)) + d;
        if (!(den > 0.0))
            break;
        const double next = num / den;
        if (!std::isfinite(next))
            break;
        const double step = std::fabs(next - u);
        u = next;
        // Convergence is quadratic: after a step this small the error is
        // far below an ulp, up to rounding, which the search takes care of.
        if (step <= 0x1p-40 * std::fabs(u))
            break;
    }
    return std::ldexp(u, s);
}

// ---- The fast path: double-double arithmetic with a proven error bound.

DoubleDouble quarticPart(DoubleDouble t)
{
    return (((t + kB) * t + kC) * t + kD) * t;
}

// F(x) - k in a shorter chain than Horner's, x^2 (x^2 + b x + c) + (d x - k),
// with x^2 and d x exact and only b x rounded: the error stays below
// 3.1 u b |x|^3 + 16 u^2 (the magnitude sum of F at x, plus |k|).
DoubleDouble quarticPartShort(double x, DoubleDouble k)
{
    const DoubleDouble square = twoProduct(x, x);
    const DoubleDouble t = twoSum(square.hi, kC);
    const DoubleDouble inner = twoSum(t.hi, (t.lo + square.lo) + kB * x);
    // The linear part is ready long before the product.
    return inner * square + (twoProduct(kD, x) - k);
}

// F with every coefficient and t replaced by its magnitude.
double magnitudeSum(double t)
{
    const double a = std::fabs(t);
    return (((a + kB) * a - kC) * a + kD) * a;
}

// The same for F'.
double slopeMagnitudeSum(double t)
{
    const double a = std::fabs(t);
    return ((4.0 * a + 3.0 * kB) * a - 2.0 * kC) * a + kD;
}

// The smaller of the half-gaps from a normal x to its neighbours.
double halfGap(double x)
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const double binade = std::bit_cast<double>(bits & 0x7ff0000000000000u);
    const bool lowest = (bits & 0x000fffffffffffffu) == 0;
    return binade * (lowest ? 0x1p-54 : 0x1p-53);
}

struct FastModel {
    double Ts;
    DoubleDouble heat;
    double KMagnitude; // the sum of the magnitudes of K's terms
    double KEstimate;

    explicit FastModel(const Inputs &in)
        : Ts(in.Ts)
    {
        heat = twoProduct(in.q, in.R) * in.R;
        KMagnitude = magnitudeSum(Ts) + std::fabs(heat.hi);
        if (in.r != 0.0) {
            const DoubleDouble outer = twoProduct(in.q, in.r) * in.r;
            KMagnitude += std::fabs(outer.hi);
            heat = heat - outer;
        }
        KEstimate = ((((Ts + kB) * Ts + kC) * Ts + kD) * Ts) + heat.hi;
    }

    DoubleDouble K() const { return quarticPart({Ts, 0.0}) + heat; }

    // The midpoint of the neighbours x < y against the root.
    Side compare(double x, double y) const
    {
        if (y <= kMinimumBelow)
            return Side::Below;
        if (x < kMinimumAbove || x == 0.0 || y == 0.0 || !moderate(x, kRootLimit) || !moderate(y, kRootLimit))
            return Side::Unknown;
        const DoubleDouble m = twoSum(x, (y - x) * 0.5);
        const DoubleDouble p = quarticPart(m) - K();
        const double bound = 2.0 * kErrorBound * (magnitudeSum(std::max(std::fabs(x), std::fabs(y))) + KMagnitude);
        if (p.hi > bound)
            return Side::Above;
        if (p.hi < -bound)
            return Side::Below;
        return Side::Unknown;
    }

    // Newton's step from x, and whether the new iterate is certainly the
    // double nearest the root. With d the step, Taylor's formula bounds
    // |P(x + d)| by the double-double P(x) + d P'(x), the rounding errors
    // and |P''| d^2 / 2; the root lies within |P(x + d)| / P'min of x + d,
    // P'min a lower bound of P' around x + d, and when that is less than
    // both half-gaps there, x + d is the answer. P' > 0 on the interval also
    // puts it above t*, on the branch of the largest root.
    struct Step {
        bool nearest;
        double next;
    };
    Step step(double x) const
    {
        if (x == 0.0 || !moderate(x, kRootLimit))
            return {false, kNaN};
        // F(Ts) + heat is independent of x: the processor overlaps it.
        const DoubleDouble p = quarticPartShort(x, quarticPartShort(Ts, -heat));
        const double slope = ((4.0 * x + 3.0 * kB) * x + 2.0 * kC) * x + kD;
        // Bounds that hold for any x + d with |d| <= 2^-20 |x|: they need not
        // wait for the division.
        const double a = std::fabs(x);
        const double big = a * (1.0 + 0x1p-19);
        const double curvature = 13.0 * big * big + 0.05; // bounds |P''| near x and x + d
        const double slopeError = 0x1p-48 * slopeMagnitudeSum(big);
        const double evaluationError = kErrorBound * (magnitudeSum(big) + KMagnitude)
                + 0x1p-51 * kB * (big * big * big + std::fabs(Ts * Ts * Ts));
        // A product rather than a quotient keeps the division off the
        // critical path; any next will do, the test below is on next itself.
        const double next = x - p.hi * (1.0 / slope);
        const double d = next - x;
        // Far steps, where the subtraction above might round, are only steps.
        if (!(slope > 0.0) || !(std::fabs(d) <= 0x1p-20 * a))
            return {false, next};
        const double predicted = p.hi + d * slope;
        // Summed so that only the first term waits for the step.
        const double fixedPart = (0x1p-51 * std::fabs(p.hi) + std::fabs(p.lo)) + evaluationError;
        const double stepPart
                = 0x1p-51 * std::fabs(d * slope) + std::fabs(d) * (slopeError + 0.5 * curvature * std::fabs(d));
        const double residual = std::fabs(predicted) + (fixedPart + stepPart);
        // The factor below slope covers the rounding of this line.
        const double leastSlope = slope * (1.0 - 0x1p-45) - slopeError - (std::fabs(d) + 0x1p-52 * big) * curvature;
        return {leastSlope > 0.0 && residual * (1.0 + 0x1p-40) < leastSlope * halfGap(next), next};
    }

    // Whether K >= F(t*), if the rounded K decides it.
    std::optional<bool> rootExists() const
    {
        const DoubleDouble k = K();
        const double bound = 2.0 * kErrorBound * KMagnitude;
        if ((k.hi - kLeastAbove) + k.lo > bound)
            return true;
        if ((k.hi - kLeastBelow) + k.lo < -bound)
            return false;
        return std::nullopt;
    }
};

bool fastPathApplies(const Inputs &in)
{
    return moderate(in.Ts, kRootLimit) && moderate(in.q, kInputLimit) && moderate(in.R, kInputLimit)
            && moderate(in.r, kInputLimit);
}

// ---- The exact path.

Dyadic exactQuarticPart(const Dyadic &t)
{
    const Dyadic b = Dyadic::fromDouble(kB);
    const Dyadic c = Dyadic::fromDouble(kC);
    const Dyadic d = Dyadic::fromDouble(kD);
    return (((t + b) * t + c) * t + d) * t;
}

// F'(t) = ((4t + 3b) t + 2c) t + d.
Dyadic exactSlope(const Dyadic &t)
{
    const Dyadic b3 = Dyadic::fromDouble(kB) * Dyadic::fromParts(3, 0);
    const Dyadic c2 = Dyadic::fromDouble(kC) * Dyadic::fromParts(2, 0);
    const Dyadic d = Dyadic::fromDouble(kD);
    return ((Dyadic::fromParts(4, 0) * t + b3) * t + c2) * t + d;
}

struct ExactModel {
    Dyadic K;

    explicit ExactModel(const Inputs &in)
    {
        const Dyadic q = Dyadic::fromDouble(in.q);
        const Dyadic R = Dyadic::fromDouble(in.R);
        const Dyadic r = Dyadic::fromDouble(in.r);
        K = exactQuarticPart(Dyadic::fromDouble(in.Ts)) + q * R * R - q * r * r;
    }

    // A double, or 2^1024 standing for +inf: the boundary of rounding to it.
    static Dyadic upperValue(double y) { return std::isinf(y) ? Dyadic::fromParts(1, 1024) : Dyadic::fromDouble(y); }

    Side compare(double x, double y) const
    {
        const Dyadic m = (Dyadic::fromDouble(x) + upperValue(y)) * Dyadic::fromParts(1, -1);
        // Below t*, m is below the root whatever F says.
        if (exactSlope(m).sign() < 0)
            return Side::Below;
        const int s = Rodtherm::compare(exactQuarticPart(m), K);
        return s < 0 ? Side::Below : s == 0 ? Side::At : Side::Above;
    }

    // K >= F(t*), decided on shrinking brackets lo < t* < hi. F is convex
    // there, so F(hi) - F'(hi) (hi - lo) <= F(t*) <= F(hi). The loop ends:
    // K equal to F(t*) would make t* a common root of F' and F - K, which
    // forces t* to be a binary fraction, and bisection meets it exactly.
    bool rootExists() const
    {
        Dyadic lo = Dyadic::fromDouble(kMinimumBelow);
        Dyadic hi = Dyadic::fromDouble(kMinimumAbove);
        const Dyadic half = Dyadic::fromParts(1, -1);
        for (;;) {
            const Dyadic Fhi = exactQuarticPart(hi);
            if (Rodtherm::compare(K, Fhi) >= 0)
                return true;
            if (Rodtherm::compare(K, Fhi - exactSlope(hi) * (hi - lo)) < 0)
                return false;
            const Dyadic mid = (lo + hi) * half;
            const int s = exactSlope(mid).sign();
            if (s == 0)
                return Rodtherm::compare(K, exactQuarticPart(mid)) >= 0;
            (s < 0 ? lo : hi) = mid;
        }
    }

    double guess() const
    {
        const Dyadic::Estimate e = K.estimate();
        return startingGuess(e.mantissa, e.exponent, true);
    }
};

TracedTemperature solveExactly(const Inputs &in, bool existenceKnown, double start)
{
    const ExactModel model(in);
    if (!existenceKnown && !model.rootExists())
        return {kNaN, SolvePath::Exact};
    if (std::isnan(start))
        start = model.guess();
    // The exact comparison always decides.
    const double x = NearestDouble(kMinimumAbove, kInf, start, [&](double a, double b) {
                         return model.compare(a, b);
                     }).value_or(kNaN);
    return {x, SolvePath::Exact};
}

TracedTemperature solve(const Inputs &in)
{
    if (!std::isfinite(in.q) || !std::isfinite(in.R) || !std::isfinite(in.Ts) || !std::isfinite(in.r))
        return {kNaN, SolvePath::Direct};
    const int heat = heatSign(in);
    // Without heat, Ts itself is the root on F's rising branch.
    if (heat == 0 && in.Ts >= kMinimumAbove)
        return {in.Ts, SolvePath::Direct};

    bool existenceKnown = heat >= 0;
    double start = kNaN;
    if (fastPathApplies(in)) {
        const FastModel model(in);
        if (!existenceKnown) {
            const std::optional<bool> exists = model.rootExists();
            if (exists == false)
                return {kNaN, SolvePath::Fast};
            existenceKnown = exists.has_value();
        }
        if (existenceKnown) {
            // Newton's method in double-double from Ferrari's root, until
            // an iterate is certified; failing that, a search over midpoints.
            start = startingGuess(model.KEstimate, 0, false);
            for (int i = 0; i < 4; ++i) {
                const FastModel::Step s = model.step(start);
                if (s.nearest)
                    return {s.next, SolvePath::Fast};
                if (!std::isfinite(s.next) || s.next == start)
                    break;
                start = s.next;
            }
            const auto x = NearestDouble(kMinimumAbove, kInf, start,
                                         [&](double a, double b) { return model.compare(a, b); });
            if (x)
                return {*x, SolvePath::Fast};
        }
    }
    return solveExactly(in, existenceKnown, start);
}

} // namespace

TracedTemperature TraceRadialTemperature(double q, double R, double Ts, double r)
{
    return solve({q, R, Ts, r});
}

double CenterTemperature(double q, double R, double Ts) noexcept
{
    return solve({q, R, Ts, 0.0}).value;
}

double RadialTemperature(double q, double R, double Ts, double r) noexcept
{
    return solve({q, R, Ts, r}).value;
}

double ProfileRadius(double R, long long i, long long n) noexcept
{
    const double radius = std::fabs(R);
    if (i == 0)
        return 0.0; // also for an infinite R, where inf * 0 would be NaN
    return i == n ? radius : radius * static_cast<double>(i) / static_cast<double>(n);
}

} // namespace Rodtherm
