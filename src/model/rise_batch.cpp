// The rise for many rods: a vector solve for t = T - Ts itself with a
// certified rounding test, and the scalar function for every lane the test
// does not certify.

#include "model/nearest_rounding.hpp"
#include "model/temperature_rise.hpp"

#include <algorithm>
#include <cstddef>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/rise_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/inverse_batch-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace k = Kernels;

// 3b as b3 + b3Low exactly (2b is exact; TwoSum gives the error of 2b + b).
constexpr double kB3 = 2.0 * k::kB + k::kB;
constexpr double kB3Low = (2.0 * k::kB - (kB3 - (kB3 - 2.0 * k::kB))) + (k::kB - (kB3 - 2.0 * k::kB));
static_assert(kB3Low < 0.0, "3b rounds up, so b3 > 3|b| stands for it in magnitudes");

template<class D> HWY_INLINE hn::Mask<D> zeroOrWithin(D d, hn::Vec<D> x, double lo, double hi)
{
    const hn::Vec<D> a = hn::Abs(x);
    return hn::Or(hn::Eq(x, hn::Zero(d)), hn::And(hn::Ge(a, hn::Set(d, lo)), hn::Le(a, hn::Set(d, hi))));
}

// The rise t of a vector of rods on the rising branch, and the lanes where
// it is certainly the correctly rounded one.
//
// Phi(t) = F(Ts + t) - F(Ts) - H = t P1 + t^2 Q(t) - H, Q(t) = P2 + t (P3 + t),
// is evaluated at the candidate t, a double, exactly as the forward kernel's
// double-double test evaluates it at a midpoint's offset (batch.cpp,
// solveLanes: the same range, the same splitting of H and P1 into exact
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

    // H = h1 + LH exactly, MH over magnitudes (batch.cpp).
    const k::DD<D> Dif = k::twoSum<D>(hn::Abs(R), hn::Neg(hn::Abs(r)));
    const k::DD<D> Sum = k::twoSum<D>(hn::Abs(R), hn::Abs(r));
    const k::DD<D> a = k::twoProduct(d, q, Dif.hi);
    const k::DD<D> h = k::twoProduct(d, a.hi, Sum.hi);
    const V LH = hn::Add(hn::Add(h.lo, hn::Mul(a.hi, Sum.lo)), hn::Mul(hn::Add(a.lo, hn::Mul(q, Dif.lo)), Sum.hi));
    const V MH = hn::Add(hn::Add(hn::Abs(h.lo), hn::Abs(hn::Mul(a.hi, Sum.lo))),
                         hn::Mul(hn::Add(hn::Abs(a.lo), hn::Abs(hn::Mul(q, Dif.lo))), hn::Abs(Sum.hi)));

    // P1 = F'(Ts) = P1h + L1 exactly, M1 over magnitudes (batch.cpp).
    const k::DD<D> y = k::twoSum<D>(hn::Mul(four, Ts), b3);
    const k::DD<D> p = k::twoProduct(d, y.hi, Ts);
    const k::DD<D> z = k::twoSum<D>(p.hi, hn::Set(d, 2.0 * k::kC));
    const k::DD<D> w = k::twoProduct(d, z.hi, Ts);
    const k::DD<D> P1 = k::twoSum<D>(w.hi, hn::Set(d, k::kD));
    const V P1h = P1.hi;
    const V L1 = hn::Add(hn::Add(P1.lo, w.lo),
                         hn::Mul(hn::Add(hn::Add(z.lo, p.lo), hn::Mul(hn::Add(y.lo, hn::Set(d, kB3Low)), Ts)), Ts));
    const V M1 = hn::Add(hn::Add(hn::Abs(P1.lo), hn::Abs(w.lo)),
                         hn::Mul(hn::Add(hn::Add(hn::Abs(z.lo), hn::Abs(p.lo)),
                                         hn::Mul(hn::Add(hn::Abs(y.lo), hn::Set(d, -kB3Low)), aTs)),
                                 aTs));
    const V P3 = hn::Add(hn::Mul(four, Ts), b);
    const V P2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, Ts), b3), Ts), c);
    const V A3 = hn::Add(hn::Mul(four, aTs), b);
    const V A2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, aTs), b3), aTs), hn::Neg(c));
    // F'(Ts) over magnitudes, below its exact value P1a by at most a factor
    // (1 - u)^6.
    const V P1a
            = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, aTs), b3), aTs), hn::Set(d, -2.0 * k::kC)), aTs),
                      hn::Set(d, k::kD));

    // Phi(t) as in batch.cpp: (th - h1) + (((tl + t L1) + (t t) Q(t)) - LH).
    auto phi = [&](V t, V &s) RODTHERM_INVERSE_INLINE_LAMBDA {
        const k::DD<D> tp = k::twoProduct(d, t, P1h);
        s = hn::Sub(tp.hi, h.hi);
        const V Q = hn::Add(P2, hn::Mul(t, hn::Add(P3, t)));
        const V small = hn::Sub(hn::Add(hn::Add(tp.lo, hn::Mul(t, L1)), hn::Mul(hn::Mul(t, t), Q)), LH);
        return hn::Add(s, small);
    };
    const V productError = hn::Mul(hn::Set(d, 0x1p-52), hn::Abs(P1h));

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
        const V bound = hn::Add(hn::Mul(hn::Set(d, 0x1p-49), hn::Add(hn::Abs(s), Mc)), hn::Set(d, 0x1p-900));
        // g: 2^(E-53) on both sides for 2^E < |t| < 2^(E+1), 2^(E-54) below
        // |t| = 2^E, times (1 - 2^-50), exactly.
        const auto bits = hn::BitCast(du, t);
        const V binade = hn::BitCast(d, hn::And(bits, hn::Set(du, 0x7FF0000000000000ull)));
        const M powerOfTwo = hn::RebindMask(d, hn::Eq(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)), hn::Zero(du)));
        const V g = hn::Mul(binade,
                            hn::IfThenElse(powerOfTwo, hn::Set(d, 0x1p-54 * (1.0 - 0x1p-50)),
                                           hn::Set(d, 0x1p-53 * (1.0 - 0x1p-50))));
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
        const V Tb = hn::Add(hn::Mul(hn::Set(d, 0x1p-50), at), at);
        const V W = hn::Add(A2, hn::Mul(Tb, hn::Add(A3, Tb)));
        const V drop = hn::Add(hn::Mul(hn::Mul(four, Tb), W), hn::Mul(hn::Set(d, 0x1p-49), P1a));
        const V slope = hn::Max(hn::Sub(P1h, hn::Mul(drop, hn::Set(d, 1.0 + 0x1p-48))), hn::Zero(d));
        // |phi| + B rounded is at least (1 - u) |Phi(t)|; g S' rounded at most
        // (1 + u)^2 (1 - 2^-50) g- S; and (1 + u)^2 (1 - 2^-50) / (1 - u) < 1.
        return hn::And(good, hn::Lt(hn::Add(hn::Abs(value), bound), hn::Mul(g, slope)));
    };

    // The guess from the series of Phi's inverse, as in batch.cpp; where it
    // is not certified, one Newton step from it. Any t will do: the test is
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
    const V slope0 = hn::Add(P1h,
                             hn::Mul(t0,
                                     hn::Add(hn::Mul(hn::Set(d, 2.0), P2),
                                             hn::Mul(t0, hn::Add(hn::Mul(hn::Set(d, 3.0), P3), hn::Mul(four, t0))))));
    V unused;
    const V t1 = hn::IfThenElse(done, t0, hn::Sub(t0, hn::Div(phi(t0, unused), slope0)));
    done = hn::Or(done, certify(t1));
    certified = hn::And(ok, done);
    return t1;
}

// Rows [0, n) into out; how many the vector code certified. A vector's
// inputs are kept before out, which may be one of them, is written; the
// last rows go through one padded vector.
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
    alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], sx[kMaxLanes], flags[kMaxLanes];
    auto settle = [&](std::size_t i, std::size_t m, V x, hn::Mask<D> certified) {
        hn::Store(x, d, sx);
        hn::Store(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, flags);
        for (std::size_t j = 0; j < m; ++j) {
            if (flags[j] == 1.0) {
                out[i + j] = sx[j];
                ++done;
            } else {
                out[i + j] = RadialTemperatureRise(sq[j], sR[j], sTs[j], sr[j]);
            }
        }
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const V vq = hn::LoadU(d, q + i);
        const V vR = hn::LoadU(d, R + i);
        const V vTs = hn::LoadU(d, Ts + i);
        const V vr = kRadial ? hn::LoadU(d, r + i) : hn::Zero(d);
        hn::Mask<D> certified;
        const V x = riseLanes<kRadial>(d, vq, vR, vTs, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            hn::StoreU(x, d, out + i);
            done += N;
            continue;
        }
        hn::Store(vq, d, sq);
        hn::Store(vR, d, sR);
        hn::Store(vTs, d, sTs);
        hn::Store(vr, d, sr);
        settle(i, N, x, certified);
    }
    if (i < n) {
        const std::size_t m = n - i;
        for (std::size_t j = 0; j < N; ++j) {
            const std::size_t at = i + (j < m ? j : 0);
            sq[j] = q[at];
            sR[j] = R[at];
            sTs[j] = Ts[at];
            sr[j] = kRadial ? r[at] : 0.0;
        }
        hn::Mask<D> certified;
        const V x
                = riseLanes<kRadial>(d, hn::Load(d, sq), hn::Load(d, sR), hn::Load(d, sTs), hn::Load(d, sr), certified);
        settle(i, m, x, certified);
    }
    return done;
}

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
                                std::size_t n)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        const hn::Vec<D> vx = hn::LoadU(d, x + i);
        hn::Mask<D> certified;
        if (r)
            riseLanes<true>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), hn::LoadU(d, r + i),
                            certified, &vx);
        else
            riseLanes<false>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), hn::Zero(d), certified,
                             &vx);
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
#ifdef RODTHERM_HIGHWAY_STATIC
#define RODTHERM_RISE_DISPATCH(name) HWY_STATIC_DISPATCH(name)
#else
HWY_EXPORT(RiseBlock);
HWY_EXPORT(CountRise);
HWY_EXPORT(CountRiseCandidates);
#define RODTHERM_RISE_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#endif

void RadialTemperatureRises(const double *q, const double *R, const double *Ts, const double *r, double *out,
                            std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_RISE_DISPATCH(RiseBlock)(q, R, Ts, r, out, n);
}

std::size_t RiseCertifiedRows(const double *q, const double *R, const double *Ts, const double *r,
                              std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_RISE_DISPATCH(CountRise)(q, R, Ts, r, n);
}

std::size_t RiseCertifiedCandidates(const double *q, const double *R, const double *Ts, const double *r,
                                    const double *x, std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_RISE_DISPATCH(CountRiseCandidates)(q, R, Ts, r, x, n);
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
                                    std::size_t) noexcept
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
