// The batch kernel: a vector solve with a certified rounding test, and the
// scalar function for every lane the test does not certify.

#include "model/batch.hpp"

#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "numerics/bit_cast.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#ifdef RODTHERM_HAVE_HIGHWAY
// The vector code is one straight line per group of lanes: its helpers inline.
#ifndef RODTHERM_INLINE_LAMBDA
#define RODTHERM_INLINE_LAMBDA __attribute__((always_inline))
#endif
// Compiled once per target that Highway supports here; the right one is
// chosen at run time (or, with RODTHERM_HIGHWAY_STATIC, at compile time).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// F(T) = T^4 + b T^3 + c T^2 + d T; every double from kAboveMinimum up lies
// where F' > 0.
using Model::kB;
using Model::kC;
using Model::kD;
constexpr double kAboveMinimum = Model::kMinimumAbove;

template<class D> using Vec = hn::Vec<D>;
template<class D> using Mask = hn::Mask<D>;

// x == 0 or lo <= |x| <= hi; false for NaN.
template<class D> HWY_INLINE Mask<D> zeroOrWithin(D d, Vec<D> x, double lo, double hi)
{
    const Vec<D> a = hn::Abs(x);
    return hn::Or(hn::Eq(x, hn::Zero(d)), hn::And(hn::Ge(a, hn::Set(d, lo)), hn::Le(a, hn::Set(d, hi))));
}

// Whether x + y is exact in floating point: the error term of TwoSum is 0.
template<class D> HWY_INLINE Mask<D> sumIsExact(D d, Vec<D> x, Vec<D> y)
{
    const Vec<D> s = hn::Add(x, y);
    const Vec<D> yy = hn::Sub(s, x);
    const Vec<D> e = hn::Add(hn::Sub(x, hn::Sub(s, yy)), hn::Sub(y, yy));
    return hn::Eq(e, hn::Zero(d));
}

// a + b exactly as s + e (Knuth's TwoSum), for any a, b without overflow.
template<class V> HWY_INLINE void twoSum(V a, V b, V &s, V &e)
{
    s = hn::Add(a, b);
    const V bb = hn::Sub(s, a);
    e = hn::Add(hn::Sub(a, hn::Sub(s, bb)), hn::Sub(b, bb));
}

// a * b exactly as p + e, where |a b| >= 2^-960 or a b = 0 (so the error is
// a representable multiple of 2^-1074) and |a|, |b| < 2^995: a fused
// multiply-subtract where the instruction set has one, Dekker's product
// otherwise. Never an FMA by contraction: the build has -ffp-contract=off.
template<class D> HWY_INLINE void twoProduct(D d, Vec<D> a, Vec<D> b, Vec<D> &p, Vec<D> &e)
{
    p = hn::Mul(a, b);
#if HWY_NATIVE_FMA
    (void)d;
    e = hn::MulSub(a, b, p);
#else
    const Vec<D> splitter = hn::Set(d, 134217729.0); // 2^27 + 1
    const Vec<D> ca = hn::Mul(splitter, a);
    const Vec<D> ah = hn::Sub(ca, hn::Sub(ca, a));
    const Vec<D> al = hn::Sub(a, ah);
    const Vec<D> cb = hn::Mul(splitter, b);
    const Vec<D> bh = hn::Sub(cb, hn::Sub(cb, b));
    const Vec<D> bl = hn::Sub(b, bh);
    e = hn::Add(hn::Add(hn::Add(hn::Sub(hn::Mul(ah, bh), p), hn::Mul(ah, bl)), hn::Mul(al, bh)), hn::Mul(al, bl));
#endif
}

// 3b as an unevaluated sum of doubles: 2b is exact, and TwoSum gives the
// rounding error of 2b + b exactly.
constexpr double kB3 = 2.0 * kB + kB;
constexpr double kB3Low = (2.0 * kB - (kB3 - (kB3 - 2.0 * kB))) + (kB - (kB3 - 2.0 * kB));
constexpr double kB3LowMagnitude = -kB3Low;
static_assert(kB3Low < 0.0, "3b rounds up, so b3 > 3|b| stands for it in magnitudes");

// a b + c, fused where the instruction set has a native FMA (one rounding),
// else two roundings; every bound below counts two.
template<class V> HWY_INLINE V mulAdd(V a, V b, V c)
{
#if HWY_NATIVE_FMA
    return hn::MulAdd(a, b, c);
#else
    return hn::Add(hn::Mul(a, b), c);
#endif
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

// The quick test, in plain doubles: the same root and the same Phi(t) =
// t P1 + t^2 Q(t) - H as below, for the lanes where the rise D is small
// against T (most physical rows), where the rounding errors of t P1 and H,
// of the order of u D F', are far below the margin u T F'. One evaluation
// of Phi at x decides, with a lower bound on F' around x.
template<bool kRadial, class D>
HWY_INLINE Vec<D> quickLanes(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                             const Vec<D> *given = nullptr)
{
    using DU = hn::RebindToUnsigned<D>;
    const DU du;
    const Vec<D> zero = hn::Zero(d);
    const Vec<D> four = hn::Set(d, 4.0);
    const Vec<D> b = hn::Set(d, kB);
    const Vec<D> b3 = hn::Set(d, kB3);
    const Vec<D> aTs = hn::Abs(Ts);

    // The range of the bounds: |q|, |R|, |r| <= 2^250 and t* < Ts <= 2^60
    // (NaN fails the second; a NaN q, R or r makes x NaN, which fails the
    // test on x). Then every value below stays under 2^760, and an
    // underflowing product adds at most 2^-1075 carried through factors up to
    // 2^251 (q times R R): far below the 2^-800 of the bound.
    Vec<D> largest = hn::Max(hn::Abs(q), hn::Abs(R));
    if constexpr (kRadial)
        largest = hn::Max(largest, hn::Abs(r));
    const Mask<D> ok = hn::And(hn::Le(largest, hn::Set(d, 0x1p250)),
                               hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), hn::Le(Ts, hn::Set(d, 0x1p60))));

    // H = q (|R| - |r|)(|R| + |r|): a product of four rounded factors (two
    // for the centre, R R), so within gamma_4 of itself.
    Vec<D> H;
    if constexpr (kRadial) {
        const Vec<D> aR = hn::Abs(R);
        const Vec<D> ar = hn::Abs(r);
        H = hn::Mul(q, hn::Mul(hn::Sub(aR, ar), hn::Add(aR, ar)));
    } else {
        H = hn::Mul(q, hn::Mul(R, R));
    }
    // P1 = F'(Ts) = ((4 Ts + 3b) Ts + 2c) Ts + d, P2 = (6 Ts + 3b) Ts + c,
    // P3 = 4 Ts + b, by Horner (b3 = 3b rounded counts as one rounding);
    // P1a, A2, A3 the same over magnitudes (b3 > 3|b| standing for 3|b|,
    // -c = |c|), each computed below its exact value by at most a factor
    // (1 - u) per rounding.
    const Vec<D> P1 = mulAdd(mulAdd(mulAdd(four, Ts, b3), Ts, hn::Set(d, 2.0 * kC)), Ts, hn::Set(d, kD));
    const Vec<D> P2 = mulAdd(mulAdd(hn::Set(d, 6.0), Ts, b3), Ts, hn::Set(d, kC));
    const Vec<D> P3 = mulAdd(four, Ts, b);
    const Vec<D> P1a = mulAdd(mulAdd(mulAdd(four, aTs, b3), aTs, hn::Set(d, -2.0 * kC)), aTs, hn::Set(d, kD));
    const Vec<D> A2 = mulAdd(mulAdd(hn::Set(d, 6.0), aTs, b3), aTs, hn::Set(d, -kC));
    const Vec<D> A3 = mulAdd(four, aTs, b);

    // The first guess, from the series of the inverse of Phi (see solveLanes).
    const Vec<D> inverse = hn::Div(hn::Set(d, 1.0), P1);
    const Vec<D> v = hn::Mul(H, inverse);
    const Vec<D> k2 = hn::Mul(P2, inverse);
    const Vec<D> k3 = hn::Sub(hn::Mul(hn::Add(k2, k2), k2), hn::Mul(P3, inverse));
    const Vec<D> x = given ? *given : hn::Add(Ts, mulAdd(hn::Mul(v, v), hn::Sub(hn::Mul(k3, v), k2), v));

    // x is tested where t* < x <= 2^60 (so that F rises from x's lower
    // midpoint up) and |x| >= 2^-600 (x and its neighbours are normal, and
    // the margin below is far above the 2^-800 of the bound).
    const Vec<D> ax = hn::Abs(x);
    const Mask<D> xOk = hn::And(hn::And(hn::Gt(x, hn::Set(d, kAboveMinimum)), hn::Le(x, hn::Set(d, 0x1p60))),
                                hn::Ge(ax, hn::Set(d, 0x1p-600)));

    // Phi at e = x - Ts rounded: Ts + e = x + eps, |eps| <= u |x - Ts| <= 2^-52 |e|.
    // Phi(e) computed as (e P1 - H) + (e e) Q(e), Q(e) = (P3 + e) e + P2.
    // By the standard bound for expressions of + and * (Higham, Accuracy and
    // Stability of Numerical Algorithms, 2nd ed., sec. 3.1), the error is at
    // most gamma_k M, k the most roundings on the path of any monomial, M
    // the expression over magnitudes. Paths: e P1's 6 (3b Ts^2: b3, +, *,
    // +, *, +) then *, -, + : 9; H's 4, then -, + : 6; Q's 5 (P2 4, + Q) then
    // e e, *, + : 8. So |error| <= gamma_9 M,
    //     M = |e| P1a + |H| + e^2 (A2 + |e| (A3 + |e|)),
    // with P1a, A2, A3, |H| their exact values; M' = |e| P1a + |H| + e^2 W,
    // W = A2 + Tb (A3 + Tb) with Tb >= |e| (below), is no less. Computed over
    // nonnegative numbers with the computed stand-ins, M' >= (1 - u)^12 M
    // (every path counted with two roundings a mulAdd), so gamma_9 M <
    // 9.001 u M' < 2^-49.8 M'; with underflow (below 2^-820 in all) the
    // bound B = 2^-49 M' + 2^-800, rounded, is above both.
    const Vec<D> e = hn::Sub(x, Ts);
    const Vec<D> ae = hn::Abs(e);
    const Vec<D> ee = hn::Mul(e, e);
    const Vec<D> phi = mulAdd(ee, mulAdd(hn::Add(P3, e), e, P2), hn::Sub(hn::Mul(e, P1), H));
    const Vec<D> Tb = mulAdd(hn::Set(d, 0x1p-50), hn::Max(ae, ax), ae);
    const Vec<D> W = mulAdd(hn::Add(A3, Tb), Tb, A2);
    const Vec<D> M = mulAdd(ee, W, mulAdd(ae, P1a, hn::Abs(H)));
    const Vec<D> bound = mulAdd(hn::Set(d, 0x1p-49), M, hn::Set(d, 0x1p-800));

    // The half-gaps around x: 2^(E-53) on both sides for 2^E < |x| < 2^(E+1),
    // and 2^(E-54) below |x| = 2^E; g is the smaller, times (1 - 2^-50) (exact).
    const auto bits = hn::BitCast(du, x);
    const Vec<D> binade = hn::BitCast(d, hn::And(bits, hn::Set(du, 0x7FF0000000000000ull)));
    const Mask<D> powerOfTwo
            = hn::RebindMask(d, hn::Eq(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Zero(du)));
    const Vec<D> g = hn::Mul(
            binade,
            hn::IfThenElse(powerOfTwo, hn::Set(d, 0x1p-54 * (1.0 - 0x1p-50)), hn::Set(d, 0x1p-53 * (1.0 - 0x1p-50))));

    // Slope: for |t| <= Tb, F'(Ts + t) = P1 + 2 P2 t + 3 P3 t^2 + 4 t^3 is at least
    //     P1' - 2^-50 P1a - 2 Tb (A2 + 2 Tb (A3 + Tb)) >= P1' - 2^-50 P1a - 4 Tb W,
    // P1' computed (within gamma_6 P1a < 2^-50.4 P1a of P1), 3 |P3| <= 4 A3.
    // Every point between the midpoints and Ts + e lies within |x - Ts| + the
    // larger half-gap + |eps| <= (1 + 2^-52.9) |e| + 2^-53 |x| <= |e| +
    // 2^-51 max(|e|, |x|) of Ts; Tb = |e| + 2^-50 max(|e|, |x|) rounded
    // twice is above that. The subtracted term is computed over nonnegative
    // numbers with at most 7 roundings on a path; times (1 + 2^-48), rounded,
    // it is above its exact value, so S' = P1' - that, rounded, is at most (1 + u)
    // times a lower bound of F' there.
    const Vec<D> drop = mulAdd(hn::Mul(four, Tb), W, hn::Mul(hn::Set(d, 0x1p-50), P1a));
    const Vec<D> slope = hn::Max(hn::Sub(P1, hn::Mul(drop, hn::Set(d, 1.0 + 0x1p-48))), zero);

    // With S > 0 that lower bound, Phi(hi) >= Phi(e) + (g - |eps|) S and
    // Phi(lo) <= Phi(e) - (g - |eps|) S for the midpoints lo, hi (offsets
    // from Ts), as Phi' = F'(Ts + t). So |Phi(e)| < (g - |eps|) S puts the
    // one root above t* strictly between them: x is that root correctly
    // rounded. The margin m = (g' - 2^-52 |e|) S', both factors clamped at 0,
    // is at most (1 + u)^3 (1 - 2^-50) (g - |eps|) S; |Phi'| + B rounded is at
    // least (1 - u)(|Phi'| + B) >= (1 - u) |Phi(e)|; and
    // (1 + u)^3 (1 - 2^-50) / (1 - u) < 1.
    const Vec<D> gap = hn::Max(hn::Sub(g, hn::Mul(hn::Set(d, 0x1p-52), ae)), zero);
    const Vec<D> margin = hn::Mul(gap, slope);
    certified = hn::And(hn::And(ok, xOk), hn::Lt(hn::Add(hn::Abs(phi), bound), margin));
    return x;
}

// The temperatures at radii r (0 for the centre) of a vector of rods, and
// the lanes where each is certainly the correctly rounded root on the
// rising branch of F, which for Ts >= t* is the function's answer.
//
// With H = q (R^2 - r^2) = q (|R| - |r|)(|R| + |r|), the root is T = Ts + D
// where D solves Phi(D) = F(Ts + D) - F(Ts) - H = 0, and exactly
//     Phi(t) = t P1 + t^2 Q(t) - H,  Q(t) = P2 + t (P3 + t),
// with P1 = F'(Ts), P2 = F''(Ts) / 2 = 6 Ts^2 + 3b Ts + c, P3 = F'''(Ts) / 6 =
// 4 Ts + b. t P1 and H nearly cancel; both are carried as double-doubles,
// so that the rounding error scales with t^2 Q, about 1.5 D/T of H, and
// not with H or F(Ts). A candidate x is certified by the signs of Phi at
// the two midpoints around it.
template<class D>
HWY_INLINE Vec<D> solveLanes(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                             const Vec<D> *given = nullptr)
{

    // The range where the bounds below are derived: q, R and r zero or
    // within [2^-250, 2^250], Ts above t*, within 2^60, and zero or at least
    // 2^-200 (NaN and infinities fail these). Then |R| -+ |r| are zero or at
    // least 2^-302 (multiples of ulp(2^-250)), |q (|R| - |r|)| zero or at
    // least 2^-552 and |H| zero or at least 2^-854, so every exact product
    // below has a representable error; |H| < 2^753.
    Mask<D> ok = hn::And(hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250)),
                         zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), zeroOrWithin(d, Ts, 0x1p-200, 0x1p60)));

    const Vec<D> b = hn::Set(d, kB);
    const Vec<D> b3 = hn::Set(d, kB3);
    const Vec<D> b3Low = hn::Set(d, kB3Low);
    const Vec<D> c = hn::Set(d, kC);
    const Vec<D> c2 = hn::Set(d, 2.0 * kC); // exact
    const Vec<D> dd = hn::Set(d, kD);
    const Vec<D> four = hn::Set(d, 4.0);
    const Vec<D> six = hn::Set(d, 6.0);
    const Vec<D> aTs = hn::Abs(Ts);

    // H = h1 + LH exactly, LH = h2 + a1 Sl + (a2 + q Dl)(Sh + Sl), from
    // |R| - |r| = Dh + Dl, |R| + |r| = Sh + Sl, q Dh = a1 + a2, a1 Sh = h1 + h2.
    // LH is computed with 4 roundings on its longest path (Sh standing for
    // Sh + Sl, its one rounding), and MH is the same over magnitudes.
    Vec<D> Dh, Dl, Sh, Sl, a1, a2, h1, h2;
    twoSum(hn::Abs(R), hn::Neg(hn::Abs(r)), Dh, Dl);
    twoSum(hn::Abs(R), hn::Abs(r), Sh, Sl);
    twoProduct(d, q, Dh, a1, a2);
    twoProduct(d, a1, Sh, h1, h2);
    const Vec<D> LH = hn::Add(hn::Add(h2, hn::Mul(a1, Sl)), hn::Mul(hn::Add(a2, hn::Mul(q, Dl)), Sh));
    const Vec<D> MH = hn::Add(hn::Add(hn::Abs(h2), hn::Abs(hn::Mul(a1, Sl))),
                              hn::Mul(hn::Add(hn::Abs(a2), hn::Abs(hn::Mul(q, Dl))), hn::Abs(Sh)));

    // P1 = F'(Ts) = ((4 Ts + 3b) Ts + 2c) Ts + d = P1h + L1 exactly, by Horner's
    // scheme with exact sums and products: 4 Ts + b3 = y1 + y2, y1 Ts = p1 + p2,
    // p1 + 2c = z1 + z2, z1 Ts = w1 + w2, w1 + d = P1h + v2, and
    //     L1 = (v2 + w2) + ((z2 + p2) + (y2 + b3Low) Ts) Ts,
    // computed with 5 roundings on its longest path; M1 over magnitudes.
    // (y1 and z1 are zero or multiples of 2^-254 at least 2^-254, so the
    // products y1 Ts and z1 Ts are zero or above 2^-454.)
    Vec<D> y1, y2, p1, p2, z1, z2, w1, w2, P1h, v2;
    twoSum(hn::Mul(four, Ts), b3, y1, y2);
    twoProduct(d, y1, Ts, p1, p2);
    twoSum(p1, c2, z1, z2);
    twoProduct(d, z1, Ts, w1, w2);
    twoSum(w1, dd, P1h, v2);
    const Vec<D> L1 = hn::Add(hn::Add(v2, w2), hn::Mul(hn::Add(hn::Add(z2, p2), hn::Mul(hn::Add(y2, b3Low), Ts)), Ts));
    const Vec<D> M1 = hn::Add(hn::Add(hn::Abs(v2), hn::Abs(w2)),
                              hn::Mul(hn::Add(hn::Add(hn::Abs(z2), hn::Abs(p2)),
                                              hn::Mul(hn::Add(hn::Abs(y2), hn::Set(d, kB3LowMagnitude)), aTs)),
                                      aTs));

    // P3 and P2 in doubles: 2 and 4 roundings (4 Ts counted, though exact),
    // with A3, A2 the same over magnitudes (b3 >= 3b standing for 3|b|: 3b rounds up).
    const Vec<D> P3 = hn::Add(hn::Mul(four, Ts), b);
    const Vec<D> P2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, Ts), b3), Ts), c);
    const Vec<D> A3 = hn::Add(hn::Mul(four, aTs), b);
    const Vec<D> A2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, aTs), b3), aTs), hn::Neg(c));

    // Phi(t) computed as (th - h1) + (((tl + t L1) + (t t) Q(t)) - LH), with
    // t P1h = th + tl exact: |t| >= 2^-254, and P1h = w1 + d rounded is zero
    // or at least 2^-49 (it is exact, a multiple of 2^-49, when w1 lies in
    // [-2d, -d/2], and above d/2 otherwise), so t P1h is zero or beyond
    // 2^-303. P1h may be far from P1 near t*: it only scales the guess and
    // enters the bound through |tl| <= 2^-52 T |P1h|. Rounding error, by the standard bound for
    // expressions of + and * (Higham, Accuracy and Stability of Numerical
    // Algorithms, 2nd ed., sec. 3.1): the computed value is the sum of the
    // expression's monomials, each times a factor within gamma_k = k u /
    // (1 - k u) of 1 (u = 2^-53), k the roundings on its path. Leaves: the
    // exact doubles, and th - h1 with its one rounding. Longest paths:
    // L1's 5 then * t, +, +, -, + : 10; Q's 5 (P2 4, P3 + t 3, * t 4, + P2 5)
    // then * t^2, +, -, + : 9; LH's 4 then -, + : 6. So |error| <= gamma_10 M,
    //     M = |th - h1| + |tl| + |t| M1 + t^2 (A2 + |t| (A3 + |t|)) + MH,
    // where M1, MH, A2, A3 computed stand for their exact values (and |s|
    // for |th - h1|). For both midpoints at once, with T = max(|lo|, |hi|)
    // and |tl| <= u |th| <= 2^-52 T |P1h|, M is at most
    //     |s| + Mc,  Mc = T (2^-52 |P1h| + M1) + T^2 (A2 + T (A3 + T)) + MH.
    // Computing that over nonnegative numbers loses at most a factor (1 - u)
    // per rounding, 11 on any path with the stand-ins, so the computed
    // M' >= M (1 - 11 u) and gamma_10 M < 10.0001 u M' / (1 - 11 u) < 2^-49.6 M'.
    // Underflow: every product that can come out tiny (t L1, in Q, in L1 and
    // LH) adds at most 2^-1075, carried through factors of at most 2^124:
    // below 2^-947 in all. The bound used, B = 2^-49 M' + 2^-900 rounded, is
    // above 2^-49.6 M' + 2^-901, so a computed Phi beyond +-B has the sign of
    // the exact one. No overflow: every value stays below 2^760.
    auto phi = [&](Vec<D> t, Vec<D> &s) RODTHERM_INLINE_LAMBDA {
        Vec<D> th, tl;
        twoProduct(d, t, P1h, th, tl);
        s = hn::Sub(th, h1);
        const Vec<D> Q = hn::Add(P2, hn::Mul(t, hn::Add(P3, t)));
        const Vec<D> small = hn::Sub(hn::Add(hn::Add(tl, hn::Mul(t, L1)), hn::Mul(hn::Mul(t, t), Q)), LH);
        return hn::Add(s, small);
    };
    const Vec<D> scale = hn::Set(d, 0x1p-49);
    const Vec<D> floor = hn::Set(d, 0x1p-900);
    const Vec<D> productError = hn::Mul(hn::Set(d, 0x1p-52), hn::Abs(P1h));
    const Vec<D> aboveMinimum = hn::Set(d, kAboveMinimum);

    // Whether x is certainly the correctly rounded root.
    auto certify = [&](Vec<D> x) RODTHERM_INLINE_LAMBDA {
        // 2^-200 <= |x| <= 2^60: x is normal, and so are its neighbours.
        const Vec<D> ax = hn::Abs(x);
        Mask<D> good = hn::And(hn::Ge(ax, hn::Set(d, 0x1p-200)), hn::Le(ax, hn::Set(d, 0x1p60)));
        const auto [up, down, halfUp, halfDown] = neighboursOf(d, x);
        // The midpoints x - halfDown > down >= kAboveMinimum > t*: F rises
        // between them, and a sign change there puts the one root above t*
        // strictly between the midpoints, so x is that root correctly rounded.
        good = hn::And(good, hn::Ge(down, aboveMinimum));
        // lo = (x - halfDown) - Ts and hi = (x + halfUp) - Ts, the midpoints'
        // offsets from Ts, each computed exactly or the lane not certified.
        // Each is a nonzero multiple of 2^-254 (a midpoint is no double; x,
        // its half-gaps and Ts are such multiples), so |lo|, |hi| >= 2^-254.
        const Vec<D> e = hn::Sub(x, Ts);
        const Vec<D> lo = hn::Sub(e, halfDown);
        const Vec<D> hi = hn::Add(e, halfUp);
        good = hn::And(good,
                       hn::And(sumIsExact(d, x, hn::Neg(Ts)),
                               hn::And(sumIsExact(d, e, hn::Neg(halfDown)), sumIsExact(d, e, halfUp))));
        const Vec<D> T = hn::Max(hn::Abs(lo), hn::Abs(hi));
        const Vec<D> Mc = hn::Add(hn::Add(hn::Mul(T, hn::Add(productError, M1)),
                                          hn::Mul(hn::Mul(T, T), hn::Add(A2, hn::Mul(T, hn::Add(A3, T))))),
                                  MH);
        Vec<D> sLo, sHi;
        const Vec<D> phiLo = phi(lo, sLo);
        const Vec<D> phiHi = phi(hi, sHi);
        const Vec<D> boundLo = hn::Add(hn::Mul(scale, hn::Add(hn::Abs(sLo), Mc)), floor);
        const Vec<D> boundHi = hn::Add(hn::Mul(scale, hn::Add(hn::Abs(sHi), Mc)), floor);
        return hn::And(good, hn::And(hn::Lt(phiLo, hn::Neg(boundLo)), hn::Gt(phiHi, boundHi)));
    };

    // The first guess from the series of the inverse of Phi about 0: with
    // v = H / P1, D = v - (P2/P1) v^2 + (2 (P2/P1)^2 - P3/P1) v^3 + ..., whose
    // error is of the order of (D/T)^3 D. For physical inputs D/T is mostly
    // far below 1e-5, and the first guess is already the answer. Any x will
    // do: the test is on x.
    const Vec<D> inverse = hn::Div(hn::Set(d, 1.0), P1h);
    const Vec<D> v = hn::Mul(h1, inverse);
    const Vec<D> k2 = hn::Mul(P2, inverse);
    const Vec<D> k3 = hn::Sub(hn::Mul(hn::Set(d, 2.0), hn::Mul(k2, k2)), hn::Mul(P3, inverse));
    if (given) {
        certified = hn::And(ok, certify(*given));
        return *given;
    }
    const Vec<D> x = hn::Add(Ts, hn::Add(v, hn::Mul(hn::Mul(v, v), hn::Sub(hn::Mul(k3, v), k2))));
    Mask<D> done = certify(x);
    if (HWY_LIKELY(hn::AllTrue(d, hn::Or(done, hn::Not(ok))))) {
        certified = hn::And(ok, done);
        return x;
    }
    // Else one Newton step with the double-double Phi, from x.
    const Vec<D> e = hn::Sub(x, Ts);
    const Vec<D> slope = hn::Add(P1h,
                                 hn::Mul(e,
                                         hn::Add(hn::Mul(hn::Set(d, 2.0), P2),
                                                 hn::Mul(e, hn::Add(hn::Mul(hn::Set(d, 3.0), P3), hn::Mul(four, e))))));
    Vec<D> unused;
    const Vec<D> next = hn::IfThenElse(done, x, hn::Sub(x, hn::Div(phi(e, unused), slope)));
    done = hn::Or(done, certify(next));
    certified = hn::And(ok, done);
    return next;
}

// Double-double values hi + lo with |lo| <= u |hi| (as TwoSum leaves them).
template<class D> struct Double2 {
    Vec<D> hi, lo;
};

// The sums and products of double-doubles below, for such operands a and b,
// give a (1 + e1) + b (1 + e2) and a b (1 + e3) with |e1|, |e2|, |e3| <= v =
// 8.002 u^2, where no low part underflows; an operation on values below
// 2^-960 errs by at most 2^-1074 more. Sum: the low parts add with error u (|al| + |bl|)
// <= u^2 (|ah| + |bh|), that plus TwoSum's error term with u (2u (1 + u))
// (|ah| + |bh|) more, the last TwoSum exact: 3.001 u^2 (|a| + |b|) in all.
// Product: ah bh exact, al bl dropped (u^2), ah bl and al bh rounded (u^2
// each), their sum (2u^2), that plus the error term (3u^2): 8.002 u^2 |a b|.
template<class D> HWY_INLINE Double2<D> addDD(Double2<D> a, Double2<D> b)
{
    Double2<D> r;
    Vec<D> s, e;
    twoSum(a.hi, b.hi, s, e);
    twoSum(s, hn::Add(hn::Add(a.lo, b.lo), e), r.hi, r.lo);
    return r;
}

template<class D> HWY_INLINE Double2<D> addDD(Double2<D> a, Vec<D> b)
{
    Double2<D> r;
    Vec<D> s, e;
    twoSum(a.hi, b, s, e);
    twoSum(s, hn::Add(a.lo, e), r.hi, r.lo);
    return r;
}

template<class D> HWY_INLINE Double2<D> mulDD(D d, Double2<D> a, Double2<D> b)
{
    Double2<D> r;
    Vec<D> p, e;
    twoProduct(d, a.hi, b.hi, p, e);
    twoSum(p, hn::Add(e, hn::Add(hn::Mul(a.hi, b.lo), hn::Mul(a.lo, b.hi))), r.hi, r.lo);
    return r;
}

template<class D> HWY_INLINE Double2<D> mulDD(D d, Double2<D> a, Vec<D> b)
{
    Double2<D> r;
    Vec<D> p, e;
    twoProduct(d, a.hi, b, p, e);
    twoSum(p, hn::Add(e, hn::Mul(a.lo, b)), r.hi, r.lo);
    return r;
}

// F(m) = (((m + b) m + c) m + d) m for a double-double m: 6 operations on
// each monomial's path.
template<class D> HWY_INLINE Double2<D> quarticDD(D d, Double2<D> m)
{
    Double2<D> y = mulDD(d, addDD(m, hn::Set(d, kB)), m);
    y = mulDD(d, addDD(y, hn::Set(d, kC)), m);
    return mulDD(d, addDD(y, hn::Set(d, kD)), m);
}

// The test for large rises, where the quick and the double-double tests,
// which round Q(t) t^2 in doubles, cannot decide: the candidate from Newton's
// method, its sign test with every value a double-double.
//
// G(m) = F(m) - K, K = F(Ts) + H, H = q D S with D = |R| - |r| and S = |R| +
// |r| exact double-doubles (TwoSum), is computed as F(m) - (F(Ts) + q (D S)):
// on a monomial's path at most 8 of the operations above (F(m)'s 6, then
// -; F(Ts)'s 6, +, -; H's 2, +, -). With v as above and the standard bound
// (Higham, sec. 3.1, for this model of + and *), |error| <= gamma_8(v) M <
// 64.1 u^2 M < 2^-99.9 M, M = F~(|m|) + F~(|Ts|) + |H| with F~ F's
// polynomial over magnitudes. M' computed from X = |x| (1 + 2^-51) rounded
// (above |m| for both midpoints), with at most 10 roundings on a path, is
// above (1 - 10u) M, so B = 2^-98 M' + 2^-850 is above the error, with any
// underflow (at most 2^-1075 a time, times factors up to 2^180). The
// midpoint m has the sign of the computed G's high part where that is
// beyond B (its low part is within u of it).
template<bool kRadial, class D>
HWY_INLINE Vec<D> largeLanes(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                             const Vec<D> *given = nullptr)
{
    const Vec<D> zero = hn::Zero(d);
    // The range: q, R, r zero or within [2^-250, 2^250], t* < Ts <= 2^60 and
    // Ts zero or at least 2^-100, x (below) within [2^-100, 2^60]. Then D and
    // S are zero or above 2^-302, |H| zero or above 2^-854, the terms of F(m)
    // zero or above 2^-300 (m + b is a multiple of 2^-154), and every value
    // below 2^760.
    Mask<D> ok = hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250));
    if constexpr (kRadial)
        ok = hn::And(ok, zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), zeroOrWithin(d, Ts, 0x1p-100, 0x1p60)));

    Double2<D> Dif, Sum;
    twoSum(hn::Abs(R), hn::Neg(hn::Abs(r)), Dif.hi, Dif.lo);
    twoSum(hn::Abs(R), hn::Abs(r), Sum.hi, Sum.lo);
    const Double2<D> H = mulDD(d, mulDD(d, Dif, Sum), q);
    const Double2<D> TsDD {Ts, zero};
    const Double2<D> K = addDD(quarticDD(d, TsDD), H);
    const Double2<D> minusK {hn::Neg(K.hi), hn::Neg(K.lo)};

    const Vec<D> b = hn::Set(d, kB);
    const Vec<D> c = hn::Set(d, kC);
    const Vec<D> dd = hn::Set(d, kD);
    const Vec<D> four = hn::Set(d, 4.0);
    const Vec<D> b3 = hn::Set(d, kB3);
    const Vec<D> c2 = hn::Set(d, 2.0 * kC);
    auto F = [&](Vec<D> t) RODTHERM_INLINE_LAMBDA { return hn::Mul(mulAdd(mulAdd(hn::Add(t, b), t, c), t, dd), t); };
    auto slope = [&](Vec<D> t) RODTHERM_INLINE_LAMBDA { return mulAdd(mulAdd(mulAdd(four, t, b3), t, c2), t, dd); };

    Vec<D> x;
    if (given) {
        x = *given;
    } else {
        // Newton's method on F(T) = K in doubles from above the root (F is
        // convex there): Ts plus the smaller of H / F'(Ts) and H^(1/4), then
        // one step with the double-double residual. Any x will do: the test
        // is on x.
        const Vec<D> Kd = hn::Add(K.hi, K.lo);
        const Vec<D> aH = hn::Abs(H.hi);
        const Vec<D> step = hn::Div(H.hi, slope(Ts));
        x = hn::Add(Ts, hn::IfThenElse(hn::Gt(H.hi, zero), hn::Min(step, hn::Sqrt(hn::Sqrt(aH))), step));
        for (int k = 0; k < 6; ++k)
            x = hn::Sub(x, hn::Div(hn::Sub(F(x), Kd), slope(x)));
        const Double2<D> g = addDD(quarticDD(d, Double2<D> {x, zero}), minusK);
        x = hn::Sub(x, hn::Div(hn::Add(g.hi, g.lo), slope(x)));
    }

    const Vec<D> ax = hn::Abs(x);
    Mask<D> good = hn::And(hn::Ge(ax, hn::Set(d, 0x1p-100)), hn::Le(ax, hn::Set(d, 0x1p60)));
    // The neighbours and half-gaps of x, as in solveLanes; the midpoints
    // (x, -halfDown) and (x, halfUp) are double-doubles (a half-gap is at
    // most u |x|), above t* where down is.
    const auto [up, down, halfUp, halfDown] = neighboursOf(d, x);
    good = hn::And(good, hn::Gt(down, hn::Set(d, kAboveMinimum)));

    const Double2<D> gLo = addDD(quarticDD(d, Double2<D> {x, hn::Neg(halfDown)}), minusK);
    const Double2<D> gHi = addDD(quarticDD(d, Double2<D> {x, halfUp}), minusK);
    auto magnitude = [&](Vec<D> t) RODTHERM_INLINE_LAMBDA {
        return hn::Mul(mulAdd(mulAdd(hn::Add(t, b), t, hn::Neg(c)), t, dd), t);
    };
    const Vec<D> X = hn::Mul(ax, hn::Set(d, 1.0 + 0x1p-51));
    const Vec<D> M = hn::Add(hn::Add(magnitude(X), magnitude(hn::Abs(Ts))), hn::Abs(H.hi));
    const Vec<D> bound = mulAdd(hn::Set(d, 0x1p-98), M, hn::Set(d, 0x1p-850));
    certified = hn::And(hn::And(ok, good), hn::And(hn::Lt(gLo.hi, hn::Neg(bound)), hn::Gt(gHi.hi, bound)));
    return x;
}

// The second and third tests on one vector, not inlined: called from the
// rows left over and from the tests' trace.
template<class D>
HWY_NOINLINE Vec<D> secondTest(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                               const Vec<D> *given = nullptr)
{
    return solveLanes(d, q, R, Ts, r, certified, given);
}

// (With r = 0 the radial forms compute the centre's values exactly: one copy.)
template<class D>
HWY_NOINLINE Vec<D> thirdTest(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                              const Vec<D> *given = nullptr)
{
    return largeLanes<true>(d, q, R, Ts, r, certified, given);
}

// Lanes a test leaves, packed into whole vectors for the next: the
// double-double test (kTier 1), then the one for large rises (kTier 2), then
// the scalar function. The inputs are kept here before out, which may be
// one of them, is written.
template<bool kRadial, class D, int kTier> class Leftovers
{
public:
    explicit Leftovers(double *out_)
        : out(out_)
    { }

    void add(std::size_t i, double q_, double R_, double Ts_, double r_)
    {
        index[count] = i;
        q[count] = q_;
        R[count] = R_;
        Ts[count] = Ts_;
        r[count] = r_;
        if (++count == hn::Lanes(D()))
            solve(count);
    }

    // The rows still kept, through one padded vector, then the next tier's.
    void finish()
    {
        if (count != 0) {
            const std::size_t kept = count;
            for (std::size_t j = kept; j < hn::Lanes(D()); ++j) {
                q[j] = q[0];
                R[j] = R[0];
                Ts[j] = Ts[0];
                r[j] = r[0];
            }
            solve(kept);
        }
        if constexpr (kTier == 1)
            next.finish();
    }

    // The rows certified by this tier and the ones after it.
    std::size_t certified() const
    {
        if constexpr (kTier == 1)
            return done + next.certified();
        else
            return done;
    }

private:
    void solve(std::size_t rows)
    {
        const D d;
        Mask<D> passed;
        const Vec<D> vq = hn::Load(d, q), vR = hn::Load(d, R), vTs = hn::Load(d, Ts);
        const Vec<D> vr = kRadial ? hn::Load(d, r) : hn::Zero(d);
        Vec<D> x;
        if constexpr (kTier == 1)
            x = secondTest(d, vq, vR, vTs, vr, passed);
        else
            x = thirdTest(d, vq, vR, vTs, vr, passed);
        alignas(64) double xs[kMaxLanes], flags[kMaxLanes];
        hn::Store(x, d, xs);
        hn::Store(hn::IfThenElseZero(passed, hn::Set(d, 1.0)), d, flags);
        for (std::size_t j = 0; j < rows; ++j) {
            if (flags[j] == 1.0) {
                out[index[j]] = xs[j];
                ++done;
            } else if constexpr (kTier == 1) {
                next.add(index[j], q[j], R[j], Ts[j], r[j]);
            } else {
                out[index[j]]
                        = kRadial ? RadialTemperature(q[j], R[j], Ts[j], r[j]) : CenterTemperature(q[j], R[j], Ts[j]);
            }
        }
        count = 0;
    }

    struct None {
        explicit None(double *) { }
        void add(std::size_t, double, double, double, double) { }
        void finish() { }
        std::size_t certified() const { return 0; }
    };
    static constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    double *out;
    std::size_t count = 0;
    std::size_t done = 0;
    std::size_t index[kMaxLanes];
    alignas(64) double q[kMaxLanes], R[kMaxLanes], Ts[kMaxLanes], r[kMaxLanes];
    std::conditional_t<kTier == 1, Leftovers<kRadial, D, 2>, None> next {out};
};

// How many rows each test certified.
struct Tally {
    std::size_t quick = 0;
    std::size_t vector = 0;
};

// Not inlined: each instantiation once, however many callers.
template<bool kRadial>
HWY_NOINLINE Tally solveAll(const double *q, const double *R, const double *Ts, const double *r, double *out,
                            std::size_t n)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    Leftovers<kRadial, D, 1> leftovers(out);
    Tally tally;
    // A vector some of whose lanes the quick test left: x where it passed,
    // the rest kept for the next tier (inputs read before out is written).
    auto settle = [&](std::size_t i, Vec<D> x, Mask<D> certified, Vec<D> vq, Vec<D> vR, Vec<D> vTs, Vec<D> vr) {
        alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], flags[kMaxLanes];
        hn::Store(vq, d, sq);
        hn::Store(vR, d, sR);
        hn::Store(vTs, d, sTs);
        hn::Store(vr, d, sr);
        hn::Store(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, flags);
        hn::StoreU(x, d, out + i);
        for (std::size_t j = 0; j < N; ++j) {
            if (flags[j] == 1.0)
                ++tally.quick;
            else
                leftovers.add(i + j, sq[j], sR[j], sTs[j], sr[j]);
        }
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const Vec<D> vq = hn::LoadU(d, q + i);
        const Vec<D> vR = hn::LoadU(d, R + i);
        const Vec<D> vTs = hn::LoadU(d, Ts + i);
        const Vec<D> vr = kRadial ? hn::LoadU(d, r + i) : hn::Zero(d);
        Mask<D> certified;
        const Vec<D> x = quickLanes<kRadial>(d, vq, vR, vTs, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            hn::StoreU(x, d, out + i);
            tally.quick += N;
            continue;
        }
        settle(i, x, certified, vq, vR, vTs, vr);
    }
    // The last rows (less than a vector) go to the next test directly.
    for (; i < n; ++i)
        leftovers.add(i, q[i], R[i], Ts[i], kRadial ? r[i] : 0.0);
    leftovers.finish();
    tally.vector = tally.quick + leftovers.certified();
    return tally;
}

void CenterBlock(const double *q, const double *R, const double *Ts, double *out, std::size_t n)
{
    solveAll<false>(q, R, Ts, nullptr, out, n);
}

void RadialBlock(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    solveAll<true>(q, R, Ts, r, out, n);
}

// The tally of the rows, solved in blocks into a scratch buffer.
CertifiedCounts CountCertified(const double *q, const double *R, const double *Ts, const double *r, std::size_t n)
{
    CertifiedCounts counts;
    double scratch[256];
    for (std::size_t i = 0; i < n; i += 256) {
        const std::size_t m = std::min<std::size_t>(256, n - i);
        const Tally t = r ? solveAll<true>(q + i, R + i, Ts + i, r + i, scratch, m)
                          : solveAll<false>(q + i, R + i, Ts + i, nullptr, scratch, m);
        counts.quick += t.quick;
        counts.vector += t.vector;
    }
    return counts;
}

// How many candidates x[i] the given test certifies as the rounded root.
std::size_t CountCandidates(const double *q, const double *R, const double *Ts, const double *r, const double *x,
                            std::size_t n, int test)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        const Vec<D> vx = hn::LoadU(d, x + i);
        const Vec<D> vr = r ? hn::LoadU(d, r + i) : hn::Zero(d);
        Mask<D> certified;
        if (test == 0 && r)
            quickLanes<true>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else if (test == 0)
            quickLanes<false>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else if (test == 1)
            secondTest(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else
            thirdTest(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        count += hn::CountTrue(d, certified);
    }
    return count;
}

std::int64_t Target()
{
    return HWY_TARGET;
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm {

namespace {

// A float's value, with +-2^128 for an infinity: the boundary of rounding to it.
double floatValue(float f)
{
    return std::isinf(f) ? std::copysign(0x1p128, static_cast<double>(f)) : static_cast<double>(f);
}

// F(t) - K exactly, K = F(Ts) + q R^2 - q r^2.
Dyadic exactResidual(double t, double q, double R, double Ts, double r)
{
    const Dyadic b = Dyadic::fromDouble(Model::kB);
    const Dyadic c = Dyadic::fromDouble(Model::kC);
    const Dyadic d = Dyadic::fromDouble(Model::kD);
    auto F = [&](const Dyadic &x) { return (((x + b) * x + c) * x + d) * x; };
    const Dyadic Q = Dyadic::fromDouble(q);
    const Dyadic vR = Dyadic::fromDouble(R);
    const Dyadic vr = Dyadic::fromDouble(r);
    return F(Dyadic::fromDouble(t)) - (F(Dyadic::fromDouble(Ts)) + Q * vR * vR - Q * vr * vr);
}

} // namespace

float RoundedToFloat(double x, double q, double R, double Ts, double r) noexcept
{
    // With T the root and x = RN(T) in doubles, a float midpoint m strictly
    // between T and RN(x) in floats would be a double nearer T than x; so
    // RN(x) is T rounded to a float unless x is such a midpoint itself.
    // The cast rounds by the caller's mode, but always to one of the two
    // floats around x; their midpoint, exact in a double, says which is
    // nearer, whatever the mode.
    const float f = static_cast<float>(x);
    const double fv = floatValue(f);
    if (!(fv != x))
        return f; // x is a float, or NaN
    const float g = std::nextafter(
            f, x > fv ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    const float lower = std::min(f, g);
    const float upper = std::max(f, g);
    // Neighbouring floats (or 2^128) sum exactly in a double.
    const double mid = (fv + floatValue(g)) * 0.5;
    int s = 0; // the side of the root against x's float midpoint neighbours
    if (mid != x) {
        s = x < mid ? -1 : 1;
    } else {
        const int residual = exactResidual(x, q, R, Ts, r).sign();
        // F rises above its minimum t* and falls below it; x, a float
        // midpoint, is no neighbour of t*, so the root lies on x's side of t*.
        const bool rising = x > Model::kMinimumAbove;
        s = residual == 0 ? 0 : (residual > 0) == rising ? -1 : 1;
    }
    if (s == 0) // the root is the midpoint: to the even float
        s = (bitCast<std::uint32_t>(lower) & 1u) == 0 ? -1 : 1;
    const float nearest = s < 0 ? lower : upper;
    // A zero takes the sign of the root, which x has.
    return nearest == 0.0f ? std::copysign(0.0f, static_cast<float>(x)) : nearest;
}

#ifdef RODTHERM_HAVE_HIGHWAY
#ifdef RODTHERM_HIGHWAY_STATIC
#define RODTHERM_DISPATCH(name) HWY_STATIC_DISPATCH(name)
#else
HWY_EXPORT(CenterBlock);
HWY_EXPORT(RadialBlock);
HWY_EXPORT(CountCertified);
HWY_EXPORT(CountCandidates);
HWY_EXPORT(Target);
#define RODTHERM_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#endif

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(CenterBlock)(q, R, Ts, out, n);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(RadialBlock)(q, R, Ts, r, out, n);
}
CertifiedCounts CertifiedRows(const double *q, const double *R, const double *Ts, const double *r,
                              std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountCertified)(q, R, Ts, r, n);
}

std::size_t CertifiedCandidates(const double *q, const double *R, const double *Ts, const double *r, const double *x,
                                std::size_t n, BatchTest test) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountCandidates)(q, R, Ts, r, x, n,
                                              test == BatchTest::Quick                  ? 0
                                                      : test == BatchTest::DoubleDouble ? 1
                                                                                        : 2);
}

std::int64_t BatchTarget() noexcept
{
    return RODTHERM_DISPATCH(Target)();
}
#else
// Without Highway, the scalar loop.
CertifiedCounts CertifiedRows(const double *, const double *, const double *, const double *, std::size_t) noexcept
{
    return {};
}

std::size_t CertifiedCandidates(const double *, const double *, const double *, const double *, const double *,
                                std::size_t, BatchTest) noexcept
{
    return 0;
}

std::int64_t BatchTarget() noexcept
{
    return 0;
}

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = CenterTemperature(q[i], R[i], Ts[i]);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperature(q[i], R[i], Ts[i], r[i]);
}
#endif

} // namespace Rodtherm
#endif
