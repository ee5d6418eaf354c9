// The forward batch kernel's three certified tests, compiled once per
// Highway target: each finds a candidate root for every lane of a vector
// of rods (or takes one given), and marks the lanes where it is certainly
// the correctly rounded root, which the scalar function returns. The quick test in plain
// doubles; the double-double test, where the rise is large enough that the
// quick one's rounding errors hide the margin; the large-rise test, every
// value a double-double, where both round Q(t) t^2 in doubles too coarsely.

// Per-target include guard, as Highway's skeleton has it.
#if defined(RODTHERM_MODEL_BATCH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RODTHERM_MODEL_BATCH_INL_H_
#undef RODTHERM_MODEL_BATCH_INL_H_
#else
#define RODTHERM_MODEL_BATCH_INL_H_
#endif

#include "model/quartic.hpp"

#include <hwy/highway.h>

#include "model/simd_double_double-inl.h"

// The vector code is one straight line per group of lanes: its helpers inline.
#ifndef RODTHERM_INLINE_LAMBDA
#define RODTHERM_INLINE_LAMBDA __attribute__((always_inline))
#endif

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// F(T) = T^4 + b T^3 + c T^2 + d T; every double from kAboveMinimum up lies
// where F' > 0.
using Model::kB;
using Model::kC;
using Model::kD;
constexpr double kAboveMinimum = Model::kMinimumAbove;

using Model::kB3;
using Model::kB3Low;
constexpr double kB3LowMagnitude = -kB3Low;

// The tests' bounds, derived at their lines and checked by Gappa in
// tests/model/fast_path_bound.g with these constants as written here; the
// floors for underflow (2^-800, 2^-900, 2^-850) are argued at their lines.
// The quick test: Phi's error bound, the part of P1's, the reach of the
// points around x, eps against e, the drop's roundings and the margin's.
constexpr double kQuickBound = 0x1p-49;
constexpr double kQuickP1Bound = 0x1p-50;
constexpr double kQuickReach = 0x1p-50;
constexpr double kQuickOffsetBound = 0x1p-52;
constexpr double kQuickDropMargin = 0x1p-49;
constexpr double kQuickGapMargin = 0x1p-51;
// The double-double test: Phi's error bound and the low part of t P1h.
constexpr double kDoubleDoubleBound = 0x1p-49;
constexpr double kProductLowBound = 0x1p-52;
// The large-rise test: G's error bound and the reach of the midpoints.
constexpr double kLargeRiseBound = 0x1p-99;
constexpr double kLargeRiseReach = 0x1p-51;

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

// H = q (R^2 - r^2) in plain doubles, as q (|R| - |r|)(|R| + |r|) (the
// centre's q R R).
template<bool kRadial, class V> HWY_INLINE V heatOf(V q, V R, V r)
{
    if constexpr (kRadial) {
        const V aR = hn::Abs(R);
        const V ar = hn::Abs(r);
        return hn::Mul(q, hn::Mul(hn::Sub(aR, ar), hn::Add(aR, ar)));
    } else {
        return hn::Mul(q, hn::Mul(R, R));
    }
}

// The quick test, in plain doubles: the same root and the same Phi(t) =
// t P1 + t^2 Q(t) - H as below, for the lanes where the rise D is small
// against T (most physical rows), where the rounding errors of t P1 and H,
// of the order of u D F', are far below the margin u T F'. One evaluation
// of Phi at x decides, with a lower bound on F' around x.
template<bool kRadial, class D>
HWY_INLINE Vec<D> quickTest(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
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
    const Vec<D> H = heatOf<kRadial>(q, R, r);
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

    // The first guess, from the series of the inverse of Phi (see doubleDoubleTest).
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

    // Phi at e = x - Ts rounded: Ts + e = x + eps, |eps| <= u |x - Ts| <=
    // u |e| / (1 - u) <= kQuickOffsetBound |e|.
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
    // bound B = kQuickBound M' + 2^-800, rounded, is above both.
    const Vec<D> e = hn::Sub(x, Ts);
    const Vec<D> ae = hn::Abs(e);
    const Vec<D> ee = hn::Mul(e, e);
    const Vec<D> phi = mulAdd(ee, mulAdd(hn::Add(P3, e), e, P2), hn::Sub(hn::Mul(e, P1), H));
    const Vec<D> Tb = mulAdd(hn::Set(d, kQuickReach), hn::Max(ae, ax), ae);
    const Vec<D> W = mulAdd(hn::Add(A3, Tb), Tb, A2);
    const Vec<D> M = mulAdd(ee, W, mulAdd(ae, P1a, hn::Abs(H)));
    const Vec<D> bound = mulAdd(hn::Set(d, kQuickBound), M, hn::Set(d, 0x1p-800));

    // The half-gaps around x: 2^(E-53) on both sides for 2^E < |x| < 2^(E+1),
    // and 2^(E-54) below |x| = 2^E; g is the smaller, times (1 -
    // kQuickGapMargin) (exact).
    const auto bits = hn::BitCast(du, x);
    const Vec<D> binade = hn::BitCast(d, hn::And(bits, hn::Set(du, 0x7FF0000000000000ull)));
    const Mask<D> powerOfTwo
            = hn::RebindMask(d, hn::Eq(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Zero(du)));
    const Vec<D> g = hn::Mul(binade,
                             hn::IfThenElse(powerOfTwo, hn::Set(d, 0x1p-54 * (1.0 - kQuickGapMargin)),
                                            hn::Set(d, 0x1p-53 * (1.0 - kQuickGapMargin))));

    // Slope: for |t| <= Tb, F'(Ts + t) = P1 + 2 P2 t + 3 P3 t^2 + 4 t^3 is at least
    //     P1' - kQuickP1Bound P1a - 2 Tb (A2 + 2 Tb (A3 + Tb))
    //         >= P1' - kQuickP1Bound P1a - 4 Tb W,
    // P1' computed (within gamma_6 P1a of P1, P1a computed with 6 roundings),
    // 3 |P3| <= 4 A3. Every point between the midpoints and Ts + e lies
    // within |x - Ts| + the larger half-gap + |eps| <= |e| (1 + u) / (1 - u) +
    // u |x| of Ts; Tb = |e| + kQuickReach max(|e|, |x|) rounded twice is
    // above that. The subtracted term is computed over nonnegative numbers
    // with at most 7 roundings on a path (where more, a spare factor covers
    // them); times (1 + kQuickDropMargin), rounded, it is above its exact
    // value, so S' = P1' - that, rounded, is at most (1 + u) times a lower
    // bound of F' there.
    const Vec<D> drop = mulAdd(hn::Mul(four, Tb), W, hn::Mul(hn::Set(d, kQuickP1Bound), P1a));
    const Vec<D> slope = hn::Max(hn::Sub(P1, hn::Mul(drop, hn::Set(d, 1.0 + kQuickDropMargin))), zero);

    // With S > 0 that lower bound, Phi(hi) >= Phi(e) + (g - |eps|) S and
    // Phi(lo) <= Phi(e) - (g - |eps|) S for the midpoints lo, hi (offsets
    // from Ts), as Phi' = F'(Ts + t). So |Phi(e)| < (g - |eps|) S puts the
    // one root above t* strictly between them: x is that root correctly
    // rounded. The margin m = (g' - kQuickOffsetBound |e|) S', both factors
    // clamped at 0, is at most (1 + u)^3 (1 - kQuickGapMargin) (g - |eps|) S;
    // |Phi'| + B rounded is at least (1 - u)(|Phi'| + B) >= (1 - u) |Phi(e)|;
    // and (1 + u)^3 (1 - kQuickGapMargin) / (1 - u) <= 1.
    const Vec<D> gap = hn::Max(hn::Sub(g, hn::Mul(hn::Set(d, kQuickOffsetBound), ae)), zero);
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
HWY_NOINLINE Vec<D> doubleDoubleTest(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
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
    const auto [Dh, Dl] = twoSum<D>(hn::Abs(R), hn::Neg(hn::Abs(r)));
    const auto [Sh, Sl] = twoSum<D>(hn::Abs(R), hn::Abs(r));
    const auto [a1, a2] = twoProduct(d, q, Dh);
    const DoubleDoubleVec<D> h = twoProduct(d, a1, Sh);
    const Vec<D> h1 = h.hi, h2 = h.lo;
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
    const auto [y1, y2] = twoSum<D>(hn::Mul(four, Ts), b3);
    const auto [p1, p2] = twoProduct(d, y1, Ts);
    const auto [z1, z2] = twoSum<D>(p1, c2);
    const auto [w1, w2] = twoProduct(d, z1, Ts);
    const DoubleDoubleVec<D> top = twoSum<D>(w1, dd);
    const Vec<D> P1h = top.hi, v2 = top.lo;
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
    // enters the bound through |tl|. Rounding error, by the standard bound for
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
    // and |tl| <= u |th| <= u (1 + u) T |P1h| <= kProductLowBound T |P1h|, M
    // is at most
    //     |s| + Mc,  Mc = T (kProductLowBound |P1h| + M1) + T^2 (A2 + T (A3 + T)) + MH.
    // Computing that over nonnegative numbers loses at most a factor (1 - u)
    // per rounding, 11 on any path with the stand-ins, so the computed
    // M' >= M (1 - 11 u) and gamma_10 M < 10.0001 u M' / (1 - 11 u) < 2^-49.6 M'
    // (the sum's last two roundings among the 11).
    // Underflow: every product that can come out tiny (t L1, in Q, in L1 and
    // LH) adds at most 2^-1075, carried through factors of at most 2^124:
    // below 2^-947 in all. The bound used, B = kDoubleDoubleBound M' + 2^-900
    // rounded, is above 2^-49.6 M' + 2^-901, so a computed Phi beyond +-B
    // has the sign of the exact one. No overflow: every value stays below 2^760.
    auto phi = [&](Vec<D> t, Vec<D> &s) RODTHERM_INLINE_LAMBDA {
        const auto [th, tl] = twoProduct(d, t, P1h);
        s = hn::Sub(th, h1);
        const Vec<D> Q = hn::Add(P2, hn::Mul(t, hn::Add(P3, t)));
        const Vec<D> small = hn::Sub(hn::Add(hn::Add(tl, hn::Mul(t, L1)), hn::Mul(hn::Mul(t, t), Q)), LH);
        return hn::Add(s, small);
    };
    const Vec<D> scale = hn::Set(d, kDoubleDoubleBound);
    const Vec<D> floor = hn::Set(d, 0x1p-900);
    const Vec<D> productError = hn::Mul(hn::Set(d, kProductLowBound), hn::Abs(P1h));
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

// The sums and products of double-doubles below, for such operands a and b,
// give a (1 + e1) + b (1 + e2) and a b (1 + e3) with |e1|, |e2|, |e3| <= v =
// 8.002 u^2, where no low part underflows; an operation on values below
// 2^-960 errs by at most 2^-1074 more. Sum: the low parts add with error u (|al| + |bl|)
// <= u^2 (|ah| + |bh|), that plus TwoSum's error term with u (2u (1 + u))
// (|ah| + |bh|) more, the last TwoSum exact: 3.001 u^2 (|a| + |b|) in all.
// Product: ah bh exact, al bl dropped (u^2), ah bl and al bh rounded (u^2
// each), their sum (2u^2), that plus the error term (3u^2): 8.002 u^2 |a b|.
template<class D> HWY_INLINE DoubleDoubleVec<D> addDD(DoubleDoubleVec<D> a, DoubleDoubleVec<D> b)
{
    const DoubleDoubleVec<D> s = twoSum<D>(a.hi, b.hi);
    return twoSum<D>(s.hi, hn::Add(hn::Add(a.lo, b.lo), s.lo));
}

template<class D> HWY_INLINE DoubleDoubleVec<D> addDD(DoubleDoubleVec<D> a, Vec<D> b)
{
    const DoubleDoubleVec<D> s = twoSum<D>(a.hi, b);
    return twoSum<D>(s.hi, hn::Add(a.lo, s.lo));
}

template<class D> HWY_INLINE DoubleDoubleVec<D> mulDD(D d, DoubleDoubleVec<D> a, DoubleDoubleVec<D> b)
{
    const DoubleDoubleVec<D> p = twoProduct(d, a.hi, b.hi);
    return twoSum<D>(p.hi, hn::Add(p.lo, hn::Add(hn::Mul(a.hi, b.lo), hn::Mul(a.lo, b.hi))));
}

template<class D> HWY_INLINE DoubleDoubleVec<D> mulDD(D d, DoubleDoubleVec<D> a, Vec<D> b)
{
    const DoubleDoubleVec<D> p = twoProduct(d, a.hi, b);
    return twoSum<D>(p.hi, hn::Add(p.lo, hn::Mul(a.lo, b)));
}

// F(m) = (((m + b) m + c) m + d) m for a double-double m: 6 operations on
// each monomial's path.
template<class D> HWY_INLINE DoubleDoubleVec<D> quarticDD(D d, DoubleDoubleVec<D> m)
{
    DoubleDoubleVec<D> y = mulDD(d, addDD(m, hn::Set(d, kB)), m);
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
// polynomial over magnitudes. M' computed from X = |x| (1 + kLargeRiseReach)
// rounded (above |x| (1 + u) >= |m| for both midpoints), with at most 10
// roundings on a path, is above (1 - 10u) M, so B = kLargeRiseBound M' +
// 2^-850, rounded, is above the error over (1 - u), with any underflow (at
// most 2^-1075 a time, times factors up to 2^180). The midpoint m has the
// sign of the computed G's high part where that is beyond B (its low part
// is within u of it).
template<class D>
HWY_NOINLINE Vec<D> largeRiseTest(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified,
                                  const Vec<D> *given = nullptr)
{
    const Vec<D> zero = hn::Zero(d);
    // The range: q, R, r zero or within [2^-250, 2^250], t* < Ts <= 2^60 and
    // Ts zero or at least 2^-100, x (below) within [2^-100, 2^60]. Then D and
    // S are zero or above 2^-302, |H| zero or above 2^-854, the terms of F(m)
    // zero or above 2^-300 (m + b is a multiple of 2^-154), and every value
    // below 2^760.
    Mask<D> ok = hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250));
    ok = hn::And(ok, zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), zeroOrWithin(d, Ts, 0x1p-100, 0x1p60)));

    const DoubleDoubleVec<D> Dif = twoSum<D>(hn::Abs(R), hn::Neg(hn::Abs(r)));
    const DoubleDoubleVec<D> Sum = twoSum<D>(hn::Abs(R), hn::Abs(r));
    const DoubleDoubleVec<D> H = mulDD(d, mulDD(d, Dif, Sum), q);
    const DoubleDoubleVec<D> TsDD {Ts, zero};
    const DoubleDoubleVec<D> K = addDD(quarticDD(d, TsDD), H);
    const DoubleDoubleVec<D> minusK {hn::Neg(K.hi), hn::Neg(K.lo)};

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
        const DoubleDoubleVec<D> g = addDD(quarticDD(d, DoubleDoubleVec<D> {x, zero}), minusK);
        x = hn::Sub(x, hn::Div(hn::Add(g.hi, g.lo), slope(x)));
    }

    const Vec<D> ax = hn::Abs(x);
    Mask<D> good = hn::And(hn::Ge(ax, hn::Set(d, 0x1p-100)), hn::Le(ax, hn::Set(d, 0x1p60)));
    // The neighbours and half-gaps of x, as in doubleDoubleTest; the midpoints
    // (x, -halfDown) and (x, halfUp) are double-doubles (a half-gap is at
    // most u |x|), above t* where down is.
    const auto [up, down, halfUp, halfDown] = neighboursOf(d, x);
    good = hn::And(good, hn::Gt(down, hn::Set(d, kAboveMinimum)));

    const DoubleDoubleVec<D> gLo = addDD(quarticDD(d, DoubleDoubleVec<D> {x, hn::Neg(halfDown)}), minusK);
    const DoubleDoubleVec<D> gHi = addDD(quarticDD(d, DoubleDoubleVec<D> {x, halfUp}), minusK);
    auto magnitude = [&](Vec<D> t) RODTHERM_INLINE_LAMBDA {
        return hn::Mul(mulAdd(mulAdd(hn::Add(t, b), t, hn::Neg(c)), t, dd), t);
    };
    const Vec<D> X = hn::Mul(ax, hn::Set(d, 1.0 + kLargeRiseReach));
    const Vec<D> M = hn::Add(hn::Add(magnitude(X), magnitude(hn::Abs(Ts))), hn::Abs(H.hi));
    const Vec<D> bound = mulAdd(hn::Set(d, kLargeRiseBound), M, hn::Set(d, 0x1p-850));
    certified = hn::And(hn::And(ok, good), hn::And(hn::Lt(gLo.hi, hn::Neg(bound)), hn::Gt(gHi.hi, bound)));
    return x;
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
