#include "cli/csv_text.hpp"

#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rodtherm::CsvFormat;
using Rodtherm::NumberSymbols;

struct Culture : RodthermTest::Named {
    NumberSymbols symbols;
    char delimiter;
};

std::vector<Culture> cultures()
{
    NumberSymbols quoting = Rodtherm::invariantSymbols();
    quoting.minus = "\"-\"";
    NumberSymbols swedish = NumberSymbols::forLocale("sv_SE");
    return {{{"Invariant"}, Rodtherm::invariantSymbols(), ','},
            {{"Russian"}, NumberSymbols::forLocale("ru_RU"), ';'},
            {{"RussianCommaFields"}, NumberSymbols::forLocale("ru_RU"), ','},
            {{"GermanPointFields"}, NumberSymbols::forLocale("de_DE"), '.'},
            {{"SwedishMinusFields"}, swedish, swedish.minus.back()},
            {{"PlusFields"}, Rodtherm::invariantSymbols(), '+'},
            {{"QuoteInASymbol"}, quoting, ','}};
}

// Doubles of every magnitude and of every digit pattern that rounding meets.
std::vector<double> samples()
{
    std::vector<double> values = {1.0,
                                  -1.0,
                                  0.5,
                                  1e15,
                                  1e14,
                                  999999999999999.4,
                                  9.5,
                                  0.00001,
                                  0.0001,
                                  1e-5,
                                  123456.0,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  0.0};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const auto bits = rng();
        const double value = std::bit_cast<double>(bits);
        if (std::isfinite(value))
            values.push_back(value);
        values.push_back(std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(bits % 80)));
    }
    return values;
}

class NumberWriterCultures : public ::testing::TestWithParam<Culture>
{
};

TEST_P(NumberWriterCultures, WritesWhatFormatNumberWritesAsAField)
{
    const std::vector<double> values = samples();
    for (int precision = 1; precision <= 17; ++precision) {
        const Rodtherm::NumberWriter writer(CsvFormat {GetParam().symbols, GetParam().delimiter, precision});
        for (double value : values) {
            // formatNumber writes every zero as 0; the program keeps the sign.
            const std::string text = Rodtherm::formatNumber(value, GetParam().symbols, precision);
            const std::string expected = Rodtherm::csvField(
                    value == 0 && std::signbit(value) ? GetParam().symbols.minus + text : text, GetParam().delimiter);
            ASSERT_EQ(writer.text(value), expected) << precision << " " << value;
        }
    }
}

TEST(NumberWriterTest, KeepsTheSignOfZero)
{
    EXPECT_EQ(Rodtherm::NumberWriter(CsvFormat {Rodtherm::invariantSymbols()}).text(-0.0), "-0");
    EXPECT_EQ(Rodtherm::NumberWriter(CsvFormat {Rodtherm::invariantSymbols()}).text(0.0), "0");
    NumberSymbols quoting = Rodtherm::invariantSymbols();
    quoting.minus = ";";
    EXPECT_EQ(Rodtherm::NumberWriter(CsvFormat {quoting, ';'}).text(-0.0), "\";0\"");
}

INSTANTIATE_TEST_SUITE_P(Csv, NumberWriterCultures, ::testing::ValuesIn(cultures()), RodthermTest::ByName());

struct PlainRow : RodthermTest::Named {
    const char *text;
    bool read; // by the fast reader, where the point is the decimal separator
};

class PlainNumbers : public ::testing::TestWithParam<PlainRow>
{
};

// Where the fast reader reads, the general rules read the same value; what
// it leaves, they decide.
TEST_P(PlainNumbers, ReadLikeTheGeneralRules)
{
    for (const auto &[symbols, pointIsDecimal] :
         {std::pair {Rodtherm::invariantSymbols(), true}, std::pair {NumberSymbols::forLocale("de_DE"), false}}) {
        double fast = 1234.5, general = 0;
        const bool read = Rodtherm::readPlainNumber(GetParam().text, pointIsDecimal, fast);
        const bool point = std::string_view(GetParam().text).find('.') != std::string_view::npos;
        EXPECT_EQ(read, GetParam().read && (pointIsDecimal || !point)) << pointIsDecimal;
        if (read) {
            ASSERT_EQ(Rodtherm::readNumber(GetParam().text, symbols, general), Rodtherm::Read::Number);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(general));
        } else {
            EXPECT_EQ(fast, 1234.5) << "left the value alone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
        Csv, PlainNumbers,
        ::testing::Values(PlainRow {{"Integer"}, "500", true}, PlainRow {{"Spaces"}, " \t500\r\n", true},
                          PlainRow {{"Plus"}, "+1e8", true}, PlainRow {{"Minus"}, "-0.005", true},
                          PlainRow {{"MinusZero"}, "-0", true}, PlainRow {{"LeadingPoint"}, "-.5", true},
                          PlainRow {{"TrailingPoint"}, "5.", true}, PlainRow {{"Exponent"}, "1E+08", true},
                          PlainRow {{"NegativeExponent"}, "2.5e-3", true},
                          PlainRow {{"Subnormal"}, "4.9406564584124654e-324", true},
                          PlainRow {{"ManyDigits"}, "3.14159265358979323846264338327950288419716939937510", true},
                          PlainRow {{"PlusMinus"}, "+-5", false}, PlainRow {{"MinusMinus"}, "--5", false},
                          PlainRow {{"PlusPlus"}, "++5", false}, PlainRow {{"Empty"}, "", false},
                          PlainRow {{"Blank"}, "  ", false}, PlainRow {{"PointAlone"}, ".", false},
                          PlainRow {{"Infinity"}, "inf", false}, PlainRow {{"NaN"}, "nan", false},
                          PlainRow {{"NegativeInfinity"}, "-infinity", false}, PlainRow {{"Hex"}, "0x10", false},
                          PlainRow {{"TwoPoints"}, "1.2.3", false}, PlainRow {{"OpenExponent"}, "1e", false},
                          PlainRow {{"Overflow"}, "1e400", false}, PlainRow {{"Underflow"}, "1e-400", false},
                          PlainRow {{"Grouped"}, "1,000", false}, PlainRow {{"InnerSpace"}, "1 000", false},
                          PlainRow {{"UnicodeMinus"}, "\u22125", false}, PlainRow {{"Letters"}, "5x", false}),
        RodthermTest::ByName());

} // namespace
