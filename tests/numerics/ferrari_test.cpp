/*
 * Runs Ferrari and FerrariResolvent on fixed and random complex quartics. Calls to Ferrari go
 * through solve, which fills all four slots with a sentinel first, so a test can tell a slot that
 * was written from one left alone. The fixed cases pin slot order and the results for degenerate
 * or non-finite coefficients; the random case substitutes the results back into the equations
 * using std::complex.
 */
#include "numerics/ferrari.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace Rodtherm {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Finite on purpose: isSentinel compares with ==, which a NaN marker could never satisfy.
constexpr Complex sentinel {7.0, -7.0};

using Slots = std::array<Complex, 4>;

Slots solve(Complex a, Complex b, Complex c, Complex d, Complex e)
{
    Slots x;
    x.fill(sentinel);
    Ferrari(x, a, b, c, d, e);
    return x;
}

bool isSentinel(Complex z)
{
    return z.re == sentinel.re && z.im == sentinel.im;
}

bool isNaNPair(Complex z)
{
    return std::isnan(z.re) && std::isnan(z.im);
}

TEST(FerrariTest, QuarticPowerTakesDegeneratePathAndLeavesUpperSlots)
{
    const Slots x = solve({1.0, 0.0}, {}, {}, {}, {});
    for (int i : {0, 1}) {
        EXPECT_EQ(x[i].re, 0.0) << "slot " << i;
        EXPECT_EQ(x[i].im, 0.0) << "slot " << i;
    }
    EXPECT_TRUE(isSentinel(x[2]));
    EXPECT_TRUE(isSentinel(x[3]));
}

TEST(FerrariTest, ZeroLeadingCoefficientGivesNaNInLowerSlotsOnly)
{
    const Slots x = solve({0.0, 0.0}, {2.9e-06, 0.0}, {-0.0124, 0.0}, {26.3, 0.0}, {-1.0, 0.0});
    EXPECT_TRUE(isNaNPair(x[0]));
    EXPECT_TRUE(isNaNPair(x[1]));
    EXPECT_TRUE(isSentinel(x[2]));
    EXPECT_TRUE(isSentinel(x[3]));
}

const Complex one {1.0, 0.0};
const Complex modelB {2.9e-06, 0.0};
const Complex modelC {-0.0124, 0.0};
const Complex modelD {26.3, 0.0};

TEST(FerrariTest, ModelQuarticWithZeroConstantHasFixedSlotOrder)
{
    const Slots x = solve(one, modelB, modelC, modelD, {0.0, 0.0});
    // With a zero constant term t = 0 is a root, so this slot is held to an absolute bound. The
    // other three must sum to -b: -2.9752376 + 2 * 1.48761735 = -2.9e-06.
    EXPECT_LT(std::hypot(x[0].re, x[0].im), 2e-15);
    EXPECT_NEAR(x[1].re, -2.9752376, 1e-7);
    EXPECT_EQ(x[1].im, 0.0);
    EXPECT_NEAR(x[2].re, 1.48761735, 1e-8);
    EXPECT_NEAR(x[2].im, -2.5742231, 1e-7);
    EXPECT_NEAR(x[3].re, 1.48761735, 1e-8);
    EXPECT_NEAR(x[3].im, 2.5742231, 1e-7);
}

struct ConstantRow {
    const char *name;
    double e;
};

void PrintTo(const ConstantRow &row, std::ostream *os)
{
    *os << row.name;
}

class NonFiniteConstant : public ::testing::TestWithParam<ConstantRow>
{
};

// A NaN radicand makes sqrtn give zero, so the slots come from b, c, d alone.
TEST_P(NonFiniteConstant, GivesFiniteSlotsFromOtherCoefficients)
{
    const Slots x = solve(one, modelB, modelC, modelD, {GetParam().e, 0.0});
    const double expected[4][2]
            = {{11.980962, 0.0}, {-12.071884, 0.0}, {0.045459881, -12.026079}, {0.045459881, 12.026079}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(x[i].re, expected[i][0], 1e-6 * std::fabs(expected[i][0])) << "slot " << i;
        // Slots 0 and 1 expect an imaginary part of 0, where the relative tolerance vanishes; the
        // added 1e-12 leaves room for rounding.
        EXPECT_NEAR(x[i].im, expected[i][1], 1e-6 * std::fabs(expected[i][1]) + 1e-12) << "slot " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ferrari, NonFiniteConstant,
                         ::testing::Values(ConstantRow {"NaN", nan}, ConstantRow {"MinusInfinity", -inf},
                                           ConstantRow {"PlusInfinity", inf}),
                         RodthermTest::ByName());

using C = std::complex<double>;

C toStd(Complex z)
{
    return {z.re, z.im};
}

TEST(FerrariTest, RandomCoefficientsGiveSmallResiduals)
{
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    auto draw = [&] { return Complex {part(rng), part(rng)}; };
    int draws = 0;
    while (draws < 4000) {
        const Complex a = draw();
        // Dividing by a small leading coefficient would inflate the monic ones; this bound keeps
        // them below about 14.2 (sqrt(2) / 0.1). Rejected draws are not counted, so 4000 quartics
        // are really solved.
        if (std::abs(toStd(a)) < 0.1)
            continue;
        ++draws;
        const Complex b = draw(), c = draw(), d = draw(), e = draw();
        const Slots x = solve(a, b, c, d, e);

        // The monic coefficients, computed independently of the code under test.
        const C B = toStd(b) / toStd(a), Cc = toStd(c) / toStd(a), D = toStd(d) / toStd(a), E = toStd(e) / toStd(a);
        for (int i = 0; i < 4; ++i) {
            // A degenerate quartic may leave slots unwritten, and the marker is no root.
            if (isSentinel(x[i]))
                continue;
            const C t = toStd(x[i]);
            // Rounding error grows with the size of t^4, so the residual is scaled by it: at |t| =
            // 10 the limit allows about 1e-8, while near zero it stays at 1e-12.
            const double residual = std::abs((((t + B) * t + Cc) * t + D) * t + E) / (1.0 + std::pow(std::abs(t), 4));
            ASSERT_LT(residual, 1e-12) << "draw " << draws << " slot " << i;
        }

        Complex na = Complex {1.0, 0.0} / a;
        // The resolvent takes monic coefficients, hence the multiplication by 1/a. Its result must
        // be a root of y^3 - C y^2 + (B D - 4 E) y - (B^2 E - 4 C E + D^2), with C held in Cc.
        const C y = toStd(FerrariResolvent(b * na, c * na, d * na, e * na));
        const C cubic = ((y - Cc) * y + (B * D - 4.0 * E)) * y - (B * B * E - 4.0 * Cc * E + D * D);
        ASSERT_LT(std::abs(cubic) / (1.0 + std::pow(std::abs(y), 3)), 1e-12) << "draw " << draws;
    }
}

} // namespace
} // namespace Rodtherm
