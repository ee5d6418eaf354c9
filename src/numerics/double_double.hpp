#pragma once

// Double-double arithmetic: a value carried as an unevaluated sum hi + lo of
// two doubles with |lo| <= ulp(hi)/2.
//
// Products are split exactly, with a hardware fma where there is one and
// Dekker's splitting elsewhere: the same bits either way. Relative error
// bounds, valid while no intermediate underflows or overflows (u = 2^-53):
// plus a double 2u^2, plus a double-double 3u^2 + 13u^3, times a double
// 3u^2, times a double-double 7u^2 (Joldes, Muller and Popescu, 2017).

#include <cmath>

namespace Rodtherm {

struct DoubleDouble {
    double hi = 0.0;
    double lo = 0.0;
};

// a + b exactly, as the rounded sum and its error.
inline DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// a + b exactly when |a| >= |b| or a is zero.
inline DoubleDouble fastTwoSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, unless the product is close to underflowing, or, without
// a hardware fma, a factor is beyond 2^995.
inline DoubleDouble twoProduct(double a, double b)
{
    const double p = a * b;
#ifdef FP_FAST_FMA
    return {p, std::fma(a, b, -p)};
#else
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double ca = splitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = splitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

// The exact product by the processor's fused multiply-add, called for by
// name (contraction stays off). Only for code compiled for a target that
// has the instruction; elsewhere std::fma is a slow library call.
struct FusedProduct {
    static DoubleDouble of(double a, double b)
    {
        const double p = a * b;
        return {p, std::fma(a, b, -p)};
    }
};

// The same product by twoProduct, for any target.
struct SplitProduct {
    static DoubleDouble of(double a, double b) { return twoProduct(a, b); }
};

inline DoubleDouble operator+(DoubleDouble x, double y)
{
    const DoubleDouble s = twoSum(x.hi, y);
    return fastTwoSum(s.hi, x.lo + s.lo);
}

inline DoubleDouble operator+(DoubleDouble x, DoubleDouble y)
{
    const DoubleDouble s = twoSum(x.hi, y.hi);
    const DoubleDouble t = twoSum(x.lo, y.lo);
    const DoubleDouble v = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(v.hi, t.lo + v.lo);
}

inline DoubleDouble operator-(DoubleDouble x)
{
    return {-x.hi, -x.lo};
}

inline DoubleDouble operator-(DoubleDouble x, DoubleDouble y)
{
    return x + -y;
}

// The products with the exact product of the leading parts taken by P: the
// same bits for either product.
template<class P> DoubleDouble multiply(DoubleDouble x, double y)
{
    const DoubleDouble c = P::of(x.hi, y);
    return fastTwoSum(c.hi, c.lo + x.lo * y);
}

template<class P> DoubleDouble multiply(DoubleDouble x, DoubleDouble y)
{
    const DoubleDouble c = P::of(x.hi, y.hi);
    return fastTwoSum(c.hi, c.lo + (x.hi * y.lo + x.lo * y.hi));
}

inline DoubleDouble operator*(DoubleDouble x, double y)
{
    return multiply<SplitProduct>(x, y);
}

inline DoubleDouble operator*(DoubleDouble x, DoubleDouble y)
{
    return multiply<SplitProduct>(x, y);
}

} // namespace Rodtherm
