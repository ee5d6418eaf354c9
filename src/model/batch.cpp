// The batch kernel: a vector solve with a certified rounding test, and the
// scalar function for every lane the test does not certify.

#include "model/batch.hpp"

#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"
#include "model/nearest_rounding.hpp"
#include "numerics/bit_cast.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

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

// The model's coefficients, as in the scalar function: F(T) = T^4 + b T^3 + c T^2 + d T.
constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;
// The double just above F's minimum t* = -1.8745099380923647007...: every
// double from here up lies where F' > 0.
constexpr double kAboveMinimum = -1.8745099380923647;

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
template<class D> HWY_INLINE Vec<D> solveLanes(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified)
{
    using DU = hn::RebindToUnsigned<D>;
    const DU du;

    // The range where the bounds below are derived: q, R and r zero or
    // within [2^-250, 2^250], Ts above t*, within 2^60, and zero or at least
    // 2^-200 (NaN and infinities fail these). Then |R| -+ |r| are zero or at
    // least 2^-302 (multiples of ulp(2^-250)), |q (|R| - |r|)| zero or at
    // least 2^-552 and |H| zero or at least 2^-854, so every exact product
    // below has a representable error; |H| < 2^753.
    Mask<D> ok = hn::And(hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250)),
                         zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), zeroOrWithin(d, Ts, 0x1p-200, 0x1p60)));

    const Vec<D> zero = hn::Zero(d);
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
    const Vec<D> half = hn::Set(d, 0.5);
    const Vec<D> aboveMinimum = hn::Set(d, kAboveMinimum);

    // Whether x is certainly the correctly rounded root.
    auto certify = [&](Vec<D> x) RODTHERM_INLINE_LAMBDA {
        // 2^-200 <= |x| <= 2^60: x is normal, and so are its neighbours.
        const Vec<D> ax = hn::Abs(x);
        Mask<D> good = hn::And(hn::Ge(ax, hn::Set(d, 0x1p-200)), hn::Le(ax, hn::Set(d, 0x1p60)));
        // The neighbours of x, one step either way in the bit pattern.
        const auto bits = hn::BitCast(du, x);
        const auto one = hn::Set(du, 1);
        const Mask<D> negative = hn::Lt(x, zero);
        const Vec<D> plus = hn::BitCast(d, hn::Add(bits, one));
        const Vec<D> minus = hn::BitCast(d, hn::Sub(bits, one));
        const Vec<D> up = hn::IfThenElse(negative, minus, plus);
        const Vec<D> down = hn::IfThenElse(negative, plus, minus);
        // Half-gaps: neighbours differ exactly (Sterbenz), and halving a normal is exact.
        const Vec<D> halfUp = hn::Mul(hn::Sub(up, x), half);
        const Vec<D> halfDown = hn::Mul(hn::Sub(x, down), half);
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

template<bool kRadial>
void solveAll(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const Vec<decltype(d)> vq = hn::LoadU(d, q + i);
        const Vec<decltype(d)> vR = hn::LoadU(d, R + i);
        const Vec<decltype(d)> vTs = hn::LoadU(d, Ts + i);
        const Vec<decltype(d)> vr = kRadial ? hn::LoadU(d, r + i) : hn::Zero(d);
        Mask<decltype(d)> certified;
        const Vec<decltype(d)> x = solveLanes(d, vq, vR, vTs, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            hn::StoreU(x, d, out + i);
            continue;
        }
        // The inputs are kept before out, which may be one of them, is written.
        alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], done[kMaxLanes];
        hn::StoreU(vq, d, sq);
        hn::StoreU(vR, d, sR);
        hn::StoreU(vTs, d, sTs);
        hn::StoreU(vr, d, sr);
        hn::StoreU(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, done);
        hn::StoreU(x, d, out + i);
        for (std::size_t j = 0; j < N; ++j) {
            if (done[j] != 1.0)
                out[i + j] = kRadial ? RadialTemperature(sq[j], sR[j], sTs[j], sr[j])
                                     : CenterTemperature(sq[j], sR[j], sTs[j]);
        }
    }
    for (; i < n; ++i)
        out[i] = kRadial ? RadialTemperature(q[i], R[i], Ts[i], r[i]) : CenterTemperature(q[i], R[i], Ts[i]);
}

void CenterBlock(const double *q, const double *R, const double *Ts, double *out, std::size_t n)
{
    solveAll<false>(q, R, Ts, nullptr, out, n);
}

void RadialBlock(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    solveAll<true>(q, R, Ts, r, out, n);
}

std::size_t CountCertified(const double *q, const double *R, const double *Ts, const double *r, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        Mask<decltype(d)> certified;
        solveLanes(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i),
                   r ? hn::LoadU(d, r + i) : hn::Zero(d), certified);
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
    const Dyadic b = Dyadic::fromDouble(2.9e-06);
    const Dyadic c = Dyadic::fromDouble(-0.0124);
    const Dyadic d = Dyadic::fromDouble(26.3);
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
        const bool rising = x > -1.8745099380923647;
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
std::size_t CertifiedRows(const double *q, const double *R, const double *Ts, const double *r, std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountCertified)(q, R, Ts, r, n);
}

std::int64_t BatchTarget() noexcept
{
    return RODTHERM_DISPATCH(Target)();
}
#else
// Without Highway, the scalar loop.
std::size_t CertifiedRows(const double *, const double *, const double *, const double *, std::size_t) noexcept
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
