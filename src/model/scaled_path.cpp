// The fast path's asymptotic regimes: roots where G is linear or a pure
// fourth power to far below the rounding, or where the heat is below Ts's
// own spacing, solved at a power of two that keeps every partial result in
// range.

#include "model/scaled_path.hpp"

#include "model/nearest_double.hpp"
#include "numerics/double_double.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace Rodtherm::Model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The bounds below are checked by Gappa in tests/model/fast_path_bound.g,
// which CTest runs with these constants as written here.

// A nonzero finite double as m 2^e, |m| in [1, 2): exact, subnormals too.
struct Decomposed {
    double m;
    int e;
};

Decomposed decompose(double x)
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
    const Decomposed q = decompose(in.q);
    auto heat = [&](double x, double sign) {
        const Decomposed m = decompose(x);
        const DoubleDouble t = multiply<SplitProduct>(twoProduct(q.m, m.m), m.m);
        terms[count++] = {{sign * t.hi, sign * t.lo}, q.e + 2 * m.e};
    };
    if (in.R != 0.0)
        heat(in.R, 1.0);
    if (in.r != 0.0)
        heat(in.r, -1.0);
    if (in.Ts != 0.0) {
        const Decomposed t = decompose(in.Ts);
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
    const Decomposed q = decompose(in.q);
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
        const Decomposed m = decompose(x);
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
} // namespace Rodtherm::Model
