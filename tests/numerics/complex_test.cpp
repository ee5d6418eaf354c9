#include "numerics/complex.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace Rodtherm {

void PrintTo(Complex z, std::ostream *os)
{
    *os << '(' << z.re << ", " << z.im << ')';
}

namespace {

using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

::testing::AssertionResult sameComplex(Complex actual, Complex expected)
{
    if (sameDouble(actual.re, expected.re) && sameDouble(actual.im, expected.im))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.re << ", " << actual.im << "), expected (" << expected.re
                                         << ", " << expected.im << ')';
}

struct RootRow {
    const char *name;
    Complex x;
    double n;
    Complex expected;
};

void PrintTo(const RootRow &row, std::ostream *os)
{
    *os << row.name;
}

class SqrtnSpecialValues : public ::testing::TestWithParam<RootRow>
{
};

TEST_P(SqrtnSpecialValues, GivesExactly)
{
    EXPECT_TRUE(sameComplex(sqrtn(GetParam().x, GetParam().n), GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
        Complex, SqrtnSpecialValues,
        ::testing::Values(RootRow {"ZeroSquare", {0.0, 0.0}, 2.0, {0.0, 0.0}},
                          RootRow {"ZeroCube", {0.0, 0.0}, 3.0, {0.0, 0.0}},
                          RootRow {"NegativeZeroCube", {-0.0, -0.0}, 3.0, {0.0, 0.0}},
                          RootRow {"FourSquare", {4.0, 0.0}, 2.0, {2.0, 0.0}},
                          // cos(pi/2) is not exactly zero
                          RootRow {"MinusFourSquare", {-4.0, 0.0}, 2.0, {1.2246467991473532e-16, 2.0}},
                          RootRow {"MinusFourNegativeZeroSquare", {-4.0, -0.0}, 2.0, {1.2246467991473532e-16, -2.0}},
                          RootRow {"NaNRealCube", {nan, 1.0}, 3.0, {0.0, 0.0}},
                          RootRow {"NaNBothSquare", {nan, nan}, 2.0, {0.0, 0.0}},
                          RootRow {"BothInfiniteSquare", {-inf, inf}, 2.0, {nan, nan}},
                          RootRow {"PositiveInfinitySquare", {inf, 0.0}, 2.0, {inf, nan}}),
        RodthermTest::ByName());

struct BinaryRow {
    const char *name;
    Complex z;
    Complex w;
    Complex expected;
};

void PrintTo(const BinaryRow &row, std::ostream *os)
{
    *os << row.name;
}

class DivisionValues : public ::testing::TestWithParam<BinaryRow>
{
};

TEST_P(DivisionValues, GivesExactly)
{
    const BinaryRow &row = GetParam();
    EXPECT_TRUE(sameComplex(row.z / row.w, row.expected));
    Complex z = row.z;
    z /= row.w;
    EXPECT_TRUE(sameComplex(z, row.expected));
}

INSTANTIATE_TEST_SUITE_P(Complex, DivisionValues,
                         ::testing::Values(BinaryRow {"OneByOne", {1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}},
                                           BinaryRow {"OneByZero", {1.0, 0.0}, {0.0, 0.0}, {inf, nan}},
                                           BinaryRow {"ByNaNReal", {3.0, 4.0}, {nan, 0.0}, {nan, nan}},
                                           BinaryRow {"ByNaNImaginary", {3.0, 4.0}, {0.0, nan}, {nan, nan}},
                                           BinaryRow {"ImaginaryDominant", {2.0, 4.0}, {1.0, 1.0}, {3.0, 1.0}},
                                           BinaryRow {"RealDominant", {1.0, 0.0}, {2.0, 1.0}, {0.4, -0.2}},
                                           // inf/inf makes the ratio NaN
                                           BinaryRow {"ByBothInfinite", {1.0, 1.0}, {inf, inf}, {nan, nan}},
                                           BinaryRow {"ByInfiniteReal", {1.0, 2.0}, {inf, 0.0}, {0.0, 0.0}}),
                         RodthermTest::ByName());

class ProductValues : public ::testing::TestWithParam<BinaryRow>
{
};

TEST_P(ProductValues, GivesExactly)
{
    const BinaryRow &row = GetParam();
    EXPECT_TRUE(sameComplex(row.z * row.w, row.expected));
}

INSTANTIATE_TEST_SUITE_P(Complex, ProductValues,
                         ::testing::Values(BinaryRow {"Ordinary", {1.0, 2.0}, {3.0, 4.0}, {-5.0, 10.0}},
                                           // the NaN from inf*0 stays: nothing recovers an infinite result
                                           BinaryRow {"InfinityTimesOne", {inf, 0.0}, {1.0, 0.0}, {inf, nan}},
                                           BinaryRow {"ImaginaryUnitSquared", {0.0, 1.0}, {0.0, 1.0}, {-1.0, 0.0}}),
                         RodthermTest::ByName());

TEST(ComplexTest, InPlaceOperationsUseOldPartsAndScalarForms)
{
    Complex z {1.0, 2.0};
    z *= Complex {1.0, 1.0}; // (1 - 2, 2 + 1)
    EXPECT_TRUE(sameComplex(z, {-1.0, 3.0}));
    EXPECT_TRUE(sameComplex(z * 2.0, {-2.0, 6.0}));
    EXPECT_TRUE(sameComplex(z / 2.0, {-0.5, 1.5}));
    EXPECT_TRUE(sameComplex(z + Complex {1.0, -3.0}, {0.0, 0.0}));
    EXPECT_TRUE(sameComplex(z - Complex {-1.0, 3.0}, {0.0, 0.0}));
    EXPECT_TRUE(sameComplex(-Complex {0.0, 1.0}, {-0.0, -1.0}));
    EXPECT_TRUE(sameComplex(Complex {1.0, 0.0} / 0.0, {inf, nan}));
}

TEST(ComplexTest, NormIsSquaredModulus)
{
    EXPECT_EQ(norm({3.0, 4.0}), 25.0);
    EXPECT_TRUE(std::isnan(norm({nan, 0.0})));
}

TEST(ComplexTest, ArcTangentOfTwoInfinitiesIsNaN)
{
    EXPECT_TRUE(std::isnan(atan2n(inf, -inf)));
    EXPECT_TRUE(std::isnan(atan2n(-inf, inf)));
    EXPECT_EQ(atan2n(1.0, inf), 0.0);
    EXPECT_EQ(atan2n(0.0, -1.0), std::atan2(0.0, -1.0));
}

} // namespace
} // namespace Rodtherm
