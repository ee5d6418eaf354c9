// The sensitivities' vector tests, one version per instruction set, chosen
// at run time: a test for small rises, and for the rows it leaves one for
// large rises on sensitivities.cpp's double-doubles; neither needs the
// rise. Their bounds are derived at their lines.

#include "model/sensitivities_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/sensitivities_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/dispatch.hpp"
#include "model/inverse_batch-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace k = Kernels;

// The kernel's own helpers, apart from the other kernels' namesakes.
namespace Sensitivity {

template<class D> using V = hn::Vec<D>;
template<class D> using M = hn::Mask<D>;

using k::kB3;
using k::kB3Low;
using k::quartic;

template<class D> HWY_INLINE k::DD<D> slope(D d, k::DD<D> p)
{
    const V<D> four = hn::Set(d, 4.0);
    const k::DD<D> y = k::add<D>(k::DD<D> {hn::Mul(four, p.hi), hn::Mul(four, p.lo)},
                                 k::DD<D> {hn::Set(d, kB3), hn::Set(d, kB3Low)});
    const k::DD<D> z = k::add<D>(k::mul(d, y, p), hn::Set(d, 2.0 * k::kC));
    return k::add<D>(k::mul(d, z, p), hn::Set(d, k::kD));
}

template<class D> HWY_INLINE V<D> magnitudeF(D d, V<D> x)
{
    return hn::Mul(hn::Add(hn::Mul(hn::Sub(hn::Mul(hn::Add(x, hn::Set(d, k::kB)), x), hn::Set(d, k::kC)), x),
                           hn::Set(d, k::kD)),
                   x);
}

template<class D> HWY_INLINE V<D> magnitudeSlope(D d, V<D> x)
{
    return hn::Add(hn::Mul(hn::Sub(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 4.0), x), hn::Set(d, 3.0 * k::kB)), x),
                                   hn::Set(d, 2.0 * k::kC)),
                           x),
                   hn::Set(d, k::kD));
}

// a b + c: one rounding where the target has a fused multiply-add, two
// otherwise; the bounds here count two.
template<class D> HWY_INLINE V<D> mulAdd(V<D> a, V<D> b, V<D> c)
{
    return hn::MulAdd(a, b, c);
}

// F'(x) = ((4 x + 3b) x + 2c) x + d = hi + lo for a double x with 2^-100 <=
// |x| <= 2^60, by Horner's scheme with exact sums and products (as the
// forward kernel's P1, batch-inl.h): 4 x + b3 = y1 + y2, y1 x = p1 + p2,
// p1 + 2c = z1 + z2, z1 x = w1 + w2, w1 + d = hi + v2, and lo = (v2 + w2) +
// ((z2 + p2) + (y2 + b3Low) x) x. Each of lo's six terms is at most u (1 +
// u)^6 times a term of F' over magnitudes, F'~(|x|), so lo over magnitudes
// is at most 6.001 u F'~; with 5 roundings on its longest path, lo errs by
// at most 5.001 u 6.001 u F'~ < 31 u^2 F'~: hi + lo is within 2^-100 F'~
// computed (6 roundings over nonnegative numbers) of F'(x). (y1 and z1 are
// zero or at least 2^-170, so the products are zero or above 2^-270, their
// errors representable.)
template<class D> HWY_INLINE k::DD<D> exactSlope(D d, V<D> x)
{
    const k::DD<D> y = k::twoSum<D>(hn::Mul(hn::Set(d, 4.0), x), hn::Set(d, kB3));
    const k::DD<D> p = k::twoProduct(d, y.hi, x);
    const k::DD<D> z = k::twoSum<D>(p.hi, hn::Set(d, 2.0 * k::kC));
    const k::DD<D> w = k::twoProduct(d, z.hi, x);
    const k::DD<D> top = k::twoSum<D>(w.hi, hn::Set(d, k::kD));
    const V<D> lo
            = mulAdd<D>(mulAdd<D>(hn::Add(y.lo, hn::Set(d, kB3Low)), x, hn::Add(z.lo, p.lo)), x, hn::Add(top.lo, w.lo));
    return {top.hi, lo};
}

// The quotient N* / S* correctly rounded where it is certified: N a
// double-double (|N.lo| <= u |N.hi|), N* within eN of it; S = Sh + Sl with
// S* within eS of it, r0 = 1/Sh rounded, s = |Sl| r0 and eS r0 at most
// 2^-20 (the caller checks); |N.hi| >= 2^-500, 0 < Sh < 2^183, r0 < 2^80
// (2^-20 / eS, eS >= 2^-100 F'~ >= 2^-100 d), so c0 = N.hi r0 lies within
// [2^-684, 2^582]. With given, whether given is that value.
//
// c0 + rest r0 with rest = N - (Sh + Sl) c0: Sh c0 is within 2.01 u of
// N.hi and Sh c0 = m1 + m2 exactly, so N.hi - m1 is exact (Sterbenz);
// with W = |c0| / r0 >= |N.hi| / (1 + 1.01 u), |rest*| <= W (3.01 u + s)
// and rest's other three operations err by at most 3.01 u (|N.lo| + |m2| +
// |Sl c0|) + u |rest| <= W (9.1 u^2 + 4.01 u s) (1 + 2^-50). N / S = c0 +
// rest* / S, 1/|S| <= r0 (1 + 2^-19) and |1/S - r0| <= r0 (s + u) (1 +
// 2^-18), so c0 + w, w = rest r0 rounded (|w| <= |c0| (3.01 u + s) (1 +
// 2^-18)), is within |c0| (15.1 u^2 + 9.03 u s + s^2) (1 + 2^-18) of N / S.
// N / S lies within (eN + |N / S| eS) / (|S| - eS) of N* / S*, with |N /
// S| <= |c0| (1 + 2^-19) and 1 / (|S| - eS) <= r0 (1 + 2^-18). So the
// caller's
//     K = (2^-101 + s (2^-49 + s) + eS r0) (1 + 2^-16)
// gives E = |c0| K + eN', eN' = eN r0 (1 + 2^-16), above that distance
// plus u (|w| + E), the rounding of w -+ E: c0 + (w - E), w - E rounded,
// lies below N* / S* and c0 + (w + E) above it, and where the two sums
// round to the same double, so does N* / S* (rounding is monotone).
template<bool kExact, class D>
HWY_INLINE V<D> smallRiseQuotient(D d, k::DD<D> N, V<D> eNr, V<D> Sh, V<D> Sl, V<D> r0, V<D> K, const V<D> *given,
                                  M<D> &certified)
{
    const V<D> c0 = hn::Mul(N.hi, r0);
    const k::DD<D> m = k::twoProduct(d, Sh, c0);
    const V<D> rest = hn::Add(hn::Sub(N.hi, m.hi), hn::NegMulAdd(Sl, c0, hn::Sub(N.lo, m.lo)));
    const V<D> w = hn::Mul(rest, r0);
    V<D> E;
    if constexpr (kExact)
        E = hn::Mul(hn::Abs(c0), K);
    else
        E = mulAdd<D>(hn::Abs(c0), K, eNr);
    const V<D> below = hn::Add(c0, hn::Sub(w, E));
    const V<D> above = hn::Add(c0, hn::Add(w, E));
    certified = hn::Eq(below, above);
    if (given)
        certified = hn::And(certified, hn::Eq(below, *given));
    return below;
}

// The test for small rises, for rods with 2^-100 <= Ts <= 2^60 and |q|,
// |R| within [2^-250, 2^250]: the three in x, and where each is certified
// (with given, where given[k] is certified instead). It needs no rise: it
// takes the first guess t of the forward kernel (batch-inl.h), bounds the
// root's distance from Ts + t by the residual there, and corrects for it.
// Rods with a large rise against T fail it (t is not good enough there,
// nor G's bound), and so do rods beyond |t| in [2^-200, 2^60], |Ts + t| in
// [2^-100, 2^60].
//
// The residual: Phi(t) = F(Ts + t) - F(Ts) - H = F(p) - F(T), p = Ts + t,
// T the root. Phi(t) = t P1 + t^2 Q(t) - H with P1 = F'(Ts), Q(t) = P2 + t
// (P3 + t), P2 = (6 Ts + 3b) Ts + c, P3 = 4 Ts + b, H = q R^2; computed as
// G = (t1 - h1) + (((t2 + t L1) + (t t) Q) - LH) from H = h1 + LH (q R = a1
// + a2, a1 R = h1 + h2, LH = h2 + a2 R within 3.01 u^2 |h1|, |LH| <= 2.01 u
// |h1|), P1 = P1h + L1 (exactSlope(); |L1| <= 6.01 u P1~, P1~ = F'~(Ts)
// computed), t P1h = t1 + t2. By the standard bound (Higham, sec. 3.1), t1
// - h1 a leaf, the paths have at most 11 roundings (t t Q's: P2's 4 with b3
// = 3b rounded, + Q, t t, *, then +, -, +), so G errs by at most gamma_11
// M, M = |t1 - h1| + |t2| + |t L1| + t^2 (A2 + |t| (A3 + |t|)) + |LH| (A2,
// A3 over magnitudes), besides L1's and LH's own errors. The terms t2, t L1
// and L1's error come to at most 108.4 u^2 |t| P1~, LH's to 25.2 u^2 |h1|:
//     BG = 2^-49 (|s| + t^2 (A2 + |t| (A3 + |t|))) + 2^-98 |t| P1~
//          + 2^-100 |h1| + 2^-900 (every underflow)
// is above |G - Phi(t)| (M computed above (1 - 13 u) M).
//
// The root: x = ph, p = x + pl, r0 = 1/Sh rounded with F'(x) = Sh + SL
// within 2^-100 F'~(X) (exactSlope()); Sh > 0 and the radius r = 2 (|G| +
// BG) r0 (1 + 2^-40) rounded, at least 2 (|G| + BG) / Sh. Every point y
// within r of p has |y - x| <= |pl| + r <= Y and |y| <= X (Y and X
// computed upwards), so |F'(y) - Sh| <= eSh = Y F''~(X) + |SL| + 2^-100
// F'~(X), F''~ over magnitudes. Where eSh r0 <= 1/4, F' >= 0.7499 Sh > 0
// there, and r 0.7499 Sh > |G| + BG >= |Phi(t)|: F(p - r) < F(T) < F(p +
// r), so the root lies within r of p, on the rising branch (F' > 0 only
// above t*), where it is T. So T - p = delta* = -Phi(t) / F'(xi), xi
// between p and T: -G / Sh is within (BG + r eSh) / Sh of delta*, and delta
// = -G r0 within 2.01 u |delta| of -G / Sh, so within dE = (BG + r eSh) r0
// (1 + 2^-50) + 2^-51 |delta|.
//
// F'(T): T = x + e*, e* = pl + delta*, |e*| <= Y; e = pl + delta is within
// dE + u |e| of e*, F'(T) = F'(x) + F''(x) e* + r2 with |r2| <= F'''~(X)
// Y^2 / 2; F2 = F''(x) in doubles is within 2^-50 F''~(X) of F''(x) (4
// roundings). So S = Sh + Sl, Sl = SL + F2 e, is within
//     eS = 2^-100 F'~ + |F2| dE + 2^-50 F''~ Y + F'''~ Y^2 / 2
//          + 2^-51 |F2 e| + 2^-52 |Sl|
// of F'(T) (the last two terms cover e's rounding, F2 e's and Sl's),
// times 1 + 2^-40 for its own roundings. The numerators: R^2 and 2 q R
// exact (TwoProduct; 2 q R twice q R), F'(Ts) = P1h + L1 (renormalised
// exactly by FastTwoSum, P1h >= 26) within 2^-100 P1~.
template<class D>
HWY_INLINE void smallRiseLanes(D d, V<D> q, V<D> R, V<D> Ts, const V<D> *given, V<D> *x, M<D> *certified)
{
    const V<D> zero = hn::Zero(d);
    const V<D> one = hn::Set(d, 1.0);
    const V<D> aq = hn::Abs(q), aR = hn::Abs(R);
    M<D> ok = hn::And(hn::Ge(hn::Min(aq, aR), hn::Set(d, 0x1p-250)), hn::Le(hn::Max(aq, aR), hn::Set(d, 0x1p250)));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, 0x1p-100)), hn::Le(Ts, hn::Set(d, 0x1p60))));

    const V<D> b = hn::Set(d, k::kB);
    const V<D> b3 = hn::Set(d, kB3);
    const V<D> c = hn::Set(d, k::kC);
    const V<D> four = hn::Set(d, 4.0);
    const V<D> six = hn::Set(d, 6.0);

    const k::DD<D> a = k::twoProduct(d, q, R);
    const k::DD<D> h = k::twoProduct(d, a.hi, R);
    const V<D> LH = mulAdd<D>(a.lo, R, h.lo);
    const k::DD<D> P1 = exactSlope(d, Ts);
    const V<D> P1a = mulAdd<D>(mulAdd<D>(mulAdd<D>(four, Ts, b3), Ts, hn::Set(d, -2.0 * k::kC)), Ts, hn::Set(d, k::kD));
    // P3 and A3 alike (b > 0, Ts > 0); A2 = P2 - 2c (c < 0).
    const V<D> P3 = mulAdd<D>(four, Ts, b);
    const V<D> P2b = hn::Mul(mulAdd<D>(six, Ts, b3), Ts);
    const V<D> P2 = hn::Add(P2b, c);
    const V<D> A2 = hn::Sub(P2b, c);

    // The guess.
    const V<D> inverse = hn::Div(one, P1.hi);
    const V<D> v = hn::Mul(h.hi, inverse);
    const V<D> k2 = hn::Mul(P2, inverse);
    const V<D> k3 = hn::Sub(hn::Mul(hn::Set(d, 2.0), hn::Mul(k2, k2)), hn::Mul(P3, inverse));
    const V<D> t = mulAdd<D>(hn::Mul(v, v), hn::Sub(hn::Mul(k3, v), k2), v);
    const V<D> at = hn::Abs(t);
    ok = hn::And(ok, hn::And(hn::Ge(at, hn::Set(d, 0x1p-200)), hn::Le(at, hn::Set(d, 0x1p60))));
    const k::DD<D> p = k::twoSum<D>(Ts, t);
    const V<D> ax = hn::Abs(p.hi);
    ok = hn::And(ok, hn::And(hn::Ge(ax, hn::Set(d, 0x1p-100)), hn::Le(ax, hn::Set(d, 0x1p60))));

    // G and BG.
    const k::DD<D> tp = k::twoProduct(d, t, P1.hi);
    const V<D> s = hn::Sub(tp.hi, h.hi);
    const V<D> tt = hn::Mul(t, t);
    const V<D> G = hn::Add(s, hn::Sub(mulAdd<D>(tt, mulAdd<D>(t, hn::Add(P3, t), P2), mulAdd<D>(t, P1.lo, tp.lo)), LH));
    const V<D> BG = mulAdd<D>(hn::Set(d, 0x1p-49), mulAdd<D>(tt, mulAdd<D>(at, hn::Add(P3, at), A2), hn::Abs(s)),
                              mulAdd<D>(hn::Set(d, 0x1p-98), hn::Mul(at, P1a),
                                        mulAdd<D>(hn::Set(d, 0x1p-100), hn::Abs(h.hi), hn::Set(d, 0x1p-900))));

    // The root's reach r and F'(T) = Sh + Sl within eS.
    const k::DD<D> Sx = exactSlope(d, p.hi);
    ok = hn::And(ok, hn::Gt(Sx.hi, zero));
    const V<D> r0 = hn::Div(one, Sx.hi);
    const V<D> aG = hn::Add(hn::Abs(G), BG);
    const V<D> reach = hn::Mul(hn::Mul(aG, r0), hn::Set(d, 2.0 * (1.0 + 0x1p-40)));
    const V<D> Y = hn::Mul(hn::Add(hn::Abs(p.lo), reach), hn::Set(d, 1.0 + 0x1p-50));
    const V<D> X = hn::Mul(hn::Add(ax, Y), hn::Set(d, 1.0 + 0x1p-50));
    const V<D> twelve = hn::Set(d, 12.0), b6 = hn::Set(d, 6.0 * k::kB);
    const V<D> F1a = mulAdd<D>(mulAdd<D>(mulAdd<D>(four, X, b3), X, hn::Set(d, -2.0 * k::kC)), X, hn::Set(d, k::kD));
    const V<D> F2a = mulAdd<D>(mulAdd<D>(twelve, X, b6), X, hn::Set(d, -2.0 * k::kC));
    const V<D> F3a = mulAdd<D>(hn::Set(d, 24.0), X, b6);
    const V<D> F2 = mulAdd<D>(mulAdd<D>(twelve, p.hi, b6), p.hi, hn::Set(d, 2.0 * k::kC));
    const V<D> F1error = hn::Mul(hn::Set(d, 0x1p-100), F1a);
    const V<D> eSh = hn::Add(mulAdd<D>(Y, F2a, hn::Abs(Sx.lo)), F1error);
    ok = hn::And(ok, hn::Le(hn::Mul(eSh, r0), hn::Set(d, 0.25)));
    const V<D> delta = hn::Mul(hn::Neg(G), r0);
    const V<D> dE = mulAdd<D>(hn::Mul(mulAdd<D>(reach, eSh, BG), r0), hn::Set(d, 1.0 + 0x1p-50),
                              hn::Mul(hn::Set(d, 0x1p-51), hn::Abs(delta)));
    const V<D> F2e = hn::Mul(F2, hn::Add(p.lo, delta));
    const V<D> Sl = hn::Add(Sx.lo, F2e);
    V<D> eS = mulAdd<D>(hn::Abs(F2), dE, F1error);
    eS = mulAdd<D>(Y, mulAdd<D>(hn::Mul(hn::Set(d, 0.5), F3a), Y, hn::Mul(hn::Set(d, 0x1p-50), F2a)), eS);
    eS = mulAdd<D>(hn::Set(d, 0x1p-51), hn::Abs(F2e), mulAdd<D>(hn::Set(d, 0x1p-52), hn::Abs(Sl), eS));
    eS = hn::Mul(eS, hn::Set(d, 1.0 + 0x1p-40));
    // Both at most 2^-20 / r0 (false for NaN).
    const V<D> sigma = hn::Mul(hn::Abs(Sl), r0);
    const V<D> eSr = hn::Mul(eS, r0);
    const V<D> small = hn::Set(d, 0x1p-20);
    ok = hn::And(ok, hn::And(hn::Le(eSr, small), hn::Le(sigma, small)));
    const V<D> K = hn::Mul(mulAdd<D>(sigma, hn::Add(hn::Set(d, 0x1p-49), sigma), hn::Add(hn::Set(d, 0x1p-101), eSr)),
                           hn::Set(d, 1.0 + 0x1p-16));

    x[0] = smallRiseQuotient<true>(d, k::twoProduct(d, R, R), zero, Sx.hi, Sl, r0, K, given, certified[0]);
    x[1] = smallRiseQuotient<true>(d, k::DD<D> {hn::Add(a.hi, a.hi), hn::Add(a.lo, a.lo)}, zero, Sx.hi, Sl, r0, K,
                                   given ? given + 1 : nullptr, certified[1]);
    const V<D> eN3 = hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 0x1p-100), P1a), r0), hn::Set(d, 1.0 + 0x1p-16));
    x[2] = smallRiseQuotient<false>(d, k::fastTwoSum<D>(P1.hi, P1.lo), eN3, Sx.hi, Sl, r0, K,
                                    given ? given + 2 : nullptr, certified[2]);
    for (int j = 0; j < 3; ++j)
        certified[j] = hn::And(ok, certified[j]);
}

// The test for large rises, for the rods the test for small rises leaves,
// in the range of sensitivities.cpp's double-double test (fastSensitivities())
// with |q|, |R| nonzero and Ts >= 2^-100: that test's double-doubles and
// bounds (derived there), at p = Ts + t for a guess t of its own instead of
// the rise correctly rounded, the half-gap g there replaced by a radius r
// bounding the root's distance from p, and the quotients as the test for
// small rises takes them.
//
// The guess: Newton's method on F(x) = K in doubles, from above the root
// where H > 0, as the rise kernel's test for large rises takes it. The
// radius: |G*(p)| <= aG = |G.hi| + |G.lo| + eG, and F'(p) >= S0min > 0
// (S0.hi > 0); r = 2 aG / S0min (1 + 2^-40) rounded is at least 2 aG /
// S0min. Every point within r of p lies within X of 0 (X >= |p| + r), so
// there F' >= S0min - r F''~(X); where r F''~(X) <= S0min / 4 that is
// positive and r (S0min - r F''~) > aG: F(p - r) < F(T) < F(p + r), so the
// root within r of p lies on the rising branch, where it is T (Ts is
// there), and |T - p| < r.
template<class D>
HWY_INLINE void largeRiseLanes(D d, V<D> vq, V<D> vR, V<D> vTs, const V<D> *given, V<D> *x, M<D> *certified)
{
    const V<D> zero = hn::Zero(d);
    const V<D> aq = hn::Abs(vq), aR = hn::Abs(vR);
    M<D> ok = hn::And(hn::Ge(hn::Min(aq, aR), hn::Set(d, 0x1p-250)), hn::Le(hn::Max(aq, aR), hn::Set(d, 0x1p250)));
    ok = hn::And(ok, hn::And(hn::Ge(vTs, hn::Set(d, 0x1p-100)), hn::Le(vTs, hn::Set(d, 0x1p60))));
    const k::DD<D> H = k::mul(d, k::twoProduct(d, vR, vR), vq);
    const k::DD<D> K = k::add<D>(quartic(d, k::DD<D> {vTs, zero}), H);

    // The guess.
    const V<D> b = hn::Set(d, k::kB);
    const V<D> c = hn::Set(d, k::kC);
    const V<D> dd = hn::Set(d, k::kD);
    const V<D> four = hn::Set(d, 4.0);
    const V<D> b3 = hn::Set(d, kB3);
    const V<D> c2 = hn::Set(d, 2.0 * k::kC);
    auto F = [&](V<D> y) RODTHERM_INVERSE_INLINE_LAMBDA {
        return hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(y, b), y), c), y), dd), y);
    };
    auto slopeOf = [&](V<D> y) RODTHERM_INVERSE_INLINE_LAMBDA {
        return hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, y), b3), y), c2), y), dd);
    };
    const V<D> Kd = hn::Add(K.hi, K.lo);
    const V<D> step = hn::Div(H.hi, slopeOf(vTs));
    V<D> y = hn::Add(vTs, hn::IfThenElse(hn::Gt(H.hi, zero), hn::Min(step, hn::Sqrt(hn::Sqrt(hn::Abs(H.hi)))), step));
    for (int i = 0; i < 6; ++i)
        y = hn::Sub(y, hn::Div(hn::Sub(F(y), Kd), slopeOf(y)));
    const V<D> t = hn::Sub(y, vTs);
    ok = hn::And(ok, hn::Le(hn::Abs(t), hn::Set(d, 0x1p60)));

    const k::DD<D> p = k::twoSum<D>(vTs, t);
    ok = hn::And(ok, hn::And(zeroOrWithin(d, p.hi, 0x1p-100, 0x1p60), hn::Ne(p.hi, zero)));
    // At p alone, X0 >= |p|.
    const V<D> X0 = hn::Mul(hn::Mul(hn::Abs(p.hi), hn::Set(d, 1.0 + 0x1p-52)), hn::Set(d, 1.0 + 0x1p-50));
    const k::DD<D> G = k::sub<D>(quartic(d, p), K);
    const V<D> eG = hn::Mul(hn::Set(d, 0x1p-99),
                            hn::Add(hn::Add(magnitudeF(d, X0), magnitudeF(d, hn::Abs(vTs))), hn::Abs(H.hi)));
    const k::DD<D> S0 = slope(d, p);
    const V<D> eS0 = hn::Mul(hn::Set(d, 0x1p-100), magnitudeSlope(d, X0));
    const V<D> S0min = hn::Sub(hn::Mul(S0.hi, hn::Set(d, 1.0 - 0x1p-50)), eS0);
    ok = hn::And(ok, hn::Gt(S0min, zero));
    const V<D> aG = hn::Add(hn::Add(hn::Abs(G.hi), hn::Abs(G.lo)), eG);
    const V<D> g = hn::Mul(hn::Div(aG, S0min), hn::Set(d, 2.0 * (1.0 + 0x1p-40)));
    const V<D> X = hn::Mul(hn::Add(hn::Mul(hn::Abs(p.hi), hn::Set(d, 1.0 + 0x1p-52)), g), hn::Set(d, 1.0 + 0x1p-50));
    const V<D> F2a = hn::Sub(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 12.0), X), hn::Set(d, 6.0 * k::kB)), X),
                             hn::Set(d, 2.0 * k::kC));
    ok = hn::And(ok, hn::Le(hn::Mul(g, F2a), hn::Mul(S0min, hn::Set(d, 0.25))));

    // fastSensitivities() from here, g the radius.
    const V<D> F3a = hn::Add(hn::Mul(hn::Set(d, 24.0), X), hn::Set(d, 6.0 * k::kB));
    const V<D> delta = hn::Div(hn::Neg(G.hi), S0.hi);
    const V<D> F2 = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 12.0), p.hi), hn::Set(d, 6.0 * k::kB)), p.hi),
                            hn::Set(d, 2.0 * k::kC));
    const V<D> F2error = hn::Add(hn::Mul(hn::Set(d, 0x1p-50), F2a), hn::Mul(F3a, hn::Abs(p.lo)));
    const V<D> deltaError = hn::Add(hn::Div(hn::Add(eG, hn::Mul(g, hn::Add(eS0, hn::Mul(g, F2a)))), S0min),
                                    hn::Mul(hn::Set(d, 0x1p-51), hn::Abs(delta)));
    const V<D> F2delta = hn::Mul(F2, delta);
    const k::DD<D> S = k::add<D>(S0, F2delta);
    V<D> eS = hn::Add(eS0, hn::Mul(F2a, deltaError));
    eS = hn::Add(eS, hn::Mul(F2error, hn::Abs(delta)));
    eS = hn::Add(eS, hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 0.5), F3a), g), g));
    eS = hn::Add(eS, hn::Mul(hn::Set(d, 0x1p-53), hn::Abs(F2delta)));
    eS = hn::Add(eS, hn::Mul(hn::Set(d, 0x1p-104), hn::Abs(S.hi)));
    eS = hn::Mul(eS, hn::Set(d, 1.0 + 0x1p-40));

    // The quotients: S = Sh + Sl with |Sl| <= u Sh (add()), so s <= 2^-52;
    // eS r0 at most 2^-20 (false for NaN).
    ok = hn::And(ok, hn::Gt(S.hi, zero));
    const V<D> r0 = hn::Div(hn::Set(d, 1.0), S.hi);
    const V<D> sigma = hn::Mul(hn::Abs(S.lo), r0);
    const V<D> eSr = hn::Mul(eS, r0);
    ok = hn::And(ok, hn::Le(eSr, hn::Set(d, 0x1p-20)));
    const V<D> K2 = hn::Mul(mulAdd<D>(sigma, hn::Add(hn::Set(d, 0x1p-49), sigma), hn::Add(hn::Set(d, 0x1p-101), eSr)),
                            hn::Set(d, 1.0 + 0x1p-16));
    x[0] = smallRiseQuotient<true>(d, k::twoProduct(d, vR, vR), zero, S.hi, S.lo, r0, K2, given, certified[0]);
    x[1] = smallRiseQuotient<true>(d, k::twoProduct(d, hn::Mul(hn::Set(d, 2.0), vq), vR), zero, S.hi, S.lo, r0, K2,
                                   given ? given + 1 : nullptr, certified[1]);
    const k::DD<D> N3 = slope(d, k::DD<D> {vTs, zero});
    const V<D> eN3
            = hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 0x1p-100), magnitudeSlope(d, vTs)), r0), hn::Set(d, 1.0 + 0x1p-16));
    x[2] = smallRiseQuotient<false>(d, N3, eN3, S.hi, S.lo, r0, K2, given ? given + 2 : nullptr, certified[2]);
    for (int j = 0; j < 3; ++j)
        certified[j] = hn::And(ok, certified[j]);
}

// Rows i to i + m - 1 of the three outputs where all three lanes are
// certified, and which those are.
template<class D>
HWY_INLINE void keepCertified(D d, const V<D> *x, M<D> all, double *const *outs, unsigned char *certified,
                              std::size_t i, std::size_t m)
{
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    alignas(64) double flags[kMaxLanes], sx[3][kMaxLanes];
    hn::Store(hn::IfThenElseZero(all, hn::Set(d, 1.0)), d, flags);
    for (int k = 0; k < 3; ++k)
        hn::Store(x[k], d, sx[k]);
    for (std::size_t j = 0; j < m; ++j) {
        certified[i + j] = flags[j] == 1.0 ? 1 : 0;
        if (flags[j] == 1.0) {
            for (int k = 0; k < 3; ++k)
                outs[k][i + j] = sx[k][j];
        }
    }
}

} // namespace Sensitivity
using namespace Sensitivity;

// Rows [0, n) by the test for small rises.
void SmallRiseBlock(const double *q, const double *R, const double *Ts, double *heat, double *radius, double *surface,
                    unsigned char *certified, std::size_t n)
{
    using Dt = hn::ScalableTag<double>;
    const Dt d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    alignas(64) double pq[kMaxLanes] = {}, pR[kMaxLanes] = {}, pTs[kMaxLanes] = {};
    double *const outs[3] = {heat, radius, surface};
    // The vector of rows i to i + m - 1.
    auto settle = [&](std::size_t i, std::size_t m, const V<Dt> *x, const M<Dt> *c) {
        const M<Dt> all = hn::And(c[0], hn::And(c[1], c[2]));
        if (HWY_LIKELY(m == N && hn::AllTrue(d, all))) {
            for (int k = 0; k < 3; ++k)
                hn::StoreU(x[k], d, outs[k] + i);
            std::memset(certified + i, 1, N);
            return;
        }
        keepCertified(d, x, all, outs, certified, i, m);
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        V<Dt> x[3];
        M<Dt> c[3];
        smallRiseLanes(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), nullptr, x, c);
        settle(i, N, x, c);
    }
    for (; i < n; i += N) {
        const std::size_t m = n - i < N ? n - i : N;
        for (std::size_t j = 0; j < N; ++j) {
            const std::size_t at = i + (j < m ? j : 0);
            pq[j] = q[at];
            pR[j] = R[at];
            pTs[j] = Ts[at];
        }
        V<Dt> x[3];
        M<Dt> c[3];
        smallRiseLanes(d, hn::Load(d, pq), hn::Load(d, pR), hn::Load(d, pTs), nullptr, x, c);
        settle(i, m, x, c);
    }
}

// Rows [0, n) by the test for large rises.
void LargeRiseBlock(const double *q, const double *R, const double *Ts, double *heat, double *radius, double *surface,
                    unsigned char *certified, std::size_t n)
{
    using Dt = hn::ScalableTag<double>;
    const Dt d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    alignas(64) double in[3][kMaxLanes];
    const double *const from[3] = {q, R, Ts};
    double *const outs[3] = {heat, radius, surface};
    // The vector of rows i to i + m - 1.
    auto settle = [&](std::size_t i, std::size_t m, const V<Dt> *x, const M<Dt> *c) {
        keepCertified(d, x, hn::And(c[0], hn::And(c[1], c[2])), outs, certified, i, m);
    };
    std::size_t i = 0;
    // Two vectors at a time, whose Newton steps (chains of divisions)
    // interleave.
    for (; i + 2 * N <= n; i += 2 * N) {
        V<Dt> x0[3], x1[3];
        M<Dt> c0[3], c1[3];
        largeRiseLanes(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), nullptr, x0, c0);
        largeRiseLanes(d, hn::LoadU(d, q + i + N), hn::LoadU(d, R + i + N), hn::LoadU(d, Ts + i + N), nullptr, x1, c1);
        settle(i, N, x0, c0);
        settle(i + N, N, x1, c1);
    }
    for (; i < n; i += N) {
        const std::size_t m = n - i < N ? n - i : N;
        for (int k = 0; k < 3; ++k) {
            for (std::size_t j = 0; j < N; ++j)
                in[k][j] = from[k][i + (j < m ? j : 0)];
        }
        V<Dt> x[3];
        M<Dt> c[3];
        largeRiseLanes(d, hn::Load(d, in[0]), hn::Load(d, in[1]), hn::Load(d, in[2]), nullptr, x, c);
        settle(i, m, x, c);
    }
}

// One test alone (the test for large rises where large), on candidates.
void CandidatesBlock(bool large, const double *q, const double *R, const double *Ts, const double *heat,
                     const double *radius, const double *surface, unsigned char *certified, std::size_t n)
{
    using Dt = hn::ScalableTag<double>;
    const Dt d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    alignas(64) double in[6][kMaxLanes], flags[3][kMaxLanes];
    const double *const from[6] = {q, R, Ts, heat, radius, surface};
    for (std::size_t i = 0; i < n; i += N) {
        const std::size_t m = n - i < N ? n - i : N;
        for (int k = 0; k < 6; ++k) {
            for (std::size_t j = 0; j < N; ++j)
                in[k][j] = from[k][i + (j < m ? j : 0)];
        }
        const V<Dt> given[3] = {hn::Load(d, in[3]), hn::Load(d, in[4]), hn::Load(d, in[5])};
        V<Dt> x[3];
        M<Dt> c[3];
        if (large)
            largeRiseLanes(d, hn::Load(d, in[0]), hn::Load(d, in[1]), hn::Load(d, in[2]), given, x, c);
        else
            smallRiseLanes(d, hn::Load(d, in[0]), hn::Load(d, in[1]), hn::Load(d, in[2]), given, x, c);
        for (int k = 0; k < 3; ++k)
            hn::Store(hn::IfThenElseZero(c[k], hn::Set(d, 1.0)), d, flags[k]);
        for (std::size_t j = 0; j < m; ++j) {
            certified[i + j] = static_cast<unsigned char>((flags[0][j] == 1.0 ? 1 : 0) | (flags[1][j] == 1.0 ? 2 : 0)
                                                          | (flags[2][j] == 1.0 ? 4 : 0));
        }
    }
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm::Model {

#ifdef RODTHERM_HAVE_HIGHWAY
RODTHERM_EXPORT(SmallRiseBlock);
RODTHERM_EXPORT(LargeRiseBlock);
RODTHERM_EXPORT(CandidatesBlock);

void SmallRiseSensitivities(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                            double *surface, unsigned char *certified, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(SmallRiseBlock)(q, R, Ts, heat, radius, surface, certified, n);
}

void LargeRiseSensitivities(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                            double *surface, unsigned char *certified, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(LargeRiseBlock)(q, R, Ts, heat, radius, surface, certified, n);
}

void SensitivityCandidatesCertified(bool large, const double *q, const double *R, const double *Ts, const double *heat,
                                    const double *radius, const double *surface, unsigned char *certified,
                                    std::size_t n) noexcept
{
    RODTHERM_DISPATCH(CandidatesBlock)(large, q, R, Ts, heat, radius, surface, certified, n);
}
#else
// Without Highway every rod is the scalar code's.
void SmallRiseSensitivities(const double *, const double *, const double *, double *, double *, double *,
                            unsigned char *certified, std::size_t n) noexcept
{
    std::fill_n(certified, n, 0);
}

void LargeRiseSensitivities(const double *, const double *, const double *, double *, double *, double *,
                            unsigned char *certified, std::size_t n) noexcept
{
    std::fill_n(certified, n, 0);
}

void SensitivityCandidatesCertified(bool, const double *, const double *, const double *, const double *,
                                    const double *, const double *, unsigned char *certified, std::size_t n) noexcept
{
    std::fill_n(certified, n, 0);
}
#endif

} // namespace Rodtherm::Model
#endif
