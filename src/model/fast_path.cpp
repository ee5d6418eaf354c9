#include "model/fast_path.hpp"

#include "model/nearest_double.hpp"
#include "model/starting_guess.hpp"
#include "numerics/double_double.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Rodtherm::Model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The bounds below are checked by Gappa in tests/model/fast_path_bound.g,
// which CTest runs with these constants as written here.
//
// The error of the double-double values of G(m) - K against the sum of the
// magnitudes of their terms: at most eight double-double operations on any
// term, below 33.1 u^2 = 2^-100.95 (u = 2^-53), over the (1 - u)^12 by
// which the bounds' own roundings may shrink the magnitude sums.
constexpr double kErrorBound = 0x1p-100;
// The short chain's b x, rounded once and added twice in doubles before the
// exact product with x^2: (1 + u)^3 (1 + 7u^2) - 1 < 3.01u of b |x|^3.
constexpr double kShortChainBound = 0x1p-51;
// The divided difference of a first step in doubles: gamma_7 of the sum of
// its terms' magnitudes, over the (1 - u)^10 of rounding that bound.
constexpr double kRiseBound = 0x1p-50;
// The heat and the subtraction of a first step: 9.02u^2 of the heat terms'
// magnitudes and 3.01u^2 of |delta rise|, over the (1 - u)^6 of rounding.
constexpr double kRiseHeatBound = 0x1p-102;
// A midpoint near us compared in the rise form, all in double-double: at
// most 37.1u^2 of |delta| times the magnitude sum of B's terms, plus the
// heat's, over the (1 - u)^10 of rounding that bound.
constexpr double kRiseCompareBound = 0x1p-100;
// The slope of a certified step in doubles: gamma_7 of its magnitude sum,
// over the (1 - u)^6 of rounding that sum.
constexpr double kSlopeBound = 0x1p-50;
// The predicted residual p.hi + d slope: u of |p.hi| from the sum's
// rounding, and 2u + u^2 of |d slope| from it and the product's, over the
// (1 - u) of rounding that product again.
constexpr double kPredictedBound = 0x1p-53;
constexpr double kStepProductBound = 0x1p-51;
// The reach of a certified step's bounds: big = |x| (1 + kStepReach),
// rounded, is above |x| (1 + 2^-20 + 2^-52), every point within 2^-20 |x|
// of x and half a gap of that; and the half-gap of next is at most
// u |next| <= u |x| (1 + 2^-20), below kHalfGapBound big.
constexpr double kStepReach = 0x1p-19;
constexpr double kHalfGapBound = 0x1p-53;
// The least slope's own roundings: at most 6u of the slope (below), so
// that its computed value is at most the exact one.
constexpr double kLeastSlopeMargin = 0x1p-50;
// The residual's roundings: its terms pass at most 6, the product by
// 1 + kResidualMargin one more, so the product is above the exact residual.
constexpr double kResidualMargin = 0x1p-50;

// G with every coefficient and t replaced by its magnitude.
double magnitudeSum(double t)
{
    const double a = std::fabs(t);
    return (((a + kB) * a - kC) * a + kD) * a;
}

// The same for G'.
double slopeMagnitudeSum(double t)
{
    const double a = std::fabs(t);
    return ((4.0 * a + 3.0 * kB) * a - 2.0 * kC) * a + kD;
}

// P takes the exact products: a fused multiply-add where the processor has
// one, Dekker's split elsewhere. Both give the same bits.
template<class P> class FastModel
{
public:
    FastModel(const Inputs &in, const Branch &branch)
        : b_(branch.b)
        , d_(branch.d)
        , us_(tinySurface(in.Ts) ? 0.0 : branch.sigma * in.Ts)
        , surfaceError_(tinySurface(in.Ts) ? 26.4 * std::fabs(in.Ts) : 0.0)
    {
        const bool plain = moderateInputs(in);
        heat_ = heatTerm(in.q, in.R, plain);
        heatMagnitude_ = std::fabs(heat_.hi);
        if (in.r != 0.0) {
            const DoubleDouble outer = heatTerm(in.q, in.r, plain);
            heatMagnitude_ += std::fabs(outer.hi);
            heat_ = heat_ - outer;
        }
    }

    double us() const { return us_; }
    double heat() const { return heat_.hi; }
    // K to a few ulps, for guesses.
    double KEstimate() const { return ((((us_ + b_) * us_ + kC) * us_ + d_) * us_) + heat_.hi; }
    DoubleDouble K() const { return quarticPart({us_, 0.0}) + heat_; }

    // The midpoint of the neighbours x < y against the root; both above
    // G's minimum point.
    Side compare(double x, double y) const
    {
        if (x == 0.0 || y == 0.0 || !moderate(x, kRootLimit) || !moderate(y, kRootLimit))
            return Side::Unknown;
        if (std::fabs(x - us_) <= 0x1p-4 * std::fabs(us_))
            return riseCompare(x, y);
        const DoubleDouble m = twoSum(x, (y - x) * 0.5);
        const DoubleDouble p = quarticPart(m) - K();
        // The magnitude sums round at most 8 times (6 in magnitudeSum, the
        // heat's and the sum here), the surface term's sum once, and p.lo
        // is left out: u of p.hi. The argument allows for 12.
        const double bound
                = kErrorBound * (magnitudeSum(std::max(std::fabs(x), std::fabs(y))) + KMagnitude()) + surfaceError_;
        if (p.hi > bound)
            return Side::Above;
        if (p.hi < -bound)
            return Side::Below;
        return Side::Unknown;
    }

    // The same near us, as P(m) = delta B(m, us) - heat with delta = m - us
    // and B G's divided difference over [us, m] (as in riseStep): G(m) and K
    // cancel, and B's rounding is scaled by delta instead.
    Side riseCompare(double x, double y) const
    {
        // x lies in [us / 2, 2 us], so x - us is exact (Sterbenz), and with
        // the exact half gap so is delta as a double-double. m and us have
        // one sign: within t4 and within t3 the terms have one sign too.
        const double half = (y - x) * 0.5;
        const DoubleDouble delta = twoSum(x - us_, half);
        const DoubleDouble m = twoSum(x, half);
        // B = (m^2 + us^2)(m + us) + b (m^2 + m us + us^2) + c (m + us) + d.
        const DoubleDouble sum = m + us_;
        const DoubleDouble square = multiply<P>(m, m);
        const DoubleDouble usSquare = P::of(us_, us_);
        const DoubleDouble t4 = multiply<P>(square + usSquare, sum);
        const DoubleDouble t3 = multiply<P>((square + multiply<P>(m, us_)) + usSquare, b_);
        const DoubleDouble t2 = multiply<P>(sum, kC);
        const DoubleDouble rise = ((t4 + t3) + t2) + d_;
        const DoubleDouble p = multiply<P>(delta, rise) - heat_;
        // The magnitude sum of B's terms from the high parts (each within
        // 2u of its terms' sum), rounded 3 times in the sums: below, 5
        // roundings of it, 1 of |delta|, 1 of their product and 1 of the
        // sum with the heat's (rounded 3 times), and p.lo left out.
        const double riseMagnitude = ((std::fabs(t4.hi) + std::fabs(t3.hi)) + std::fabs(t2.hi)) + kD;
        const double bound = kRiseCompareBound * (std::fabs(delta.hi) * riseMagnitude + heatMagnitude_);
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
    // puts it above the minimum point, on the branch of the root.
    struct Step {
        bool nearest;
        double next;
    };
    Step step(double x) const
    {
        if (x == 0.0 || !moderate(x, kRootLimit))
            return {false, kNaN};
        // G(us) + heat is independent of x: the processor overlaps it.
        const DoubleDouble p = quarticPartShort(x, quarticPartShort(us_, -heat_));
        // The nested short chains carry at most 18.1u^2 of the magnitude
        // sums, which round at most 10 times here (big's margin covers x's
        // own); kShortChainBound's term at most 6 times.
        const double big = std::fabs(x) * (1.0 + 0x1p-19);
        const double evaluationError = kErrorBound * (magnitudeSum(big) + KMagnitude()) + surfaceError_
                + kShortChainBound * kB * (big * big * big + std::fabs(us_ * us_ * us_));
        return certify(x, p, evaluationError);
    }

    // The same step for an x close to us, where P(x) = (x - us) B - heat with
    // B = G's divided difference over [us, x], needs B only in doubles: its
    // rounding error is scaled by x - us. The first steps from physical
    // input, at a fraction of the cost.
    Step riseStep(double x, double reciprocal) const
    {
        // With |x - us| <= 2^-4 |us|, x lies in [us / 2, 2 us] and x - us
        // is exact (Sterbenz); x and us have one sign, so no term of B
        // below cancels.
        const double delta = x - us_;
        if (!(std::fabs(delta) <= 0x1p-4 * std::fabs(us_)) || !moderate(x, kRootLimit))
            return step(x);
        // The slope at us, off by about 3 delta / us at x, makes a chord
        // step that only certifies for a small delta; farther out, x's own.
        if (!(std::fabs(delta) <= 0x1p-20 * std::fabs(us_)))
            reciprocal = kNaN;
        // B = (x^2 + us^2)(x + us) + b (x^2 + x us + us^2) + c (x + us) + d.
        const double sum = x + us_;
        const double square = x * x;
        const double t4 = (square + us_ * us_) * sum;
        const double t3 = b_ * ((square + x * us_) + us_ * us_);
        const double t2 = kC * sum;
        const double rise = ((t4 + t3) + t2) + d_;
        // Each term passes at most 4 roundings before the sums and 3 in
        // them: |B - rise| <= gamma_7 Bmag < 2^-50.19 Bmag, Bmag the sum of
        // the terms' magnitudes (all of one sign within t4 and t3). Below,
        // Bmag is rounded 7 times (4 in the terms, 3 in the sums), its
        // product with delta once and the two sums after it twice.
        const double riseMagnitude = ((std::fabs(t4) + std::fabs(t3)) + std::fabs(t2)) + kD;
        // delta * rise is exact as a double-double; heat carries at most
        // 3u^2 of each of q R^2 and q r^2 and 3.01u^2 of their difference,
        // and the subtraction 3.01u^2 of |delta rise| + |heat|: below
        // 9.03u^2 of heatMagnitude + |delta rise|, which round 3 and 1
        // times, then in their sum and the sum after it.
        const DoubleDouble p = P::of(delta, rise) - heat_;
        const double evaluationError = kRiseBound * std::fabs(delta) * riseMagnitude
                + kRiseHeatBound * (heatMagnitude_ + std::fabs(delta * rise)) + surfaceError_;
        return certify(x, p, evaluationError, reciprocal);
    }

    // The certified step from x, given P(x) as p within evaluationError;
    // reciprocal (NaN: not known) is 1 / P' at a point close by.
    Step certify(double x, DoubleDouble p, double evaluationError, double reciprocal = kNaN) const
    {
        const double slope = ((4.0 * x + 3.0 * b_) * x + 2.0 * kC) * x + d_;
        // Bounds that hold for any x + d with |d| <= 2^-20 |x|, and half a gap
        // either side of it: they need not wait for the division. Every such
        // point is within |x| (1 + 2^-20 + 2^-52) <= big, even with big
        // rounded down.
        const double a = std::fabs(x);
        const double big = a * (1.0 + kStepReach);
        // |P''| = |12 t^2 + 6 sigma b t + 2c| <= 12 t^2 + (t^2 + 9 b^2) + 0.0248
        // (6 b t <= t^2 + 9 b^2), and 9 b^2 + 0.0248 < 0.05; the spare t^2
        // covers the three roundings here.
        const double curvature = 13.0 * big * big + 0.05;
        // The slope in doubles passes at most 7 roundings: gamma_7 < 2^-50.19
        // of its magnitude sum, which rounds down at most 6 times (3b, then
        // Horner's five; the product by kSlopeBound is exact).
        const double slopeError = kSlopeBound * slopeMagnitudeSum(big);
        // A product rather than a quotient keeps the division off the
        // critical path; any next will do, the test below is on next itself,
        // so a reciprocal of the slope close by does as well.
        const double next = x - p.hi * (std::isnan(reciprocal) ? 1.0 / slope : reciprocal);
        const double d = next - x;
        // Far steps, where the subtraction above might round, are only steps.
        if (!(slope > 0.0) || !(std::fabs(d) <= 0x1p-20 * a))
            return {false, next};
        // P(x + d) = P(x) + d P'(x) + d^2 P''(xi) / 2: predicted leaves out
        // p.lo and rounds twice, by at most u |d slope| and u (|p.hi| +
        // (1 + u) |d slope|): kPredictedBound of |p.hi|, kStepProductBound
        // of the rounded |d slope|; then the evaluation error, the slope's
        // error times |d|, and the curvature. The products by those two are
        // exact.
        const double predicted = p.hi + d * slope;
        // Summed so that only the first term waits for the step.
        const double fixedPart = (kPredictedBound * std::fabs(p.hi) + std::fabs(p.lo)) + evaluationError;
        const double stepPart = kStepProductBound * std::fabs(d * slope)
                + std::fabs(d) * (slopeError + 0.5 * curvature * std::fabs(d));
        // Each term passes at most 6 roundings up to here (|d| times the
        // curvature part, times |d| again, plus slopeError, plus the
        // product term, then the two sums).
        const double residual = std::fabs(predicted) + (fixedPart + stepPart);
        // P' within half a gap (<= kHalfGapBound big) of x + d is at least this.
        // Where it comes out positive, the subtracted terms are below the
        // slope (times 1 + 2^-50), and the line's five roundings move it by
        // at most u (the product) + u (the first difference, below the
        // slope) + u of slopeError + 2u of the curvature term + u (the last
        // difference, below the slope): 6u (1 + 2^-49) of the slope, which
        // kLeastSlopeMargin takes off first.
        const double leastSlope
                = slope * (1.0 - kLeastSlopeMargin) - slopeError - (std::fabs(d) + kHalfGapBound * big) * curvature;
        // The root is within residual / leastSlope of next, and the product
        // by halfGap (a power of two) is exact.
        return {leastSlope > 0.0 && residual * (1.0 + kResidualMargin) < leastSlope * halfGap(next), next};
    }

    // Whether K >= F(t*), if the rounded K decides it.
    std::optional<bool> rootExists() const
    {
        const DoubleDouble k = K();
        // KMagnitude rounds at most 7 times, the sum with the surface term
        // once; the test's two subtractions move k - kLeast by at most 3u of
        // it (exact for k.hi within a factor 2 of kLeast, Sterbenz; else
        // |k.lo| <= 2u |k.hi - kLeast|). The argument allows for 12.
        const double bound = kErrorBound * KMagnitude() + surfaceError_;
        if ((k.hi - kLeastAbove) + k.lo > bound)
            return true;
        if ((k.hi - kLeastBelow) + k.lo < -bound)
            return false;
        return std::nullopt;
    }

private:
    // q x^2 in double-double. Out of the plain inputs' range q and x are
    // scaled to [1, 2) first and the result back: with the heat term at
    // least 2^-745 (FastPathApplies), every partial result, low parts
    // included, is a multiple of 2^-165 of it or zero, so normal at either
    // scale, and the bits are those of the unscaled arithmetic.
    static DoubleDouble heatTerm(double q, double x, bool plain)
    {
        if (plain)
            return multiply<P>(P::of(q, x), x);
        // Dekker's split of the other factor might overflow.
        if (q == 0.0 || x == 0.0)
            return {0.0, 0.0};
        const int eq = std::ilogb(q);
        const int ex = std::ilogb(x);
        const double mx = std::ldexp(x, -ex);
        const DoubleDouble t = multiply<P>(P::of(std::ldexp(q, -eq), mx), mx);
        return {std::ldexp(t.hi, eq + 2 * ex), std::ldexp(t.lo, eq + 2 * ex)};
    }

    DoubleDouble quarticPart(DoubleDouble t) const
    {
        return multiply<P>(multiply<P>(multiply<P>(t + b_, t) + kC, t) + d_, t);
    }

    // G(x) - k in a shorter chain than Horner's, x^2 (x^2 + b x + c) + (d x - k),
    // with x^2 and d x exact and only b x rounded: the error stays below
    // 3.1 u b |x|^3 + 16 u^2 (the magnitude sum of G at x, plus |k|).
    [[gnu::always_inline]] DoubleDouble quarticPartShort(double x, DoubleDouble k) const
    {
        const DoubleDouble square = P::of(x, x);
        const DoubleDouble t = twoSum(square.hi, kC);
        const DoubleDouble inner = twoSum(t.hi, (t.lo + square.lo) + b_ * x);
        // The linear part is ready long before the product.
        return multiply<P>(inner, square) + (P::of(d_, x) - k);
    }

    double b_, d_, us_;
    // With Ts taken as 0 (tinySurface), F(Ts) is left out of K: below
    // 26.32 |Ts| (|Ts| < 2^-100), which every bound of K then adds.
    double surfaceError_;
    DoubleDouble heat_;
    double heatMagnitude_; // |q R^2| + |q r^2|, rounded
    // The sum of the magnitudes of K's terms, where a bound needs it (not in
    // the first steps).
    double KMagnitude() const { return magnitudeSum(us_) + heatMagnitude_; }
};

template<class P> FastOutcome solveWith(const Inputs &in, const Branch &branch, bool existenceKnown)
{
    using Model = FastModel<P>;
    const Model model(in, branch);
    if (!existenceKnown) {
        const std::optional<bool> exists = model.rootExists();
        if (exists == false)
            return {FastOutcome::NoRoot, kNaN, kNaN, true};
        if (!exists)
            return {FastOutcome::Undecided, kNaN, kNaN, false};
    }
    // Certified Newton steps in double-double from the cheapest guess that
    // works: first straight from the closed-form start (for physical input
    // Newton's step from Ts, a few ulps off), then after settling in
    // doubles, then from Ferrari's root.
    const double us = model.us();
    const double surfaceSlope = ((4.0 * us + 3.0 * branch.b) * us + 2.0 * kC) * us + branch.d;
    const double reciprocal = 1.0 / surfaceSlope;
    if (surfaceSlope > 0.0) {
        const typename Model::Step first = model.riseStep(us + model.heat() * reciprocal, reciprocal);
        if (first.nearest)
            return {FastOutcome::Root, first.next, first.next, true};
        // Newton's step from Ts lands too far above a root farther out;
        // one more step from there.
        if (std::isfinite(first.next)) {
            const typename Model::Step second = model.riseStep(first.next, kNaN);
            if (second.nearest)
                return {FastOutcome::Root, second.next, second.next, true};
        }
    }
    const double K = model.KEstimate();
    double x = kNaN;
    if (K - kLeastAbove < 0x1p-20) {
        // Close to F's least value Newton's method on G stalls on the
        // rounding of K - F(t*), and the rounding of the certifying step's
        // b x term is larger than P: a guess from K - F(t*) in
        // double-double, and the search. K.hi - kLeastHi is exact
        // (Sterbenz).
        const DoubleDouble k = model.K();
        x = MinimumGuess(branch, ((k.hi - kLeastHi) + k.lo) - kLeastLo);
    } else {
        x = NewtonGuess(branch, K, 0, us, model.heat());
        if (std::isnan(x))
            x = FerrariGuess(branch, K, 0);
        for (int i = 0; i < 3; ++i) {
            const typename Model::Step s = model.step(x);
            if (s.nearest)
                return {FastOutcome::Root, s.next, s.next, true};
            if (!std::isfinite(s.next) || s.next == x)
                break;
            x = s.next;
        }
    }
    // Failing that, a search over midpoints.
    const std::optional<double> u
            = NearestDouble(branch.lowest, kInf, x, [&](double a, double b) { return model.compare(a, b); });
    if (u)
        return {FastOutcome::Root, *u, *u, true};
    return {FastOutcome::Undecided, kNaN, x, true};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__FMA__)
#define RODTHERM_FUSED_CLONE 1
// The fused version for processors that have FMA, in a binary built for
// the baseline: everything it calls is inlined into it and so compiled for
// FMA too; a call left out of line would run the library's fma, slower but
// exact.
[[gnu::target("fma"), gnu::flatten]] FastOutcome solveFused(const Inputs &in, const Branch &branch, bool existenceKnown)
{
    return solveWith<FusedProduct>(in, branch, existenceKnown);
}
#endif

} // namespace

namespace {

FastOutcome solveEither(FastProduct product, const Inputs &in, const Branch &branch, bool existenceKnown)
{
    if (product == FastProduct::Fused) {
#if defined(__FMA__)
        return solveWith<FusedProduct>(in, branch, existenceKnown);
#elif defined(RODTHERM_FUSED_CLONE)
        if (__builtin_cpu_supports("fma"))
            return solveFused(in, branch, existenceKnown);
#endif
    }
    return solveWith<SplitProduct>(in, branch, existenceKnown);
}

} // namespace

FastOutcome SolveFastWith(FastProduct product, const Inputs &in, const Branch &branch, bool existenceKnown)
{
    FastOutcome outcome = solveEither(product, in, branch, existenceKnown);
    // With Ts taken as 0, the guess is one for the root of G = heat, which
    // G(Ts), d Ts to within 2^-100 of it, moves by about d Ts / G'(x):
    // without that, the exact search may start 2^64 doubles away.
    if (outcome.kind == FastOutcome::Undecided && tinySurface(in.Ts)) {
        const double x = outcome.guess;
        const double slope = ((4.0 * x + 3.0 * branch.b) * x + 2.0 * kC) * x + branch.d;
        if (slope > 0.0)
            outcome.guess = x + in.Ts * (branch.d / slope);
    }
    return outcome;
}

FastOutcome SolveFast(const Inputs &in, const Branch &branch, bool existenceKnown)
{
    return SolveFastWith(FastProduct::Fused, in, branch, existenceKnown);
}

} // namespace Rodtherm::Model
