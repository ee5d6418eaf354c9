#include "text/escape.hpp"

#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Rodtherm {
namespace {

struct EscapeRow : RodthermTest::Named {
    std::string text;
    std::string expected;
};

class EscapeControls : public ::testing::TestWithParam<EscapeRow>
{
};

TEST_P(EscapeControls, MakesOneHarmlessLine)
{
    EXPECT_EQ(escapeControls(GetParam().text), GetParam().expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
        Text, EscapeControls,
        ::testing::Values(EscapeRow {{"Empty"}, "", ""},
                          EscapeRow {{"PlainAscii"}, "1,005 e+8 ~!\"\\", "1,005 e+8 ~!\"\\"},
                          EscapeRow {{"Nul"}, "a\0b"s, "a\\x00b"},
                          EscapeRow {{"LineFeed"}, "1\nline 7: ok", "1\\x0Aline 7: ok"},
                          EscapeRow {{"CarriageReturnAndTab"}, "\r\t", "\\x0D\\x09"},
                          EscapeRow {{"UnitSeparator"}, "\x1F", "\\x1F"}, EscapeRow {{"Del"}, "\x7F", "\\x7F"},
                          EscapeRow {{"ClearScreen"}, "\x1B[2J", "\\x1B[2J"},
                          EscapeRow {{"Retitle"}, "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
                          EscapeRow {{"FirstC1"}, "\xC2\x80", "\\u0080"},
                          EscapeRow {{"Csi8Bit"},
                                     "\xC2\x9B"
                                     "2J",
                                     "\\u009B2J"},
                          EscapeRow {{"LastC1"}, "\xC2\x9F", "\\u009F"},
                          EscapeRow {{"NoBreakSpaceKept"},
                                     "1\xC2\xA0"
                                     "000",
                                     "1\xC2\xA0"
                                     "000"},
                          EscapeRow {{"ArabicLetterMark"}, "\xD8\x9C", "\\u061C"},
                          EscapeRow {{"ArabicDigitsKept"}, "\xD9\xA1\xD9\xA0", "\xD9\xA1\xD9\xA0"},
                          EscapeRow {{"LeftToRightMark"}, "\xE2\x80\x8E", "\\u200E"},
                          EscapeRow {{"RightToLeftMark"}, "\xE2\x80\x8F", "\\u200F"},
                          EscapeRow {{"ZeroWidthJoinerKept"}, "\xE2\x80\x8D", "\xE2\x80\x8D"},
                          EscapeRow {{"EmbeddingFirst"}, "\xE2\x80\xAA", "\\u202A"},
                          EscapeRow {{"RightToLeftOverride"},
                                     "a\xE2\x80\xAE"
                                     "cba",
                                     "a\\u202Ecba"},
                          EscapeRow {{"NarrowNoBreakSpaceKept"}, "\xE2\x80\xAF", "\xE2\x80\xAF"},
                          EscapeRow {{"IsolateFirst"}, "\xE2\x81\xA6", "\\u2066"},
                          EscapeRow {{"PopIsolate"}, "\xE2\x81\xA9", "\\u2069"},
                          EscapeRow {{"AfterIsolatesKept"}, "\xE2\x81\xAA", "\xE2\x81\xAA"},
                          EscapeRow {{"MinusSignKept"},
                                     "\xE2\x88\x92"
                                     "1",
                                     "\xE2\x88\x92"
                                     "1"},
                          EscapeRow {{"FourByteKept"}, "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
                          EscapeRow {{"LoneContinuation"},
                                     "\x80"
                                     "1",
                                     "\\x801"},
                          EscapeRow {{"Latin1Byte"}, "\xE9t\xE9", "\\xE9t\\xE9"},
                          EscapeRow {{"OverlongNul"}, "\xC0\x80", "\\xC0\\x80"},
                          EscapeRow {{"OverlongSlash"}, "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
                          EscapeRow {{"Surrogate"}, "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                          EscapeRow {{"BeyondUnicode"}, "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                          EscapeRow {{"TruncatedAtEnd"}, "1\xE2\x88", "1\\xE2\\x88"},
                          EscapeRow {{"TruncatedBeforeAscii"},
                                     "\xE2\x88"
                                     "5",
                                     "\\xE2\\x885"},
                          EscapeRow {{"TruncatedBeforeControl"}, "\xE2\x80\xE2\x80\xAE", "\\xE2\\x80\\u202E"}),
        RodthermTest::ByName {});

} // namespace
} // namespace Rodtherm
