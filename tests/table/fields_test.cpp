#include "table/fields.hpp"
#include "text/decimal_conversion.hpp"
#include "text/escape.hpp"
#include "text/icu_symbols.hpp"

#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <charconv>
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
    NumberSymbols swedish = Rodtherm::symbolsForLocale("sv_SE");
    return {{{"Invariant"}, Rodtherm::invariantSymbols(), ','},
            {{"Russian"}, Rodtherm::symbolsForLocale("ru_RU"), ';'},
            {{"RussianCommaFields"}, Rodtherm::symbolsForLocale("ru_RU"), ','},
            {{"GermanPointFields"}, Rodtherm::symbolsForLocale("de_DE"), '.'},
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
         {std::pair {Rodtherm::invariantSymbols(), true}, std::pair {Rodtherm::symbolsForLocale("de_DE"), false}}) {
        double fast = 1234.5, general = 0;
        const bool read = Rodtherm::readPlainNumber(GetParam().text, pointIsDecimal, fast);
        const bool point = std::string_view(GetParam().text).find('.') != std::string_view::npos;
        EXPECT_EQ(read, GetParam().read && (pointIsDecimal || !point)) << pointIsDecimal;
        if (read) {
            const Rodtherm::ParsedNumber number = Rodtherm::readNumber(GetParam().text, symbols);
            ASSERT_TRUE(number.ok());
            general = number.value();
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

// What rodtherm-cli says of a value that is no number: the field, its text
// and why, in English.
struct ReasonRow : RodthermTest::Named {
    const char *locale;
    std::string text;
    std::string expected;
};

class WhatIsWrong : public ::testing::TestWithParam<ReasonRow>
{
};

TEST_P(WhatIsWrong, NamesTheFieldAndWhy)
{
    const NumberSymbols symbols = Rodtherm::symbolsForLocale(GetParam().locale);
    const Rodtherm::ParsedNumber number = Rodtherm::readNumber(GetParam().text, symbols);
    ASSERT_FALSE(number.ok());
    EXPECT_EQ(Rodtherm::whatIsWrong("R", GetParam().text, number.fault(), symbols.decimal), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
        Csv, WhatIsWrong,
        ::testing::Values(
                ReasonRow {{"Empty"}, "C", "  ", "R '  ' is not a number: it is empty"},
                ReasonRow {{"NoDigits"}, "en_US", "-.", "R '-.' is not a number: it has no digits"},
                ReasonRow {{"Letter"}, "C", "1x", "R '1x' is not a number: character 2 'x' is not a digit here"},
                ReasonRow {{"CommaUnderInvariant"},
                           "C",
                           "1,005",
                           "R '1,005' is not a number: character 2 ',' is not a digit here (the decimal separator is "
                           "'.')"},
                ReasonRow {{"MisplacedGroup"},
                           "en_US",
                           "0,005",
                           "R '0,005' is not a number: the group separator ',' at character 2 is out of place (the "
                           "decimal separator is '.')"},
                ReasonRow {{"NoBreakSpaceGroup"},
                           "ru_RU",
                           "1\u00A000",
                           "R '1\u00A000' is not a number: the group separator '\u00A0', U+00A0 at character 2 is out "
                           "of place (the decimal separator is ',')"},
                ReasonRow {{"FullWidth"},
                           "ru_RU",
                           "\uFF11",
                           "R '\uFF11' is not a number: character 1 '\uFF11', U+FF11 is not a digit here"},
                ReasonRow {{"AfterNativeDigits"},
                           "ar_EG",
                           "٥٠٠x٥",
                           "R '٥٠٠x٥' is not a number: character 4 'x' is not a digit here"},
                ReasonRow {{"NewLineInside"},
                           "C",
                           "1\n5",
                           "R '1\\x0A5' is not a number: character 2 '\\x0A' is not a digit here"},
                ReasonRow {{"ExponentDigits"},
                           "en_US",
                           "2E+",
                           "R '2E+' is not a number: no exponent digits follow 'E' at character 2"},
                ReasonRow {
                        {"WordWithTail"}, "C", "nanx", "R 'nanx' is not a number: character 1 'n' is not a digit here"},
                ReasonRow {{"Overflow"}, "C", "1e400", "R '1e400' is beyond the range of double"},
                ReasonRow {{"LongText"},
                           "C",
                           std::string(100, '7') + "x",
                           "R '" + std::string(80, '7')
                                   + "...' (101 bytes) is not a number: character 101 'x' is not a digit here"}),
        RodthermTest::ByName {});

} // namespace

namespace {

// Decimal texts near the edges of the exact case: 19 and 20 digits, 2^53 and
// its neighbours, powers of ten up to 22 and past, leading and trailing
// zeros, exponents with and without digits, then random ones.
std::vector<std::string> decimalTexts()
{
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.",
                                      ".5",
                                      "-.5",
                                      ".",
                                      "-",
                                      "5.",
                                      "5.e3",
                                      "1e",
                                      "1e+",
                                      "1e-",
                                      "1e+5x",
                                      "1E22",
                                      "1e23",
                                      "1e-22",
                                      "1e-23",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "9007199254740991",
                                      "9007199254740992e1",
                                      "90071992547409921e-1",
                                      "9999999999999999999",
                                      "99999999999999999999",
                                      "1234567890123456789e-22",
                                      "0.0000000000000000000000001",
                                      "000000000000000000000001",
                                      "1.0000000000000000000",
                                      "1.00000000000000000000",
                                      "0x10",
                                      "1e8,0.005",
                                      "500",
                                      "0.005",
                                      "1e8",
                                      "3.03368e+09",
                                      "-931.701",
                                      "1e0000000000000000000005",
                                      "0e999999",
                                      "inf",
                                      "nan",
                                      "1.5e308",
                                      "4e-320",
                                      "7e22",
                                      "7e-22",
                                      "123.456e-3"};
    std::mt19937_64 rng(11);
    const char *const tails[] = {"", "", "", ",", "e", "x", " ", "."};
    for (int i = 0; i < 200000; ++i) {
        std::string text = rng() % 4 == 0 ? "-" : "";
        const int whole = static_cast<int>(rng() % 12), fraction = static_cast<int>(rng() % 12);
        for (int k = 0; k < whole; ++k)
            text += static_cast<char>('0' + rng() % 10);
        if (fraction > 0 || rng() % 8 == 0)
            text += '.';
        for (int k = 0; k < fraction; ++k)
            text += static_cast<char>('0' + rng() % 10);
        if (rng() % 2 == 0)
            text += (rng() % 2 ? "e" : "E")
                    + std::string(rng() % 3 == 0      ? "-"
                                          : rng() % 2 ? "+"
                                                      : "")
                    + std::to_string(rng() % 40);
        text += tails[rng() % std::size(tails)];
        texts.push_back(text);
    }
    return texts;
}

struct ExcerptRow : RodthermTest::Named {
    std::string text;
    std::size_t fullLength;
    std::string quoted;
};

class Excerpts : public ::testing::TestWithParam<ExcerptRow>
{
};

TEST_P(Excerpts, AreBounded)
{
    EXPECT_EQ(Rodtherm::quotedExcerpt(GetParam().text, GetParam().fullLength), GetParam().quoted);
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
        Csv, Excerpts,
        ::testing::Values(
                ExcerptRow {"Empty", "", 0, "''"}, ExcerptRow {"Short", "0,5", 3, "'0,5'"},
                ExcerptRow {"EightyCharacters", std::string(80, 'x'), 80, "'" + std::string(80, 'x') + "'"},
                ExcerptRow {"EightyOne", std::string(81, 'x'), 81, "'" + std::string(80, 'x') + "...' (81 bytes)"},
                ExcerptRow {"CyrillicKeptWhole", repeat("ж", 100), 200, "'" + repeat("ж", 80) + "...' (200 bytes)"},
                ExcerptRow {"EightyCyrillic", repeat("ж", 80), 160, "'" + repeat("ж", 80) + "'"},
                ExcerptRow {"NotUtf8", std::string(1000, '\x80'), 1000,
                            "'" + repeat("\\x80", 320) + "...' (1000 bytes)"},
                ExcerptRow {"ForgedReport", "1\nline 7: all rows read", 23, "'1\\x0Aline 7: all rows read'"},
                ExcerptRow {"TerminalControls", std::string("\x1B[2J\x1B]0;x\x07\0", 11), 11,
                            "'\\x1B[2J\\x1B]0;x\\x07\\x00'"},
                ExcerptRow {"Bidi", "1\u202E5", 5, "'1\\u202E5'"},
                ExcerptRow {"HeadOfALongerText", "1e8,0.005", 52428800, "'1e8,0.005...' (52428800 bytes)"}),
        RodthermTest::ByName());

struct FieldRow : RodthermTest::Named {
    const char *text;
    char delimiter;
    const char *field;
};

class Fields : public ::testing::TestWithParam<FieldRow>
{
};

TEST_P(Fields, AreQuotedOnlyWhereNeeded)
{
    EXPECT_EQ(Rodtherm::csvField(GetParam().text, GetParam().delimiter), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(Csv, Fields,
                         ::testing::Values(FieldRow {"Plain", "500.000005", ',', "500.000005"},
                                           FieldRow {"DecimalComma", "500,000005", ',', "\"500,000005\""},
                                           FieldRow {"DecimalCommaSemicolon", "500,000005", ';', "500,000005"},
                                           FieldRow {"Quote", "a\"b", ';', "\"a\"\"b\""},
                                           FieldRow {"LineBreak", "a\nb", ';', "\"a\nb\""},
                                           FieldRow {"Tab", "a\tb", '\t', "\"a\tb\""}),
                         RodthermTest::ByName());

} // namespace

// The exact case taken before the full conversion changes nothing: the same
// end, error and bits as std::from_chars, in each rounding mode.
TEST(DecimalConversionTest, ReadsAsFromChars)
{
    const std::vector<std::string> texts = decimalTexts();
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const std::string &text : texts) {
            double read = 1234.5, expected = 1234.5;
            const auto got = Rodtherm::readDecimal(text.data(), text.data() + text.size(), read);
            const auto want = std::from_chars(text.data(), text.data() + text.size(), expected);
            ASSERT_EQ(got.ptr - text.data(), want.ptr - text.data()) << text << " mode " << mode;
            ASSERT_EQ(got.ec, want.ec) << text;
            if (want.ec == std::errc()) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected))
                        << text << " mode " << mode;
            }
        }
    }
    std::fesetround(FE_TONEAREST);
}
