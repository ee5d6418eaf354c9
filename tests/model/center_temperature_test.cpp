#include "model/center_temperature.hpp"
#include "model/fast_path.hpp"
#include "model/mpfr_oracle.hpp"
#include "model/solve_path.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"
#include "support/reference_cases.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::oracleRadialTemperature;
using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double dmin = std::numeric_limits<double>::min();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

using Testing::show;

struct Input {
    double q, R, Ts, r;
};

std::string show(const Input &in)
{
    return "(" + show(in.q) + ", " + show(in.R) + ", " + show(in.Ts) + ", r = " + show(in.r) + ")";
}

// Every input gets the oracle's correctly rounded root, bit for bit.
struct Tally {
    int fast = 0, exact = 0, direct = 0, nan = 0;
};

Tally expectCorrectlyRounded(const std::vector<Input> &inputs)
{
    Tally tally;
    int wrong = 0;
    for (const Input &in : inputs) {
        const Testing::OracleResult expected = oracleRadialTemperature(in.q, in.R, in.Ts, in.r);
        if (expected.trouble) {
            ADD_FAILURE() << "oracle cannot decide " << show(in) << ": " << *expected.trouble;
            continue;
        }
        const TracedTemperature got = TraceRadialTemperature(in.q, in.R, in.Ts, in.r);
        (got.path == SolvePath::Fast ? tally.fast : got.path == SolvePath::Exact ? tally.exact : tally.direct)++;
        tally.nan += std::isnan(expected.value) ? 1 : 0;
        if (!sameDouble(got.value, expected.value) && ++wrong <= 5)
            ADD_FAILURE() << show(in) << " gives " << show(got.value) << ", correctly rounded " << show(expected.value);
        // The public functions give the same.
        if (in.r == 0.0 && !sameDouble(CenterTemperature(in.q, in.R, in.Ts), got.value))
            ADD_FAILURE() << "CenterTemperature differs for " << show(in);
    }
    EXPECT_EQ(wrong, 0) << "of " << inputs.size();
    std::printf("fast %d, exact %d, direct %d; no root %d\n", tally.fast, tally.exact, tally.direct, tally.nan);
    return tally;
}

double logUniform(std::mt19937_64 &rng, double lo, double hi)
{
    return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
}

double signedWide(std::mt19937_64 &rng)
{
    static constexpr double specials[] = {0.0, -0.0, dmax, -dmax, tiny, -tiny, dmin, -dmin, 3 * tiny, 1.0, -1.0};
    std::uniform_int_distribution<int> pick(0, 9);
    const int k = pick(rng);
    if (k == 0)
        return specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)];
    const double x = std::min(logUniform(rng, -320.0, 320.0), dmax);
    return std::bernoulli_distribution(0.5)(rng) ? -x : x;
}

// What a family's tally must show beyond correct rounding.
enum class Expect : unsigned char {
    Nothing,
    FastPath, // physical inputs: the fast path carries all but 1 %
    BothSides, // of the sink boundary: at least a tenth of each
};

struct Family {
    const char *name;
    int count;
    Expect expect;
    std::function<Input(std::mt19937_64 &)> draw;
};

void PrintTo(const Family &f, std::ostream *os)
{
    *os << f.name;
}

const double tStar = Testing::oracleMinimumPoint();

const Family families[] = {
        {"Physical", 3000, Expect::FastPath,
         [](std::mt19937_64 &rng) {
             return Input {logUniform(rng, 3, 11), logUniform(rng, -4, -1),
                           std::uniform_real_distribution<double>(-1.8, 3000)(rng), 0.0};
         }},
        {"Wide", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             return Input {signedWide(rng), signedWide(rng), signedWide(rng), 0.0};
         }},
        {"NearMinimum", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             const double offset = (std::bernoulli_distribution(0.5)(rng) ? 1 : -1) * logUniform(rng, -16, -1);
             const double q = (std::bernoulli_distribution(0.5)(rng) ? 1 : -1) * logUniform(rng, -30, 0);
             return Input {q, std::uniform_real_distribution<double>(0, 1)(rng), tStar + offset, 0.0};
         }},
        {"SinkBoundary", 1500, Expect::BothSides,
         [](std::mt19937_64 &rng) {
             const double Ts = std::uniform_real_distribution<double>(-1.8, 50)(rng);
             const double R = logUniform(rng, -3, 1);
             double q = Testing::oracleBoundaryPower(R, Ts);
             for (int k = std::uniform_int_distribution<int>(-3, 3)(rng); k != 0; k += k < 0 ? 1 : -1)
                 q = std::nextafter(q, k < 0 ? -inf : inf);
             return Input {q, R, Ts, 0.0};
         }},
        {"NearMidpoint", 2000, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Roots within about 2^-50 ulp of a midpoint, anywhere in the
             // double-double range and beyond it.
             const double Ts = std::bernoulli_distribution(0.5)(rng)
                     ? std::uniform_real_distribution<double>(-1.8, 3000)(rng)
                     : (std::bernoulli_distribution(0.8)(rng) ? 1 : -1) * logUniform(rng, -40, 40);
             double x = Ts;
             for (int k = std::uniform_int_distribution<int>(-4, 4)(rng); k != 0; k += k < 0 ? 1 : -1)
                 x = std::nextafter(x, k < 0 ? -inf : inf);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             return Input {Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0};
         }},
        {"RootsAtPowersOfTwo", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Below a power of two the gap halves: roots a hair from the
             // midpoints on either side of one, or on it.
             const int k = std::bernoulli_distribution(0.5)(rng) ? std::uniform_int_distribution<int>(-110, 110)(rng)
                                                                 : std::uniform_int_distribution<int>(-1074, 1000)(rng);
             const double x = std::ldexp(1.0, k);
             const double Ts = std::bernoulli_distribution(0.5)(rng)
                     ? std::uniform_real_distribution<double>(-1.8, 100)(rng)
                     : (std::bernoulli_distribution(0.8)(rng) ? 1 : -1) * logUniform(rng, -320, 300);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             const double lo = std::bernoulli_distribution(0.5)(rng) ? std::nextafter(x, -inf) : x;
             const double hi = lo == x ? std::nextafter(x, inf) : x;
             double q = std::bernoulli_distribution(0.2)(rng) ? Testing::oraclePowerForMidpoint(R, Ts, x, x)
                                                              : Testing::oraclePowerForMidpoint(R, Ts, lo, hi);
             for (int j = std::uniform_int_distribution<int>(-1, 1)(rng); j != 0; j += j < 0 ? 1 : -1)
                 q = std::nextafter(q, j < 0 ? -inf : inf);
             return Input {q, R, Ts, 0.0};
         }},
        {"FastPathLimits", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Inputs and roots on the edges of the double-double range and
             // a few ulps either side.
             auto edge = [&](int e) {
                 double x = std::ldexp(std::bernoulli_distribution(0.5)(rng) ? 1.0 : -1.0,
                                       std::bernoulli_distribution(0.5)(rng) ? e : -e);
                 for (int j = std::uniform_int_distribution<int>(-2, 2)(rng); j != 0; j += j < 0 ? 1 : -1)
                     x = std::nextafter(x, j < 0 ? -inf : inf);
                 return x;
             };
             std::bernoulli_distribution often(0.4);
             const double Ts = often(rng) ? edge(100) : std::uniform_real_distribution<double>(-1.8, 3000)(rng);
             const double R = often(rng) ? edge(250) : logUniform(rng, -4, -1);
             if (often(rng)) {
                 const double x = std::fabs(edge(100));
                 return Input {Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0};
             }
             return Input {often(rng) ? edge(250) : logUniform(rng, 3, 11), R, Ts, often(rng) ? edge(250) : 0.0};
         }},
        {"BelowMinimumNoHeat", 500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             const double Ts = -logUniform(rng, std::log10(1.875), 308);
             return Input {std::bernoulli_distribution(0.5)(rng) ? 0.0 : logUniform(rng, 3, 11), 0.0, Ts, 0.0};
         }},
        {"BelowMinimumHeat", 1500, Expect::FastPath,
         [](std::mt19937_64 &rng) {
             return Input {logUniform(rng, -3, 11), logUniform(rng, -4, 0),
                           -std::uniform_real_distribution<double>(1.875, 3000)(rng), 0.0};
         }},
        {"BelowMinimumSinkBoundary", 1500, Expect::BothSides,
         [](std::mt19937_64 &rng) {
             const double Ts = -std::uniform_real_distribution<double>(1.875, 50)(rng);
             const double R = logUniform(rng, -3, 1);
             double q = Testing::oracleBoundaryPower(R, Ts);
             for (int k = std::uniform_int_distribution<int>(-3, 3)(rng); k != 0; k += k < 0 ? 1 : -1)
                 q = std::nextafter(q, k < 0 ? -inf : inf);
             return Input {q, R, Ts, 0.0};
         }},
        {"BelowMinimumBeyondTheRadius", 1500, Expect::FastPath,
         [](std::mt19937_64 &rng) {
             const double R = logUniform(rng, -4, -1);
             const double r = std::uniform_real_distribution<double>(1, 3)(rng) * R;
             return Input {logUniform(rng, 3, 11), R, -std::uniform_real_distribution<double>(1.875, 3000)(rng), r};
         }},
        {"BelowMinimumNearMidpoint", 1000, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             const double Ts = -(std::bernoulli_distribution(0.5)(rng)
                                         ? std::uniform_real_distribution<double>(1.875, 3000)(rng)
                                         : logUniform(rng, 0.28, 40));
             double x = Ts;
             for (int k = std::uniform_int_distribution<int>(1, 6)(rng); k != 0; --k)
                 x = std::nextafter(x, -inf);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             return Input {Testing::oraclePowerForMidpoint(R, Ts, std::nextafter(x, -inf), x), R, Ts, 0.0};
         }},
        {"SmallRoots", 2000, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Tiny q, R and Ts, roots down to the subnormals and zero, some
             // a hair from a rounding boundary.
             std::bernoulli_distribution half(0.5);
             const double Ts = half(rng) ? 0.0 : (half(rng) ? 1 : -1) * logUniform(rng, -320, -28);
             const double R = (half(rng) ? 1 : -1) * logUniform(rng, -160, -20);
             if (half(rng)) {
                 const int e = std::uniform_int_distribution<int>(-1074, -60)(rng);
                 double x = std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), e);
                 if (half(rng))
                     x = -x;
                 if (x == 0.0)
                     x = tiny;
                 const double y = std::nextafter(x, inf);
                 return Input {Testing::oraclePowerForMidpoint(R, Ts, x, y), R, Ts, half(rng) ? 0.0 : R / 3};
             }
             return Input {(half(rng) ? 1 : -1) * logUniform(rng, -160, -20), R, Ts, half(rng) ? 0.0 : R / 3};
         }},
        {"HugeRoots", 2000, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // K from 2^256 up, by the heat or by Ts, on both sides of t*,
             // some a hair from a rounding boundary.
             std::bernoulli_distribution half(0.5);
             const double Ts = (half(rng) ? 1 : -1) * logUniform(rng, -300, 308);
             const double R = logUniform(rng, -100, 308);
             if (half(rng)) {
                 double x = Ts > 0 ? logUniform(rng, 20, 300) : -logUniform(rng, 20, 300);
                 x = std::max(x, Ts);
                 const double y = std::nextafter(x, inf);
                 return Input {Testing::oraclePowerForMidpoint(R, Ts, x, y), R, Ts, 0.0};
             }
             return Input {(half(rng) ? 1 : -1) * logUniform(rng, 0, 308), R, Ts, half(rng) ? 0.0 : R * 0.75};
         }},
        {"NegligibleHeat", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Heat from far below Ts's spacing to just about it, Ts on
             // either side of t* and near the edges where F' is known.
             std::bernoulli_distribution half(0.5);
             static constexpr double edges[] = {-0.99, -0.98999999999999999, -2.87, -2.8700000000000001, 1e-300};
             const double Ts = half(rng) ? edges[std::uniform_int_distribution<int>(0, 4)(rng)]
                                         : (half(rng) ? 1 : -1) * logUniform(rng, -300, 300);
             const int e = std::ilogb(Ts) - std::uniform_int_distribution<int>(40, 60)(rng);
             const double heat = std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), std::min(e, -590));
             const double R = std::ldexp(1.0, std::uniform_int_distribution<int>(-400, 100)(rng));
             const double q = (half(rng) ? 1 : -1) * heat / (R * R);
             return Input {q, R, Ts, half(rng) ? 0.0 : R / 2};
         }},
        {"TinySurface", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Ts below 2^-100 with heat that sets the root, some of it a
             // hair from a rounding boundary.
             std::bernoulli_distribution half(0.5);
             const double Ts = (half(rng) ? 1 : -1) * logUniform(rng, -323, -31);
             const double R = logUniform(rng, -4, 1);
             if (half(rng)) {
                 const double x = logUniform(rng, -20, 5);
                 return Input {Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0};
             }
             return Input {(half(rng) ? 1 : -1) * logUniform(rng, -20, 11), R, Ts, half(rng) ? 0.0 : R / 2};
         }},
        {"TinySurfaceOnMidpoints", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // Ts below 2^-92, where G is linear to far below the rounding,
             // and heat that puts the linear root on a midpoint beside Ts,
             // q R^2 = d (k + 1/2) ulp(Ts), or an ulp of q off it: only the
             // curvature, 2^-600 and less of the root, decides. Among them
             // the slowest input once known.
             if (std::uniform_int_distribution<int>(0, 15)(rng) == 0)
                 return Input {0x1.760b60b60b60cp-738, 0x1.8p-1, -0x1.0bbbe63e25e96p-690, 0.0};
             std::bernoulli_distribution half(0.5);
             const double Ts = (half(rng) ? 1 : -1)
                     * std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng),
                                  std::uniform_int_distribution<int>(-1074, -93)(rng));
             const double a = std::fabs(Ts);
             const double ulp = std::nextafter(a, inf) - a;
             // k = 0 with R = 1, k = 4 with R^2 = 9/16; exact while q is normal.
             const bool wide = half(rng);
             double q = (half(rng) ? 1 : -1) * (wide ? 8 * 26.3 * ulp : 26.3 * ulp / 2);
             for (int j = std::uniform_int_distribution<int>(-1, 1)(rng); j != 0; j += j < 0 ? 1 : -1)
                 q = std::nextafter(q, j < 0 ? -inf : inf);
             return Input {q, wide ? 0.75 : 1.0, Ts, 0.0};
         }},
        {"RadialOnMidpoints", 1500, Expect::Nothing,
         [](std::mt19937_64 &rng) {
             // q (1 - r^2) carries a hundred bits more than q R^2: roots so
             // close to a midpoint that only the bounds of the rounding
             // errors keep the fast path from a wrong side. Beside Ts, where
             // the rise form decides, and farther, on both branches.
             std::bernoulli_distribution half(0.5);
             const bool below = half(rng);
             const double Ts = below
                     ? -std::uniform_real_distribution<double>(1.875, 3000)(rng)
                     : (half(rng) ? std::uniform_real_distribution<double>(-1.8, 3000)(rng) : logUniform(rng, -30, 30));
             double x = Ts;
             if (half(rng)) {
                 for (int k = std::uniform_int_distribution<int>(1, 8)(rng); k != 0; --k)
                     x = std::nextafter(x, below ? -inf : inf);
             } else {
                 x = below ? Ts - logUniform(rng, -3, 3) : Ts + logUniform(rng, -3, 3);
             }
             const double y = std::nextafter(x, below ? -inf : inf);
             const Testing::OracleHeat heat = Testing::oracleRadialPowerForMidpoint(Ts, std::min(x, y), std::max(x, y));
             return Input {heat.q, 1.0, Ts, half(rng) ? heat.r : -heat.r};
         }},
        {"RadialInsideAndBeyond", 1500, Expect::FastPath,
         [](std::mt19937_64 &rng) {
             const double R = logUniform(rng, -4, -1);
             const double r = std::uniform_real_distribution<double>(-2, 2)(rng) * R;
             return Input {(std::bernoulli_distribution(0.1)(rng) ? -1 : 1) * logUniform(rng, 3, 11), R,
                           std::uniform_real_distribution<double>(-1.8, 3000)(rng), r};
         }},
};

class SampleFamily : public ::testing::TestWithParam<Family>
{
};

TEST_P(SampleFamily, EveryResultIsTheCorrectlyRoundedRoot)
{
    const Family &family = GetParam();
    std::mt19937_64 rng(20261220);
    std::vector<Input> inputs;
    for (int i = 0; i < family.count; ++i)
        inputs.push_back(family.draw(rng));
    const Tally tally = expectCorrectlyRounded(inputs);
    if (family.expect == Expect::FastPath) {
        EXPECT_LE(tally.exact, family.count / 100);
    }
    if (family.expect == Expect::BothSides) {
        EXPECT_GT(tally.nan, family.count / 10);
        EXPECT_LT(tally.nan, family.count - family.count / 10);
    }
}

// The fast path's exact products by FMA (where the processor has it) and
// by Dekker's split give the same outcome to the bit, on both branches and
// with existence known or not.
TEST_P(SampleFamily, FusedAndSplitProductsGiveTheSameFastOutcome)
{
    const Family &family = GetParam();
    std::mt19937_64 rng(20261221);
    int compared = 0;
    for (int i = 0; i < family.count; ++i) {
        const Input in = family.draw(rng);
        const Model::Inputs m {in.q, in.R, in.Ts, in.r};
        if (!Model::FastPathApplies(m))
            continue;
        for (const Model::Branch *branch : {&Model::kRising, &Model::kFalling}) {
            for (const bool known : {false, true}) {
                if (known && Model::heatSign(m) <= 0)
                    continue;
                const Model::FastOutcome a = Model::SolveFastWith(Model::FastProduct::Fused, m, *branch, known);
                const Model::FastOutcome b = Model::SolveFastWith(Model::FastProduct::Split, m, *branch, known);
                ++compared;
                EXPECT_TRUE(a.kind == b.kind && sameDouble(a.value, b.value) && sameDouble(a.guess, b.guess)
                            && a.existenceKnown == b.existenceKnown)
                        << show(in) << " on branch " << branch->sigma << ": " << show(a.value) << " against "
                        << show(b.value);
            }
        }
    }
    std::printf("compared %d outcomes\n", compared);
}

INSTANTIATE_TEST_SUITE_P(Model, SampleFamily, ::testing::ValuesIn(families), RodthermTest::ByName());

// The caller's rounding mode changes nothing and is left as it was.
struct RoundingMode {
    const char *name;
    int mode;
};

void PrintTo(const RoundingMode &m, std::ostream *os)
{
    *os << m.name;
}

class UnderRoundingMode : public ::testing::TestWithParam<RoundingMode>
{
};

TEST_P(UnderRoundingMode, GivesTheCorrectlyRoundedRootOfEveryFamily)
{
    const int mode = GetParam().mode;
    int wrong = 0;
    for (const Family &family : families) {
        std::mt19937_64 rng(20261221);
        for (int i = 0; i < 150; ++i) {
            const Input in = family.draw(rng);
            const Testing::OracleResult expected = oracleRadialTemperature(in.q, in.R, in.Ts, in.r);
            ASSERT_FALSE(expected.trouble) << show(in) << ": " << *expected.trouble;
            ASSERT_EQ(std::fesetround(mode), 0);
            const double radial = RadialTemperature(in.q, in.R, in.Ts, in.r);
            const double centre = CenterTemperature(in.q, in.R, in.Ts);
            const int after = std::fegetround();
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(after, mode);
            if (!sameDouble(radial, expected.value) && ++wrong <= 5)
                ADD_FAILURE() << family.name << " " << show(in) << " gives " << show(radial) << ", correctly rounded "
                              << show(expected.value);
            const double centreExpected = in.r == 0.0 ? expected.value : RadialTemperature(in.q, in.R, in.Ts, 0.0);
            if (!sameDouble(centre, centreExpected) && ++wrong <= 5)
                ADD_FAILURE() << family.name << " centre " << show(in) << " gives " << show(centre);
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Model, UnderRoundingMode,
                         ::testing::Values(RoundingMode {"ToNearest", FE_TONEAREST}, RoundingMode {"Upward", FE_UPWARD},
                                           RoundingMode {"Downward", FE_DOWNWARD},
                                           RoundingMode {"TowardZero", FE_TOWARDZERO}),
                         RodthermTest::ByName());

struct Row {
    const char *name;
    double q, R, Ts;
    double expected; // NaN where only the oracle gives the value
    bool stated; // whether expected holds a value, NaN included
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class CenterTemperatureRows : public ::testing::TestWithParam<Row>
{
};

TEST_P(CenterTemperatureRows, GivesTheCorrectlyRoundedRootOnTheSurfaceSide)
{
    const Row &row = GetParam();
    const double v = CenterTemperature(row.q, row.R, row.Ts);
    const Testing::OracleResult oracle = oracleRadialTemperature(row.q, row.R, row.Ts, 0.0);
    ASSERT_FALSE(oracle.trouble) << *oracle.trouble;
    EXPECT_TRUE(sameDouble(v, oracle.value)) << "got " << show(v) << ", correctly rounded " << show(oracle.value);
    if (row.stated) {
        EXPECT_TRUE(sameDouble(v, row.expected)) << "got " << show(v) << ", expected " << show(row.expected);
    }
}

std::vector<Row> referenceRows()
{
    std::vector<Row> rows;
    for (const RodthermTest::ReferenceCase &c : RodthermTest::kReferenceCases)
        rows.push_back({c.name, std::strtod(c.q, nullptr), std::strtod(c.R, nullptr), std::strtod(c.Ts, nullptr), c.T0,
                        c.stated});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Reference, CenterTemperatureRows, ::testing::ValuesIn(referenceRows()),
                         RodthermTest::ByName());

constexpr bool stated = true;
constexpr bool oracleOnly = false;

INSTANTIATE_TEST_SUITE_P(
        Model, CenterTemperatureRows,
        ::testing::Values(
                // clang-format off
                Row {"NoHeatNegativeZero", 0, 0, -0.0, -0.0, stated},
                Row {"NoHeatWithPowerBelowMinimum", 1e8, 0, -10, -10.0, stated},
                Row {"SinkBelowMinimum", -1e8, 0.0005, -500, 0, oracleOnly},
                Row {"SinkTooStrongBelowMinimum", -1e8, 0.001, -2, nan, stated},
                Row {"HeatSinkJustCarried", -36.99, 1, 0, 0, oracleOnly},
                Row {"HeatSinkJustTooStrong", -37, 1, 0, nan, stated},
                Row {"NaNRadius", 1e8, nan, 500, nan, stated},
                Row {"NaNSurface", 1e8, 0.005, nan, nan, stated},
                Row {"InfiniteSurface", 0, 0, inf, nan, stated},
                Row {"InfinitePower", inf, 0.005, 500, nan, stated},
                Row {"InfiniteRadius", 1, -inf, 500, nan, stated},
                // A: a tiny constant term has a tiny root
                Row {"SubnormalHeat", 5e-324, 1, 0, 0.0, stated},
                // a negative root that rounds to zero keeps its sign
                Row {"NegativeSubnormalHeat", -5e-324, 1, 0, -0.0, stated},
                Row {"SubnormalRoot", 1, 1e-160, 0, 0, oracleOnly},
                Row {"NegativeSubnormalRoot", -1, 1e-160, 0, 0, oracleOnly},
                // B: on either side of F's least value
                Row {"NoHeatJustAboveMinimum", 0, 0, -1.8745099380923647, -1.8745099380923647, stated},
                Row {"NoHeatJustBelowMinimum", 0, 0, -1.8745099380923649, -1.8745099380923649, stated},
                Row {"HeatJustBelowMinimum", 1e-20, 1, -1.8745099380923649, 0, oracleOnly},
                Row {"SinkJustBeyondLeastValue", -36.996498786728004, 1, 0, nan, stated},
                // C: roots between the minimum and about -0.49
                Row {"NoHeatNearMinimum", 0, 0, -1.87, -1.87, stated},
                Row {"SinkJustWithinLeastValue", -36.996498786728, 1, 0, 0, oracleOnly},
                Row {"RootNearMinimum", 17678.61334419696, 0.0010946300642302696, -1.7936416464116725, 0, oracleOnly},
                // D: the centre near 0 degrees, cancelling terms
                Row {"CancellingConstantTerm", 1.315e7, 1e-3, -0.5, 0, oracleOnly},
                // E: constant terms beyond the resolvent's range
                Row {"NoHeatLarge", 0, 0, 1e30, 1e30, stated},
                Row {"LargeHeat", 1e103, 1, 0, 0, oracleOnly},
                Row {"NoHeatQuarticOverflows", 0, 0, 1e77, 1e77, stated},
                Row {"NoHeatNegativeQuarticOverflows", 0, 0, -1e77, -1e77, stated},
                Row {"NoHeatLargest", 0, 0, dmax, dmax, stated},
                Row {"NoHeatMostNegative", 0, 0, -dmax, -dmax, stated},
                Row {"LargestHeatMostNegative", dmax, dmax, -dmax, -dmax, stated},
                Row {"LargestSinkMostNegative", -dmax, dmax, -dmax, 0, oracleOnly},
                Row {"SmallRootModerateInputs", 7.25088190858267e-71, -6.351822561852028e-70, 0.0, 0, oracleOnly},
                // the largest K there is still has its root below DBL_MAX + ulp/2
                Row {"LargestEverything", dmax, dmax, dmax, dmax, stated},
                Row {"LargestHeat", dmax, dmax, 0, 0, oracleOnly}),
        // clang-format on
        RodthermTest::ByName());

TEST(CenterTemperatureTest, CancellingConstantTermShowsTheExactRootAtFifteenDigits)
{
    // Rounding the constant term first gave 0.00225854375386279.
    EXPECT_EQ(show(CenterTemperature(1.315e7, 1e-3, -0.5)).substr(0, 17), "0.002258543753862");
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", CenterTemperature(1.315e7, 1e-3, -0.5));
    EXPECT_STREQ(text, "0.00225854375386285");
}

TEST(CenterTemperatureTest, NoHeatGivesBackTheSurfaceTemperatureExactly)
{
    // On either side of t*, over the whole range.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> surface(-3000.0, 3000.0);
    for (int i = 0; i < 5000; ++i) {
        const double Ts = i % 2 == 0 ? surface(rng) : signedWide(rng);
        ASSERT_TRUE(sameDouble(CenterTemperature(0.0, 0.0, Ts), Ts)) << show(Ts);
        ASSERT_TRUE(sameDouble(CenterTemperature(1e8, 0.0, Ts), Ts)) << show(Ts);
        ASSERT_TRUE(sameDouble(CenterTemperature(-1e8, 0.0, Ts), Ts)) << show(Ts);
        ASSERT_TRUE(sameDouble(RadialTemperature(1e8, 0.005, Ts, -0.005), Ts)) << show(Ts);
    }
}

TEST(CenterTemperatureTest, MoreHeatMovesTheCentreAwayFromTheMinimum)
{
    // F rises above t* and falls below it: heat warms the centre on the
    // upper side and cools it on the lower one, and never crosses t*.
    std::mt19937_64 rng(13);
    for (const double side : {1.0, -1.0}) {
        for (int i = 0; i < 3000; ++i) {
            const double q = logUniform(rng, 3, 11), R = logUniform(rng, -4, -1);
            const double Ts = side > 0 ? std::uniform_real_distribution<double>(-1.8, 3000)(rng)
                                       : -std::uniform_real_distribution<double>(1.88, 3000)(rng);
            const double T = CenterTemperature(q, R, Ts);
            const Input in {q, R, Ts, 0.0};
            ASSERT_GE(side * (T - Ts), 0.0) << show(in);
            ASSERT_GE(side * (CenterTemperature(std::nextafter(q, inf), R, Ts) - T), 0.0) << show(in);
            ASSERT_LE(CenterTemperature(q, R, std::nextafter(Ts, -inf)), T) << show(in);
        }
    }
}

TEST(CenterTemperatureTest, TheBracketsOfTheMinimumHoldTheOraclesValues)
{
    // The two doubles around t*: a little heat keeps the root on Ts's side.
    EXPECT_EQ(Testing::oracleAgainstMinimumPoint(-1.8745099380923649), -1);
    EXPECT_EQ(Testing::oracleAgainstMinimumPoint(-1.8745099380923647), 1);
    EXPECT_GE(CenterTemperature(1e-30, 1, -1.8745099380923647), -1.8745099380923647);
    EXPECT_LE(CenterTemperature(1e-30, 1, -1.8745099380923649), -1.8745099380923649);
    // The two doubles around F(t*): a sink that brings K to the lower one
    // has no root.
    EXPECT_EQ(Testing::oracleAgainstLeastValue(-36.996498786728004), -1);
    EXPECT_EQ(Testing::oracleAgainstLeastValue(-36.996498786728), 1);
    EXPECT_TRUE(std::isnan(CenterTemperature(-36.996498786728004, 1, 0)));
    EXPECT_FALSE(std::isnan(CenterTemperature(-36.996498786728, 1, 0)));
}

TEST(RadialTemperatureTest, EndsAtCentreAndSurface)
{
    EXPECT_TRUE(sameDouble(RadialTemperature(1e8, 0.005, 500, 0.0), CenterTemperature(1e8, 0.005, 500)));
    EXPECT_TRUE(sameDouble(RadialTemperature(1e8, 0.005, 500, 0.005), 500.0));
    EXPECT_TRUE(sameDouble(RadialTemperature(1e8, -0.005, 500, 0.005), 500.0));
    EXPECT_TRUE(std::isnan(RadialTemperature(1e8, 0.005, 500, nan)));
    EXPECT_TRUE(std::isnan(RadialTemperature(1e8, 0.005, 500, inf)));
}

TEST(RadialTemperatureTest, BeyondTheRadiusTheHeatTermIsASink)
{
    // r > R: q (R^2 - r^2) < 0, so the temperature falls below Ts.
    EXPECT_LT(RadialTemperature(1e8, 0.005, 500, 0.006), 500.0);
    EXPECT_TRUE(std::isnan(RadialTemperature(1e12, 0.005, 0, 1.0)));
}

TEST(ProfileRadiusTest, IsTheDoubleNearestTheExactFraction)
{
    struct Row {
        double R;
        long long n;
    };
    // 0.1 * 3 / 3 rounds to 0.10000000000000002, 1e308 * 2 overflows: the
    // radius must do neither. Subnormal radii round once, at their own spacing.
    constexpr long long most = std::numeric_limits<long long>::max();
    std::mt19937_64 rng(20);
    for (const Row row :
         {Row {0.005, 1}, Row {0.3, 10}, Row {-0.3, 10}, Row {0.1, 3}, Row {1e-300, 7}, Row {1e300, 100},
          Row {1e308, 3}, Row {dmax, 7}, Row {-dmax, most}, Row {dmax, most - 1}, Row {dmin, 3}, Row {3 * dmin, 7},
          Row {tiny, 2}, Row {7 * tiny, 4}, Row {0.0, 5}, Row {1.0, most}, Row {0.7, 1000003}}) {
        SCOPED_TRACE(show(row.R) + " over " + std::to_string(row.n));
        EXPECT_TRUE(sameDouble(ProfileRadius(row.R, 0, row.n), 0.0));
        EXPECT_TRUE(sameDouble(ProfileRadius(row.R, row.n, row.n), std::fabs(row.R)));
        std::vector<long long> steps;
        for (long long i = 1; i < std::min<long long>(row.n, 12); ++i)
            steps.push_back(i);
        for (int k = 0; k < 40 && row.n > 1; ++k)
            steps.push_back(std::uniform_int_distribution<long long>(1, row.n - 1)(rng));
        steps.push_back(row.n - 1);
        for (const long long i : steps) {
            if (i < 1 || i >= row.n)
                continue;
            const double got = ProfileRadius(row.R, i, row.n);
            EXPECT_TRUE(sameDouble(got, Testing::oracleProfileRadius(row.R, i, row.n)))
                    << i << ": " << show(got) << ", nearest " << show(Testing::oracleProfileRadius(row.R, i, row.n));
        }
        for (long long i = 1; i < std::min<long long>(row.n, 12); ++i)
            EXPECT_LE(ProfileRadius(row.R, i - 1, row.n), ProfileRadius(row.R, i, row.n));
    }
    // An infinite radius keeps its centre at 0.
    EXPECT_TRUE(sameDouble(ProfileRadius(-inf, 0, 4), 0.0));
    EXPECT_TRUE(sameDouble(ProfileRadius(-inf, 1, 4), inf));
    EXPECT_TRUE(sameDouble(ProfileRadius(-inf, 4, 4), inf));
}

} // namespace
} // namespace Rodtherm
