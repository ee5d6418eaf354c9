#include "model/starting_guess.hpp"

#include "numerics/ferrari.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Rodtherm::Model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// G at 2^s t divided by 2^j, as a quartic in t: every coefficient is a
// power-of-two multiple of G's, exact unless it underflows, and then it is
// negligible against the terms that set the root.
struct Scaled {
    double a4, a3, a2, a1;
    explicit Scaled(const Branch &branch)
        : a4(1.0)
        , a3(branch.b)
        , a2(kC)
        , a1(branch.d)
    { }
    Scaled(const Branch &branch, int s, int j)
        : a4(std::ldexp(1.0, 4 * s - j))
        , a3(std::ldexp(branch.b, 3 * s - j))
        , a2(std::ldexp(kC, 2 * s - j))
        , a1(std::ldexp(branch.d, s - j))
    { }
};

} // namespace

double NewtonGuess(const Branch &branch, double m, int e, double us, double heat, bool settle)
{
    if (!std::isfinite(m))
        return kNaN;
    // The binary order of K; the root is about K^(1/4) for a large K and
    // K / d, about 2^(order - 4.7), for a tiny one on the rising branch.
    const double magnitude = std::fabs(m);
    const bool ordinary = e == 0 && (m == 0.0 || (magnitude >= 0x1p-200 && magnitude <= 0x1p200));
    const int order = ordinary ? 0 : std::ilogb(m) + e;
    int s = 0;
    int j = 0;
    if (order > 200) {
        s = order / 4;
        j = 4 * s;
    } else if (order < -200 && branch.sigma > 0.0) {
        s = order - 4;
        j = s;
    }
    const double k = e == j ? m : std::ldexp(m, e - j);
    const Scaled g = s == 0 && j == 0 ? Scaled(branch) : Scaled(branch, s, j);

    double x = kNaN;
    if (s > 0) {
        x = std::sqrt(std::sqrt(std::fabs(k)));
    } else if (s < 0) {
        x = k / g.a1;
    } else {
        // Newton's step from the surface, which for a convex G lands at or
        // above the root: already the root to a few ulps for physical input.
        const double slope = ((4.0 * us + 3.0 * branch.b) * us + 2.0 * kC) * us + branch.d;
        if (slope > 0.0)
            x = us + heat / slope;
        // A long step may overshoot by far. An upper bound of the root:
        // G(u) > u^4 for u > 0 on the rising branch (b u^2 + c u + d has no
        // real zero), and on the falling one G(v + 3) >= v^4 for v >= 0;
        // below K = 0 the root is below 0 or 3.
        if (!(std::fabs(x - us) <= 0x1p-10 * std::fabs(us))) {
            const double shift = branch.sigma > 0.0 ? 0.0 : 3.0;
            const double bound = k >= 0.0 ? std::sqrt(std::sqrt(k)) + shift : shift;
            if (!(x <= bound))
                x = bound;
        }
        // Close to G's least value the root is sigma t* + sqrt(2 (K - F(t*))
        // / G''(sigma t*)), G'' there about 42.14, to first order.
        const double gap = k - kLeastAbove;
        if (gap < 1.0)
            x = branch.lowest + std::sqrt(std::max(gap, 0.0) / 21.07);
    }

    if (!settle)
        return s == 0 ? x : std::ldexp(x, s);
    for (int i = 0; i < 64; ++i) {
        const double p = (((g.a4 * x + g.a3) * x + g.a2) * x + g.a1) * x - k;
        const double slope = ((4.0 * g.a4 * x + 3.0 * g.a3) * x + 2.0 * g.a2) * x + g.a1;
        if (!(slope > 0.0))
            return kNaN;
        const double dx = p / slope;
        x -= dx;
        // Near a double root the rounded p is noise long before dx is an
        // ulp: 2^-30 leaves the certifying step an error of about 2^-60.
        if (!(std::fabs(dx) > 0x1p-30 * std::fabs(x)))
            return !std::isfinite(x) ? kNaN : s == 0 ? x : std::ldexp(x, s);
    }
    return kNaN;
}

double MinimumGuess(const Branch &branch, double gap)
{
    // The offset e of the root from sigma t* solves A e^2 + C e^3 + e^4 =
    // gap, G's Taylor expansion there, with A = G''/2 and C = 4 sigma t* +
    // sigma b: from sqrt(gap / A), two Newton steps on that quartic in e,
    // whose terms are all small, give e to about an ulp.
    const double A = kHalfCurvatureAtMinimum;
    const double C = 4.0 * branch.lowest + branch.b;
    gap = std::max(gap, 0.0);
    double e = std::sqrt(gap / A);
    for (int i = 0; i < 2 && e > 0.0; ++i)
        e -= (((e + C) * e + A) * e * e - gap) / (((4.0 * e + 3.0 * C) * e + 2.0 * A) * e);
    return branch.lowest + (branch.minimumOffset + e);
}

double FerrariGuess(const Branch &branch, double m, int e)
{
    // A large K is scaled away first, by a power of two in u, so that the
    // resolvent does not overflow.
    int s = 0;
    if (m != 0.0 && std::ilogb(m) + e > 256)
        s = (std::ilogb(m) + e) / 4;
    const double k = std::ldexp(m, e - 4 * s);
    const double b = std::ldexp(branch.b, -s);
    const double c = std::ldexp(kC, -2 * s);
    const double d = std::ldexp(branch.d, -3 * s);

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
    return std::ldexp(u, s);
}

} // namespace Rodtherm::Model
