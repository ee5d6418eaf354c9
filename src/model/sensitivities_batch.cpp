// The sensitivities' double-double test of sensitivities.cpp, lane by lane
// with the same operations in the same order (its bounds are derived
// there), one version per instruction set, chosen at run time.

#include "model/sensitivities_batch.hpp"

#include <cstddef>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/sensitivities_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/inverse_batch-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace k = Kernels;

// The kernel's own helpers, apart from the other kernels' namesakes.
namespace Sensitivity {

template<class D> using V = hn::Vec<D>;
template<class D> using M = hn::Mask<D>;

constexpr double kB3 = 2.0 * k::kB + k::kB;
constexpr double kB3Low = (2.0 * k::kB - (kB3 - (kB3 - 2.0 * k::kB))) + (k::kB - (kB3 - 2.0 * k::kB));

template<class D> HWY_INLINE M<D> moderate(D d, V<D> x, double lo, double hi)
{
    const V<D> a = hn::Abs(x);
    return hn::Or(hn::Eq(x, hn::Zero(d)), hn::And(hn::Ge(a, hn::Set(d, lo)), hn::Le(a, hn::Set(d, hi))));
}

template<class D> HWY_INLINE k::DD<D> quartic(D d, k::DD<D> p)
{
    k::DD<D> y = k::mul(d, k::add<D>(p, hn::Set(d, k::kB)), p);
    y = k::mul(d, k::add<D>(y, hn::Set(d, k::kC)), p);
    return k::mul(d, k::add<D>(y, hn::Set(d, k::kD)), p);
}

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

// certifiedQuotient() of sensitivities.cpp.
template<class D> HWY_INLINE V<D> quotient(D d, k::DD<D> N, V<D> eN, k::DD<D> S, V<D> eS, M<D> &certified)
{
    const hn::RebindToUnsigned<D> du;
    const V<D> c0 = hn::Div(N.hi, S.hi);
    const V<D> a0 = hn::Abs(c0);
    M<D> ok = hn::And(hn::Ge(a0, hn::Set(d, 0x1p-1000)), hn::Le(a0, hn::Set(d, 0x1p1000)));
    const k::DD<D> rest = k::sub<D>(N, k::mul(d, S, c0));
    const k::DD<D> v = k::fastTwoSum<D>(c0, hn::Div(rest.hi, S.hi));
    const V<D> smallest = hn::Sub(hn::Mul(hn::Abs(S.hi), hn::Set(d, 1.0 - 0x1p-50)), eS);
    ok = hn::And(ok, hn::Gt(smallest, hn::Zero(d)));
    const V<D> ax = hn::Abs(v.hi);
    const V<D> error
            = hn::Mul(hn::Add(hn::Mul(hn::Set(d, 0x1p-100), ax),
                              hn::Div(hn::Add(eN, hn::Mul(hn::Mul(ax, hn::Set(d, 1.0 + 0x1p-50)), eS)), smallest)),
                      hn::Set(d, 1.0 + 0x1p-40));
    const V<D> down = hn::BitCast(d, hn::Sub(hn::BitCast(du, ax), hn::Set(du, 1)));
    const V<D> gap = hn::Mul(hn::Mul(hn::Sub(ax, down), hn::Set(d, 0.5)), hn::Set(d, 1.0 - 0x1p-50));
    certified = hn::And(ok, hn::Lt(hn::Add(hn::Abs(v.lo), error), gap));
    return v.hi;
}

} // namespace Sensitivity
using namespace Sensitivity;

void SensitivityBlock(const double *q, const double *R, const double *Ts, const double *Dr, double *heat,
                      double *radius, double *surface, unsigned char *certified, std::size_t n)
{
    using Dt = hn::ScalableTag<double>;
    const Dt d;
    const hn::RebindToUnsigned<Dt> du;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    alignas(64) double flags[kMaxLanes], sh[kMaxLanes], sR[kMaxLanes], sT[kMaxLanes];
    alignas(64) double pq[kMaxLanes], pR[kMaxLanes], pTs[kMaxLanes], pD[kMaxLanes];
    for (std::size_t i = 0; i < n; i += N) {
        const std::size_t m = n - i < N ? n - i : N;
        for (std::size_t j = 0; j < N; ++j) {
            const std::size_t at = i + (j < m ? j : 0);
            pq[j] = q[at];
            pR[j] = R[at];
            pTs[j] = Ts[at];
            pD[j] = Dr[at];
        }
        const V<Dt> vq = hn::Load(d, pq), vR = hn::Load(d, pR), vTs = hn::Load(d, pTs), D = hn::Load(d, pD);
        const V<Dt> zero = hn::Zero(d);
        M<Dt> ok = hn::And(moderate(d, vq, 0x1p-250, 0x1p250), moderate(d, vR, 0x1p-250, 0x1p250));
        ok = hn::And(ok, hn::And(moderate(d, vTs, 0x1p-100, 0x1p60), hn::Le(hn::Abs(D), hn::Set(d, 0x1p60))));
        const k::DD<Dt> p = k::twoSum<Dt>(vTs, D);
        ok = hn::And(ok, hn::And(moderate(d, p.hi, 0x1p-100, 0x1p60), hn::Ne(p.hi, zero)));
        const V<Dt> aD = hn::Abs(D);
        const V<Dt> g
                = hn::Mul(hn::Sub(hn::BitCast(d, hn::Add(hn::BitCast(du, aD), hn::Set(du, 1))), aD), hn::Set(d, 0.5));
        const V<Dt> X
                = hn::Mul(hn::Add(hn::Mul(hn::Abs(p.hi), hn::Set(d, 1.0 + 0x1p-52)), g), hn::Set(d, 1.0 + 0x1p-50));
        const k::DD<Dt> H = k::mul(d, k::twoProduct(d, vR, vR), vq);
        const k::DD<Dt> G = k::sub<Dt>(quartic(d, p), k::add<Dt>(quartic(d, k::DD<Dt> {vTs, zero}), H));
        const V<Dt> eG = hn::Mul(hn::Set(d, 0x1p-99),
                                 hn::Add(hn::Add(magnitudeF(d, X), magnitudeF(d, hn::Abs(vTs))), hn::Abs(H.hi)));
        const k::DD<Dt> S0 = slope(d, p);
        const V<Dt> eS0 = hn::Mul(hn::Set(d, 0x1p-100), magnitudeSlope(d, X));
        const V<Dt> S0min = hn::Sub(hn::Mul(hn::Abs(S0.hi), hn::Set(d, 1.0 - 0x1p-50)), eS0);
        ok = hn::And(ok, hn::Gt(S0min, zero));
        const V<Dt> F2a = hn::Sub(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 12.0), X), hn::Set(d, 6.0 * k::kB)), X),
                                  hn::Set(d, 2.0 * k::kC));
        const V<Dt> F3a = hn::Add(hn::Mul(hn::Set(d, 24.0), X), hn::Set(d, 6.0 * k::kB));
        const V<Dt> delta = hn::Div(hn::Neg(G.hi), S0.hi);
        const V<Dt> F2 = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Set(d, 12.0), p.hi), hn::Set(d, 6.0 * k::kB)), p.hi),
                                 hn::Set(d, 2.0 * k::kC));
        const V<Dt> F2error = hn::Add(hn::Mul(hn::Set(d, 0x1p-50), F2a), hn::Mul(F3a, hn::Abs(p.lo)));
        const V<Dt> deltaError = hn::Add(hn::Div(hn::Add(eG, hn::Mul(g, hn::Add(eS0, hn::Mul(g, F2a)))), S0min),
                                         hn::Mul(hn::Set(d, 0x1p-51), hn::Abs(delta)));
        const V<Dt> F2delta = hn::Mul(F2, delta);
        const k::DD<Dt> S = k::add<Dt>(S0, F2delta);
        V<Dt> eS = hn::Add(eS0, hn::Mul(F2a, deltaError));
        eS = hn::Add(eS, hn::Mul(F2error, hn::Abs(delta)));
        eS = hn::Add(eS, hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 0.5), F3a), g), g));
        eS = hn::Add(eS, hn::Mul(hn::Set(d, 0x1p-53), hn::Abs(F2delta)));
        eS = hn::Add(eS, hn::Mul(hn::Set(d, 0x1p-104), hn::Abs(S.hi)));
        eS = hn::Mul(eS, hn::Set(d, 1.0 + 0x1p-40));
        ok = hn::And(ok, hn::Le(hn::Abs(eS), hn::Set(d, 1.7976931348623157e308)));
        M<Dt> c1, c2, c3;
        const V<Dt> x1 = quotient(d, k::twoProduct(d, vR, vR), zero, S, eS, c1);
        const V<Dt> x2 = quotient(d, k::twoProduct(d, hn::Mul(hn::Set(d, 2.0), vq), vR), zero, S, eS, c2);
        const V<Dt> x3 = quotient(d, slope(d, k::DD<Dt> {vTs, zero}),
                                  hn::Mul(hn::Set(d, 0x1p-100), magnitudeSlope(d, hn::Abs(vTs))), S, eS, c3);
        const M<Dt> all = hn::And(ok, hn::And(c1, hn::And(c2, c3)));
        hn::Store(hn::IfThenElseZero(all, hn::Set(d, 1.0)), d, flags);
        hn::Store(x1, d, sh);
        hn::Store(x2, d, sR);
        hn::Store(x3, d, sT);
        for (std::size_t j = 0; j < m; ++j) {
            certified[i + j] = flags[j] == 1.0 ? 1 : 0;
            if (flags[j] == 1.0) {
                heat[i + j] = sh[j];
                radius[i + j] = sR[j];
                surface[i + j] = sT[j];
            }
        }
    }
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm::Model {

#ifdef RODTHERM_HAVE_HIGHWAY
#ifdef RODTHERM_HIGHWAY_STATIC
#define RODTHERM_SENSITIVITY_DISPATCH(name) HWY_STATIC_DISPATCH(name)
#else
HWY_EXPORT(SensitivityBlock);
#define RODTHERM_SENSITIVITY_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#endif

void CertifiedSensitivities(const double *q, const double *R, const double *Ts, const double *D, double *heat,
                            double *radius, double *surface, unsigned char *certified, std::size_t n) noexcept
{
    RODTHERM_SENSITIVITY_DISPATCH(SensitivityBlock)(q, R, Ts, D, heat, radius, surface, certified, n);
}
#else
// Without Highway every rod is the scalar code's.
void CertifiedSensitivities(const double *, const double *, const double *, const double *, double *, double *,
                            double *, unsigned char *certified, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        certified[i] = 0;
}
#endif

} // namespace Rodtherm::Model
#endif
