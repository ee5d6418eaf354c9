#include "model/nearest_double.hpp"
#include "numerics/dyadic.hpp"

#include "support/float_match.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

using Testing::show;

// A double exactly, with the infinities standing for +-2^1024.
Dyadic exact(double x)
{
    return std::isinf(x) ? Dyadic::fromParts(x > 0 ? 1 : -1, 1024) : Dyadic::fromDouble(x);
}

Dyadic midpoint(double x, double y)
{
    return (exact(x) + exact(y)) * Dyadic::fromParts(1, -1);
}

Side sideOf(int sign)
{
    return sign < 0 ? Side::Below : sign == 0 ? Side::At : Side::Above;
}

// Counts the questions and checks each against the contract: neighbours in
// the range, or the zero question.
struct Asked {
    double low, high;
    int count = 0;
    bool outOfContract = false;
    void check(double x, double y)
    {
        ++count;
        const bool zeroQuestion = sameDouble(x, -0.0) && sameDouble(y, 0.0);
        const bool neighbours = DoubleOrder(y) == DoubleOrder(x) + 1 && x >= low && y <= high;
        outOfContract = outOfContract || !(zeroQuestion || neighbours);
    }
};

// Roots whose correct rounding IEEE arithmetic gives: T = a / y for y > 0,
// where m y - a has the sign of m - T, and T = sqrt(a), where m^2 - a does
// for m >= 0. Neither ever ties. Decided exactly.
std::optional<double> searchQuotient(double a, double y, double low, double high, double start, Asked &asked)
{
    return NearestDouble(low, high, start, [&](double u, double v) {
        asked.check(u, v);
        return sideOf(compare(midpoint(u, v) * exact(y), exact(a)));
    });
}

std::optional<double> searchRoot(double a, double start, Asked &asked)
{
    return NearestDouble(0.0, inf, start, [&](double u, double v) {
        asked.check(u, v);
        const Dyadic m = midpoint(u, v);
        return sideOf(compare(m * m, exact(a)));
    });
}

double wide(std::mt19937_64 &rng)
{
    const double x = std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(rng),
                                std::uniform_int_distribution<int>(-1080, 1024)(rng));
    return std::bernoulli_distribution(0.5)(rng) ? -x : x;
}

// Guesses from the answer itself to the far end of the doubles.
std::vector<double> starts(double answer, std::mt19937_64 &rng)
{
    return {answer,      std::nextafter(answer, inf), std::nextafter(answer, -inf), 0.0, nan, inf, -inf, wide(rng),
            answer * 1.5};
}

TEST(NearestDoubleTest, QuotientsOverTheWholeRangeAreTheCorrectlyRoundedOnes)
{
    std::mt19937_64 rng(17);
    int worst = 0;
    for (int i = 0; i < 400; ++i) {
        // Overflow to infinity, underflow to a subnormal or a signed zero,
        // and everything between.
        const double a = wide(rng);
        const double y = std::fabs(wide(rng));
        const double expected = a / y;
        for (const double start : starts(expected, rng)) {
            Asked asked {-inf, inf};
            const std::optional<double> got = searchQuotient(a, y, -inf, inf, start, asked);
            ASSERT_TRUE(got.has_value());
            ASSERT_TRUE(sameDouble(*got, expected))
                    << show(a) << " / " << show(y) << " from " << show(start) << ": " << show(*got);
            ASSERT_FALSE(asked.outOfContract);
            worst = std::max(worst, asked.count);
        }
    }
    EXPECT_LE(worst, 2 * 64 + 2);
}

TEST(NearestDoubleTest, SquareRootsAcrossTheGapsAtPowersOfTwoAreTheCorrectlyRoundedOnes)
{
    std::mt19937_64 rng(18);
    std::vector<double> values = {0.0, tiny, 2 * tiny, dmax, 1.0, 2.0, 4.0};
    for (int i = 0; i < 200; ++i) {
        // Either side of an even power of two, where the gap of the root
        // doubles, and anywhere.
        const double p = std::ldexp(1.0, 2 * std::uniform_int_distribution<int>(-537, 511)(rng));
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, inf));
        values.push_back(std::fabs(wide(rng)));
    }
    for (const double a : values) {
        const double expected = std::sqrt(a);
        for (const double start : starts(expected, rng)) {
            Asked asked {0.0, inf};
            const std::optional<double> got = searchRoot(a, start, asked);
            ASSERT_TRUE(got.has_value());
            ASSERT_TRUE(sameDouble(*got, expected)) << "sqrt " << show(a) << " from " << show(start);
            ASSERT_FALSE(asked.outOfContract);
        }
    }
}

TEST(NearestDoubleTest, TiesGoToTheEvenNeighbour)
{
    // The root on the midpoint above x: the answer is whichever of x and
    // its upper neighbour has the even bit pattern; on (-tiny, 0) it is a
    // negative root, so -0.
    struct Row {
        double x, expected;
    };
    const double one = 1.0, oneUp = std::nextafter(1.0, inf);
    const double belowTwo = std::nextafter(2.0, 0.0);
    for (const Row row : {Row {one, one}, Row {oneUp, std::nextafter(oneUp, inf)}, Row {belowTwo, 2.0},
                          Row {-2.0, -2.0}, Row {0.0, 0.0}, Row {-tiny, -0.0}, Row {tiny, 2 * tiny}, Row {dmax, inf},
                          Row {-inf, -inf}, Row {std::nextafter(dmax, 0.0), std::nextafter(dmax, 0.0)}}) {
        SCOPED_TRACE(show(row.x));
        const std::int64_t t = DoubleOrder(row.x);
        auto positional = [&](double u, double) {
            const std::int64_t k = DoubleOrder(u);
            // The zero question: 0 lies on T's side of the tie.
            if (sameDouble(u, -0.0))
                return row.x < 0.0 ? Side::Above : Side::Below;
            return k < t ? Side::Below : k == t ? Side::At : Side::Above;
        };
        for (const double start : {row.x, row.expected, 0.0, inf, -inf, 1e-300}) {
            const std::optional<double> got = NearestDouble(-inf, inf, start, positional);
            ASSERT_TRUE(got.has_value());
            EXPECT_TRUE(sameDouble(*got, row.expected)) << show(*got) << " from " << show(start);
        }
    }
}

TEST(NearestDoubleTest, RootsOutsideTheRangeGiveItsEnds)
{
    struct Row {
        double a, low, high, expected;
    };
    // The quotient a / 3 against ranges that hold it or miss it.
    for (const Row row : {Row {9.0, 1.0, 2.0, 2.0}, Row {1.5, 1.0, 2.0, 1.0}, Row {4.5, 1.0, 2.0, 1.5},
                          Row {3.0, 1.0, 1.0, 1.0}, Row {-3.0, 0.0, inf, 0.0}, Row {-3.0, -0.0, inf, -0.0},
                          Row {3.0, -inf, -2.0, -2.0}, Row {dmax, -inf, 0.0, 0.0}}) {
        SCOPED_TRACE(show(row.a) + " in [" + show(row.low) + ", " + show(row.high) + "]");
        for (const double start : {row.low, row.high, 0.0, nan, -inf, inf}) {
            Asked asked {row.low, row.high};
            const std::optional<double> got = searchQuotient(row.a, 3.0, row.low, row.high, start, asked);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, row.expected) << "from " << show(start);
            EXPECT_FALSE(asked.outOfContract);
        }
    }
}

TEST(NearestDoubleTest, AnUndecidedQuestionOnTheWayGivesNothing)
{
    // Undecided only at the midpoint above 1: a search that needs it fails,
    // one that does not still succeeds.
    auto compareWithHole = [](double target) {
        return [target](double u, double v) {
            if (u == 1.0)
                return Side::Unknown;
            return DoubleOrder(v) <= DoubleOrder(target) ? Side::Below : Side::Above;
        };
    };
    EXPECT_FALSE(NearestDouble(-inf, inf, 0.0, compareWithHole(1.0)).has_value());
    EXPECT_FALSE(NearestDouble(-inf, inf, 5.0, compareWithHole(std::nextafter(1.0, inf))).has_value());
    EXPECT_EQ(NearestDouble(4.0, 8.0, 5.0, compareWithHole(5.0)), 5.0);
}

} // namespace
} // namespace Rodtherm
