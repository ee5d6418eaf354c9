#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"
#include "text/report_texts.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace Rodtherm {
namespace {

using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const char *const kCultures[] = {"en_US", "ru_RU", "de_DE", "de_CH", "fr_FR", "sv_SE", "hi_IN", "ar_EG", "fa_IR", "C"};

struct SymbolsRow {
    const char *name;
    const char *locale;
    NumberSymbols expected;
};

void PrintTo(const SymbolsRow &row, std::ostream *os)
{
    *os << row.name;
}

class ForLocale : public ::testing::TestWithParam<SymbolsRow>
{
};

TEST_P(ForLocale, ReadsTheCulturesSymbols)
{
    const NumberSymbols s = symbolsForLocale(GetParam().locale);
    const NumberSymbols &e = GetParam().expected;
    EXPECT_EQ(s.decimal, e.decimal);
    EXPECT_EQ(s.group, e.group);
    EXPECT_EQ(s.plus, e.plus);
    EXPECT_EQ(s.minus, e.minus);
    EXPECT_EQ(s.nan, e.nan);
    EXPECT_EQ(s.infinity, e.infinity);
    EXPECT_EQ(s.primaryGrouping, e.primaryGrouping);
    EXPECT_EQ(s.secondaryGrouping, e.secondaryGrouping);
    EXPECT_EQ(s.digits, e.digits);
}

const NumberSymbols root {".", ",", "+", "-", "NaN", "∞", 3, 0, ""};
// C, POSIX and names ICU does not know: no grouping, so "1,005" is no number.
const NumberSymbols invariant {".", "", "+", "-", "NaN", "Infinity", 0, 0, ""};

INSTANTIATE_TEST_SUITE_P(
        Text, ForLocale,
        ::testing::Values(
                SymbolsRow {"EnUs", "en_US", root},
                SymbolsRow {"RuRu", "ru_RU", {",", "\u00A0", "+", "-", "не\u00A0число", "∞", 3, 0, ""}},
                SymbolsRow {"RuRuCodeset", "ru_RU.UTF-8", {",", "\u00A0", "+", "-", "не\u00A0число", "∞", 3, 0, ""}},
                SymbolsRow {"DeDeModifier", "de_DE@euro", {",", ".", "+", "-", "NaN", "∞", 3, 0, ""}},
                SymbolsRow {"DeCh", "de_CH", {".", "\u2019", "+", "-", "NaN", "∞", 3, 0, ""}},
                SymbolsRow {"FrFr", "fr_FR.UTF-8", {",", "\u202F", "+", "-", "NaN", "∞", 3, 0, ""}},
                SymbolsRow {"SvSe", "sv_SE", {",", "\u00A0", "+", "\u2212", "NaN", "∞", 3, 0, ""}},
                SymbolsRow {"HiIn", "hi_IN", {".", ",", "+", "-", "NaN", "∞", 3, 2, ""}},
                SymbolsRow {"ArEg",
                            "ar_EG",
                            {"\u066B", "\u066C", "\u061C+", "\u061C-", "ليس\u00A0رقم", "∞", 3, 0, "٠١٢٣٤٥٦٧٨٩"}},
                SymbolsRow {"FaIr",
                            "fa_IR",
                            {"\u066B", "\u066C", "\u200E+", "\u200E\u2212", "ناعدد", "∞", 3, 0, "۰۱۲۳۴۵۶۷۸۹"}},
                SymbolsRow {"MrIn", "mr_IN", {".", ",", "+", "-", "NaN", "∞", 3, 2, "०१२३४५६७८९"}},
                SymbolsRow {"C", "C", invariant}, SymbolsRow {"Posix", "POSIX", invariant},
                SymbolsRow {"Empty", "", invariant}, SymbolsRow {"CUtf8", "C.UTF-8", invariant},
                SymbolsRow {"Unknown", "xx_YY", invariant},
                SymbolsRow {"WindowsName", "Russian_Russia.1251", invariant}),
        RodthermTest::ByName());

struct KnownRow : RodthermTest::Named {
    const char *locale;
    bool known;
};

class ForKnownLocale : public ::testing::TestWithParam<KnownRow>
{
};

TEST_P(ForKnownLocale, KnowsOnlyWhatIcuHasDataFor)
{
    EXPECT_EQ(symbolsForKnownLocale(GetParam().locale).has_value(), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
        Text, ForKnownLocale,
        ::testing::Values(KnownRow {{"Russian"}, "ru_RU", true}, KnownRow {{"Codeset"}, "ru_RU.UTF-8", true},
                          KnownRow {{"Modifier"}, "sr_RS@latin", true}, KnownRow {{"LanguageOnly"}, "de", true},
                          KnownRow {{"Tag"}, "de-CH", true}, KnownRow {{"Script"}, "sr_Latn_RS", true},
                          KnownRow {{"OldCode"}, "iw_IL", true}, KnownRow {{"NumericRegion"}, "es_419", true},
                          KnownRow {{"KnownVariant"}, "en_US_POSIX", true}, KnownRow {{"C"}, "C", true},
                          KnownRow {{"CUtf8"}, "C.UTF-8", true}, KnownRow {{"Posix"}, "POSIX", true},
                          KnownRow {{"WindowsRussian"}, "Russian_Russia.1251", false},
                          KnownRow {{"WindowsGerman"}, "German_Germany.1252", false},
                          KnownRow {{"UnknownLanguage"}, "xx_YY", false}, KnownRow {{"UnknownRegion"}, "en_XX", false},
                          KnownRow {{"UnknownScript"}, "ru_Xxxx_RU", false},
                          KnownRow {{"UnknownVariant"}, "de_DE_FOO", false}, KnownRow {{"Empty"}, "", false},
                          KnownRow {{"CodesetOnly"}, ".UTF-8", false}, KnownRow {{"Punctuation"}, "ru_RU;x", false},
                          KnownRow {{"Space"}, "ru RU", false}, KnownRow {{"LowerC"}, "c", false}),
        RodthermTest::ByName {});

struct EnvironmentRow {
    const char *name;
    const char *all, *numeric, *lang;
    const char *expectedDecimal;
};

void PrintTo(const EnvironmentRow &row, std::ostream *os)
{
    *os << row.name;
}

class CurrentCulture : public ::testing::TestWithParam<EnvironmentRow>
{
};

void setOrClear(const char *variable, const char *value)
{
    if (value)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

TEST_P(CurrentCulture, FollowsTheCLibrarysOrder)
{
    const EnvironmentRow &row = GetParam();
    setOrClear("LC_ALL", row.all);
    setOrClear("LC_NUMERIC", row.numeric);
    setOrClear("LANG", row.lang);
    EXPECT_EQ(currentSymbols().decimal, row.expectedDecimal);
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    unsetenv("LANG");
}

INSTANTIATE_TEST_SUITE_P(Text, CurrentCulture,
                         ::testing::Values(EnvironmentRow {"AllWins", "ru_RU.UTF-8", "en_US", "en_US", ","},
                                           EnvironmentRow {"NumericNext", nullptr, "de_DE", "en_US", ","},
                                           EnvironmentRow {"EmptyAllSkipped", "", "de_DE", "en_US", ","},
                                           EnvironmentRow {"LangLast", nullptr, nullptr, "fr_FR.UTF-8", ","},
                                           EnvironmentRow {"NothingSet", nullptr, nullptr, nullptr, "."},
                                           EnvironmentRow {"UnknownIsInvariant", nullptr, nullptr,
                                                           "Russian_Russia.1251", "."}),
                         RodthermTest::ByName());

enum class Outcome { Value, FormatError, OverflowError };

struct ParseRow {
    const char *name;
    const char *locale;
    std::string text;
    Outcome outcome;
    double value = 0.0;
    const char *message = nullptr;
};

void PrintTo(const ParseRow &row, std::ostream *os)
{
    *os << row.name;
}

ParseRow reads(const char *name, const char *locale, std::string text, double value)
{
    return {name, locale, std::move(text), Outcome::Value, value};
}

ParseRow rejects(const char *name, const char *locale, std::string text)
{
    return {name, locale, std::move(text), Outcome::FormatError};
}

// A format error with the given report.
ParseRow rejectsSaying(const char *name, const char *locale, std::string text, const char *message)
{
    return {name, locale, std::move(text), Outcome::FormatError, 0.0, message};
}

ParseRow overflows(const char *name, const char *locale, std::string text)
{
    return {name, locale, std::move(text), Outcome::OverflowError};
}

class ParseNumber : public ::testing::TestWithParam<ParseRow>
{
};

TEST_P(ParseNumber, ReadsOrRejects)
{
    const ParseRow &row = GetParam();
    const NumberSymbols symbols = symbolsForLocale(row.locale);
    const ParsedNumber parsed = parseNumber(row.text, symbols);
    switch (row.outcome) {
    case Outcome::Value:
        ASSERT_TRUE(parsed.ok()) << russianReason(parsed.fault(), row.text, symbols.decimal);
        EXPECT_TRUE(sameDouble(parsed.value(), row.value)) << "got " << parsed.value();
        break;
    case Outcome::FormatError:
        ASSERT_FALSE(parsed.ok()) << "read " << parsed.value();
        EXPECT_TRUE(std::isnan(parsed.value()));
        EXPECT_NE(parsed.fault().problem, NumberProblem::Overflow);
        // Nothing but white space is reported as empty, anything else not.
        EXPECT_EQ(parsed.fault().problem == NumberProblem::Empty,
                  row.text.find_first_not_of(" \t\n\v\f\r") == std::string::npos);
        if (row.message) {
            EXPECT_EQ(russianReason(parsed.fault(), row.text, symbols.decimal), row.message);
        }
        break;
    case Outcome::OverflowError:
        ASSERT_FALSE(parsed.ok()) << "read " << parsed.value();
        EXPECT_EQ(parsed.fault().problem, NumberProblem::Overflow);
        EXPECT_EQ(russianReason(parsed.fault(), row.text, symbols.decimal),
                  "Число выходит за пределы диапазона чисел двойной точности.");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
        Text, ParseNumber,
        ::testing::Values(
                reads("Exponent", "en_US", "1e8", 1e8), reads("SurroundingSpaces", "en_US", "  100000000  ", 1e8),
                reads("LeadingPlus", "en_US", "+100000000", 1e8),
                reads("AllSixSpaces", "C", "\t\n\v\f\r 5 \r\f\v\n\t", 5),
                reads("DecimalPoint", "en_US", "0.005", 0.005), reads("DecimalComma", "ru_RU", "0,005", 0.005),
                rejects("PointUnderRussian", "ru_RU", "0.005"), reads("GermanGroup", "de_DE", "1.234.567,5", 1234567.5),
                rejects("GroupFirst", "en_US", ",12"), rejects("GroupInFraction", "en_US", "1.2,3"),
                rejects("GroupAfterSign", "en_US", "-,5"), reads("RussianNoBreakSpace", "ru_RU", "1\u00A0000", 1000),
                reads("RussianPlainSpaceGroup", "ru_RU", "1 000 000,25", 1000000.25),
                reads("FrenchNarrowNoBreakSpace", "fr_FR", "1\u202F000", 1000),
                reads("FrenchPlainSpaceGroup", "fr_FR", "1 000", 1000),
                reads("FrenchWideNoBreakSpaceGroup", "fr_FR", "1\u00A0000\u00A0000,5", 1000000.5),
                reads("RussianNarrowNoBreakSpaceGroup", "ru_RU", "1\u202F000", 1000),
                rejects("NoBreakSpaceNotGroupInEnglish", "en_US", "1\u00A0000"),
                rejects("NoBreakSpaceMisplacedGroup", "fr_FR", "10\u00A000"),
                rejects("SpaceNotGroupInEnglish", "en_US", "1 000"), reads("TrailingDecimal", "en_US", "5.", 5),
                reads("LeadingDecimal", "en_US", ".5", 0.5), rejects("LoneDecimal", "en_US", "."),
                rejects("DoubledDecimal", "en_US", "1..5"), rejects("TwoDecimals", "ru_RU", "1,5,5"),
                rejects("Empty", "en_US", ""), rejects("OnlySpaces", "en_US", "   "),
                rejects("SpaceAfterSign", "en_US", "- 5"), rejects("TrailingSign", "en_US", "5-"),
                rejects("Parentheses", "en_US", "(5)"), rejects("DoubleSign", "en_US", "--5"),
                rejects("Currency", "en_US", "$5"), rejects("InnerSpace", "C", "5 5"),
                rejects("NoBreakSpaceAround", "en_US", "\u00A05"), rejects("Letters", "en_US", "abc"),
                rejects("FullWidthDigit", "en_US", "\uFF15"), reads("ExponentSigns", "en_US", "2.5E-3", 0.0025),
                reads("ExponentPlus", "C", "1e+2", 100), rejects("ExponentWithoutDigits", "en_US", "1e"),
                rejects("ExponentSignOnly", "en_US", "1e-"), rejects("ExponentAlone", "en_US", "e5"),
                rejects("ExponentDecimal", "en_US", "1e2.5"), rejects("ExponentSpace", "en_US", "1e 5"),
                reads("ThirtyDigitExponentZero", "en_US", "0e999999999999999999999999999999", 0),
                overflows("ThirtyDigitExponent", "en_US", "1e999999999999999999999999999999"),
                reads("ThirtyDigitNegativeExponent", "en_US", "1e-999999999999999999999999999999", 0),
                reads("NaNSymbol", "en_US", "NaN", nan), reads("NaNSpaced", "en_US", " NaN ", nan),
                rejects("NaNWrongCase", "en_US", "nan"), rejects("NaNSigned", "en_US", "-NaN"),
                reads("RussianNaN", "ru_RU", "не\u00A0число", nan),
                reads("RussianNaNPlainSpace", "ru_RU", "не число", nan),
                rejects("EnglishNaNUnderRussian", "ru_RU", "NaN"), reads("Infinity", "en_US", "∞", inf),
                reads("NegativeInfinity", "de_DE", "-∞", -inf), rejects("PlusInfinity", "en_US", "+∞"),
                rejects("InfinityWord", "en_US", "Infinity"), reads("SwedishMinus", "sv_SE", "\u22125,5", -5.5),
                reads("SwedishAsciiMinus", "sv_SE", "-5,5", -5.5),
                reads("SwedishExponentMinus", "sv_SE", "1e\u22123", 0.001),
                reads("SwedishExponentAsciiMinus", "sv_SE", "1e-3", 0.001),
                reads("SwedishNegativeInfinity", "sv_SE", "\u2212∞", -inf),
                reads("SwedishAsciiNegativeInfinity", "sv_SE", "-∞", -inf), overflows("Overflow", "en_US", "1e400"),
                overflows("NegativeOverflow", "en_US", "-1e400"),
                overflows("JustAboveMax", "C", "1.7976931348623159e308"),
                reads("LargestDouble", "C", "1.7976931348623157e308", std::numeric_limits<double>::max()),
                reads("Underflow", "en_US", "1e-400", 0), reads("NegativeUnderflow", "en_US", "-1e-400", -0.0),
                reads("Subnormal", "en_US", "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()),
                reads("HalfSubnormalRoundsUp", "C", "3e-324", std::numeric_limits<double>::denorm_min()),
                reads("BelowHalfSubnormal", "C", "2e-324", 0),
                reads("LongMantissa", "C", "0." + std::string(2000, '0') + "1e2001", 1),
                reads("LongIntegerMantissa", "C", "1" + std::string(300, '0'), 1e300),
                // beyond the digits kept, a nonzero digit still decides the rounding
                reads("StickyDigit", "C", "9007199254740993" + std::string(1000, '0') + "1e-1001", 9007199254740994.0),
                reads("NoStickyDigit", "C", "9007199254740993" + std::string(1000, '0') + "e-1000", 9007199254740992.0),
                reads("NegativeZero", "C", "-0", -0.0), rejects("EmbeddedNul", "C", std::string("5\0", 2)),
                rejects("InvalidUtf8", "ru_RU", "5\xC2"),
                rejects("InvalidUtf8Lead", "ru_RU",
                        "\xFF"
                        "5")),
        RodthermTest::ByName());

TEST(ParseNumberTest, MegabyteOfDigitsOverflowsCleanly)
{
    EXPECT_EQ(parseNumber(std::string(1 << 20, '7'), symbolsForLocale("C")).fault().problem, NumberProblem::Overflow);
    EXPECT_EQ(parseNumber("0." + std::string(1 << 20, '0'), symbolsForLocale("C")).value(), 0.0);
}

// Group separators only where the culture's grouping puts them.
INSTANTIATE_TEST_SUITE_P(
        Grouping, ParseNumber,
        ::testing::Values(
                reads("EnThousand", "en_US", "1,000", 1000), reads("EnHundredMillion", "en_US", "100,000,000", 1e8),
                reads("EnWithFraction", "en_US", "1,234.5", 1234.5), reads("EnNegative", "en_US", "-1,000", -1000),
                reads("EnWithExponent", "en_US", "1,000e3", 1e6), reads("EnUngrouped", "en_US", "1000000", 1e6),
                reads("EnLeadingZerosUngrouped", "en_US", "0005", 5), rejects("EnCommaAsDecimal", "en_US", "0,005"),
                rejects("EnShortGroup", "en_US", "1,5"), rejects("EnIndianGroups", "en_US", "12,34,567"),
                rejects("EnLongGroup", "en_US", "1,0000"), rejects("EnLongFirstGroup", "en_US", "1000,000"),
                rejects("EnFirstGroupZero", "en_US", "01,000"), rejects("EnDoubledSeparator", "en_US", "1,,000"),
                rejects("EnTrailingSeparator", "en_US", "12,"), rejects("EnShortLastGroup", "en_US", "1,000,00"),
                rejects("EnSeparatorBeforeDecimal", "en_US", "1,.5"), rejects("EnGroupInFraction", "en_US", "1.000,5"),
                rejects("EnSeparatorBeforeExponent", "en_US", "1,e3"),
                reads("DeHundredMillion", "de_DE", "100.000.000", 1e8), reads("DeThousand", "de_DE", "1.000", 1000),
                reads("DeWithFraction", "de_DE", "1.000,5", 1000.5), reads("DeDecimalComma", "de_DE", "0,005", 0.005),
                rejects("DePointAsDecimal", "de_DE", "0.005"), rejects("DeShortGroup", "de_DE", "1.5"),
                rejects("DeIndianGroups", "de_DE", "12.34.567"),
                reads("ChMillion", "de_CH", "1\u2019000\u2019000", 1e6),
                reads("ChWithFraction", "de_CH", "1\u2019000.5", 1000.5), reads("ChDecimalPoint", "de_CH", "1.5", 1.5),
                rejects("ChApostropheAsDecimal", "de_CH", "0\u2019005"), rejects("ChCommaIsNoSymbol", "de_CH", "1,5"),
                rejects("ChAsciiApostrophe", "de_CH", "1'000"), reads("FrPlainSpaces", "fr_FR", "100 000 000", 1e8),
                reads("FrNarrowNoBreak", "fr_FR", "1\u202F000", 1000),
                reads("FrWithFraction", "fr_FR", "1 000,25", 1000.25), rejects("FrSpaceAsDecimal", "fr_FR", "0 005"),
                rejects("FrPointAsDecimal", "fr_FR", "0.005"), rejects("FrShortGroup", "fr_FR", "1 5"),
                reads("RuPlainSpaces", "ru_RU", "100 000 000", 1e8),
                reads("RuNoBreakSpaces", "ru_RU", "1\u00A0000\u00A0000,25", 1000000.25),
                rejects("RuSpaceAsDecimal", "ru_RU", "0 005"), rejects("RuShortLastGroup", "ru_RU", "1 00"),
                reads("HiLakh", "hi_IN", "1,00,000", 1e5), reads("HiCrore", "hi_IN", "1,23,45,678.5", 12345678.5),
                reads("HiThousand", "hi_IN", "1,234", 1234), reads("HiTwoDigitFirst", "hi_IN", "12,34,567", 1234567),
                rejects("HiWesternGroups", "hi_IN", "12,345,678"), rejects("HiLongFirstGroup", "hi_IN", "123,456"),
                rejects("HiLongMiddleGroup", "hi_IN", "1,234,567"), rejects("HiShortLastGroup", "hi_IN", "12,34"),
                rejects("HiCommaAsDecimal", "hi_IN", "0,005"), rejects("CGroupsNot", "C", "1,000"),
                rejects("CCommaAsDecimal", "C", "0,005"), rejects("CShortGroup", "C", "1,5"),
                rejects("UnknownGroupsNot", "xx_YY", "1,000"), rejects("UnknownCommaAsDecimal", "xx_YY", "0,005"),
                rejects("UnknownShortGroup", "xx_YY", "1,5")),
        RodthermTest::ByName());

// The culture's own digits, mixed with 0-9 or not, and U+2212 as a minus
// in every culture; the grammar is otherwise that of ASCII digits.
INSTANTIATE_TEST_SUITE_P(
        Digits, ParseNumber,
        ::testing::Values(
                reads("ArabicHundredMillion", "ar_EG", "١٠٠٠٠٠٠٠٠", 1e8),
                reads("ArabicDecimal", "ar_EG", "٠٫٠٠٥", 0.005), reads("ArabicGrouped", "ar_EG", "١٠٠٬٠٠٠٬٠٠٠", 1e8),
                reads("ArabicCultureMinus", "ar_EG", "\u061C-٥٠٠", -500),
                reads("ArabicAsciiMinus", "ar_EG", "-٥٠٠", -500), reads("ArabicExponent", "ar_EG", "١E\u2212٣", 0.001),
                reads("ArabicMixedWithAscii", "ar_EG", "1٠0", 100), reads("ArabicAsciiOnly", "ar_EG", "500", 500),
                reads("ArabicSpaced", "ar_EG", "  ١٠  ", 10),
                reads("ArabicLongFraction", "ar_EG", "٠٫" + std::string(40, '0') + "١e41", 1),
                rejects("ArabicMisgrouped", "ar_EG", "١٬٥"), rejects("PersianDigitsUnderArabic", "ar_EG", "۱۰"),
                reads("PersianHundredMillion", "fa_IR", "۱۰۰۰۰۰۰۰۰", 1e8),
                reads("PersianDecimal", "fa_IR", "۰٫۰۰۵", 0.005),
                reads("PersianCultureMinus", "fa_IR", "\u200E\u2212۵", -5),
                reads("PersianMinusSign", "fa_IR", "\u2212۵", -5), rejects("ArabicDigitsUnderPersian", "fa_IR", "١٠"),
                reads("MarathiThousand", "mr_IN", "१,०००", 1000), reads("MarathiLakh", "mr_IN", "१,००,०००", 1e5),
                rejects("DevanagariUnderHindi", "hi_IN", "१००"), reads("HindiAscii", "hi_IN", "1,00,000", 1e5),
                rejects("ArabicDigitsUnderRussian", "ru_RU", "١٠٠"),
                rejects("FullWidthUnderRussian", "ru_RU", "\uFF11\uFF10\uFF10"),
                rejects("FullWidthAfterAscii", "ru_RU", "10\uFF10"),
                reads("RussianMinusSign", "ru_RU", "\u22120,5", -0.5),
                reads("RussianExponentMinusSign", "ru_RU", "1e\u22123", 0.001),
                reads("RussianMinusSignInfinity", "ru_RU", "\u2212∞", -inf),
                reads("RussianMinusSignZero", "ru_RU", "\u22120", -0.0),
                reads("EnglishMinusSign", "en_US", "\u22121,000.5", -1000.5),
                reads("InvariantMinusSign", "C", "\u22121e8", -1e8), rejects("MinusSignAfter", "ru_RU", "5\u2212"),
                rejects("TwoMinusSigns", "ru_RU", "\u2212\u22125"), rejects("MinusSignThenAscii", "ru_RU", "\u2212-5"),
                rejects("MinusSignAlone", "ru_RU", "\u2212"), rejects("MinusSignNaN", "en_US", "\u2212NaN")),
        RodthermTest::ByName());

// The report names what is wrong and where, and the decimal separator only
// where the character could be another culture's.
INSTANTIATE_TEST_SUITE_P(
        Message, ParseNumber,
        ::testing::Values(
                rejectsSaying("Letter", "C", "x", "Текст не является числом: символ 1 («x») здесь не цифра."),
                rejectsSaying("PointUnderRussian", "ru_RU", "0.005",
                              "Текст не является числом: символ 2 («.») здесь не цифра. Десятичный разделитель здесь "
                              "— «,»."),
                rejectsSaying("CountsLeadingSpace", "ru_RU", "  0.005",
                              "Текст не является числом: символ 4 («.») здесь не цифра. Десятичный разделитель здесь "
                              "— «,»."),
                rejectsSaying("SecondDecimal", "en_US", "1.5.5",
                              "Текст не является числом: символ 4 («.») здесь не цифра."),
                rejectsSaying("MisplacedGroup", "de_DE", "0.005",
                              "Текст не является числом: разделитель групп разрядов «.» (символ 2) стоит не на своём "
                              "месте. Десятичный разделитель здесь — «,»."),
                rejectsSaying("ShortLastGroup", "en_US", "1,000,00",
                              "Текст не является числом: разделитель групп разрядов «,» (символ 6) стоит не на своём "
                              "месте. Десятичный разделитель здесь — «.»."),
                rejectsSaying("TrailingGroup", "en_US", "12,",
                              "Текст не является числом: разделитель групп разрядов «,» (символ 3) стоит не на своём "
                              "месте. Десятичный разделитель здесь — «.»."),
                rejectsSaying("GroupInFraction", "en_US", "1.2,3",
                              "Текст не является числом: разделитель групп разрядов «,» (символ 4) стоит не на своём "
                              "месте. Десятичный разделитель здесь — «.»."),
                rejectsSaying("SpaceForNoBreakGroup", "ru_RU", "1 00",
                              "Текст не является числом: разделитель групп разрядов « » (символ 2) стоит не на своём "
                              "месте. Десятичный разделитель здесь — «,»."),
                rejectsSaying("ArabicDigitsUnderRussian", "ru_RU", "١٠٠",
                              "Текст не является числом: символ 1 («١», U+0661) здесь не цифра."),
                rejectsSaying("FullWidthUnderRussian", "ru_RU", "1\uFF10",
                              "Текст не является числом: символ 2 («\uFF10», U+FF10) здесь не цифра."),
                rejectsSaying("AfterArabicDigits", "ar_EG", "١٠٠x",
                              "Текст не является числом: символ 4 («x») здесь не цифра."),
                rejectsSaying("PointUnderArabic", "ar_EG", "٠.٥",
                              "Текст не является числом: символ 2 («.») здесь не цифра. Десятичный разделитель здесь "
                              "— «\u066B»."),
                rejectsSaying("TrailingMinusSign", "en_US", "5\u2212",
                              "Текст не является числом: символ 2 («\u2212», U+2212) здесь не цифра."),
                rejectsSaying("Escape", "en_US", "1\x1B[2J",
                              "Текст не является числом: символ 2 («\\x1B») здесь не цифра."),
                rejectsSaying("RightToLeftOverride", "en_US", "1\u202E5",
                              "Текст не является числом: символ 2 («\\u202E») здесь не цифра."),
                rejectsSaying("BrokenUtf8", "en_US", "5\xC2",
                              "Текст не является числом: символ 2 («\\xC2») здесь не цифра."),
                rejectsSaying("SignOnly", "en_US", " + ", "Текст не является числом: в нём нет ни одной цифры."),
                rejectsSaying("PointOnly", "en_US", ".", "Текст не является числом: в нём нет ни одной цифры."),
                rejectsSaying("BadExponent", "en_US", "1e",
                              "Текст не является числом: после «e» (символ 2) нет цифр порядка."),
                rejectsSaying("ExponentSignOnly", "ru_RU", "1,5E\u2212",
                              "Текст не является числом: после «E» (символ 4) нет цифр порядка."),
                rejectsSaying("ExponentSpace", "en_US", "1e 5",
                              "Текст не является числом: символ 3 (« ») здесь не цифра."),
                rejectsSaying("Empty", "en_US", "", "Поле пустое."),
                rejectsSaying("OnlyWhiteSpace", "ru_RU", " \t ", "Поле пустое.")),
        RodthermTest::ByName());

struct ReasonRow : RodthermTest::Named {
    const char *locale;
    std::string text;
    NumberProblem problem;
    std::size_t position;
    std::string found;
    bool mayBeDecimalMark = false;
};

class FormatErrorParts : public ::testing::TestWithParam<ReasonRow>
{
};

TEST_P(FormatErrorParts, NameWhatIsWrongAndWhere)
{
    const ReasonRow &row = GetParam();
    const ParsedNumber parsed = parseNumber(row.text, symbolsForLocale(row.locale));
    ASSERT_FALSE(parsed.ok());
    const NumberFault &fault = parsed.fault();
    EXPECT_EQ(fault.problem, row.problem);
    EXPECT_EQ(fault.position, row.position);
    EXPECT_EQ(fault.found(row.text), row.found);
    EXPECT_EQ(fault.mayBeDecimalMark, row.mayBeDecimalMark);
}

INSTANTIATE_TEST_SUITE_P(
        Text, FormatErrorParts,
        ::testing::Values(
                ReasonRow {{"Empty"}, "en_US", "  ", NumberProblem::Empty, 0, ""},
                ReasonRow {{"NoDigits"}, "en_US", "-.", NumberProblem::NoDigits, 0, ""},
                ReasonRow {{"Overflow"}, "C", "-1e309", NumberProblem::Overflow, 0, ""},
                ReasonRow {{"Letter"}, "C", "1x", NumberProblem::NotADigit, 2, "x"},
                ReasonRow {{"CommaUnderInvariant"}, "C", "1,005", NumberProblem::NotADigit, 2, ",", true},
                ReasonRow {{"DecimalItselfAgain"}, "C", "1.0.5", NumberProblem::NotADigit, 4, "."},
                ReasonRow {{"MisplacedGroup"}, "en_US", "0,005", NumberProblem::MisplacedGroup, 2, ",", true},
                ReasonRow {{"LastGroupShort"}, "ru_RU", "1\u00A000", NumberProblem::MisplacedGroup, 2, "\u00A0", true},
                ReasonRow {{"FullWidth"}, "ru_RU", "\uFF11", NumberProblem::NotADigit, 1, "\uFF11"},
                ReasonRow {{"AfterNativeDigits"}, "ar_EG", "٥٠٠x٥", NumberProblem::NotADigit, 4, "x"},
                ReasonRow {{"NativeExponentThenLetter"}, "fa_IR", "۱e۲x", NumberProblem::NotADigit, 4, "x"},
                ReasonRow {{"NewLineInside"}, "C", "1\n5", NumberProblem::NotADigit, 2, "\n"},
                ReasonRow {{"BrokenUtf8"}, "C", " 5\xC2", NumberProblem::NotADigit, 3, "\xC2"},
                ReasonRow {{"ExponentDigits"}, "en_US", "2E+", NumberProblem::NoExponentDigits, 2, "E"}),
        RodthermTest::ByName {});

TEST(ParseNumberTest, CultureWithoutGroupingAcceptsNoSeparator)
{
    for (const NumberSymbols &symbols : {NumberSymbols {".", ",", "+", "-", "NaN", "∞", 0, 0, ""},
                                         NumberSymbols {".", "", "+", "-", "NaN", "∞", 3, 0, ""}}) {
        EXPECT_EQ(parseNumber("1000", symbols).value(), 1000);
        EXPECT_FALSE(parseNumber("1,000", symbols).ok());
    }
}

TEST(ParseNumberTest, MegabyteOfGroupsReadsOrFailsCleanly)
{
    std::string grouped = "1";
    while (grouped.size() < (1 << 20))
        grouped += ",000";
    EXPECT_EQ(parseNumber(grouped, symbolsForLocale("en_US")).fault().problem, NumberProblem::Overflow);
    const ParsedNumber misgrouped = parseNumber(grouped + "0", symbolsForLocale("en_US"));
    EXPECT_EQ(misgrouped.fault().problem, NumberProblem::MisplacedGroup);
    EXPECT_EQ(misgrouped.fault().offset, grouped.size() - 4);
}

struct FormatRow {
    const char *name;
    const char *locale;
    double value;
    const char *expected;
};

void PrintTo(const FormatRow &row, std::ostream *os)
{
    *os << row.name;
}

class FormatNumber : public ::testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatNumber, WritesFifteenSignificantDigits)
{
    EXPECT_EQ(formatNumber(GetParam().value, symbolsForLocale(GetParam().locale)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
        Text, FormatNumber,
        ::testing::Values(FormatRow {"SmallScientific", "en_US", 1e-5, "1E-05"},
                          FormatRow {"LargeScientific", "en_US", 1e15, "1E+15"},
                          FormatRow {"RoundedScientific", "en_US", 1234567890123456.0, "1.23456789012346E+15"},
                          FormatRow {"FixedSmall", "en_US", 1e-4, "0.0001"},
                          FormatRow {"FixedLarge", "en_US", 123456789012345.0, "123456789012345"},
                          FormatRow {"Reference", "en_US", 500.00000499999976, "500.000005"},
                          FormatRow {"ReferenceComma", "ru_RU", 500.00000499999976, "500,000005"},
                          FormatRow {"NoGrouping", "de_DE", 1234567.25, "1234567,25"},
                          FormatRow {"Negative", "en_US", -2.5, "-2.5"},
                          FormatRow {"SwedishNegative", "sv_SE", -2.5, "\u22122,5"},
                          FormatRow {"ArabicKeepsAsciiDigits", "ar_EG", -2.5, "\u061C-2\u066B5"},
                          FormatRow {"PersianKeepsAsciiDigits", "fa_IR", 1e20, "1E\u200E+20"},
                          FormatRow {"SwedishExponent", "sv_SE", 2.5e-7, "2,5E\u221207"},
                          FormatRow {"FrenchExponent", "fr_FR", 2.5e20, "2,5E+20"},
                          FormatRow {"ThreeDigitExponent", "C", 1e300, "1E+300"}, FormatRow {"Zero", "en_US", 0.0, "0"},
                          FormatRow {"NegativeZero", "ru_RU", -0.0, "0"}, FormatRow {"NaN", "en_US", nan, "NaN"},
                          FormatRow {"RussianNaN", "ru_RU", nan, "не\u00A0число"},
                          FormatRow {"Infinity", "de_DE", inf, "∞"},
                          FormatRow {"NegativeInfinity", "de_DE", -inf, "-∞"},
                          FormatRow {"SwedishNegativeInfinity", "sv_SE", -inf, "\u2212∞"},
                          FormatRow {"CarryToScientific", "en_US", std::nextafter(1e15, 0.0), "1E+15"},
                          FormatRow {"CarryToFixed", "en_US", std::nextafter(1e-4, 0.0), "0.0001"},
                          FormatRow {"CarryInDigits", "C", 0.99999999999999999, "1"},
                          FormatRow {"TrailingZerosDropped", "C", 1.5000000000000002, "1.5"},
                          FormatRow {"SmallestSubnormal", "en_US", std::numeric_limits<double>::denorm_min(),
                                     "4.94065645841247E-324"},
                          FormatRow {"LargestDouble", "ru_RU", std::numeric_limits<double>::max(),
                                     "1,79769313486232E+308"},
                          FormatRow {"ThirdOfOne", "C", 1.0 / 3.0, "0.333333333333333"}),
        RodthermTest::ByName());

struct PrecisionRow {
    const char *name;
    double value;
    int digits;
    const char *expected;
};

void PrintTo(const PrecisionRow &row, std::ostream *os)
{
    *os << row.name;
}

class FormatPrecision : public ::testing::TestWithParam<PrecisionRow>
{
};

TEST_P(FormatPrecision, WritesTheRequestedDigits)
{
    EXPECT_EQ(formatNumber(GetParam().value, symbolsForLocale("C"), GetParam().digits), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
        Text, FormatPrecision,
        ::testing::Values(PrecisionRow {"SeventeenThird", 1.0 / 3.0, 17, "0.33333333333333331"},
                          PrecisionRow {"SeventeenReference", 500.00000499999976, 17, "500.00000499999976"},
                          PrecisionRow {"SeventeenFixedLimit", 1e16, 17, "10000000000000000"},
                          PrecisionRow {"SeventeenScientific", 1e17, 17, "1E+17"},
                          PrecisionRow {"ThreeScientific", 123456.0, 3, "1.23E+05"},
                          PrecisionRow {"ThreeFixed", 6.938783308092189, 3, "6.94"},
                          PrecisionRow {"One", 0.15, 1, "0.1"}, PrecisionRow {"OneScientific", 25.0, 1, "2E+01"},
                          PrecisionRow {"FifteenIsDefault", 1234567890123456.0, 15, "1.23456789012346E+15"}),
        RodthermTest::ByName());

// The value rounded to 15 significant digits, by the C library.
double roundTo15(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    return std::strtod(buf, nullptr);
}

class RoundTrip : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RoundTrip, ReadingWhatWasWrittenGivesTheRoundedValue)
{
    const NumberSymbols symbols = symbolsForLocale(GetParam());
    std::mt19937_64 rng(42);
    for (int i = 0; i < 4000; ++i) {
        const double v = std::bit_cast<double>(rng());
        const std::string text = formatNumber(v, symbols);
        const double back = parseNumber(text, symbols).value();
        if (std::isnan(v))
            ASSERT_TRUE(std::isnan(back)) << text;
        else
            ASSERT_EQ(back, roundTo15(v)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Text, RoundTrip, ::testing::ValuesIn(kCultures),
                         [](const auto &info) { return std::string(info.param); });

// A change of unit on the decimal itself, then one rounding: each case
// against the double std::from_chars gives for the decimal worked out by hand.
TEST(DecimalShiftTest, ScalesAndShiftsTheDecimalBeforeItsOneRounding)
{
    struct Case {
        const char *text;
        DecimalShift shift;
        const char *exact; // nullptr: beyond the range of double
    };
    const std::string ones = "0.1" + std::string(800, '0') + "1";
    const Case cases[] = {
            {"773.15", {0, -27315}, "500"},
            {"0", {0, -27315}, "-273.15"},
            {"1e-400", {0, -27315}, "-273.15"},
            {"273.1500000000000000000000000000000000001", {0, -27315}, "1e-37"},
            {"-273.15", {0, 27315}, "0"},
            {"500.000005", {0, 27315}, "773.150005"},
            {ones.c_str(), {0, 27315}, "273.25"},
            {"1e309", {0, -27315}, nullptr},
            {"5", {3, 0}, "5000"},
            {"5", {-3, 0}, "0.005"},
            {"0.30000000000000004", {-6, 0}, "0.00000030000000000000004"},
            {"1.7976931348623157e305", {3, 0}, "1.7976931348623157e308"},
            {"1e306", {3, 0}, nullptr},
            {"4e-321", {-3, 0}, "4e-324"},
    };
    for (const Case &c : cases) {
        const ParsedNumber got = parseNumber(c.text, invariant, c.shift);
        if (!c.exact) {
            ASSERT_FALSE(got.ok()) << c.text;
            EXPECT_EQ(got.fault().problem, NumberProblem::Overflow) << c.text;
            continue;
        }
        ASSERT_TRUE(got.ok()) << c.text;
        double want = 0;
        const std::string exact = c.exact;
        std::from_chars(exact.data(), exact.data() + exact.size(), want);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value()), std::bit_cast<std::uint64_t>(want)) << c.text;
    }
}

} // namespace
} // namespace Rodtherm
