#include "model/center_temperature.hpp"

#include "numerics/ferrari.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Rodtherm {

namespace {

constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// A computed real root carries an imaginary part of rounding noise. Against
// the size of the roots, not its own: a root near zero has absolute noise.
// A double root (Ts near F's minimum) spreads by about sqrt(eps).
constexpr double kRealTolerance = 1e-6;
// Horner's error bound for degree 4 is 8 eps times the sum of the terms.
constexpr double kResidualTolerance = 16 * kEps;
constexpr int kMaxNewtonSteps = 6;

// Constant term of the model quartic for a heat term q*(R^2 - r^2).
double constantTerm(double heat, double Ts)
{
    return -((((heat + std::pow(Ts, 4.0)) + std::pow(Ts, 3.0) * 2.9e-06) - std::pow(Ts, 2.0) * 0.0124) + Ts * 26.3);
}

struct Evaluation {
    double value;
    double slope;
};

Evaluation evaluate(double t, double e)
{
    const double value = (((t + kB) * t + kC) * t + kD) * t + e;
    const double slope = ((4.0 * t + 3.0 * kB) * t + 2.0 * kC) * t + kD;
    return {value, slope};
}

// Newton's method from a root the solver found. Stops when a step no longer
// shrinks or no longer moves t; the root and the quartic's value there.
struct Refined {
    double t;
    double value;
};

Refined refine(double t, double e)
{
    double previous = std::numeric_limits<double>::infinity();
    Evaluation p = evaluate(t, e);
    for (int i = 0; i < kMaxNewtonSteps; ++i) {
        const double step = p.value / p.slope;
        if (!(std::fabs(step) < std::fabs(previous)))
            break;
        const double next = t - step;
        if (next == t)
            break;
        t = next;
        previous = step;
        p = evaluate(t, e);
    }
    return {t, p.value};
}

bool solvesQuartic(Refined root, double e)
{
    const double t = root.t;
    const double t2 = t * t;
    const double size = t2 * t2 + std::fabs(kB * t2 * t) + std::fabs(kC * t2) + std::fabs(kD * t) + std::fabs(e);
    // An overflowing term would make any residual look small.
    return std::isfinite(size) && std::fabs(root.value) <= kResidualTolerance * size;
}

double largestRealRoot(double e)
{
    if (!std::isfinite(e))
        return kNaN;

    // Slots the solver leaves unwritten stay NaN and so never pass as roots.
    std::array<Complex, 4> x;
    x.fill({kNaN, kNaN});
    Ferrari(x, {1.0, 0.0}, {kB, 0.0}, {kC, 0.0}, {kD, 0.0}, {e, 0.0});

    double scale = 0.0;
    for (const Complex &z : x) {
        if (std::isfinite(z.re) && std::isfinite(z.im))
            scale = std::max(scale, std::fabs(z.re) + std::fabs(z.im));
    }

    std::array<double, 4> candidates {};
    std::size_t count = 0;
    for (const Complex &z : x) {
        if (std::isfinite(z.re) && std::fabs(z.im) <= kRealTolerance * scale)
            candidates[count++] = z.re;
    }
    // Largest first; a candidate that does not refine to a root gives way.
    while (count > 0) {
        double *top = std::max_element(candidates.begin(), candidates.begin() + count);
        const Refined root = refine(*top, e);
        if (solvesQuartic(root, e))
            return root.t;
        *top = candidates[--count];
    }
    return kNaN;
}

} // namespace

double CenterTemperature(double q, double R, double Ts)
{
    return largestRealRoot(constantTerm(std::pow(R, 2.0) * q, Ts));
}

double RadialTemperature(double q, double R, double Ts, double r)
{
    return largestRealRoot(constantTerm((std::pow(R, 2.0) - std::pow(r, 2.0)) * q, Ts));
}

} // namespace Rodtherm
