#include "model/fast_path.hpp"

#include "model/nearest_double.hpp"
#include "model/starting_guess.hpp"
#include "numerics/bit_cast.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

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

// A nonzero finite double as m 2^e, |m| in [1, 2): exact, subnormals too.
struct Binary {
    double m;
    int e;
};

Binary binary(double x)
{
    const int e = std::ilogb(x);
    return {std::ldexp(x, -e), e};
}

// x 2^k, both parts, where the result stays far above underflow or the
// part is a crumb the caller's floor covers.
DoubleDouble scaled(DoubleDouble x, int k)
{
    return {std::ldexp(x.hi, k), std::ldexp(x.lo, k)};
}

// The double nearest the root, given as w 2^S within err (both in units of
// 2^S), where the bound decides it; nothing where it does not. The result
// is u itself, any sign, normal or subnormal.
std::optional<double> roundScaled(DoubleDouble w, double err, int S)
{
    const double c = w.hi;
    // Closer to 0 than this, err (at least 2^-890 here) leaves even the
    // sign open.
    if (!(std::fabs(c) >= 0x1p-900))
        return std::nullopt;
    // Bounds below are rounded once or twice on the way: 2^-50 covers that.
    if (std::ilogb(c) + S >= -1022) {
        // Rounding to infinity is left to the exact path.
        if (std::ilogb(c) + S > 1022)
            return std::nullopt;
        // Normal: the doubles near c 2^S are those near c, scaled exactly.
        if ((std::fabs(w.lo) + err) * (1.0 + 0x1p-50) < halfGap(c))
            return std::ldexp(c, S);
        return std::nullopt;
    }
    // Subnormal or zero: count in units of 2^-1074, where the doubles are
    // the integers. Below 2^-1126 everything rounds to a zero.
    const int k = S + 1074;
    if (k < -52) {
        // |w| < 2^10 in every use, so the root is below 2^(10 + S) <
        // 2^-1116 and rounds to a zero with its sign.
        if (std::fabs(c) > 2.0 * (std::fabs(w.lo) + err))
            return std::copysign(0.0, c);
        return std::nullopt;
    }
    const double wh = std::ldexp(c, k); // exact: at least 2^-952
    const double wl = std::ldexp(w.lo, k); // a crumb of 2^-1074 at most lost, within the 2^-1000 below
    const double errw = std::ldexp(err, k) + 0x1p-1000;
    const double n = std::nearbyint(wh); // rounding to nearest inside
    const double f = (wh - n) + wl; // wh - n exact: both multiples of wh's ulp, |wh - n| <= 1/2
    if (!((std::fabs(f) + errw) * (1.0 + 0x1p-50) < 0.5))
        return std::nullopt;
    if (n != 0.0)
        return std::ldexp(n, -1074);
    // A zero: its sign is the root's, where the bound decides that too.
    const double v = wh + wl;
    if (std::fabs(v) > 2.0 * errw)
        return std::copysign(0.0, v);
    return std::nullopt;
}

// Roots so small that G is linear to far below the rounding: Ts within
// 2^-92 of 0 on the rising branch, and |heat| below 2^-88.
//
// Then |K| <= |F(Ts)| + |heat| < 26.32 2^-92 + 2^-88 < 11 2^-90, while
// |G(+-2^-90)| > 26.29 2^-90, so the root u lies within 2^-90 of 0, where
// G rises: the one root above t*. There G(x) = d x (1 + rho(x)), |rho| <=
// (|c| + |b| 2^-90 + 2^-180) 2^-90 / d < 2^-101.05, so with N = d Ts +
// heat, d u (1 + rho(u)) = d Ts (1 + rho(Ts)) + heat gives
// |u - N / d| <= 2^-101 (|Ts| + |N| / d) <= 2^-101 M / d, M = |d Ts| +
// |q R^2| + |q r^2|.
//
// N is summed in double-double from d Ts, q R^2 and q r^2, each an exact
// product or one product by a double (3u^2), at a common power of two,
// in two sums (3u^2 + 13u^3 each) and one division by d (3u^2): within
// 12.1u^2 M / d < 2^-102.4 M / d. kLinearBound covers both, and the
// rounding of M / d.
constexpr double kLinearBound = 0x1p-100;

bool linearApplies(const Inputs &in, const Branch &branch)
{
    if (branch.sigma < 0.0 || !(std::fabs(in.Ts) <= 0x1p-92))
        return false;
    // |q R^2| < 2^(ilogb q + 2 ilogb R + 3) <= 2^-89, each term.
    auto small = [&](double x) { return x == 0.0 || std::ilogb(in.q) + 2 * std::ilogb(x) <= -92; };
    return in.q != 0.0 && small(in.R) && small(in.r);
}

// guess: N / d as a double where that does not decide (else left alone).
std::optional<double> solveLinear(const Inputs &in, const Branch &branch, double &guess)
{
    // The terms of N, each a double-double times a power of two.
    struct Term {
        DoubleDouble value;
        int e;
    };
    Term terms[3];
    int count = 0;
    const Binary q = binary(in.q);
    auto heat = [&](double x, double sign) {
        const Binary m = binary(x);
        const DoubleDouble t = multiply<SplitProduct>(twoProduct(q.m, m.m), m.m);
        terms[count++] = {{sign * t.hi, sign * t.lo}, q.e + 2 * m.e};
    };
    if (in.R != 0.0)
        heat(in.R, 1.0);
    if (in.r != 0.0)
        heat(in.r, -1.0);
    if (in.Ts != 0.0) {
        const Binary t = binary(in.Ts);
        terms[count++] = {twoProduct(branch.d, t.m), t.e};
    }
    if (count == 0)
        return std::nullopt;
    int S = std::numeric_limits<int>::min();
    for (int i = 0; i < count; ++i)
        S = std::max(S, terms[i].e);
    // At 2^S every term is below 2^6 and one is at least 1. Terms more
    // than 2^900 below that are left out, and so are the crumbs that
    // scaling may underflow: below 3 2^6 2^-900 < 2^-890 in all.
    DoubleDouble N {0.0, 0.0};
    double M = 0.0;
    for (int i = 0; i < count; ++i) {
        if (terms[i].e - S < -900)
            continue;
        const DoubleDouble t = scaled(terms[i].value, terms[i].e - S);
        N = N + t;
        M += std::fabs(t.hi);
    }
    // N / d in double-double, Joldes, Muller and Popescu's division by a
    // double (their DWDivFP3, 3u^2): pi is exact, N.hi - pi.hi too.
    const double d = branch.d;
    const double hi = N.hi / d;
    const DoubleDouble pi = twoProduct(hi, d);
    const double lo = ((N.hi - pi.hi) + (N.lo - pi.lo)) / d;
    const DoubleDouble w = fastTwoSum(hi, lo);
    // M leaves out the lo parts, 2^-52 of it at most, and rounds three
    // times: within the bound's slack.
    const std::optional<double> u = roundScaled(w, kLinearBound * (M / d) + 0x1p-890, S);
    if (!u)
        guess = std::ldexp(w.hi, S);
    return u;
}

// Where N / d lies too close to a midpoint M, its side is decided from
// P(M) = G(M) - G(Ts) - heat = L + (M - Ts) E (G = F on the rising branch,
// the only one here), with the linear part L = d (M - Ts) - heat exact in
// binary fractions (narrow ones: their bits span those of M, Ts and the
// heat, not the powers of them) and E = c (M + Ts) + b (M^2 + M Ts + Ts^2)
// + (M + Ts)(M^2 + Ts^2) bounded.
// With |M|, |Ts| <= X <= 2^-14: |E| <= (2|c| + 3|b| X + 4X^2) X <
// 0.02481 X, and |E - c (M + Ts)| <= (3|b| + 4X) X^2 < 2^-11.9 X^2, below
// |c (M + Ts)| when |M + Ts| > 2^-5 X^2 (2^-11.9 / 0.0124 < 2^-5.6).
class LinearModel
{
public:
    explicit LinearModel(const Inputs &in)
        : Ts_(Dyadic::fromDouble(in.Ts))
        , TsMagnitude_(std::fabs(in.Ts))
    {
        const Dyadic q = Dyadic::fromDouble(in.q);
        const Dyadic R = Dyadic::fromDouble(in.R);
        const Dyadic r = Dyadic::fromDouble(in.r);
        heat_ = q * R * R - q * r * r;
    }

    // The midpoint of the neighbours x < y against the root.
    Side compare(double x, double y) const
    {
        const double X = std::max({std::fabs(x), std::fabs(y), TsMagnitude_});
        if (!(X <= 0x1p-14))
            return Side::Unknown;
        const Dyadic M = (Dyadic::fromDouble(x) + Dyadic::fromDouble(y)) * Dyadic::fromParts(1, -1);
        const Dyadic delta = M - Ts_;
        const Dyadic L = Dyadic::fromDouble(kD) * delta - heat_;
        // X = 0 or delta = 0: P(M) = L.
        if (X == 0.0 || delta.sign() == 0)
            return side(L.sign());
        // X < 2^k: |(M - Ts) E| < |delta| 0.025 2^k.
        const int k = std::ilogb(X) + 1;
        const Dyadic bound = magnitude(delta) * Dyadic::fromDouble(0.025) * Dyadic::fromParts(1, k);
        if (Rodtherm::compare(magnitude(L), bound) > 0)
            return side(L.sign());
        if (L.sign() != 0)
            return Side::Unknown;
        // P(M) = (M - Ts) E, E of the sign of c (M + Ts), c < 0.
        const Dyadic sum = M + Ts_;
        if (Rodtherm::compare(magnitude(sum), Dyadic::fromParts(1, 2 * k - 5)) > 0)
            return side(-delta.sign() * sum.sign());
        return Side::Unknown;
    }

private:
    static Dyadic magnitude(const Dyadic &x) { return x.sign() < 0 ? -x : x; }
    static Side side(int s) { return s < 0 ? Side::Below : s == 0 ? Side::At : Side::Above; }

    Dyadic Ts_;
    double TsMagnitude_;
    Dyadic heat_;
};

// The linear range's roots that N / d leaves near a midpoint, from the
// guess on: both neighbours' midpoints decide in a few comparisons.
std::optional<double> solveLinearNearMidpoint(const Inputs &in, const Branch &branch, double guess)
{
    const LinearModel model(in);
    return NearestDouble(branch.lowest, kInf, guess, [&](double a, double b) { return model.compare(a, b); });
}

// Roots so large that G is u^4 to far below the rounding: K0 = Ts^4 +
// heat at least 2^256 (heat = q R^2 - q r^2), all of it at 2^(4s), which
// leaves the root u = v 2^s with v about 1.
//
// With e(x) = G(x) - x^4 = sigma b x^3 + c x^2 + sigma d x, |e(x)| < 26.32
// max(1, |x|)^3; u^4 + e(u) = K = us^4 + e(us) + heat gives u^4 = K0 +
// Delta, Delta = e(us) - e(u). G rises above sigma t* (< 1.88), and at
// u1 = 1.107 K0^(1/4) (1.107^4 > 1.5), G(u1) - K >= K0 / 2 - Dmax >= 0
// when Dmax = 26.32 (max(1, |Ts|)^3 + 1.36 K0^(3/4)) <= K0 / 2 (1.107^3 <
// 1.36): then the root is in [(K0 / 2)^(1/4), u1], the one root above
// sigma t*, and |u - K0^(1/4)| <= |Delta| / (4 (K0 / 2)^(3/4)) < 0.43
// Dmax / K0^(3/4) (mean value theorem).
//
// K0 in double-double: Ts^4 as the square of an exact square (7u^2), each
// heat term an exact product times a double (3u^2), two sums (3u^2 +
// 13u^3 each): within 13.01u^2 M, M the sum of the terms' magnitudes, which
// moves the root by at most 0.43 of that over K0^(3/4). kQuarticSumBound
// covers 13.01u^2 and the rounding of M.
constexpr double kQuarticSumBound = 0x1p-102;
// v from K0 = k: v0 = sqrt(sqrt(k.hi)) within 1.75u of k^(1/4), then one
// Newton step on v^4 - k, v = v0 - f / (4 v0^3) with f = v0^4 - k in
// double-double (7u^2 and 3u^2 + 13u^3 of about 2 v0^4) and the quotient
// in doubles (4 roundings, f.lo left out: 5u of a step below 2^-52 v0).
// Newton's own error is 12 xi^2 / (8 v0^3) (v0 - k^(1/4))^2 < 1.5 (2^-52)^2
// v0; with f's error over 4 v0^3 and the quotient's, below 2^-101.9 v.
constexpr double kQuarticRootBound = 0x1p-101;

// Whether Ts^4 or a heat term might reach 2^256: |Ts| >= 2^64, or |q x^2|
// >= 2^256 with x = R or r, which needs |q| or |x| above 2^85.
bool quarticMayApply(const Inputs &in)
{
    const double a = std::max(std::fabs(in.q), std::max(std::fabs(in.R), std::fabs(in.r)));
    return std::fabs(in.Ts) >= 0x1p64 || a >= 0x1p85;
}

FastOutcome solveQuartic(const Inputs &in)
{
    constexpr FastOutcome undecided {FastOutcome::Undecided, kNaN, kNaN, false};
    // The binary order of K0's largest term.
    const Binary q = binary(in.q);
    int E = in.Ts == 0.0 ? std::numeric_limits<int>::min() : 4 * std::ilogb(in.Ts);
    for (const double x : {in.R, in.r}) {
        if (x != 0.0)
            E = std::max(E, q.e + 2 * std::ilogb(x));
    }
    if (E < 256)
        return undecided;
    const int s = E / 4;
    // At 2^(4s) every term is below 2^8 in magnitude and one is at least 1.
    // Heat terms below 2^-897 (exponent more than 900 below) and Ts^4 below
    // 2^-852 (ts below 2^-213) are left out, and so are the crumbs that
    // scaling may underflow: below 2^-849 in all. The terms kept stay far
    // above underflow, their low parts included.
    DoubleDouble k {0.0, 0.0};
    double M = 0.0;
    auto add = [&](DoubleDouble t, int e) {
        if (e - 4 * s < -900)
            return;
        t = scaled(t, e - 4 * s);
        k = k + t;
        M += std::fabs(t.hi);
    };
    const double ts = std::ldexp(in.Ts, -s); // |ts| < 2^2; exact where used for Ts^4
    if (in.Ts != 0.0 && std::ilogb(in.Ts) - s >= -213) {
        const DoubleDouble square = twoProduct(ts, ts);
        add(multiply<SplitProduct>(square, square), 4 * s);
    }
    for (const auto &[x, sign] : {std::pair {in.R, 1.0}, std::pair {in.r, -1.0}}) {
        if (x == 0.0)
            continue;
        const Binary m = binary(x);
        const DoubleDouble t = multiply<SplitProduct>(twoProduct(q.m, m.m), m.m);
        add({sign * t.hi, sign * t.lo}, q.e + 2 * m.e);
    }
    const double floor = 0x1p-849;
    // K0 within 2^-20 of k, which the bounds below take into account.
    const double sumError = kQuarticSumBound * M + floor;
    if (!(std::fabs(k.hi) > 0x1p20 * sumError))
        return undecided;
    const double unit = std::ldexp(1.0, -s);
    const double top = std::max(unit, std::fabs(ts) * (1.0 + 0x1p-50)); // ts may have underflowed
    if (k.hi < 0.0) {
        // K <= K0 + |e(us)| <= (k.hi + sumError + 26.33 top^3 unit) 2^(4s),
        // below 0.74 k.hi 2^(4s) <= -0.74 2^(256 - 82) < F(t*) when that
        // term is below |k.hi| / 4 (|k.hi| > 2^20 sumError >= 2^-82): no root.
        if (26.33 * unit * (top * top * top) <= 0.25 * -k.hi)
            return {FastOutcome::NoRoot, kNaN, kNaN, true};
        return undecided;
    }
    // The fourth root and its step.
    const double v0 = std::sqrt(std::sqrt(k.hi));
    const DoubleDouble square = twoProduct(v0, v0);
    const DoubleDouble f = multiply<SplitProduct>(square, square) - k;
    const double cube = v0 * v0 * v0;
    const DoubleDouble v = twoSum(v0, -(f.hi / (4.0 * cube)));
    // Dmax at 2^(4s), with K0^(3/4) <= (v0 (1 + 2^-52))^3: 1.37 v0^3 covers
    // 1.36 K0^(3/4) and the roundings. max(1, |Ts|)^3 2^(-4s) =
    // max(2^-s, |ts|)^3 2^-s.
    const double Dmax = 26.33 * unit * (top * top * top + 1.37 * cube);
    // K0 / 2 >= 0.49 k.hi.
    if (!(Dmax <= 0.25 * k.hi))
        return undecided;
    // The root moves by 0.43 Dmax / K0^(3/4) at most, v by 0.2501 sumError /
    // v0^3 at most for K0 within 2^-20 of k: 0.44 / v0^3 covers both, with
    // the roundings.
    const double err = kQuarticRootBound * v0 + 0.44 * (sumError + Dmax) / cube;
    if (const std::optional<double> u = roundScaled(v, err, s))
        return {FastOutcome::Root, *u, *u, true};
    return undecided;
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

// Heat so small against Ts's own spacing that the root rounds to Ts.
// G' >= 22.3 on [-1, oo) on the rising branch (it rises to 26.3 near 0,
// dips by 0.001 to +0.0455 and rises beyond) and >= 67 on [2.86, oo) on
// the falling one, so for Ts >= -0.99 or Ts <= -2.87 and |heat| < 2^H
// with H <= -596, the root is within |heat| / 22 < 2^(H - 4) of us, and K
// >= F(Ts) - 2^-596 > F(-0.99) - 1 > F(t*): it exists. When H <=
// ilogb(Ts) - 50 that is below Ts's smaller half-gap, at least
// 2^(ilogb(Ts) - 54): the root rounds to Ts.
std::optional<double> solveNegligibleHeat(const Inputs &in, const Branch &branch)
{
    const double Ts = in.Ts;
    if (in.q == 0.0 || !(std::fabs(Ts) >= 0x1p-1022) || !(branch.sigma > 0.0 ? Ts >= -0.99 : Ts <= -2.87))
        return std::nullopt;
    // |q x^2| < 2^(ilogb q + 2 ilogb x + 3), and the two terms below twice that.
    int H = std::numeric_limits<int>::min();
    for (const double x : {in.R, in.r}) {
        if (x != 0.0)
            H = std::max(H, std::ilogb(in.q) + 2 * std::ilogb(x) + 4);
    }
    if (H <= std::min(std::ilogb(Ts) - 50, -596))
        return Ts;
    return std::nullopt;
}

FastOutcome SolveScaled(const Inputs &in, const Branch &branch)
{
    if (const std::optional<double> T = solveNegligibleHeat(in, branch))
        return {FastOutcome::Root, branch.sigma * *T, branch.sigma * *T, true};
    if (quarticMayApply(in)) {
        const FastOutcome quartic = solveQuartic(in);
        if (quartic.kind != FastOutcome::Undecided)
            return quartic;
    }
    if (linearApplies(in, branch)) {
        double guess = kNaN;
        if (const std::optional<double> u = solveLinear(in, branch, guess))
            return {FastOutcome::Root, *u, *u, true};
        if (const std::optional<double> u = solveLinearNearMidpoint(in, branch, guess))
            return {FastOutcome::Root, *u, *u, true};
    }
    return {FastOutcome::Undecided, kNaN, kNaN, false};
}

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
