#include "numerics/dyadic.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace Rodtherm {
namespace {

// The sign of a*b + c*d - e*f with MPFR, wide enough to be exact.
int mpfrSign(double a, double b, double c, double d, double e, double f)
{
    mpfr_t x, y;
    mpfr_inits2(6000, x, y, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_mul_d(x, x, b, MPFR_RNDN);
    mpfr_set_d(y, c, MPFR_RNDN);
    mpfr_mul_d(y, y, d, MPFR_RNDN);
    mpfr_add(x, x, y, MPFR_RNDN);
    mpfr_set_d(y, e, MPFR_RNDN);
    mpfr_mul_d(y, y, f, MPFR_RNDN);
    mpfr_sub(x, x, y, MPFR_RNDN);
    const int s = mpfr_sgn(x);
    mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
    return s;
}

int dyadicSign(double a, double b, double c, double d, double e, double f)
{
    auto D = [](double v) { return Dyadic::fromDouble(v); };
    return (D(a) * D(b) + D(c) * D(d) - D(e) * D(f)).sign();
}

double wide(std::mt19937_64 &rng)
{
    const double m = std::uniform_real_distribution<double>(-1, 1)(rng);
    return std::ldexp(m, std::uniform_int_distribution<int>(-1074, 1023)(rng));
}

TEST(DyadicTest, SignsOfSumsOfProductsMatchMpfr)
{
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        double v[6];
        for (double &x : v)
            x = wide(rng);
        // Near cancellation: e*f close to a*b, and exactly equal now and then.
        if (i % 3 == 0) {
            v[4] = v[0];
            v[5] = std::nextafter(v[1], i % 2 ? 0.0 : 1.0);
            v[2] = i % 6 == 0 ? 0.0 : std::ldexp(v[2], -600);
        }
        ASSERT_EQ(dyadicSign(v[0], v[1], v[2], v[3], v[4], v[5]), mpfrSign(v[0], v[1], v[2], v[3], v[4], v[5]))
                << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << ' ' << v[4] << ' ' << v[5];
    }
}

TEST(DyadicTest, ExactCancellationIsZero)
{
    const Dyadic a = Dyadic::fromDouble(0.1);
    const Dyadic b = Dyadic::fromDouble(-3e300);
    EXPECT_EQ((a * b - b * a).sign(), 0);
    EXPECT_EQ((a + b - a - b).sign(), 0);
    EXPECT_EQ(Dyadic().sign(), 0);
    EXPECT_EQ(Dyadic::fromDouble(-0.0).sign(), 0);
}

TEST(DyadicTest, PartsCoverTheWholeIntegerRange)
{
    const Dyadic least = Dyadic::fromParts(std::numeric_limits<std::int64_t>::min(), 0);
    EXPECT_EQ(least.sign(), -1);
    EXPECT_EQ((least + Dyadic::fromParts(1, 63)).sign(), 0);
    EXPECT_EQ(compare(Dyadic::fromParts(3, -1), Dyadic::fromDouble(1.5)), 0);
    EXPECT_EQ(compare(Dyadic::fromDouble(std::numeric_limits<double>::denorm_min()), Dyadic::fromParts(1, -1074)), 0);
    EXPECT_EQ(compare(Dyadic::fromDouble(std::numeric_limits<double>::max()),
                      Dyadic::fromParts(1, 1024) - Dyadic::fromParts(1, 971)),
              0);
}

TEST(DyadicTest, EstimateIsCloseToTheValue)
{
    const Dyadic x = Dyadic::fromDouble(1e103) * Dyadic::fromDouble(-7e200) + Dyadic::fromDouble(3.0);
    const Dyadic::Estimate e = x.estimate();
    EXPECT_NEAR(std::ldexp(e.mantissa, e.exponent - 1000) / std::ldexp(-7e303, -1000), 1.0, 1e-15);
}

} // namespace
} // namespace Rodtherm
