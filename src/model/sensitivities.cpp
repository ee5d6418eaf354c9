#include "model/sensitivities.hpp"

#include "model/exact_rise.hpp"
#include "model/exact_rounding.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "model/sensitivities_batch.hpp"
#include "model/temperature_rise.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Rodtherm {

namespace {

using namespace Model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// F and its first two derivatives over magnitudes, at x >= 0.
double magnitudeF(double x)
{
    return (((x + kB) * x - kC) * x + kD) * x;
}

double magnitudeSlope(double x)
{
    return ((4.0 * x + 3.0 * kB) * x - 2.0 * kC) * x + kD;
}

double magnitudeCurvature(double x)
{
    return (12.0 * x + 6.0 * kB) * x - 2.0 * kC;
}

// F(p) and F'(p) at a double-double p in the scalar double-double
// operations, each result within 1 + 7 u^2 of the exact operation on its
// operands (double_double.hpp) where no low part underflows.
DoubleDouble quartic(DoubleDouble p)
{
    return (((p + kB) * p + kC) * p + kD) * p;
}

DoubleDouble slope(DoubleDouble p)
{
    return (((DoubleDouble {4.0 * p.hi, 4.0 * p.lo} + DoubleDouble {kB3, kB3Low}) * p + 2.0 * kC) * p) + kD;
}

bool moderate(double x, double lo, double hi)
{
    const double a = std::fabs(x);
    return x == 0.0 || (a >= lo && a <= hi);
}

// The larger half-gap around |x| (2^-1075 at 0 and subnormals), exact.
double halfGap(double x)
{
    const double a = std::fabs(x);
    return (std::nextafter(a, kInf) - a) * 0.5;
}

// N / S for double-doubles with absolute error bounds eN, eS, if the
// double nearest the exact N* / S* is certainly the one nearest the value
// computed: the quotient as a double-double within 2^-100 of N / S (the
// residual N - S c0 within 6 u^2 of the operands, its quotient within 3 u),
// and N / S within (eN + |N / S| eS) / (|S| - eS) of N* / S*; rounded, it
// is the nearest double where that interval, beside the low part, stays
// within the smaller half-gap around it.
std::optional<double> certifiedQuotient(DoubleDouble N, double eN, DoubleDouble S, double eS)
{
    const double c0 = N.hi / S.hi;
    if (!(std::fabs(c0) >= 0x1p-1000 && std::fabs(c0) <= 0x1p1000))
        return std::nullopt;
    const DoubleDouble rest = N - S * c0;
    const DoubleDouble v = fastTwoSum(c0, rest.hi / S.hi);
    const double smallest = std::fabs(S.hi) * (1.0 - 0x1p-50) - eS;
    if (!(smallest > 0.0))
        return std::nullopt;
    const double ax = std::fabs(v.hi);
    const double error = (0x1p-100 * ax + (eN + ax * (1.0 + 0x1p-50) * eS) / smallest) * (1.0 + 0x1p-40);
    // The gap below |x| is the smaller one.
    const double gap = (ax - std::nextafter(ax, 0.0)) * 0.5 * (1.0 - 0x1p-50);
    if (!(std::fabs(v.lo) + error < gap))
        return std::nullopt;
    return v.hi;
}

struct Fast {
    std::optional<double> heat, radius, surface;
};

// The three from double-doubles, at p = Ts + D (exact) with one Newton
// correction towards the root T: |T - p| <= g, the half-gap around the
// correctly rounded rise D. In the range below every partial result is a
// normal double and every product's error term representable.
Fast fastSensitivities(double q, double R, double Ts, double D)
{
    if (!moderate(q, 0x1p-250, 0x1p250) || !moderate(R, 0x1p-250, 0x1p250) || !moderate(Ts, 0x1p-100, 0x1p60)
        || !(std::fabs(D) <= 0x1p60))
        return {};
    const DoubleDouble p = twoSum(Ts, D);
    if (!moderate(p.hi, 0x1p-100, 0x1p60) || p.hi == 0.0)
        return {};
    const double g = halfGap(D);
    // X bounds |p|, |T| and every point between: |p| <= |p.hi| (1 + u).
    const double X = (std::fabs(p.hi) * (1.0 + 0x1p-52) + g) * (1.0 + 0x1p-50);
    const DoubleDouble H = twoProduct(R, R) * q;
    // G(p) = F(p) - (F(Ts) + H): at most 8 operations on a monomial's path
    // (F(p)'s 6, -; F(Ts)'s 6, +, -; H's 1, +, -), so by the standard bound
    // (Higham, sec. 3.1) within gamma_8(7 u^2) < 2^-100.1 of F~(|p|) +
    // F~(|Ts|) + |H|, F~ over magnitudes; 2^-99 of their computed values
    // covers their rounding. F'(p): 5 operations (the sum with 3b as a
    // double-double, 4p exact), gamma_5 < 2^-100.8 of F'~(|p|).
    const DoubleDouble G = quartic(p) - (quartic({Ts, 0.0}) + H);
    const double eG = 0x1p-99 * (magnitudeF(X) + magnitudeF(std::fabs(Ts)) + std::fabs(H.hi));
    const DoubleDouble S0 = slope(p);
    const double eS0 = 0x1p-100 * magnitudeSlope(X);
    const double S0min = std::fabs(S0.hi) * (1.0 - 0x1p-50) - eS0;
    if (!(S0min > 0.0))
        return {};
    // delta* = T - p = -G*(p) / F'(xi) for some xi between p and T, and
    // |F'(xi) - F'(p)| <= g F''~(X): delta = -G / S0 is within (eG + g (eS0
    // + g F''~)) / S0min of delta*, plus its own 3 u. Then F'(T) = F'(p) +
    // F''(p) delta* + r, |r| <= F'''~(X) g^2 / 2, F'''~(x) = 24 x + 6 |b|;
    // F2 = F''(p.hi) in doubles is within 2^-50 F''~(X) + F'''~(X) |p.lo| of
    // F''(p).
    const double F2a = magnitudeCurvature(X);
    const double F3a = 24.0 * X + 6.0 * kB;
    const double delta = -G.hi / S0.hi;
    const double F2 = (12.0 * p.hi + 6.0 * kB) * p.hi + 2.0 * kC;
    const double F2error = 0x1p-50 * F2a + F3a * std::fabs(p.lo);
    const double deltaError = (eG + g * (eS0 + g * F2a)) / S0min + 0x1p-51 * std::fabs(delta);
    const DoubleDouble S = S0 + F2 * delta;
    // The sum: 2 u^2 of S, the product F2 delta u of itself.
    const double eS = (eS0 + F2a * deltaError + F2error * std::fabs(delta) + 0.5 * F3a * g * g
                       + 0x1p-53 * std::fabs(F2 * delta) + 0x1p-104 * std::fabs(S.hi))
            * (1.0 + 0x1p-40);
    if (!std::isfinite(eS))
        return {};
    Fast fast;
    fast.heat = certifiedQuotient(twoProduct(R, R), 0.0, S, eS);
    fast.radius = certifiedQuotient(twoProduct(2.0 * q, R), 0.0, S, eS);
    fast.surface = certifiedQuotient(slope({Ts, 0.0}), 0x1p-100 * magnitudeSlope(std::fabs(Ts)), S, eS);
    return fast;
}

// The exact decision: T lies in a bracket (lo, hi) of binary fractions,
// narrowed by exact signs; where F'' has one sign at both ends of a bracket
// narrower than 1/16 or beyond +-1/16 (F'' is a convex parabola, negative
// only between its zeros near +-0.0455), it keeps that sign on the whole
// bracket, F' is monotone on it and N / F'(T)
// lies between N / F'(lo) and N / F'(hi): where those round to the same
// double, that is the answer. Each halving adds a bit below the bracket's
// window; 400 at most keep every value far within a Dyadic's capacity
// (exact_rise.hpp: F of them within [-4 (1075 + 400), 4 * 1026 + 5)).
struct ExactSensitivities {
    double heat, radius, surface;
};

ExactSensitivities exactSensitivities(double q, double R, double Ts, double D)
{
    const ExactRise exact(q, R, Ts, 0.0, Ts >= kMinimumAbove);
    const Dyadic half = Dyadic::fromParts(1, -1);
    Dyadic lo = exact.Ts();
    Dyadic hi = exact.Ts();
    if (heatSign({q, R, Ts, 0.0}) != 0) {
        const Dyadic d = Dyadic::fromDouble(D);
        lo = lo + (d + ExactRise::value(std::nextafter(D, -kInf))) * half;
        hi = hi + (d + ExactRise::value(std::nextafter(D, kInf))) * half;
    }
    const Dyadic vR = Dyadic::fromDouble(R);
    const Dyadic numerators[3]
            = {vR * vR, Dyadic::fromParts(2, 0) * Dyadic::fromDouble(q) * vR, exact.slopeAt(exact.Ts())};
    double results[3] = {kNaN, kNaN, kNaN};
    bool decided[3] = {false, false, false};
    const Dyadic narrow = Dyadic::fromParts(1, -4);
    for (int step = 0; step <= 400; ++step) {
        const bool oneSide = compare(hi - lo, narrow) < 0 || compare(lo, narrow) >= 0 || compare(hi, -narrow) <= 0;
        const bool monotone = oneSide && exact.curvatureAt(lo).sign() * exact.curvatureAt(hi).sign() > 0;
        if (monotone || compare(hi, lo) == 0) {
            const Dyadic Slo = exact.slopeAt(lo);
            const Dyadic Shi = exact.slopeAt(hi);
            for (int k = 0; k < 3; ++k) {
                if (decided[k])
                    continue;
                const Dyadic &n = numerators[k];
                if (n.sign() == 0) {
                    results[k] = 0.0;
                    decided[k] = true;
                    continue;
                }
                const double sign = n.sign() * Slo.sign() < 0 ? -1.0 : 1.0;
                const double a = ExactRounding::nearestQuotient(n, Slo);
                if (compare(hi, lo) == 0 || (a == ExactRounding::nearestQuotient(n, Shi)) || step == 400) {
                    results[k] = sign * a;
                    decided[k] = true;
                }
            }
            if (decided[0] && decided[1] && decided[2])
                break;
        }
        const Dyadic mid = (lo + hi) * half;
        const int s = exact.against(mid - exact.Ts());
        if (s == 0) {
            lo = hi = mid;
        } else {
            (s < 0 ? lo : hi) = mid;
        }
    }
    return {results[0], results[1], results[2]};
}

struct Counted {
    Sensitivities values;
    int certified;
};

Counted sensitivitiesFrom(double q, double R, double Ts, double D)
{
    if (std::isnan(D) || std::isinf(D))
        return {{kNaN, kNaN, kNaN}, 0};
    const Fast fast = fastSensitivities(q, R, Ts, D);
    Counted out {{kNaN, kNaN, kNaN}, 0};
    if (fast.heat && fast.radius && fast.surface) {
        out.values = {*fast.heat, *fast.radius, *fast.surface};
        out.certified = 3;
        return out;
    }
    const ExactSensitivities e = exactSensitivities(q, R, Ts, D);
    out.values = {fast.heat.value_or(e.heat), fast.radius.value_or(e.radius), fast.surface.value_or(e.surface)};
    out.certified = int(fast.heat.has_value()) + int(fast.radius.has_value()) + int(fast.surface.has_value());
    return out;
}

} // namespace

Sensitivities CenterSensitivities(double q, double R, double Ts) noexcept
{
    const NearestRounding nearest;
    return sensitivitiesFrom(q, R, Ts, TemperatureRise(q, R, Ts)).values;
}

void CenterSensitivitiesOf(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                           double *surface, std::size_t n) noexcept
{
    const NearestRounding nearest;
    constexpr std::size_t kBlock = 256;
    double rows[3][kBlock], results[3][kBlock];
    unsigned char certified[kBlock];
    // Where an output is an input, the block's rows are kept before any
    // output is written, and its results kept until all are.
    bool shared = false;
    for (const double *out :
         {static_cast<const double *>(heat), static_cast<const double *>(radius), static_cast<const double *>(surface)})
        shared = shared || out == q || out == R || out == Ts;
    // The rows the test for small rises leaves, gathered over blocks so that
    // the test for large rises takes full vectors; their outputs written
    // once their blocks' are.
    constexpr std::size_t kLeft = 64;
    double left[3][kLeft], found[3][kLeft];
    std::size_t at[kLeft];
    unsigned char settled[kLeft];
    std::size_t count = 0;
    auto settle = [&] {
        LargeRiseSensitivities(left[0], left[1], left[2], found[0], found[1], found[2], settled, count);
        for (std::size_t j = 0; j < count; ++j) {
            if (!settled[j]) {
                const Sensitivities s = sensitivitiesFrom(left[0][j], left[1][j], left[2][j],
                                                          TemperatureRise(left[0][j], left[1][j], left[2][j]))
                                                .values;
                found[0][j] = s.heat;
                found[1][j] = s.radius;
                found[2][j] = s.surface;
            }
            heat[at[j]] = found[0][j];
            radius[at[j]] = found[1][j];
            surface[at[j]] = found[2][j];
        }
        count = 0;
    };
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        const double *in[3] = {q + i, R + i, Ts + i};
        double *out[3] = {heat + i, radius + i, surface + i};
        if (shared) {
            for (int k = 0; k < 3; ++k) {
                std::copy_n(in[k], m, rows[k]);
                in[k] = rows[k];
                out[k] = results[k];
            }
        }
        SmallRiseSensitivities(in[0], in[1], in[2], out[0], out[1], out[2], certified, m);
        if (shared) {
            std::copy_n(results[0], m, heat + i);
            std::copy_n(results[1], m, radius + i);
            std::copy_n(results[2], m, surface + i);
        }
        for (std::size_t j = 0; j < m; ++j) {
            if (!certified[j]) {
                if (count == kLeft)
                    settle();
                at[count] = i + j;
                for (int k = 0; k < 3; ++k)
                    left[k][count] = in[k][j];
                ++count;
            }
        }
    }
    if (count != 0)
        settle();
}

std::size_t SensitivitiesCertified(const double *q, const double *R, const double *Ts, std::size_t n) noexcept
{
    const NearestRounding nearest;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += std::size_t(sensitivitiesFrom(q[i], R[i], Ts[i], TemperatureRise(q[i], R[i], Ts[i])).certified);
    return count;
}

} // namespace Rodtherm
