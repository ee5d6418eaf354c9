#include "model/fast_path.hpp"

#include "model/nearest_double.hpp"
#include "model/starting_guess.hpp"
#include "numerics/bit_cast.hpp"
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
// term, below 33.1 u^2 = 2^-100.95 (u = 2^-53).
constexpr double kErrorBound = 0x1p-95;
// The short chain's b x, rounded once and added twice in doubles before the
// exact product with x^2: (1 + u)^3 (1 + 7u^2) - 1 < 3.01u of b |x|^3.
constexpr double kShortChainBound = 0x1p-51;
// The divided difference of a first step in doubles: gamma_7 of the sum of
// its terms' magnitudes, over the (1 - u)^6 of rounding that bound.
constexpr double kRiseBound = 0x1p-49;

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

// The smaller of the half-gaps from a normal x to its neighbours.
double halfGap(double x)
{
    const auto bits = bitCast<std::uint64_t>(x);
    const double binade = bitCast<double>(bits & 0x7ff0000000000000u);
    const bool lowest = (bits & 0x000fffffffffffffu) == 0;
    return binade * (lowest ? 0x1p-54 : 0x1p-53);
}

// P takes the exact products: a fused multiply-add where the processor has
// one, Dekker's split elsewhere. Both give the same bits.
template<class P> class FastModel
{
public:
    FastModel(const Inputs &in, const Branch &branch)
        : b_(branch.b)
        , d_(branch.d)
        , us_(branch.sigma * in.Ts)
    {
        heat_ = multiply<P>(P::of(in.q, in.R), in.R);
        heatMagnitude_ = std::fabs(heat_.hi);
        if (in.r != 0.0) {
            const DoubleDouble outer = multiply<P>(P::of(in.q, in.r), in.r);
            heatMagnitude_ += std::fabs(outer.hi);
            heat_ = heat_ - outer;
        }
        KMagnitude_ = magnitudeSum(us_) + heatMagnitude_;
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
        const DoubleDouble m = twoSum(x, (y - x) * 0.5);
        const DoubleDouble p = quarticPart(m) - K();
        const double bound = 2.0 * kErrorBound * (magnitudeSum(std::max(std::fabs(x), std::fabs(y))) + KMagnitude_);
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
        const double big = std::fabs(x) * (1.0 + 0x1p-19);
        const double evaluationError = kErrorBound * (magnitudeSum(big) + KMagnitude_)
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
        // the terms' magnitudes; Bmag below is rounded 4 times, and
        // 2^-49 (1 - 7u) > 2^-50.19 covers that and the product with delta.
        const double riseMagnitude = ((std::fabs(t4) + std::fabs(t3)) + std::fabs(t2)) + kD;
        // delta * rise is exact as a double-double; heat carries at most
        // 3u^2 of each of q R^2 and q r^2 and 3.01u^2 of their difference,
        // < 2^-102 heatMagnitude, and the subtraction 3.01u^2 of
        // |delta rise| + |heat|: 2^-100 covers both with room.
        const DoubleDouble p = P::of(delta, rise) - heat_;
        const double evaluationError
                = kRiseBound * std::fabs(delta) * riseMagnitude + 0x1p-100 * (heatMagnitude_ + std::fabs(delta * rise));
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
        const double big = a * (1.0 + 0x1p-19);
        // |P''| = |12 t^2 + 6 sigma b t + 2c| <= 12 t^2 + (t^2 + 9 b^2) + 0.0248
        // (6 b t <= t^2 + 9 b^2), and 9 b^2 + 0.0248 < 0.05; the spare t^2
        // covers the three roundings here.
        const double curvature = 13.0 * big * big + 0.05;
        // The slope in doubles passes at most 7 roundings: gamma_7 < 2^-50.19
        // of its magnitude sum, which 2^-48 covers with that sum rounded.
        const double slopeError = 0x1p-48 * slopeMagnitudeSum(big);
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
        // (1 + u) |d slope|), both below 2^-51 = 4u of their terms; then the
        // evaluation error, the slope's error times |d|, and the curvature.
        const double predicted = p.hi + d * slope;
        // Summed so that only the first term waits for the step.
        const double fixedPart = (0x1p-51 * std::fabs(p.hi) + std::fabs(p.lo)) + evaluationError;
        const double stepPart
                = 0x1p-51 * std::fabs(d * slope) + std::fabs(d) * (slopeError + 0.5 * curvature * std::fabs(d));
        const double residual = std::fabs(predicted) + (fixedPart + stepPart);
        // P' within half a gap (<= 2^-52 big) of x + d is at least this. The
        // subtracted terms are below slope where it is positive, so the line
        // rounds by at most 3u of slope, far within 2^-45.
        const double leastSlope = slope * (1.0 - 0x1p-45) - slopeError - (std::fabs(d) + 0x1p-52 * big) * curvature;
        // The root is within residual / leastSlope of next; 2^-40 covers the
        // six roundings of residual and the product.
        return {leastSlope > 0.0 && residual * (1.0 + 0x1p-40) < leastSlope * halfGap(next), next};
    }

    // Whether K >= F(t*), if the rounded K decides it.
    std::optional<bool> rootExists() const
    {
        const DoubleDouble k = K();
        const double bound = 2.0 * kErrorBound * KMagnitude_;
        if ((k.hi - kLeastAbove) + k.lo > bound)
            return true;
        if ((k.hi - kLeastBelow) + k.lo < -bound)
            return false;
        return std::nullopt;
    }

private:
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
    DoubleDouble heat_;
    double heatMagnitude_; // |q R^2| + |q r^2|, rounded
    double KMagnitude_; // the sum of the magnitudes of K's terms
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

FastOutcome SolveFastWith(FastProduct product, const Inputs &in, const Branch &branch, bool existenceKnown)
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

FastOutcome SolveFast(const Inputs &in, const Branch &branch, bool existenceKnown)
{
    return SolveFastWith(FastProduct::Fused, in, branch, existenceKnown);
}

} // namespace Rodtherm::Model
