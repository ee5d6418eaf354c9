// The inverses' vector kernels, compiled once per Highway target: the
// double-double fast paths of inverse.cpp, lane by lane, with the same
// operations in the same order up to the candidate and its residual's
// error bound (derived at the matching lines of inverse.cpp, whose ranges,
// which keep every error term normal, are tested here as there), but for
// the heat difference's sums, cheaper ones within the same allowance. Where
// inverse.cpp takes the residual's sign at both midpoints, one residual at
// the candidate decides here, by a margin derived at its line: a lane
// certified is the correctly rounded value, which the scalar function
// returns.

// Per-target include guard, as Highway's skeleton has it.
#if defined(RODTHERM_MODEL_INVERSE_BATCH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RODTHERM_MODEL_INVERSE_BATCH_INL_H_
#undef RODTHERM_MODEL_INVERSE_BATCH_INL_H_
#else
#define RODTHERM_MODEL_INVERSE_BATCH_INL_H_
#endif

#include <hwy/highway.h>

#include "model/inverse_bounds.hpp"
#include "model/quartic.hpp"
#include "model/simd_double_double-inl.h"

#include <limits>

// The kernels are one straight line per vector: their helpers inline.
#ifndef RODTHERM_INVERSE_INLINE_LAMBDA
#define RODTHERM_INVERSE_INLINE_LAMBDA __attribute__((always_inline))
#endif

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE::Kernels {
namespace hn = hwy::HWY_NAMESPACE;

using Model::kB;
using Model::kC;
using Model::kD;
using Model::kMinimumAbove;
constexpr double kTemperatureLimit = 0x1p100;
constexpr double kInputLimit = 0x1p250;
constexpr double kResidualLimit = 0x1p800;
// The error bounds the scalar fast paths use (inverse_bounds.hpp); and the
// margins of the one residual test, checked by Gappa in
// tests/model/inverse_bound.g as written here: its bound's rounding, the
// least area and the radius's least slope.
using namespace Rodtherm::InverseBounds;
constexpr double kMarginReach = 0x1p-50;
constexpr double kSlopeShrink = 0x1p-50;
constexpr double kMarginShrink = 0x1p-50;

using Model::kB3;
using Model::kB3Low;

// The lanes' double-doubles and error-free transformations, shared with
// the forward kernel.
template<class D> using DD = DoubleDoubleVec<D>;
using Rodtherm::HWY_NAMESPACE::fastTwoSum;
using Rodtherm::HWY_NAMESPACE::twoProduct;
using Rodtherm::HWY_NAMESPACE::twoSum;

template<class D> HWY_INLINE DD<D> add(DD<D> x, Vec<D> y)
{
    const DD<D> s = twoSum<D>(x.hi, y);
    return fastTwoSum<D>(s.hi, hn::Add(x.lo, s.lo));
}

template<class D> HWY_INLINE DD<D> add(DD<D> x, DD<D> y)
{
    const DD<D> s = twoSum<D>(x.hi, y.hi);
    const DD<D> t = twoSum<D>(x.lo, y.lo);
    const DD<D> v = fastTwoSum<D>(s.hi, hn::Add(s.lo, t.hi));
    return fastTwoSum<D>(v.hi, hn::Add(t.lo, v.lo));
}

template<class D> HWY_INLINE DD<D> neg(DD<D> x)
{
    return {hn::Neg(x.hi), hn::Neg(x.lo)};
}

template<class D> HWY_INLINE DD<D> sub(DD<D> x, DD<D> y)
{
    return add<D>(x, neg<D>(y));
}

template<class D> HWY_INLINE DD<D> mul(D d, DD<D> x, Vec<D> y)
{
    const DD<D> c = twoProduct(d, x.hi, y);
    return fastTwoSum<D>(c.hi, hn::Add(c.lo, hn::Mul(x.lo, y)));
}

template<class D> HWY_INLINE DD<D> mul(D d, DD<D> x, DD<D> y)
{
    const DD<D> c = twoProduct(d, x.hi, y.hi);
    return fastTwoSum<D>(c.hi, hn::Add(c.lo, hn::Add(hn::Mul(x.hi, y.lo), hn::Mul(x.lo, y.hi))));
}

// F(m) = (((m + b) m + c) m + d) m for a double-double m, in the scalar
// code's double-double operations: each result within a factor 1 + e of
// the exact operation on its operands, e = 7 u^2 (double_double.hpp), where
// no low part underflows.
template<class D> HWY_INLINE DD<D> quartic(D d, DD<D> m)
{
    DD<D> y = mul(d, add<D>(m, hn::Set(d, kB)), m);
    y = mul(d, add<D>(y, hn::Set(d, kC)), m);
    return mul(d, add<D>(y, hn::Set(d, kD)), m);
}

// -x where negate, lane by lane.
template<class D> HWY_INLINE DD<D> negatedWhere(Mask<D> negate, DD<D> x)
{
    return {hn::IfThenElse(negate, hn::Neg(x.hi), x.hi), hn::IfThenElse(negate, hn::Neg(x.lo), x.lo)};
}

// inverse.cpp's moderate(): zero, or a magnitude in [1 / limit, limit];
// false for NaN and the infinities.
template<class D> HWY_INLINE Mask<D> moderate(D d, Vec<D> x, double limit)
{
    return zeroOrWithin(d, x, 1.0 / limit, limit);
}

// Not NaN nor infinite.
template<class D> HWY_INLINE Mask<D> finite(D d, Vec<D> x)
{
    return hn::Le(hn::Abs(x), hn::Set(d, std::numeric_limits<double>::max()));
}

// T and Ts on the same side of t*.
template<class D> HWY_INLINE Mask<D> sameBranch(D d, Vec<D> T, Vec<D> Ts)
{
    const Vec<D> above = hn::Set(d, kMinimumAbove);
    const Mask<D> a = hn::Ge(T, above);
    const Mask<D> b = hn::Ge(Ts, above);
    return hn::Or(hn::And(a, b), hn::And(hn::Not(a), hn::Not(b)));
}

// x + y for double-doubles with |xl| <= u |xh|, |yl| <= u |yh|, within
// (3 + u) u^2 (|xh| + |yh|) <= 3.0001 u^2 (|x| + |y|): TwoSum of the high
// parts (exact, its error e <= u (|xh| + |yh|)), the low parts' sum v
// (within u |xl + yl| <= u^2 (|xh| + |yh|)), e + v (within u (|e| + |v|) <=
// (2 + u) u^2 (|xh| + |yh|)), and TwoSum again, exact. Cheaper than add(),
// whose bound is relative to |x + y|: for sums whose bound counts the
// operands' magnitudes.
template<class D> HWY_INLINE DD<D> addOverMagnitudes(DD<D> x, DD<D> y)
{
    const DD<D> s = twoSum<D>(x.hi, y.hi);
    return twoSum<D>(s.hi, hn::Add(s.lo, hn::Add(x.lo, y.lo)));
}

// F(T) - F(Ts) and its error bound, as heatDifference() in inverse.cpp
// (the derivation is there: 2^-95 Gm |T - Ts|). There each partial result
// is bounded by its term of Gm and each double-double sum errs by at most
// 3.1 u^2 of its operands' terms; the sums here, addOverMagnitudes(), by at
// most 3.0001 u^2 of them, so the same bound holds.
template<class D> HWY_INLINE DD<D> heatDifference(D d, Vec<D> T, Vec<D> Ts, Vec<D> &error)
{
    const DD<D> rise = twoSum<D>(T, hn::Neg(Ts));
    const DD<D> s = twoSum<D>(T, Ts);
    const DD<D> p = twoProduct(d, T, Ts);
    const DD<D> squares = addOverMagnitudes<D>(mul(d, s, s), neg<D>(p));
    DD<D> g = addOverMagnitudes<D>(mul(d, s, addOverMagnitudes<D>(squares, neg<D>(p))),
                                   mul(d, squares, hn::Set(d, kB)));
    g = addOverMagnitudes<D>(g, mul(d, s, hn::Set(d, kC)));
    g = add<D>(g, hn::Set(d, kD));
    const Vec<D> A = hn::Add(hn::Abs(T), hn::Abs(Ts));
    const Vec<D> Gm = hn::Add(
            hn::Mul(hn::Sub(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 1.5), A), hn::Set(d, 1.25 * kB)), A), hn::Set(d, kC)),
                    A),
            hn::Set(d, kD));
    error = hn::Mul(hn::Mul(hn::Set(d, kHeatBound), Gm), hn::Abs(rise.hi));
    return mul(d, g, rise);
}

// The half-gap below a positive normal c: one step down in its bits,
// halved, exactly.
template<class D> HWY_INLINE Vec<D> lowerHalfGap(D d, Vec<D> c)
{
    const hn::RebindToUnsigned<D> du;
    const Vec<D> down = hn::BitCast(d, hn::Sub(hn::BitCast(du, c), hn::Set(du, 1)));
    return hn::Mul(hn::Sub(c, down), hn::Set(d, 0.5));
}

// The candidates the residual test takes, as in inverse.cpp's
// certifiedNearest(): c in [2^-600, 2^600], positive and normal.
template<class D> HWY_INLINE Mask<D> inResidualRange(D d, Vec<D> c)
{
    return hn::And(hn::Ge(c, hn::Set(d, 0x1p-600)), hn::Le(c, hn::Set(d, 0x1p600)));
}

// The lanes whose temperatures and inputs are within the fast paths' ranges,
// T and Ts on one branch: a, the known input, and r.
template<bool kRadial, class D> HWY_INLINE Mask<D> withinRanges(D d, Vec<D> a, Vec<D> Ts, Vec<D> T, Vec<D> r)
{
    Mask<D> ok = hn::And(hn::And(moderate(d, T, kTemperatureLimit), moderate(d, Ts, kTemperatureLimit)),
                         moderate(d, a, kInputLimit));
    if constexpr (kRadial)
        ok = hn::And(ok, moderate(d, r, kInputLimit));
    return hn::And(ok, sameBranch(d, T, Ts));
}

// RadialHeatDensity's fast path, fastQuotient() with the cases it comes
// after (NaN, no branch, no area, no rise) left to the scalar function.
template<bool kRadial, class D>
HWY_INLINE Vec<D> heatDensityLanes(D d, Vec<D> R, Vec<D> Ts, Vec<D> T, Vec<D> r, Mask<D> &certified,
                                   const Vec<D> *given = nullptr)
{
    const Vec<D> zero = hn::Zero(d);
    Mask<D> ok = hn::And(withinRanges<kRadial>(d, R, Ts, T, r), hn::And(hn::Ne(hn::Abs(R), hn::Abs(r)), hn::Ne(T, Ts)));

    Vec<D> nError;
    DD<D> n = heatDifference(d, T, Ts, nError);
    ok = hn::And(ok, hn::Gt(hn::Abs(n.hi), hn::Mul(hn::Set(d, 2.0), nError)));
    const Mask<D> heatNegative = hn::Lt(n.hi, zero);
    const Mask<D> areaNegative = hn::Lt(hn::Abs(R), hn::Abs(r));
    const Mask<D> negative
            = hn::Or(hn::And(heatNegative, hn::Not(areaNegative)), hn::And(hn::Not(heatNegative), areaNegative));
    n = negatedWhere(heatNegative, n);

    DD<D> area = twoProduct(d, R, R);
    Vec<D> dError = zero;
    if constexpr (kRadial) {
        const Mask<D> withR = hn::Ne(r, zero);
        const DD<D> less = sub<D>(area, twoProduct(d, r, r));
        area = {hn::IfThenElse(withR, less.hi, area.hi), hn::IfThenElse(withR, less.lo, area.lo)};
        dError = hn::IfThenElseZero(withR, hn::Mul(hn::Set(d, kAreaBound), hn::Abs(area.hi)));
    }
    area = negatedWhere(hn::Lt(area.hi, zero), area);

    const Vec<D> c0 = hn::Div(n.hi, area.hi);
    const DD<D> rest = sub<D>(n, mul(d, area, c0));
    Vec<D> c = hn::Add(c0, hn::Div(rest.hi, area.hi));
    const Vec<D> cd = hn::Mul(c, area.hi);
    ok = hn::And(ok, hn::And(hn::Le(cd, hn::Set(d, kResidualLimit)), hn::Ge(cd, hn::Set(d, 1.0 / kResidualLimit))));

    if (given)
        c = hn::Abs(*given);
    // One residual, at c: e = D c - N, within the scalar code's bound for a
    // midpoint m (the product by a double is within 3 u^2, below its 7 u^2
    // for a double-double). r(m) = m D* - N* is linear, r(c -+ h) = r(c) -+
    // h D*, so |r(c)| < h D* with h the smaller half-gap around c (the one
    // below) puts the quotient strictly between the midpoints. |r(c)| <=
    // |e.hi| (1 + 2^-52) + B, below (|e.hi| + B) (1 + 2^-50) rounded twice;
    // D* >= d.hi (1 - u) - dError, above h (d.hi (1 - 2^-50) - dError)
    // rounded thrice.
    const DD<D> e = sub<D>(mul(d, area, c), n);
    Vec<D> bound = hn::Add(nError, hn::Mul(hn::Set(d, kProductBound), hn::Mul(c, area.hi)));
    bound = hn::Add(bound, hn::Mul(hn::Mul(c, dError), hn::Set(d, 1.0 + kMidpointReach)));
    bound = hn::Add(bound, hn::Mul(hn::Set(d, kSumBound), hn::Abs(e.hi)));
    const Vec<D> h = lowerHalfGap(d, c);
    const Vec<D> slope = hn::Sub(hn::Mul(area.hi, hn::Set(d, 1.0 - kSlopeShrink)), dError);
    certified = hn::And(
            hn::And(ok, inResidualRange(d, c)),
            hn::Lt(hn::Mul(hn::Add(hn::Abs(e.hi), bound), hn::Set(d, 1.0 + kMarginReach)), hn::Mul(h, slope)));
    if (given)
        return c;
    // No rise, no heat, where the scalar function gets that far: all finite,
    // and an area (T = Ts are on one branch).
    Mask<D> noRise
            = hn::And(hn::And(finite(d, R), finite(d, T)), hn::And(hn::Eq(T, Ts), hn::Ne(hn::Abs(R), hn::Abs(r))));
    if constexpr (kRadial)
        noRise = hn::And(noRise, finite(d, r));
    certified = hn::Or(certified, noRise);
    return hn::IfThenElse(noRise, zero, hn::IfThenElse(negative, hn::Neg(c), c));
}

// RadialRadius's fast path, fastSquareRoot(), with the cases it comes after
// (NaN, no branch, q = 0, no rise) left to the scalar function.
template<bool kRadial, class D>
HWY_INLINE Vec<D> radiusLanes(D d, Vec<D> q, Vec<D> Ts, Vec<D> T, Vec<D> r, Mask<D> &certified,
                              const Vec<D> *given = nullptr)
{
    const Vec<D> zero = hn::Zero(d);
    Mask<D> ok = hn::And(withinRanges<kRadial>(d, q, Ts, T, r), hn::And(hn::Ne(q, zero), hn::Ne(T, Ts)));

    Vec<D> nError;
    const DD<D> n = heatDifference(d, T, Ts, nError);
    const DD<D> qr = mul(d, twoProduct(d, r, r), q);
    DD<D> p = add<D>(n, qr);
    const Vec<D> pError = hn::Add(nError, hn::Mul(hn::Set(d, kPowerBound), hn::Add(hn::Abs(qr.hi), hn::Abs(p.hi))));
    const Mask<D> positive = hn::Gt(p.hi, zero);
    const Mask<D> qPositive = hn::Gt(q, zero);
    ok = hn::And(ok,
                 hn::And(hn::Gt(hn::Abs(p.hi), hn::Mul(hn::Set(d, 2.0), pError)),
                         hn::Or(hn::And(positive, qPositive), hn::And(hn::Not(positive), hn::Not(qPositive)))));
    p = negatedWhere(hn::Lt(p.hi, zero), p);
    const Vec<D> a = hn::Abs(q);
    const Vec<D> c0 = hn::Sqrt(hn::Div(p.hi, a));
    const Vec<D> c0a = hn::Mul(hn::Mul(c0, c0), a);
    ok = hn::And(
            ok,
            hn::And(hn::And(hn::Ge(c0, hn::Set(d, 0x1p-300)), hn::Le(c0, hn::Set(d, 0x1p300))),
                    hn::And(hn::Le(c0a, hn::Set(d, kResidualLimit)), hn::Ge(c0a, hn::Set(d, 1.0 / kResidualLimit)))));
    const DD<D> rest = sub<D>(p, mul(d, twoProduct(d, c0, c0), a));
    Vec<D> c = hn::Add(c0, hn::Div(rest.hi, hn::Mul(hn::Mul(hn::Set(d, 2.0), c0), a)));

    if (given)
        c = *given;
    // One residual, at c: e = (c c) a - P (the square exact, the product by a
    // within 3 u^2, below the scalar code's 7 + 3 u^2 for a midpoint m).
    // r(m) = m^2 a - P* gives r(c - h) = r(c) - h a (2c - h) and r(c + h')
    // = r(c) + h' a (2c + h'), so |r(c)| < h a (2c - h), h the half-gap
    // below c (the smaller, at most 2^-53 c), puts the root strictly between
    // the midpoints; h a 2c (1 - 2^-50) rounded thrice is below that, and
    // (|e.hi| + B) (1 + 2^-50) rounded twice above |r(c)|.
    const DD<D> e = sub<D>(mul(d, twoProduct(d, c, c), a), p);
    Vec<D> bound = hn::Add(pError, hn::Mul(hn::Set(d, kProductBound), hn::Mul(hn::Mul(c, c), a)));
    bound = hn::Add(bound, hn::Mul(hn::Set(d, kSumBound), hn::Abs(e.hi)));
    const Vec<D> h = lowerHalfGap(d, c);
    const Vec<D> margin = hn::Mul(hn::Mul(h, a), hn::Mul(c, hn::Set(d, 2.0 * (1.0 - kMarginShrink))));
    certified = hn::And(hn::And(ok, inResidualRange(d, c)),
                        hn::Lt(hn::Mul(hn::Add(hn::Abs(e.hi), bound), hn::Set(d, 1.0 + kMarginReach)), margin));
    if (given)
        return c;
    // No rise: |r| (for the centre +0), where the scalar function gets that
    // far: all finite and q != 0 (T = Ts are on one branch).
    Mask<D> noRise = hn::And(hn::And(finite(d, q), finite(d, T)), hn::And(hn::Eq(T, Ts), hn::Ne(q, zero)));
    if constexpr (kRadial)
        noRise = hn::And(noRise, finite(d, r));
    certified = hn::Or(certified, noRise);
    return hn::IfThenElse(noRise, hn::Abs(r), c);
}

} // namespace Rodtherm::HWY_NAMESPACE::Kernels
HWY_AFTER_NAMESPACE();

#endif
