#include "model/every_target.hpp"
#include "model/float_batch.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

constexpr double fmin = std::numeric_limits<float>::min();
constexpr double fmax = std::numeric_limits<float>::max();

// The float nearest a double x with fmin <= |x| < fmax, ties to even, by
// integers: its 53-bit significand cut to 24 bits.
float nearestByIntegers(double x)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t sign = bits >> 63;
    const int exponent = int((bits >> 52) & 0x7FF) - 1023;
    std::uint64_t significand = (bits & ((std::uint64_t {1} << 52) - 1)) | (std::uint64_t {1} << 52);
    const std::uint64_t dropped = significand & ((std::uint64_t {1} << 29) - 1);
    significand >>= 29;
    const std::uint64_t half = std::uint64_t {1} << 28;
    if (dropped > half || (dropped == half && (significand & 1) != 0))
        ++significand;
    const float magnitude = std::ldexp(float(significand), exponent - 23); // exact: 24 bits, or 2^24
    return sign ? -magnitude : magnitude;
}

bool floatMidpoint(double x)
{
    return (std::bit_cast<std::uint64_t>(x) & ((std::uint64_t {1} << 29) - 1)) == (std::uint64_t {1} << 28);
}

// Doubles across the float range, its edges, floats and their midpoints.
std::vector<double> draws()
{
    std::mt19937_64 rng(2027);
    std::vector<double> x;
    auto any = [&] {
        return std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng),
                          std::uniform_int_distribution<int>(-160, 140)(rng));
    };
    for (int i = 0; i < 20000; ++i) {
        double v = any();
        switch (i % 6) {
        case 1: // a float
            v = double(float(v));
            break;
        case 2: { // a float midpoint
            const float f = float(v);
            v = (double(f) + double(std::nextafter(f, std::numeric_limits<float>::infinity()))) / 2;
            break;
        }
        case 3: // next to one
            v = std::nextafter((double(float(v)) + double(std::nextafter(float(v), 0.0f))) / 2,
                               i % 4 < 2 ? 0.0 : 1e300);
            break;
        case 4: { // the range's edges
            static constexpr double edges[] = {fmin,
                                               fmax,
                                               0.0,
                                               -0.0,
                                               std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::quiet_NaN(),
                                               fmax + 0x1p103,
                                               0x1p128};
            v = std::nextafter(edges[std::size_t(i / 6) % std::size(edges)], (i / 48) % 2 ? 0.0 : 1e300);
            break;
        }
        default:
            break;
        }
        x.push_back(std::bernoulli_distribution(0.5)(rng) ? -v : v);
    }
    return x;
}

TEST(FloatBatchTest, RoundsToNearestAndLeavesExactlyTheDoubtfulUnderEveryTargetAndMode)
{
    const std::vector<double> x = draws();
    const std::size_t n = x.size();
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            const std::string what = std::string(hwy::TargetName(target)) + " mode " + std::to_string(mode);
            std::vector<float> out(n, 12345.0f);
            std::vector<std::size_t> undecided(n, n);
            std::fesetround(mode);
            const std::size_t left = NearestFloats(x.data(), out.data(), n, undecided.data());
            std::fesetround(FE_TONEAREST);
            std::vector<bool> listed(n, false);
            for (std::size_t j = 0; j < left; ++j) {
                ASSERT_LT(undecided[j], n) << what;
                if (j > 0) {
                    ASSERT_GT(undecided[j], undecided[j - 1]) << what;
                }
                listed[undecided[j]] = true;
            }
            int wrong = 0;
            std::size_t midpoints = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double a = std::fabs(x[i]);
                const bool inRange = a >= fmin && a < fmax;
                const bool doubtful = !(inRange || x[i] == 0.0) || (inRange && floatMidpoint(x[i]));
                midpoints += inRange && floatMidpoint(x[i]) ? 1 : 0;
                if (doubtful) {
                    EXPECT_TRUE(listed[i]) << what << " " << x[i];
                } else if (listed[i]) {
                    ++wrong;
                    ADD_FAILURE() << what << ": " << x[i] << " left undecided";
                } else {
                    const float expected = x[i] == 0.0 ? float(x[i]) : nearestByIntegers(x[i]);
                    if (std::bit_cast<std::uint32_t>(out[i]) != std::bit_cast<std::uint32_t>(expected) && ++wrong <= 5)
                        ADD_FAILURE() << what << ": " << x[i] << " gives " << out[i] << ", nearest " << expected;
                }
            }
            EXPECT_EQ(wrong, 0) << what;
            EXPECT_GT(midpoints, n / 8) << what;
        }
    }
}

TEST(FloatBatchTest, WidensExactlyEveryLength)
{
    std::mt19937_64 rng(7);
    std::vector<float> in;
    for (int i = 0; i < 40; ++i)
        in.push_back(std::bit_cast<float>(std::uint32_t(rng())));
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        for (std::size_t n = 0; n <= in.size(); ++n) {
            std::vector<double> out(n + 1, 12345.0);
            WidenedFloats(in.data(), out.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                if (std::isnan(in[i]))
                    EXPECT_TRUE(std::isnan(out[i]));
                else
                    EXPECT_EQ(out[i], double(in[i])) << i;
            }
            EXPECT_EQ(out[n], 12345.0) << "wrote past the end, n = " << n;
        }
    }
}

TEST(FloatBatchTest, GathersDoublesAtEveryStepLengthAndAlignment)
{
    std::mt19937_64 rng(8);
    std::vector<double> pool(400);
    for (double &x : pool)
        x = std::bit_cast<double>(rng());
    // Bytes: the doubles copied at every offset 0..7, so that some start unaligned.
    std::vector<char> bytes(pool.size() * sizeof(double) + 16);
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        for (std::size_t offset : {std::size_t {0}, std::size_t {3}}) {
            std::memcpy(bytes.data() + offset, pool.data(), pool.size() * sizeof(double));
            for (std::ptrdiff_t k : {0, 1, 2, 3, 7, -1, -2}) {
                for (std::size_t n = 0; n <= 41; ++n) {
                    const std::ptrdiff_t step = k * std::ptrdiff_t(sizeof(double));
                    // Backwards from the last double for negative steps.
                    const std::size_t first = k < 0 ? pool.size() - 1 : 0;
                    const char *data = bytes.data() + offset + first * sizeof(double);
                    std::vector<double> out(n + 1, 12345.0);
                    GatheredDoubles(data, step, out.data(), n);
                    for (std::size_t i = 0; i < n; ++i) {
                        const double want = pool[std::size_t(std::ptrdiff_t(first) + std::ptrdiff_t(i) * k)];
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(want))
                                << hwy::TargetName(target) << " step " << k << " n " << n << " i " << i;
                    }
                    EXPECT_EQ(out[n], 12345.0) << "wrote past the end, n = " << n;
                }
            }
        }
    }
}

} // namespace
} // namespace Rodtherm

namespace Rodtherm {
namespace {

// Steps in bytes: the vector ones (every other double, both ways), whole
// doubles, and places that are not.
constexpr std::ptrdiff_t kScatterSteps[] = {16, -16, 8, -8, 24, 56, 9, 20};

TEST(FloatBatchTest, ScattersDoublesAndLeavesEveryOtherByteUnderEveryTarget)
{
    std::mt19937_64 rng(9);
    std::vector<double> in(41);
    for (double &x : in)
        x = std::bit_cast<double>(rng());
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        for (const std::size_t offset : {std::size_t {0}, std::size_t {3}}) {
            for (const std::ptrdiff_t step : kScatterSteps) {
                const std::size_t span = std::size_t(step < 0 ? -step : step);
                for (std::size_t n = 0; n <= in.size(); ++n) {
                    // Random bytes around and between the places, 16 more at each end.
                    std::vector<unsigned char> bytes(offset + span * n + 32);
                    for (unsigned char &b : bytes)
                        b = static_cast<unsigned char>(rng());
                    std::vector<unsigned char> want = bytes;
                    const std::size_t first = offset + 16 + (step < 0 ? span * (n == 0 ? 0 : n - 1) : 0);
                    for (std::size_t i = 0; i < n; ++i)
                        std::memcpy(want.data() + std::ptrdiff_t(first) + std::ptrdiff_t(i) * step, &in[i],
                                    sizeof(double));
                    ScatteredDoubles(in.data(), reinterpret_cast<char *>(bytes.data() + first), step, n);
                    std::size_t wrong = 0;
                    for (std::size_t b = 0; b < bytes.size(); ++b)
                        wrong += bytes[b] != want[b] ? 1 : 0;
                    EXPECT_EQ(wrong, 0u) << hwy::TargetName(target) << " step " << step << " offset " << offset << " n "
                                         << n;
                }
            }
        }
    }
}

// The last place of every other double just before a page that may be
// neither read nor written: a vector that reached the neighbour after it
// (to load and store it back, say) would fault.
TEST(FloatBatchTest, GathersAndScattersEveryOtherDoubleUpToAnInaccessiblePage)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void *mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char *const end = static_cast<char *>(mapped) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    std::vector<double> in(41), out(41);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = double(i) + 0.5;
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        for (std::size_t n = 1; n <= in.size(); ++n) {
            char *const data = end - 16 * n + 8;
            ScatteredDoubles(in.data(), data, 16, n);
            GatheredDoubles(data, 16, out.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(out[i], in[i]) << hwy::TargetName(target) << " n " << n << " i " << i;
        }
    }
    munmap(mapped, 2 * page);
}

} // namespace
} // namespace Rodtherm
