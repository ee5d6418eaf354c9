// The batch kernel: the three certified tests of batch-inl.h in turn, each
// on whole vectors of the rows the one before leaves, and the scalar
// function for every row none certifies; the dispatch to the instruction
// set chosen at run time. The quick test has two tries, on the series'
// candidate and on a Newton step from it; the rows it leaves with a rise
// too large for the double-double test go straight to the large-rise test.

#include "model/batch.hpp"

#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"
#include "model/nearest_float.hpp"
#include "model/nearest_rounding.hpp"
#include "model/quartic.hpp"
#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#ifdef RODTHERM_HAVE_HIGHWAY
// Compiled once per target that Highway supports here; the right one is
// chosen at run time (or, with RODTHERM_HIGHWAY_STATIC, at compile time).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/batch-inl.h"
#include "model/dispatch.hpp"
#include "model/leftovers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The tests after the quick one, as Leftovers take them. (With r = 0 the
// radial forms compute the centre's values exactly: one copy of each
// serves both.)
struct DoubleDoubleTest {
    template<class D> Vec<D> operator()(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified) const
    {
        return doubleDoubleTest(d, q, R, Ts, r, certified);
    }
};

struct LargeRiseTest {
    template<class D> Vec<D> operator()(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified) const
    {
        return largeRiseTest(d, q, R, Ts, r, certified);
    }
};

// A lane the quick test leaves with a rise |x - Ts| beyond this share of
// |x| the double-double test would leave too (it certifies rises of at
// most about 0.6 % of T on physical rows, its one Newton step falling
// short beyond): it goes straight to the large-rise test. Where the share
// misleads, a row only takes the longer way to the same bits.
constexpr double kLargeRiseShare = 0x1p-6;

template<bool kRadial> struct Temperature {
    double operator()(double q, double R, double Ts, double r) const
    {
        return kRadial ? RadialTemperature(q, R, Ts, r) : CenterTemperature(q, R, Ts);
    }
};

// A vector of rows i.. of a column: contiguous doubles, or every other
// double of an array, two vectors' worth and their even lanes while the
// second one's last lane is still within the array (else lane by lane):
// the column streams in while the tests run, not in a pass of its own.
template<class D> HWY_INLINE Vec<D> loadRows(D d, const double *p, std::size_t i, std::size_t)
{
    return hn::LoadU(d, p + i);
}

HWY_INLINE double rowAt(const double *p, std::size_t i)
{
    return p[i];
}

template<class D> HWY_INLINE Vec<D> loadRows(D d, const DoubleColumn &c, std::size_t i, [[maybe_unused]] std::size_t n)
{
    if (c.step == 1)
        return hn::LoadU(d, c.p + i);
    const std::size_t N = hn::Lanes(d);
    const double *p = c.p + 2 * i;
#if !defined(RODTHERM_HIGHWAY_STATIC) && HWY_TARGET != HWY_SCALAR
    if (i + N < n)
        return hn::ConcatEven(d, hn::LoadU(d, p + N), hn::LoadU(d, p));
#endif
    alignas(64) double rows[HWY_MAX_BYTES / sizeof(double)];
    for (std::size_t j = 0; j < N; ++j)
        rows[j] = p[2 * j];
    return hn::Load(d, rows);
}

HWY_INLINE double rowAt(const DoubleColumn &c, std::size_t i)
{
    return c.p[i * c.step];
}

// Rows i.. of a vector stored: to contiguous doubles, or to every other
// double of an array, on x86 from AVX2 up by stores under a mask of the
// even lanes (which write no other lane: blended stores elsewhere may load
// and store back the doubles between, which may be another thread's) while
// the second one's last lane is still within the array; else lane by lane.
template<class D> HWY_INLINE void storeRows(D d, Vec<D> x, double *out, std::size_t i, std::size_t)
{
    hn::StoreU(x, d, out + i);
}

template<class D>
HWY_INLINE void storeRows(D d, Vec<D> x, const DoublePlaces &out, std::size_t i, [[maybe_unused]] std::size_t n)
{
    if (out.step == 1) {
        hn::StoreU(x, d, out.p + i);
        return;
    }
    const std::size_t N = hn::Lanes(d);
    double *p = out.p + 2 * i;
#if !defined(RODTHERM_HIGHWAY_STATIC) && HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    if (i + N < n) {
        const hn::RebindToSigned<D> di;
        const auto halves = hn::ShiftRight<1>(hn::Iota(di, 0));
        const auto even = hn::RebindMask(d, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 1)), hn::Zero(di)));
        hn::BlendedStore(hn::TableLookupLanes(x, hn::IndicesFromVec(d, halves)), even, d, p);
        hn::BlendedStore(
                hn::TableLookupLanes(x, hn::IndicesFromVec(d, hn::Add(halves, hn::Set(di, std::int64_t(N / 2))))), even,
                d, p + N);
        return;
    }
#endif
    alignas(64) double rows[HWY_MAX_BYTES / sizeof(double)];
    hn::Store(x, d, rows);
    for (std::size_t j = 0; j < N; ++j)
        p[2 * j] = rows[j];
}

// One Newton step on Phi from x in plain doubles, with Phi, P1, P2 and P3
// as the quick test computes them: the quick test's second candidate,
// where the series' first, within about (D/T)^3 D of the root, misses by
// more than half an ulp (D/T beyond about 1e-4 on physical rows). Any x
// will do: the test is on x.
template<bool kRadial, class D> HWY_INLINE Vec<D> newtonStep(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Vec<D> x)
{
    const Vec<D> H = heatOf<kRadial>(q, R, r);
    const Vec<D> four = hn::Set(d, 4.0);
    const Vec<D> b3 = hn::Set(d, kB3);
    const Vec<D> P1 = mulAdd(mulAdd(mulAdd(four, Ts, b3), Ts, hn::Set(d, 2.0 * kC)), Ts, hn::Set(d, kD));
    const Vec<D> P2 = mulAdd(mulAdd(hn::Set(d, 6.0), Ts, b3), Ts, hn::Set(d, kC));
    const Vec<D> P3 = mulAdd(four, Ts, hn::Set(d, kB));
    const Vec<D> e = hn::Sub(x, Ts);
    const Vec<D> phi = mulAdd(hn::Mul(e, e), mulAdd(hn::Add(P3, e), e, P2), hn::Sub(hn::Mul(e, P1), H));
    // F'(x) = P1 + 2 P2 e + 3 P3 e^2 + 4 e^3.
    const Vec<D> slope = mulAdd(mulAdd(mulAdd(four, e, hn::Mul(hn::Set(d, 3.0), P3)), e, hn::Add(P2, P2)), e, P1);
    return hn::Sub(x, hn::Div(phi, slope));
}

// Not inlined: each instantiation once, however many callers.
template<bool kRadial, class Column, class Out>
HWY_NOINLINE CertifiedCounts solveAll(Column q, Column R, Column Ts, Column r, Out out, std::size_t n)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    // The quick test's second try and the large rises' shortcut past the
    // double-double test: on vectors of more than four lanes (AVX-512) both
    // cost more than they save, on physical rows.
    constexpr bool kShortcuts = hn::MaxLanes(D()) <= 4;
    // The rows the quick test leaves: the double-double test, then the
    // large-rise test, then the scalar function.
    using Places = std::remove_cv_t<std::remove_reference_t<Out>>;
    ScalarRows<Temperature<kRadial>, Places> scalar {out};
    Leftovers<D, LargeRiseTest, decltype(scalar), Places> largeRise(out, scalar);
    Leftovers<D, DoubleDoubleTest, decltype(largeRise), Places> leftovers(out, largeRise);
    std::size_t quick = 0;
    // A vector some of whose lanes the quick test left: x where it passed,
    // the rest kept for the next tier (inputs read before out is written).
    auto settle = [&](std::size_t i, Vec<D> x, Mask<D> certified, Vec<D> vq, Vec<D> vR, Vec<D> vTs,
                      Vec<D> vr) RODTHERM_INLINE_LAMBDA {
        alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], flags[kMaxLanes];
        hn::Store(vq, d, sq);
        hn::Store(vR, d, sR);
        hn::Store(vTs, d, sTs);
        hn::Store(vr, d, sr);
        // 1 where the quick test passed, 2 where the rise is large.
        Vec<D> flag = hn::IfThenElseZero(certified, hn::Set(d, 1.0));
        if constexpr (kShortcuts) {
            const Mask<D> large = hn::Gt(hn::Abs(hn::Sub(x, vTs)), hn::Mul(hn::Abs(x), hn::Set(d, kLargeRiseShare)));
            flag = hn::IfThenElse(certified, flag, hn::IfThenElseZero(large, hn::Set(d, 2.0)));
        }
        hn::Store(flag, d, flags);
        storeRows(d, x, out, i, n);
        for (std::size_t j = 0; j < N; ++j) {
            if (flags[j] == 1.0)
                ++quick;
            else if (kShortcuts && flags[j] == 2.0)
                largeRise.add(i + j, sq[j], sR[j], sTs[j], sr[j]);
            else
                leftovers.add(i + j, sq[j], sR[j], sTs[j], sr[j]);
        }
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const Vec<D> vq = loadRows(d, q, i, n);
        const Vec<D> vR = loadRows(d, R, i, n);
        const Vec<D> vTs = loadRows(d, Ts, i, n);
        const Vec<D> vr = kRadial ? loadRows(d, r, i, n) : hn::Zero(d);
        Mask<D> certified;
        Vec<D> x = quickTest<kRadial>(d, vq, vR, vTs, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            storeRows(d, x, out, i, n);
            quick += N;
            continue;
        }
        // The second try, for the lanes the first left.
        if constexpr (kShortcuts) {
            const Vec<D> next = newtonStep<kRadial>(d, vq, vR, vTs, vr, x);
            Mask<D> again;
            quickTest<kRadial>(d, vq, vR, vTs, vr, again, &next);
            x = hn::IfThenElse(certified, x, next);
            certified = hn::Or(certified, again);
            if (hn::AllTrue(d, certified)) {
                storeRows(d, x, out, i, n);
                quick += N;
                continue;
            }
        }
        settle(i, x, certified, vq, vR, vTs, vr);
    }
    // The last rows (less than a vector) go to the next test directly.
    for (; i < n; ++i)
        leftovers.add(i, rowAt(q, i), rowAt(R, i), rowAt(Ts, i), kRadial ? rowAt(r, i) : 0.0);
    leftovers.finish();
    return {quick, leftovers.certified(), largeRise.certified()};
}

void CenterBlock(const double *q, const double *R, const double *Ts, double *out, std::size_t n)
{
    solveAll<false, const double *, double *>(q, R, Ts, nullptr, out, n);
}

void RadialBlock(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    solveAll<true, const double *, double *>(q, R, Ts, r, out, n);
}

void CenterColumnsBlock(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoublePlaces &out,
                        std::size_t n)
{
    solveAll<false, DoubleColumn, DoublePlaces>(q, R, Ts, {nullptr, 1}, out, n);
}

void RadialColumnsBlock(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoubleColumn &r,
                        const DoublePlaces &out, std::size_t n)
{
    solveAll<true, DoubleColumn, DoublePlaces>(q, R, Ts, r, out, n);
}

// The tally of the rows, solved in blocks into a scratch buffer.
CertifiedCounts CountCertified(const double *q, const double *R, const double *Ts, const double *r, std::size_t n)
{
    CertifiedCounts counts;
    double scratch[256];
    for (std::size_t i = 0; i < n; i += 256) {
        const std::size_t m = std::min<std::size_t>(256, n - i);
        const CertifiedCounts t = r
                ? solveAll<true, const double *, double *>(q + i, R + i, Ts + i, r + i, scratch, m)
                : solveAll<false, const double *, double *>(q + i, R + i, Ts + i, nullptr, scratch, m);
        counts.quickTest += t.quickTest;
        counts.doubleDoubleTest += t.doubleDoubleTest;
        counts.largeRiseTest += t.largeRiseTest;
    }
    return counts;
}

// How many candidates x[i] the given test certifies as the rounded root.
std::size_t CountCandidates(const double *q, const double *R, const double *Ts, const double *r, const double *x,
                            std::size_t n, BatchTest test)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        const Vec<D> vx = hn::LoadU(d, x + i);
        const Vec<D> vr = r ? hn::LoadU(d, r + i) : hn::Zero(d);
        Mask<D> certified;
        if (test == BatchTest::Quick && r)
            quickTest<true>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else if (test == BatchTest::Quick)
            quickTest<false>(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else if (test == BatchTest::DoubleDouble)
            doubleDoubleTest(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
        else
            largeRiseTest(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i), vr, certified, &vx);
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
    // RN(x) is T rounded to a float unless x is such a midpoint itself,
    // where the side of the root is decided exactly. F rises above its
    // minimum t* and falls below it; x, a float midpoint, is no neighbour
    // of t*, so the root lies on x's side of t*.
    return NearestFloat(x, [&] {
        const int residual = exactResidual(x, q, R, Ts, r).sign();
        const bool rising = x > Model::kMinimumAbove;
        return residual == 0 ? 0 : (residual > 0) == rising ? 1 : -1;
    });
}

#ifdef RODTHERM_HAVE_HIGHWAY
RODTHERM_EXPORT(CenterBlock);
RODTHERM_EXPORT(RadialBlock);
RODTHERM_EXPORT(CenterColumnsBlock);
RODTHERM_EXPORT(RadialColumnsBlock);
RODTHERM_EXPORT(CountCertified);
RODTHERM_EXPORT(CountCandidates);
RODTHERM_EXPORT(Target);

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n,
                        const NearestRounding &) noexcept
{
    RODTHERM_DISPATCH(CenterBlock)(q, R, Ts, out, n);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n,
                        const NearestRounding &) noexcept
{
    RODTHERM_DISPATCH(RadialBlock)(q, R, Ts, r, out, n);
}

void CenterTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoublePlaces &out,
                        std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(CenterColumnsBlock)(q, R, Ts, out, n);
}

void RadialTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoubleColumn &r,
                        const DoublePlaces &out, std::size_t n) noexcept
{
    const NearestRounding nearest;
    RODTHERM_DISPATCH(RadialColumnsBlock)(q, R, Ts, r, out, n);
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
    return RODTHERM_DISPATCH(CountCandidates)(q, R, Ts, r, x, n, test);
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

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n,
                        const NearestRounding &) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = CenterTemperature(q[i], R[i], Ts[i]);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n,
                        const NearestRounding &) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperature(q[i], R[i], Ts[i], r[i]);
}

void CenterTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoublePlaces &out,
                        std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = CenterTemperature(q.p[i * q.step], R.p[i * R.step], Ts.p[i * Ts.step]);
}

void RadialTemperatures(const DoubleColumn &q, const DoubleColumn &R, const DoubleColumn &Ts, const DoubleColumn &r,
                        const DoublePlaces &out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperature(q.p[i * q.step], R.p[i * R.step], Ts.p[i * Ts.step], r.p[i * r.step]);
}
#endif

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    const NearestRounding nearest;
    CenterTemperatures(q, R, Ts, out, n, nearest);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    const NearestRounding nearest;
    RadialTemperatures(q, R, Ts, r, out, n, nearest);
}

} // namespace Rodtherm
#endif
