// The rise for many rods: a vector solve for t = T - Ts itself with a
// certified rounding test, and the scalar function for every lane the test
// does not certify.

#include "model/nearest_rounding.hpp"
#include "model/rise_bounds.hpp"
#include "model/temperature_rise.hpp"

#include <algorithm>
#include <cstddef>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/rise_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/dispatch.hpp"
#include "model/inverse_batch-inl.h"
#include "model/leftovers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace k = Kernels;

// The kernel's own helpers, apart from the forward kernel's namesakes.
namespace Rise {

using k::kB3;
using k::kB3Low;

// The tests' bounds, derived at their lines and checked by Gappa in
// tests/model/rise_bound.g: the first test's, shared with the scalar fast
// path, in rise_bounds.hpp; the test for large rises', as written here: G's
// error bound and the reach of X.
using namespace Rodtherm::RiseBounds;
constexpr double kLargeBound = 0x1p-98;
constexpr double kLargeReach = 0x1p-50;

// The rise t of a vector of rods on the rising branch, and the lanes where
// it is certainly the correctly rounded one.
//
// Phi(t) = F(Ts + t) - F(Ts) - H = t P1 + t^2 Q(t) - H, Q(t) = P2 + t (P3 + t),
// is evaluated at the candidate t, a double, exactly as the forward kernel's
// double-double test evaluates it at a midpoint's offset (batch-inl.h,
// doubleDoubleTest: the same range, the same splitting of H and P1 into exact
// parts, the same bound B = 2^-49 (|s| + Mc) + 2^-900 with T = |t|). Phi
// rises with slope F'(Ts + t), so with S > 0 a lower bound of F' between the
// midpoints t - g- and t + g+ around t, |Phi(t)| < min(g-, g+) S puts the
// root strictly between them: t is the rise correctly rounded, and the
// interval lies above t*, where the one root of Ts's branch is.
template<bool kRadial, class D>
HWY_INLINE hn::Vec<D> riseLanes(D d, hn::Vec<D> q, hn::Vec<D> R, hn::Vec<D> Ts, hn::Vec<D> r, hn::Mask<D> &certified,
                                const hn::Vec<D> *given = nullptr)
{
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;
    const hn::RebindToUnsigned<D> du;
    // The forward kernel's range: |H| zero or within [2^-854, 2^753], every
    // exact product's error representable.
    M ok = hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250));
    if constexpr (kRadial)
        ok = hn::And(ok, zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, k::kMinimumAbove)), zeroOrWithin(d, Ts, 0x1p-200, 0x1p60)));

    const V b = hn::Set(d, k::kB);
    const V b3 = hn::Set(d, kB3);
    const V c = hn::Set(d, k::kC);
    const V four = hn::Set(d, 4.0);
    const V six = hn::Set(d, 6.0);
    const V aTs = hn::Abs(Ts);

    // H = h1 + LH exactly (batch-inl.h).
    const k::DD<D> Dif = k::twoSum<D>(hn::Abs(R), hn::Neg(hn::Abs(r)));
    const k::DD<D> Sum = k::twoSum<D>(hn::Abs(R), hn::Abs(r));
    const k::DD<D> a = k::twoProduct(d, q, Dif.hi);
    const k::DD<D> h = k::twoProduct(d, a.hi, Sum.hi);
    const V LH = hn::Add(hn::Add(h.lo, hn::Mul(a.hi, Sum.lo)), hn::Mul(hn::Add(a.lo, hn::Mul(q, Dif.lo)), Sum.hi));
    // MH, LH over magnitudes, is at most 4 u (1 + u)^2 |h1| (|h2| <= u |h1|,
    // |Sl| <= u |Sh|, |a2| <= u |a1|, |Dl| <= u |Dh|): below 2^-50 |h1|,
    // which stands for it in the bound.
    const V MH = hn::Mul(hn::Set(d, kFirstLowHeat), hn::Abs(h.hi));

    // P1 = F'(Ts) = P1h + L1 exactly (batch-inl.h).
    const k::DD<D> y = k::twoSum<D>(hn::Mul(four, Ts), b3);
    const k::DD<D> p = k::twoProduct(d, y.hi, Ts);
    const k::DD<D> z = k::twoSum<D>(p.hi, hn::Set(d, 2.0 * k::kC));
    const k::DD<D> w = k::twoProduct(d, z.hi, Ts);
    const k::DD<D> P1 = k::twoSum<D>(w.hi, hn::Set(d, k::kD));
    const V P1h = P1.hi;
    const V L1 = hn::Add(hn::Add(P1.lo, w.lo),
                         hn::Mul(hn::Add(hn::Add(z.lo, p.lo), hn::Mul(hn::Add(y.lo, hn::Set(d, kB3Low)), Ts)), Ts));
    const V P3 = hn::Add(hn::Mul(four, Ts), b);
    const V P2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, Ts), b3), Ts), c);
    const V A3 = hn::Add(hn::Mul(four, aTs), b);
    const V A2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, aTs), b3), aTs), hn::Neg(c));
    // F'(Ts) over magnitudes, below its exact value P1a by at most a factor
    // (1 - u)^6.
    const V P1a
            = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, aTs), b3), aTs), hn::Set(d, -2.0 * k::kC)), aTs),
                      hn::Set(d, k::kD));
    // M1, L1 over magnitudes: each of its six terms is at most u times a
    // term of F' over magnitudes at Ts, so M1 <= 6.001 u P1a, below 2^-50
    // times P1a computed, which stands for it in the bound.
    const V M1 = hn::Mul(hn::Set(d, kFirstLowSlope), P1a);

    // Phi(t) as in batch-inl.h: (th - h1) + (((tl + t L1) + (t t) Q(t)) - LH).
    auto phi = [&](V t, V &s) RODTHERM_INVERSE_INLINE_LAMBDA {
        const k::DD<D> tp = k::twoProduct(d, t, P1h);
        s = hn::Sub(tp.hi, h.hi);
        const V Q = hn::Add(P2, hn::Mul(t, hn::Add(P3, t)));
        const V small = hn::Sub(hn::Add(hn::Add(tp.lo, hn::Mul(t, L1)), hn::Mul(hn::Mul(t, t), Q)), LH);
        return hn::Add(s, small);
    };
    const V productError = hn::Mul(hn::Set(d, kFirstProductLow), hn::Abs(P1h));

    auto certify = [&](V t) RODTHERM_INVERSE_INLINE_LAMBDA {
        // 2^-200 <= |t| <= 2^60: t is a nonzero multiple of 2^-252 (as the
        // forward test's offsets are of 2^-254), and normal.
        const V at = hn::Abs(t);
        const M good = hn::And(hn::Ge(at, hn::Set(d, 0x1p-200)), hn::Le(at, hn::Set(d, 0x1p60)));
        V s;
        const V value = phi(t, s);
        const V Mc = hn::Add(hn::Add(hn::Mul(at, hn::Add(productError, M1)),
                                     hn::Mul(hn::Mul(at, at), hn::Add(A2, hn::Mul(at, hn::Add(A3, at))))),
                             MH);
        const V bound = hn::Add(hn::Mul(hn::Set(d, kFirstBound), hn::Add(hn::Abs(s), Mc)), hn::Set(d, 0x1p-900));
        // g: 2^(E-53) on both sides for 2^E < |t| < 2^(E+1), 2^(E-54) below
        // |t| = 2^E, times (1 - 2^-50), exactly.
        const auto bits = hn::BitCast(du, t);
        const V binade = hn::BitCast(d, hn::And(bits, hn::Set(du, 0x7FF0000000000000ull)));
        const M powerOfTwo = hn::RebindMask(d, hn::Eq(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Zero(du)));
        const V g = hn::Mul(binade,
                            hn::IfThenElse(powerOfTwo, hn::Set(d, 0x1p-54 * (1.0 - kFirstGapMargin)),
                                           hn::Set(d, 0x1p-53 * (1.0 - kFirstGapMargin))));
        // Slope: every offset between the midpoints is within |t| + 2^-53 |t|
        // <= Tb of 0, Tb = |t| + 2^-50 |t| rounded twice (at least |t| (1 +
        // 2^-50 - 2^-52.9)). There F'(Ts + u) = P1 + 2 P2 u + 3 P3 u^2 + 4 u^3
        // >= P1 - 4 Tb W, W = A2 + Tb (A3 + Tb) (|P2| <= A2, 3 |P3| <= 4 A3),
        // and P1 >= P1h - |L1| with |L1| <= 6.001 u P1a (each of its six terms
        // is at most u times a term of F' over magnitudes), below 2^-49 times
        // P1a computed. The subtracted 4 Tb W + 2^-49 P1a is computed over
        // nonnegative numbers with at most 7 roundings on a path; times
        // (1 + 2^-48), rounded, it is above its exact value, so S', P1h minus
        // that rounded, is at most (1 + u) times a lower bound S of F' there.
        const V Tb = hn::Add(hn::Mul(hn::Set(d, kFirstReach), at), at);
        const V W = hn::Add(A2, hn::Mul(Tb, hn::Add(A3, Tb)));
        const V drop = hn::Add(hn::Mul(hn::Mul(four, Tb), W), hn::Mul(hn::Set(d, kFirstSlopeLow), P1a));
        const V slope = hn::Max(hn::Sub(P1h, hn::Mul(drop, hn::Set(d, 1.0 + kFirstDropMargin))), hn::Zero(d));
        // |phi| + B rounded is at least (1 - u) |Phi(t)|; g S' rounded at most
        // (1 + u)^2 (1 - 2^-50) g- S; and (1 + u)^2 (1 - 2^-50) / (1 - u) < 1.
        return hn::And(good, hn::Lt(hn::Add(hn::Abs(value), bound), hn::Mul(g, slope)));
    };

    // The guess from the series of Phi's inverse, as in batch-inl.h; where it
    // is not certified, a Newton step from it. Any t will do: the test is
    // on t.
    const V inverse = hn::Div(hn::Set(d, 1.0), P1h);
    const V v = hn::Mul(h.hi, inverse);
    const V k2 = hn::Mul(P2, inverse);
    const V k3 = hn::Sub(hn::Mul(hn::Set(d, 2.0), hn::Mul(k2, k2)), hn::Mul(P3, inverse));
    if (given) {
        certified = hn::And(ok, certify(*given));
        return *given;
    }
    const V t0 = hn::Add(v, hn::Mul(hn::Mul(v, v), hn::Sub(hn::Mul(k3, v), k2)));
    M done = certify(t0);
    if (HWY_LIKELY(hn::AllTrue(d, hn::Or(done, hn::Not(ok))))) {
        certified = hn::And(ok, done);
        return t0;
    }
    // One Newton step from there on the lanes left; those it does not
    // settle are the test for large rises' (more steps rarely help them).
    const V slope = hn::Add(P1h,
                            hn::Mul(t0,
                                    hn::Add(hn::Mul(hn::Set(d, 2.0), P2),
                                            hn::Mul(t0, hn::Add(hn::Mul(hn::Set(d, 3.0), P3), hn::Mul(four, t0))))));
    V unused;
    const V t = hn::IfThenElse(done, t0, hn::Sub(t0, hn::Div(phi(t0, unused), slope)));
    done = hn::Or(done, certify(t));
    certified = hn::And(ok, done);
    return t;
}

// The test for large rises, which the first cannot decide: there Q(t) t^2,
// rounded in doubles, is as large as Phi's margin. Every value a
// double-double: G(p) = F(p) - K, K = F(Ts) + H with H = (D S) q, D = |R| -
// |r| and S = |R| + |r| exact (TwoSum), at the points p = Ts + t -+ g, the
// midpoints around the candidate t offset by Ts. On a monomial's path at
// most 8 operations (F(p)'s 6, then -; F(Ts)'s 6, +, -; H's 2, +, -), so by
// the standard bound (Higham, sec. 3.1, for this model of + and *)
// |error| <= gamma_8(e) M < 56.01 u^2 M < 2^-100.1 M, M = F~(|p|) + F~(|Ts|)
// + |H| with F~ F's polynomial over magnitudes. M' computed from X =
// (|ph| + |pl| + g) (1 + 2^-50) rounded, above |p| for both points, with at
// most 10 roundings on a path, is above (1 - 10 u) M, so B = 2^-98 M' +
// 2^-850 is above the error with any underflow (as in batch-inl.h's test for
// large rises, whose range this is). Where G's high part is beyond B at
// both points with opposite signs, rising, and the lower point above t*,
// the root lies strictly between them: t is the rise correctly rounded.
template<bool kRadial, class D>
HWY_INLINE hn::Vec<D> largeRiseLanes(D d, hn::Vec<D> q, hn::Vec<D> R, hn::Vec<D> Ts, hn::Vec<D> r,
                                     hn::Mask<D> &certified, const hn::Vec<D> *given = nullptr)
{
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;
    const hn::RebindToUnsigned<D> du;
    const V zero = hn::Zero(d);
    // q, R, r zero or within [2^-250, 2^250], t* < Ts <= 2^60 and Ts zero or
    // at least 2^-100, the points and t (below) within [2^-100, 2^60].
    M ok = hn::And(zeroOrWithin(d, q, 0x1p-250, 0x1p250), zeroOrWithin(d, R, 0x1p-250, 0x1p250));
    if constexpr (kRadial)
        ok = hn::And(ok, zeroOrWithin(d, r, 0x1p-250, 0x1p250));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, k::kMinimumAbove)), zeroOrWithin(d, Ts, 0x1p-100, 0x1p60)));

    const k::DD<D> Dif = k::twoSum<D>(hn::Abs(R), hn::Neg(hn::Abs(r)));
    const k::DD<D> Sum = k::twoSum<D>(hn::Abs(R), hn::Abs(r));
    const k::DD<D> H = k::mul(d, k::mul(d, Dif, Sum), q);
    const k::DD<D> K = k::add<D>(k::quartic(d, k::DD<D> {Ts, zero}), H);
    const k::DD<D> minusK = k::neg<D>(K);

    const V b = hn::Set(d, k::kB);
    const V c = hn::Set(d, k::kC);
    const V dd = hn::Set(d, k::kD);
    const V four = hn::Set(d, 4.0);
    const V b3 = hn::Set(d, kB3);
    const V c2 = hn::Set(d, 2.0 * k::kC);
    auto F = [&](V x) RODTHERM_INVERSE_INLINE_LAMBDA {
        return hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(x, b), x), c), x), dd), x);
    };
    auto slope = [&](V x) RODTHERM_INVERSE_INLINE_LAMBDA {
        return hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, x), b3), x), c2), x), dd);
    };

    // The candidate: Newton's method on F(x) = K in doubles from above the
    // root, as batch-inl.h's, then on the rise t = x - Ts with the
    // double-double G twice. Any t will do: the test is on t.
    V t;
    if (given) {
        t = *given;
    } else {
        const V Kd = hn::Add(K.hi, K.lo);
        const V step = hn::Div(H.hi, slope(Ts));
        V x = hn::Add(Ts, hn::IfThenElse(hn::Gt(H.hi, zero), hn::Min(step, hn::Sqrt(hn::Sqrt(hn::Abs(H.hi)))), step));
        for (int i = 0; i < 6; ++i)
            x = hn::Sub(x, hn::Div(hn::Sub(F(x), Kd), slope(x)));
        t = hn::Sub(x, Ts);
        for (int i = 0; i < 2; ++i) {
            const k::DD<D> p = k::twoSum<D>(Ts, t);
            const k::DD<D> G = k::add<D>(k::quartic(d, p), minusK);
            t = hn::Sub(t, hn::Div(hn::Add(G.hi, G.lo), slope(p.hi)));
        }
    }
    const V at = hn::Abs(t);
    M good = hn::And(hn::Ge(at, hn::Set(d, 0x1p-100)), hn::Le(at, hn::Set(d, 0x1p60)));
    // The half-gaps below and above t, by value, exact powers of two.
    const auto bits = hn::BitCast(du, t);
    const V binade = hn::BitCast(d, hn::And(bits, hn::Set(du, 0x7FF0000000000000ull)));
    const M powerOfTwo = hn::RebindMask(d, hn::Eq(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Zero(du)));
    const V wide = hn::Mul(binade, hn::Set(d, 0x1p-53));
    const V narrow = hn::IfThenElse(powerOfTwo, hn::Mul(binade, hn::Set(d, 0x1p-54)), wide);
    const M negative = hn::Lt(t, zero);
    const V gDown = hn::IfThenElse(negative, wide, narrow);
    const V gUp = hn::IfThenElse(negative, narrow, wide);
    // p -+ g = ph + (pl -+ g), each sum checked exact, renormalised exactly
    // by FastTwoSum (|ph| >= |pl| + g is checked).
    const k::DD<D> p = k::twoSum<D>(Ts, t);
    const V lowDown = hn::Sub(p.lo, gDown);
    const V lowUp = hn::Add(p.lo, gUp);
    auto exact = [&](V u, V v, V sum) RODTHERM_INVERSE_INLINE_LAMBDA {
        const k::DD<D> e = k::twoSum<D>(u, v);
        return hn::And(hn::Eq(e.hi, sum), hn::Eq(e.lo, zero));
    };
    good = hn::And(good, hn::And(exact(p.lo, hn::Neg(gDown), lowDown), exact(p.lo, gUp, lowUp)));
    const V aph = hn::Abs(p.hi);
    good = hn::And(good,
                   hn::And(hn::Ge(aph, hn::Add(hn::Abs(p.lo), hn::Max(gDown, gUp))),
                           hn::And(hn::Ge(aph, hn::Set(d, 0x1p-100)), hn::Le(aph, hn::Set(d, 0x1p60)))));
    const k::DD<D> pDown = k::fastTwoSum<D>(p.hi, lowDown);
    const k::DD<D> pUp = k::fastTwoSum<D>(p.hi, lowUp);
    // The lower point above t*: its high part above the double above t*, or
    // equal to it with a low part that is not negative.
    const V above = hn::Set(d, k::kMinimumAbove);
    good = hn::And(good, hn::Or(hn::Gt(pDown.hi, above), hn::And(hn::Eq(pDown.hi, above), hn::Ge(pDown.lo, zero))));

    const k::DD<D> gLo = k::add<D>(k::quartic(d, pDown), minusK);
    const k::DD<D> gHi = k::add<D>(k::quartic(d, pUp), minusK);
    auto magnitude = [&](V u) RODTHERM_INVERSE_INLINE_LAMBDA {
        return hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(u, b), u), hn::Neg(c)), u), dd), u);
    };
    const V X = hn::Mul(hn::Add(hn::Add(aph, hn::Abs(p.lo)), hn::Max(gDown, gUp)), hn::Set(d, 1.0 + kLargeReach));
    const V Mm = hn::Add(hn::Add(magnitude(X), magnitude(hn::Abs(Ts))), hn::Abs(H.hi));
    const V bound = hn::Add(hn::Mul(hn::Set(d, kLargeBound), Mm), hn::Set(d, 0x1p-850));
    certified = hn::And(hn::And(ok, good), hn::And(hn::Lt(gLo.hi, hn::Neg(bound)), hn::Gt(gHi.hi, bound)));
    return t;
}

// The rows the first test leaves: the test for large rises, as Leftovers
// take it, then the scalar function.
template<bool kRadial> struct LargeRiseTest {
    template<class D>
    hn::Vec<D> operator()(D d, hn::Vec<D> q, hn::Vec<D> R, hn::Vec<D> Ts, hn::Vec<D> r, hn::Mask<D> &certified) const
    {
        return largeRiseLanes<kRadial>(d, q, R, Ts, r, certified);
    }
};

struct Rise {
    double operator()(double q, double R, double Ts, double r) const { return RadialTemperatureRise(q, R, Ts, r); }
};

// Rows [0, n) into out; how many the vector code certified.
template<bool kRadial>
HWY_NOINLINE std::size_t riseRows(const double *q, const double *R, const double *Ts, const double *r, double *out,
                                  std::size_t n)
{
    using D = hn::ScalableTag<double>;
    using V = hn::Vec<D>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    std::size_t done = 0;
    ScalarRows<Rise> scalar {out};
    Leftovers<D, LargeRiseTest<kRadial>, decltype(scalar)> leftovers(out, scalar);
    alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], sx[kMaxLanes], flags[kMaxLanes];
    // The vector of rows base to base + m - 1, whose inputs are vq to vr.
    auto settle = [&](std::size_t base, std::size_t m, V x, hn::Mask<D> certified, V vq, V vR, V vTs, V vr)
                          RODTHERM_INVERSE_INLINE_LAMBDA {
                              if (HWY_LIKELY(m == N && hn::AllTrue(d, certified))) {
                                  hn::StoreU(x, d, out + base);
                                  done += N;
                                  return;
                              }
                              hn::Store(vq, d, sq);
                              hn::Store(vR, d, sR);
                              hn::Store(vTs, d, sTs);
                              hn::Store(vr, d, sr);
                              hn::Store(x, d, sx);
                              hn::Store(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, flags);
                              // The certified written only after the inputs of the rest are kept.
                              for (std::size_t j = 0; j < m; ++j) {
                                  if (flags[j] != 1.0)
                                      leftovers.add(base + j, sq[j], sR[j], sTs[j], sr[j]);
                              }
                              for (std::size_t j = 0; j < m; ++j) {
                                  if (flags[j] == 1.0) {
                                      out[base + j] = sx[j];
                                      ++done;
                                  }
                              }
                          };
    auto solve = [&](std::size_t base, std::size_t m, V vq, V vR, V vTs, V vr) RODTHERM_INVERSE_INLINE_LAMBDA {
        hn::Mask<D> certified;
        const V x = riseLanes<kRadial>(d, vq, vR, vTs, vr, certified);
        settle(base, m, x, certified, vq, vR, vTs, vr);
    };
    auto load = [&](const double *p) RODTHERM_INVERSE_INLINE_LAMBDA { return hn::LoadU(d, p); };
    std::size_t i = 0;
    // Two vectors at a time, whose long chains of dependent operations
    // interleave; both read before either is written.
    for (; i + 2 * N <= n; i += 2 * N) {
        const V q0 = load(q + i), R0 = load(R + i), Ts0 = load(Ts + i);
        const V r0 = kRadial ? load(r + i) : hn::Zero(d);
        const V q1 = load(q + i + N), R1 = load(R + i + N), Ts1 = load(Ts + i + N);
        const V r1 = kRadial ? load(r + i + N) : hn::Zero(d);
        hn::Mask<D> c0, c1;
        const V x0 = riseLanes<kRadial>(d, q0, R0, Ts0, r0, c0);
        const V x1 = riseLanes<kRadial>(d, q1, R1, Ts1, r1, c1);
        settle(i, N, x0, c0, q0, R0, Ts0, r0);
        settle(i + N, N, x1, c1, q1, R1, Ts1, r1);
    }
    for (; i + N <= n; i += N)
        solve(i, N, load(q + i), load(R + i), load(Ts + i), kRadial ? load(r + i) : hn::Zero(d));
    if (i < n) {
        // The last rows through one vector padded with the first of them.
        alignas(64) double pq[kMaxLanes], pR[kMaxLanes], pTs[kMaxLanes], pr[kMaxLanes];
        for (std::size_t j = 0; j < N; ++j) {
            const std::size_t at = i + (i + j < n ? j : 0);
            pq[j] = q[at];
            pR[j] = R[at];
            pTs[j] = Ts[at];
            pr[j] = kRadial ? r[at] : 0.0;
        }
        solve(i, n - i, hn::Load(d, pq), hn::Load(d, pR), hn::Load(d, pTs), hn::Load(d, pr));
    }
    leftovers.finish();
    return done + leftovers.certified();
}

} // namespace Rise
using namespace Rise;

void RiseBlock(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    if (r)
        riseRows<true>(q, R, Ts, r, out, n);
    else
        riseRows<false>(q, R, Ts, nullptr, out, n);
}

std::size_t CountRise(const double *q, const double *R, const double *Ts, const double *r, std::size_t n)
{
    std::size_t count = 0;
    double scratch[256];
    for (std::size_t i = 0; i < n; i += 256) {
        const std::size_t m = std::min<std::size_t>(256, n - i);
        count += r ? riseRows<true>(q + i, R + i, Ts + i, r + i, scratch, m)
                   : riseRows<false>(q + i, R + i, Ts + i, nullptr, scratch, m);
    }
    return count;
}

// How many of the candidates x[i] (whole vectors only) the test certifies.
std::size_t CountRiseCandidates(const double *q, const double *R, const double *Ts, const double *r, const double *x,
                                std::size_t n, bool large)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        const hn::Vec<D> vx = hn::LoadU(d, x + i);
        hn::Mask<D> certified;
        // (With r = 0 the radial forms compute the centre's values exactly.)
        const hn::Vec<D> vq = hn::LoadU(d, q + i), vR = hn::LoadU(d, R + i), vTs = hn::LoadU(d, Ts + i);
        const hn::Vec<D> vr = r ? hn::LoadU(d, r + i) : hn::Zero(d);
        if (large)
            largeRiseLanes<true>(d, vq, vR, vTs, vr, certified, &vx);
        else
            riseLanes<true>(d, vq, vR, vTs, vr, certified, &vx);
        count += hn::CountTrue(d, certified);
    }
    return count;
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm {

#ifdef RODTHERM_HAVE_HIGHWAY
RODTHERM_EXPORT(RiseBlock);
RODTHERM_EXPORT(CountRise);
RODTHERM_EXPORT(CountRiseCandidates);

void RadialTemperatureRises(const double *q, const double *R, const double *Ts, const double *r, double *out,
                            std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(RiseBlock)(q, R, Ts, r, out, n);
}

std::size_t RiseCertifiedRows(const double *q, const double *R, const double *Ts, const double *r,
                              std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountRise)(q, R, Ts, r, n);
}

std::size_t RiseCertifiedCandidates(const double *q, const double *R, const double *Ts, const double *r,
                                    const double *x, std::size_t n, RiseTest test) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountRiseCandidates)(q, R, Ts, r, x, n, test == RiseTest::LargeRise);
}
#else
void RadialTemperatureRises(const double *q, const double *R, const double *Ts, const double *r, double *out,
                            std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperatureRise(q[i], R[i], Ts[i], r ? r[i] : 0.0);
}

std::size_t RiseCertifiedRows(const double *, const double *, const double *, const double *, std::size_t) noexcept
{
    return 0;
}

std::size_t RiseCertifiedCandidates(const double *, const double *, const double *, const double *, const double *,
                                    std::size_t, RiseTest) noexcept
{
    return 0;
}
#endif

// (r = nullptr stands for the centre inside.)
void TemperatureRises(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    RadialTemperatureRises(q, R, Ts, nullptr, out, n);
}

} // namespace Rodtherm
#endif
