#include "model/center_temperature.hpp"

#include "support/float_match.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace Rodtherm {
namespace {

using Testing::sameDouble;
using Testing::ulpDistance;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Row {
    const char *name;
    double q, R, Ts;
    double expected;
    bool exact;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class CenterTemperatureRows : public ::testing::TestWithParam<Row>
{
};

TEST_P(CenterTemperatureRows, GivesTheLargestRealRoot)
{
    const Row &row = GetParam();
    const double v = CenterTemperature(row.q, row.R, row.Ts);
    if (row.exact)
        EXPECT_TRUE(sameDouble(v, row.expected)) << "got " << v;
    else
        EXPECT_LE(ulpDistance(v, row.expected), 1u) << "got " << v << ", expected " << row.expected;
}

INSTANTIATE_TEST_SUITE_P(
        Model, CenterTemperatureRows,
        ::testing::Values(
                Row {"AllZero", 0, 0, 0, 0.0, true}, Row {"Reference500", 1e8, 0.005, 500, 500.00000499999976, false},
                Row {"Reference0", 1e8, 0.005, 0, 6.938783308092189, false},
                Row {"Reference600", 1e9, 0.004, 600, 600.0000185185173, false}, Row {"NoHeatOne", 0, 0, 1, 1.0, false},
                Row {"NoHeatMilli", 0, 0, 0.001, 0.001, false}, Row {"Heat30", 30, 1, 0, 1.087968967904934, false},
                Row {"Heat31", 31, 1, 0, 1.1195619484815567, false},
                Row {"HeatBelowSlotJump", 0.0547, 1, 0, 0.0020798499475620357, false},
                Row {"HeatAboveSlotJump", 0.0548, 1, 0, 0.0020836522363896037, false},
                // the root near zero has absolute, not relative, noise in Ferrari
                Row {"TinyHeat", 1e-12, 1, 0, 3.802281368821293e-14, false},
                Row {"NoHeatMinusOne", 0, 0, -1, -1.0, false},
                Row {"NegativeSurface", 1e8, 0.005, -500, 499.99995094999434, false},
                Row {"HeatSinkTooStrong", -1e8, 0.001, 0, nan, true}, Row {"NaNPower", nan, 0.005, 500, nan, true},
                Row {"NaNRadius", 1e8, nan, 500, nan, true}, Row {"NaNSurface", 1e8, 0.005, nan, nan, true},
                Row {"BeyondSolverRange", 0, 0, 1e30, nan, true}, Row {"QuarticPowerOverflows", 0, 0, 1e77, nan, true},
                Row {"NegativeQuarticPowerOverflows", 0, 0, -1e77, nan, true},
                Row {"InfiniteSurface", 0, 0, inf, nan, true}, Row {"InfinitePower", inf, 0.005, 500, nan, true}),
        [](const auto &info) { return std::string(info.param.name); });

TEST(CenterTemperatureTest, NoHeatGivesBackTheSurfaceTemperature)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> surface(-1.0, 3000.0);
    for (int i = 0; i < 5000; ++i) {
        const double Ts = surface(rng);
        ASSERT_LE(ulpDistance(CenterTemperature(0.0, 0.0, Ts), Ts), 1u) << "Ts = " << Ts;
    }
}

double quartic(double t, double e)
{
    return (((t + 2.9e-06) * t - 0.0124) * t + 26.3) * t + e;
}

TEST(CenterTemperatureTest, PhysicalInputsSolveTheQuarticAndHeatTheCentre)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> power(0.0, 1e10);
    std::uniform_real_distribution<double> radius(0.0, 0.02);
    std::uniform_real_distribution<double> surface(0.0, 3000.0);
    for (int i = 0; i < 5000; ++i) {
        const double q = power(rng), R = radius(rng), Ts = surface(rng);
        const double T = CenterTemperature(q, R, Ts);
        ASSERT_TRUE(std::isfinite(T)) << q << ' ' << R << ' ' << Ts;
        ASSERT_GE(T, Ts) << q << ' ' << R << ' ' << Ts;

        const double e
                = -((((R * R * q + std::pow(Ts, 4.0)) + std::pow(Ts, 3.0) * 2.9e-06) - std::pow(Ts, 2.0) * 0.0124)
                    + Ts * 26.3);
        const double size
                = T * T * T * T + std::fabs(2.9e-06 * T * T * T) + 0.0124 * T * T + 26.3 * std::fabs(T) + std::fabs(e);
        ASSERT_LE(std::fabs(quartic(T, e)), 1e-14 * size) << q << ' ' << R << ' ' << Ts;
    }
}

TEST(CenterTemperatureTest, HeatSinkBeyondTheMinimumHasNoSolution)
{
    // F's minimum is about -36.9965; from Ts = 0 a sink of 37 cannot be carried.
    EXPECT_TRUE(std::isfinite(CenterTemperature(-36.99, 1.0, 0.0)));
    EXPECT_TRUE(std::isnan(CenterTemperature(-37.0, 1.0, 0.0)));
}

TEST(RadialTemperatureTest, EndsAtCentreAndSurface)
{
    EXPECT_TRUE(sameDouble(RadialTemperature(1e8, 0.005, 500, 0.0), CenterTemperature(1e8, 0.005, 500)));
    EXPECT_LE(ulpDistance(RadialTemperature(1e8, 0.005, 500, 0.005), 500.0), 1u);
    EXPECT_LE(ulpDistance(RadialTemperature(1e8, -0.005, 500, 0.005), 500.0), 1u);
}

} // namespace
} // namespace Rodtherm
