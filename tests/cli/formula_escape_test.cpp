// The filter of --escape-formulas on its own: the same bytes whatever the
// pieces the writer hands it, and the cells held for a decision at the end.

#include "cli/formula_escape.hpp"
#include "support/named_rows.hpp"
#include "text/read_number.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct EscapeRow : RodthermTest::Named {
    std::string in;
    std::string out;
};

class FormulaEscapes : public ::testing::TestWithParam<EscapeRow>
{
};

std::string escaped(const std::string &in, std::size_t piece)
{
    std::string out;
    Rodtherm::FormulaEscaper escaper(
            [&](std::string_view bytes) {
                out.append(bytes);
                return true;
            },
            ',', Rodtherm::invariantSymbols());
    for (std::size_t i = 0; i < in.size(); i += piece)
        EXPECT_TRUE(escaper.write(std::string_view(in).substr(i, piece)));
    EXPECT_TRUE(escaper.finish());
    return out;
}

TEST_P(FormulaEscapes, AreTheSameInPiecesOfAnySize)
{
    for (std::size_t piece = 1; piece <= GetParam().in.size() + 1; ++piece)
        EXPECT_EQ(escaped(GetParam().in, piece), GetParam().out) << piece;
}

INSTANTIATE_TEST_SUITE_P(
        Cli, FormulaEscapes,
        ::testing::Values(EscapeRow {"AfterAByteOrderMark", "\xEF\xBB\xBF=1+2,x\n", "\xEF\xBB\xBF'=1+2,x\n"},
                          EscapeRow {"HalfAMarkIsACell", "\xEF\xBB=1\n", "\xEF\xBB=1\n"},
                          EscapeRow {"EveryStart", "=a,+b,-c,@d,\te\n", "'=a,'+b,'-c,'@d,'\te\n"},
                          EscapeRow {"SignedNumbers", "-1,+2.5e3,-Infinity,-nan\n", "-1,+2.5e3,-Infinity,-nan\n"},
                          EscapeRow {"CarriageReturns", "a,\rb,\r\n", "a,'\rb,\r\n"},
                          EscapeRow {"LastCellWithoutLineEnd", "1,-x", "1,'-x"},
                          EscapeRow {"LastNumberWithoutLineEnd", "1,-1", "1,-1"},
                          EscapeRow {"QuotedSignedAtTheEnd", "\"-1\"", "\"-1\""},
                          EscapeRow {"QuoteNeverClosed", "\"-1", "\"'-1"},
                          EscapeRow {"DoubledQuoteAfterASign", "\"-\"\"1\"\n", "\"'-\"\"1\"\n"},
                          EscapeRow {"TextAfterTheQuotes", "\"a\"=b,=c\n", "\"a\"=b,'=c\n"}),
        RodthermTest::ByName());

TEST(FormulaEscaperTest, AFailedWriteIsReported)
{
    Rodtherm::FormulaEscaper escaper(
            [](std::string_view) {
                errno = ENOSPC;
                return false;
            },
            ',', Rodtherm::invariantSymbols());
    EXPECT_FALSE(escaper.write("=1\n"));
    EXPECT_EQ(errno, ENOSPC);
}

} // namespace
