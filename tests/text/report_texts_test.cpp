/*
 * Pins the exact Russian wording shown to a user whose number could not be read. One table drives
 * quotedField alone, covering escapes and the cut at eighty characters. The other runs a text
 * through symbolsForLocale, parseNumber and reportOnField in turn, so its expected strings depend
 * on the parser's faults as well as on the report's wording.
 */
#include "text/icu_symbols.hpp"
#include "text/report_texts.hpp"

#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Rodtherm {
namespace {

// Rows are filled by position: the inner braces set the Named base, then text and quoted follow in
// this order.
struct QuoteRow : RodthermTest::Named {
    std::string text;
    std::string quoted;
};

class QuotedField : public ::testing::TestWithParam<QuoteRow>
{
};

TEST_P(QuotedField, IsOneLineOfAtMostEightyCharacters)
{
    EXPECT_EQ(quotedField(GetParam().text), GetParam().quoted);
}

// Repeats a whole UTF-8 sequence; std::string(n, c) repeats a single byte, and "я" takes two.
std::string times(std::size_t n, const std::string &piece)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Length is counted in source code points, before escaping: eighty fives and a newline make 81, so
// the quote is cut and the newline's escape never appears.
INSTANTIATE_TEST_SUITE_P(
        Text, QuotedField,
        ::testing::Values(QuoteRow {{"Empty"}, "", "«»"}, QuoteRow {{"Controls"}, "1\t\x1B[2J", "«1\\x09\\x1B[2J»"},
                          QuoteRow {{"Bidi"}, "12\u202E34", "«12\\u202E34»"},
                          QuoteRow {{"EightyWhole"}, times(80, "я"), "«" + times(80, "я") + "»"},
                          QuoteRow {{"EightyOneCut"}, times(81, "я"), "«" + times(80, "я") + "…» (всего символов: 81)"},
                          QuoteRow {{"AstralCountOnce"},
                                    times(90, "\U0001F600"),
                                    "«" + times(80, "\U0001F600") + "…» (всего символов: 90)"},
                          QuoteRow {{"EscapeAfterTheCutNotShown"},
                                    std::string(80, '5') + "\n",
                                    "«" + std::string(80, '5') + "…» (всего символов: 81)"}),
        RodthermTest::ByName {});

struct ReportRow : RodthermTest::Named {
    const char *locale;
    std::string text;
    std::string details;
};

class ReportOnField : public ::testing::TestWithParam<ReportRow>
{
};

TEST_P(ReportOnField, NamesTheFieldQuotesItAndSaysWhy)
{
    const NumberSymbols symbols = symbolsForLocale(GetParam().locale);
    const ParsedNumber parsed = parseNumber(GetParam().text, symbols);
    // Must stop the test here, since the fault read below exists only after a failed parse.
    ASSERT_FALSE(parsed.ok());
    const FieldReport report = reportOnField("Радиус, м", GetParam().text, parsed.fault(), symbols.decimal);
    EXPECT_EQ(report.heading, "Не удалось прочитать поле «Радиус, м».");
    EXPECT_EQ(report.details, GetParam().details);
}

// Places count from one over the whole text: in "0.005" the point is character 2, and the "x"
// after a hundred ones is 101, named although the quote ends at 80. Blank input gets no quote
// line.
INSTANTIATE_TEST_SUITE_P(
        Text, ReportOnField,
        ::testing::Values(ReportRow {{"EmptyIsNotQuoted"}, "ru_RU", " \t", "Поле пустое."},
                          ReportRow {{"PointUnderRussian"},
                                     "ru_RU",
                                     "0.005",
                                     "Введено: «0.005»\nТекст не является числом: символ 2 («.») здесь не цифра. "
                                     "Десятичный разделитель здесь — «,»."},
                          ReportRow {{"OverflowIsQuoted"},
                                     "en_US",
                                     "1e999",
                                     "Введено: «1e999»\nЧисло выходит за пределы диапазона чисел двойной точности."},
                          ReportRow {{"PlaceBeyondTheQuote"},
                                     "C",
                                     std::string(100, '1') + "x",
                                     "Введено: «" + std::string(80, '1')
                                             + "…» (всего символов: 101)\nТекст не является числом: символ 101 («x») "
                                               "здесь не цифра."}),
        RodthermTest::ByName {});

} // namespace
} // namespace Rodtherm
