// Error-free transformations and double-doubles in vector lanes, for every
// batch kernel, compiled once per Highway target. Each lane computes what
// numerics/double_double.hpp computes on one double, operation for
// operation, so a kernel can match its scalar function bit for bit.

// Per-target include guard, as Highway's skeleton has it.
#if defined(RODTHERM_MODEL_SIMD_DOUBLE_DOUBLE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RODTHERM_MODEL_SIMD_DOUBLE_DOUBLE_INL_H_
#undef RODTHERM_MODEL_SIMD_DOUBLE_DOUBLE_INL_H_
#else
#define RODTHERM_MODEL_SIMD_DOUBLE_DOUBLE_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template<class D> using Vec = hn::Vec<D>;
template<class D> using Mask = hn::Mask<D>;

// A double-double per lane, hi + lo, as DoubleDouble in
// numerics/double_double.hpp.
template<class D> struct DoubleDoubleVec {
    Vec<D> hi, lo;
};

// a + b exactly as hi + lo (Knuth's TwoSum), for any a, b without overflow.
template<class D> HWY_INLINE DoubleDoubleVec<D> twoSum(Vec<D> a, Vec<D> b)
{
    const Vec<D> s = hn::Add(a, b);
    const Vec<D> bb = hn::Sub(s, a);
    return {s, hn::Add(hn::Sub(a, hn::Sub(s, bb)), hn::Sub(b, bb))};
}

// a + b exactly as hi + lo where |a| >= |b| or a = 0 (Dekker's FastTwoSum).
template<class D> HWY_INLINE DoubleDoubleVec<D> fastTwoSum(Vec<D> a, Vec<D> b)
{
    const Vec<D> s = hn::Add(a, b);
    return {s, hn::Sub(b, hn::Sub(s, a))};
}

// a b exactly as hi + lo, where |a b| >= 2^-960 or a b = 0 (so the error is
// a representable multiple of 2^-1074) and |a|, |b| < 2^995: a fused
// multiply-subtract where the instruction set has one, by name, Dekker's
// product otherwise; the same bits either way. Never an FMA by
// contraction: the build has -ffp-contract=off.
template<class D> HWY_INLINE DoubleDoubleVec<D> twoProduct(D d, Vec<D> a, Vec<D> b)
{
    const Vec<D> p = hn::Mul(a, b);
#if HWY_NATIVE_FMA
    (void)d;
    return {p, hn::MulSub(a, b, p)};
#else
    const Vec<D> splitter = hn::Set(d, 134217729.0); // 2^27 + 1
    const Vec<D> ca = hn::Mul(splitter, a);
    const Vec<D> ah = hn::Sub(ca, hn::Sub(ca, a));
    const Vec<D> al = hn::Sub(a, ah);
    const Vec<D> cb = hn::Mul(splitter, b);
    const Vec<D> bh = hn::Sub(cb, hn::Sub(cb, b));
    const Vec<D> bl = hn::Sub(b, bh);
    return {p,
            hn::Add(hn::Add(hn::Add(hn::Sub(hn::Mul(ah, bh), p), hn::Mul(ah, bl)), hn::Mul(al, bh)), hn::Mul(al, bl))};
#endif
}

// Whether x + y is exact in floating point: the error term of TwoSum is 0.
template<class D> HWY_INLINE Mask<D> sumIsExact(D d, Vec<D> x, Vec<D> y)
{
    return hn::Eq(twoSum<D>(x, y).lo, hn::Zero(d));
}

// x == 0 or lo <= |x| <= hi; false for NaN.
template<class D> HWY_INLINE Mask<D> zeroOrWithin(D d, Vec<D> x, double lo, double hi)
{
    const Vec<D> a = hn::Abs(x);
    return hn::Or(hn::Eq(x, hn::Zero(d)), hn::And(hn::Ge(a, hn::Set(d, lo)), hn::Le(a, hn::Set(d, hi))));
}

// x's neighbours above and below by value, one step either way in the bit
// pattern, and the half-gaps to them: exact for normal x and neighbours
// (they differ exactly, by Sterbenz, and halving a normal is exact).
template<class D> struct Neighbours {
    Vec<D> up, down, halfUp, halfDown;
};

template<class D> HWY_INLINE Neighbours<D> neighboursOf(D d, Vec<D> x)
{
    const hn::RebindToUnsigned<D> du;
    const auto bits = hn::BitCast(du, x);
    const auto one = hn::Set(du, 1);
    const Mask<D> negative = hn::Lt(x, hn::Zero(d));
    const Vec<D> plus = hn::BitCast(d, hn::Add(bits, one));
    const Vec<D> minus = hn::BitCast(d, hn::Sub(bits, one));
    const Vec<D> up = hn::IfThenElse(negative, minus, plus);
    const Vec<D> down = hn::IfThenElse(negative, plus, minus);
    const Vec<D> half = hn::Set(d, 0.5);
    return {up, down, hn::Mul(hn::Sub(up, x), half), hn::Mul(hn::Sub(x, down), half)};
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
