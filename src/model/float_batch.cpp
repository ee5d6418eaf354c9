// Float32 conversions for the batch kernels, one version per instruction
// set, chosen at run time.

#include "model/float_batch.hpp"

#include "model/nearest_rounding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef RODTHERM_HAVE_HIGHWAY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/float_batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "model/dispatch.hpp"

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Every other double: two vectors' worth loaded and their even lanes kept,
// while the second vector's last lane is still within the array; a gather
// for other steps of whole doubles; byte copies for the rest.
void GatherBlock(const char *data, std::ptrdiff_t step, double *out, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
#if HWY_TARGET != HWY_SCALAR
    if (aligned && step == 2 * std::ptrdiff_t(sizeof(double))) {
        const double *p = reinterpret_cast<const double *>(data);
        for (; i + N < n; i += N)
            hn::StoreU(hn::ConcatEven(d, hn::LoadU(d, p + 2 * i + N), hn::LoadU(d, p + 2 * i)), d, out + i);
    } else
#endif
            if (aligned && step != 0 && step % std::ptrdiff_t(sizeof(double)) == 0) {
        const hn::RebindToSigned<decltype(d)> di;
        const std::int64_t k = step / std::ptrdiff_t(sizeof(double));
        const auto index = hn::Mul(hn::Iota(di, 0), hn::Set(di, k));
        const double *p = reinterpret_cast<const double *>(data);
        for (; i + N <= n; i += N)
            hn::StoreU(hn::GatherIndex(d, p + std::ptrdiff_t(i) * k, index), d, out + i);
    }
    for (; i < n; ++i)
        std::memcpy(out + i, data + std::ptrdiff_t(i) * step, sizeof(double));
}

// Every other double, on x86 from AVX2 up: each vector's lanes spread over
// the even lanes of two and stored under a mask of those, an instruction
// that writes no masked-off lane (elsewhere a blended store may load and
// store back the odd lanes, which may be another thread's); whole vectors
// while the second one's last lane is still within the array. Byte copies
// for the rest.
void ScatterBlock(const double *in, char *data, std::ptrdiff_t step, std::size_t n)
{
    std::size_t i = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
    if (aligned && step == 2 * std::ptrdiff_t(sizeof(double))) {
        const hn::ScalableTag<double> d;
        const hn::RebindToSigned<decltype(d)> di;
        const std::size_t N = hn::Lanes(d);
        const auto halves = hn::ShiftRight<1>(hn::Iota(di, 0));
        const auto lower = hn::IndicesFromVec(d, halves);
        const auto upper = hn::IndicesFromVec(d, hn::Add(halves, hn::Set(di, std::int64_t(N / 2))));
        const auto even = hn::RebindMask(d, hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 1)), hn::Zero(di)));
        double *p = reinterpret_cast<double *>(data);
        for (; i + N < n; i += N) {
            const auto v = hn::LoadU(d, in + i);
            hn::BlendedStore(hn::TableLookupLanes(v, lower), even, d, p + 2 * i);
            hn::BlendedStore(hn::TableLookupLanes(v, upper), even, d, p + 2 * i + N);
        }
    }
#endif
    for (; i < n; ++i)
        std::memcpy(data + std::ptrdiff_t(i) * step, in + i, sizeof(double));
}

void WidenBlock(const float *in, double *out, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= n; i += N)
        hn::StoreU(hn::PromoteTo(d, hn::LoadU(df, in + i)), d, out + i);
    for (; i < n; ++i)
        out[i] = in[i];
}

// Between the least normal float and the largest one, floats are spaced by
// 2^(e-23) in [2^e, 2^(e+1)), and their midpoints are the doubles whose 29
// low fraction bits are 1 followed by 28 zeros (2^(e-24) over the double
// spacing 2^(e-52)); there every other double rounds to the nearer float
// by the conversion, which rounds to nearest under the guard of the caller.
std::size_t RoundBlock(const double *x, float *out, std::size_t n, std::size_t *undecided)
{
    using D = hn::ScalableTag<double>;
    const D d;
    const hn::Rebind<float, D> df;
    const hn::RebindToUnsigned<D> du;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    const auto low = hn::Set(du, 0x1FFFFFFFull);
    const auto middle = hn::Set(du, 0x10000000ull);
    const auto least = hn::Set(d, static_cast<double>(std::numeric_limits<float>::min()));
    const auto largest = hn::Set(d, static_cast<double>(std::numeric_limits<float>::max()));
    std::size_t count = 0;
    alignas(64) float fs[kMaxLanes];
    alignas(64) double flags[kMaxLanes];
    // The vector at p, rows base to base + m - 1 (a whole one, or the tail's copy).
    auto block = [&](const double *p, std::size_t base, std::size_t m) {
        const auto v = hn::LoadU(d, p);
        const auto a = hn::Abs(v);
        const auto inRange = hn::Or(hn::And(hn::Ge(a, least), hn::Lt(a, largest)), hn::Eq(v, hn::Zero(d)));
        const auto midpoint = hn::RebindMask(d, hn::Eq(hn::And(hn::BitCast(du, v), low), middle));
        const auto decided = hn::AndNot(midpoint, inRange);
        const auto f = hn::DemoteTo(df, v);
        if (m == N && hn::AllTrue(d, decided)) {
            hn::StoreU(f, df, out + base);
            return;
        }
        hn::Store(f, df, fs);
        hn::Store(hn::IfThenElseZero(decided, hn::Set(d, 1.0)), d, flags);
        for (std::size_t j = 0; j < m; ++j) {
            if (flags[j] == 1.0)
                out[base + j] = fs[j];
            else
                undecided[count++] = base + j;
        }
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N)
        block(x + i, i, N);
    if (i < n) {
        alignas(64) double tail[kMaxLanes] = {};
        std::memcpy(tail, x + i, (n - i) * sizeof(double));
        block(tail, i, n - i);
    }
    return count;
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm {

#ifdef RODTHERM_HAVE_HIGHWAY
RODTHERM_EXPORT(GatherBlock);
RODTHERM_EXPORT(ScatterBlock);
RODTHERM_EXPORT(WidenBlock);
RODTHERM_EXPORT(RoundBlock);

void GatheredDoubles(const char *data, std::ptrdiff_t step, double *out, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(GatherBlock)(data, step, out, n);
}

void ScatteredDoubles(const double *in, char *data, std::ptrdiff_t step, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(ScatterBlock)(in, data, step, n);
}

void WidenedFloats(const float *in, double *out, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(WidenBlock)(in, out, n);
}

std::size_t NearestFloats(const double *x, float *out, std::size_t n, std::size_t *undecided) noexcept
{
    const NearestRounding nearest;
    return RODTHERM_DISPATCH(RoundBlock)(x, out, n, undecided);
}
#else
void GatheredDoubles(const char *data, std::ptrdiff_t step, double *out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + i, data + std::ptrdiff_t(i) * step, sizeof(double));
}

void ScatteredDoubles(const double *in, char *data, std::ptrdiff_t step, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(data + std::ptrdiff_t(i) * step, in + i, sizeof(double));
}

void WidenedFloats(const float *in, double *out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i];
}

// Without Highway every row is the caller's to round.
std::size_t NearestFloats(const double *, float *, std::size_t n, std::size_t *undecided) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        undecided[i] = i;
    return n;
}
#endif

} // namespace Rodtherm
#endif
