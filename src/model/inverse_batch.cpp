// The inverses for many rods: the vector kernels of inverse_batch-inl.h,
// the scalar function for every lane they do not certify.

#include "model/inverse_batch.hpp"

#include "model/batch.hpp"
#include "model/inverse.hpp"
#include "model/nearest_rounding.hpp"

#include <algorithm>
#include <cstddef>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/inverse_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/dispatch.hpp"
#include "model/inverse_batch-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Rows [0, n) of one inverse (kRadius: the radius, else the power density)
// into out; how many the vector code certified. The inputs of a vector are
// held in registers or on the stack before out, which may be one of them,
// is written; the last rows go through one padded vector.
template<bool kRadius, bool kRadial>
HWY_NOINLINE std::size_t solveRows(const double *a, const double *Ts, const double *T, const double *r, double *out,
                                   std::size_t n)
{
    using D = hn::ScalableTag<double>;
    using V = hn::Vec<D>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    auto lanes = [&](V va, V vTs, V vT, V vr, hn::Mask<D> &certified) RODTHERM_INVERSE_INLINE_LAMBDA {
        if constexpr (kRadius)
            return Kernels::radiusLanes<kRadial>(d, va, vTs, vT, vr, certified);
        else
            return Kernels::heatDensityLanes<kRadial>(d, va, vTs, vT, vr, certified);
    };
    std::size_t done = 0;
    alignas(64) double sa[kMaxLanes], sTs[kMaxLanes], sT[kMaxLanes], sr[kMaxLanes], sx[kMaxLanes], flags[kMaxLanes];
    // The vector of the stack's rows, of which the first m are written.
    auto settle = [&](std::size_t i, std::size_t m, V x, hn::Mask<D> certified) {
        hn::Store(x, d, sx);
        hn::Store(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, flags);
        for (std::size_t j = 0; j < m; ++j) {
            if (flags[j] == 1.0) {
                out[i + j] = sx[j];
                ++done;
            } else {
                out[i + j] = kRadius ? RadialRadius(sa[j], sTs[j], sT[j], sr[j])
                                     : RadialHeatDensity(sa[j], sTs[j], sT[j], sr[j]);
            }
        }
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const V va = hn::LoadU(d, a + i);
        const V vTs = hn::LoadU(d, Ts + i);
        const V vT = hn::LoadU(d, T + i);
        const V vr = kRadial ? hn::LoadU(d, r + i) : hn::Zero(d);
        hn::Mask<D> certified;
        const V x = lanes(va, vTs, vT, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            hn::StoreU(x, d, out + i);
            done += N;
            continue;
        }
        hn::Store(va, d, sa);
        hn::Store(vTs, d, sTs);
        hn::Store(vT, d, sT);
        hn::Store(vr, d, sr);
        settle(i, N, x, certified);
    }
    if (i < n) {
        const std::size_t m = n - i;
        for (std::size_t j = 0; j < N; ++j) {
            const std::size_t k = i + (j < m ? j : 0);
            sa[j] = a[k];
            sTs[j] = Ts[k];
            sT[j] = T[k];
            sr[j] = kRadial ? r[k] : 0.0;
        }
        hn::Mask<D> certified;
        const V x = lanes(hn::Load(d, sa), hn::Load(d, sTs), hn::Load(d, sT), hn::Load(d, sr), certified);
        settle(i, m, x, certified);
    }
    return done;
}

void HeatDensityBlock(const double *R, const double *Ts, const double *T, const double *r, double *out, std::size_t n)
{
    if (r)
        solveRows<false, true>(R, Ts, T, r, out, n);
    else
        solveRows<false, false>(R, Ts, T, nullptr, out, n);
}

void RadiusBlock(const double *q, const double *Ts, const double *T, const double *r, double *out, std::size_t n)
{
    if (r)
        solveRows<true, true>(q, Ts, T, r, out, n);
    else
        solveRows<true, false>(q, Ts, T, nullptr, out, n);
}

// The count of certified rows, solved in blocks into a scratch buffer.
std::size_t CountInverse(bool radius, const double *a, const double *Ts, const double *T, const double *r,
                         std::size_t n)
{
    std::size_t count = 0;
    double scratch[256];
    for (std::size_t i = 0; i < n; i += 256) {
        const std::size_t m = std::min<std::size_t>(256, n - i);
        const double *ri = r ? r + i : nullptr;
        if (radius)
            count += ri ? solveRows<true, true>(a + i, Ts + i, T + i, ri, scratch, m)
                        : solveRows<true, false>(a + i, Ts + i, T + i, nullptr, scratch, m);
        else
            count += ri ? solveRows<false, true>(a + i, Ts + i, T + i, ri, scratch, m)
                        : solveRows<false, false>(a + i, Ts + i, T + i, nullptr, scratch, m);
    }
    return count;
}

// How many of the candidates x[i] (whole vectors only; magnitudes for the
// power density) the residual test certifies.
std::size_t CountInverseCandidates(bool radius, const double *a, const double *Ts, const double *T, const double *r,
                                   const double *x, std::size_t n)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        const hn::Vec<D> vx = hn::LoadU(d, x + i);
        const hn::Vec<D> va = hn::LoadU(d, a + i), vTs = hn::LoadU(d, Ts + i), vT = hn::LoadU(d, T + i);
        // (With r = 0 the radial forms compute the centre's values exactly.)
        const hn::Vec<D> vr = r ? hn::LoadU(d, r + i) : hn::Zero(d);
        hn::Mask<D> certified;
        if (radius)
            Kernels::radiusLanes<true>(d, va, vTs, vT, vr, certified, &vx);
        else
            Kernels::heatDensityLanes<true>(d, va, vTs, vT, vr, certified, &vx);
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
RODTHERM_EXPORT(HeatDensityBlock);
RODTHERM_EXPORT(RadiusBlock);
RODTHERM_EXPORT(CountInverse);
RODTHERM_EXPORT(CountInverseCandidates);

void RadialHeatDensities(const double *R, const double *Ts, const double *T, const double *r, double *out,
                         std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(HeatDensityBlock)(R, Ts, T, r, out, n);
}

void RadialRadii(const double *q, const double *Ts, const double *T, const double *r, double *out,
                 std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(RadiusBlock)(q, Ts, T, r, out, n);
}

std::size_t InverseCertifiedRows(InverseKind kind, const double *a, const double *Ts, const double *T, const double *r,
                                 std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountInverse)(kind == InverseKind::Radius, a, Ts, T, r, n);
}

std::size_t InverseCertifiedCandidates(InverseKind kind, const double *a, const double *Ts, const double *T,
                                       const double *r, const double *x, std::size_t n) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(CountInverseCandidates)(kind == InverseKind::Radius, a, Ts, T, r, x, n);
}
#else
void RadialHeatDensities(const double *R, const double *Ts, const double *T, const double *r, double *out,
                         std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialHeatDensity(R[i], Ts[i], T[i], r ? r[i] : 0.0);
}

void RadialRadii(const double *q, const double *Ts, const double *T, const double *r, double *out,
                 std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialRadius(q[i], Ts[i], T[i], r ? r[i] : 0.0);
}

std::size_t InverseCertifiedRows(InverseKind, const double *, const double *, const double *, const double *,
                                 std::size_t) noexcept
{
    return 0;
}

std::size_t InverseCertifiedCandidates(InverseKind, const double *, const double *, const double *, const double *,
                                       const double *, std::size_t) noexcept
{
    return 0;
}
#endif

// (The radial functions take r = nullptr for the centre inside.)
void HeatDensities(const double *R, const double *Ts, const double *T0, double *out, std::size_t n) noexcept
{
    RadialHeatDensities(R, Ts, T0, nullptr, out, n);
}

void Radii(const double *q, const double *Ts, const double *T0, double *out, std::size_t n) noexcept
{
    RadialRadii(q, Ts, T0, nullptr, out, n);
}

namespace {

// Ts from (q, R, T) is the forward root with the heat negated, as in the
// scalar function: the forward kernel on blocks of -q. A block's q is
// copied before out, which may be q, is written.
template<class Forward> void surfaceRows(const double *q, std::size_t n, const Forward &forward)
{
    constexpr std::size_t kBlock = 1024;
    double negated[kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        for (std::size_t j = 0; j < m; ++j)
            negated[j] = -q[i + j];
        forward(negated, i, m);
    }
}

} // namespace

void SurfaceTemperatures(const double *q, const double *R, const double *T0, double *out, std::size_t n) noexcept
{
    const NearestRounding nearest;
    surfaceRows(q, n, [&](const double *minusQ, std::size_t i, std::size_t m) {
        CenterTemperatures(minusQ, R + i, T0 + i, out + i, m, nearest);
    });
}

void RadialSurfaceTemperatures(const double *q, const double *R, const double *T, const double *r, double *out,
                               std::size_t n) noexcept
{
    const NearestRounding nearest;
    surfaceRows(q, n, [&](const double *minusQ, std::size_t i, std::size_t m) {
        RadialTemperatures(minusQ, R + i, T + i, r + i, out + i, m, nearest);
    });
}

} // namespace Rodtherm
#endif
