#include "cli/csv.hpp"
#include "table/stream.hpp"
#include "text/icu_symbols.hpp"

#include "support/lazy_text.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Rodtherm::CsvFormat;

struct Output {
    std::string out;
    std::string err;
};

// What rodtherm-cli --csv writes for the bytes, through the program's own
// path; `end` gets how it ended.
Output program(const std::string &text, const CsvFormat &format, const Rodtherm::CsvPart &part = {},
               Rodtherm::CsvEnd *end = nullptr)
{
    std::size_t at = 0;
    Output run;
    const Rodtherm::CsvEnd ended = Rodtherm::solveCsv(
            [&](char *buffer, std::size_t size) -> std::ptrdiff_t {
                const std::size_t n = std::min(size, text.size() - at);
                std::memcpy(buffer, text.data() + at, n);
                at += n;
                return static_cast<std::ptrdiff_t>(n);
            },
            [&](std::string_view bytes) {
                run.out.append(bytes);
                return true;
            },
            [&](std::string_view bytes) {
                run.err.append(bytes);
                return true;
            },
            format, 1, nullptr, part);
    if (end)
        *end = ended;
    return run;
}

Output stream(const std::string &text, const CsvFormat &format, std::size_t piece, Rodtherm::CsvStream *kept = nullptr)
{
    Rodtherm::CsvStream local(format);
    Rodtherm::CsvStream &csv = kept ? *kept : local;
    Output run;
    for (std::size_t at = 0; at < text.size(); at += piece)
        csv.feed(std::string_view(text).substr(at, piece), run.out, run.err);
    csv.finish(run.out, run.err);
    return run;
}

CsvFormat invariant()
{
    return {Rodtherm::invariantSymbols()};
}

CsvFormat russian(char delimiter = ';')
{
    return {Rodtherm::symbolsForLocale("ru_RU"), delimiter, 15};
}

// With a column dT after the temperature.
CsvFormat rising(CsvFormat format)
{
    format.rise = true;
    return format;
}

struct StreamRow : RodthermTest::Named {
    RodthermTest::LazyText text;
    CsvFormat format;
};

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

const std::string kBom = "\xEF\xBB\xBF";

const StreamRow kInputs[] = {
        {"Mixed",
         [] {
             return kBom
                     + "\"q\",\"R\",\"Ts\"\r\n# cases\r\n\r\n1e8,\"0.005\",500\r\n1e8,0.0.5,500\r\n \"1e9\" , 0.004 , "
                       "\"600\"\r\n"
                     + "\"1e8\r\n\",0,1\r\n" + std::string(Rodtherm::kMaxLineBytes + 10, '7') + "\r\n0,0,-1";
         },
         invariant()},
        {"HeaderAndBadRows", "q,R,Ts\n0,0,1\nq,R,Ts\n1,2\n1e400,1,1\n-1e8,0.001,0\nNaN,1,1\n+5,-Infinity,0\n",
         invariant()},
        {"QuotesAcrossLines",
         "\"q\r\n(W/m3)\",\"R, m\",\"Ts\r\n(C)\"\r\n1e8,0.005,500\r\nx,\"\"\"x\"\"\",x\r\n\"1e8\n0.005\",0,1\n",
         invariant()},
        {"QuoteNeverClosed", "\"1e8,0.005,500\n0,0,1\n0,0,1", invariant()},
        {"QuoteThatClosesTooLate", [] { return "\"1e8,0.005,500\n" + repeated("0,0,1\n", 200000) + "x\"\n"; },
         invariant()},
        {"CommentsWithQuotes", "# a,\"q\n0,0,1\n# \"\n", invariant()},
        {"EmptyCellsFirst", ",,\n\"\",\"\",\"\"\nq,R,Ts\n1e8,0.005,500\n", invariant()},
        {"LastLineWithoutEnd", "q,R,Ts\r\n1e8,0.005,500", invariant()},
        {"LineAtTheCap",
         [] {
             return "1e8,0.005," + std::string(Rodtherm::kMaxLineBytes - 10, '5') + "\n" + "1e8,0.005,"
                     + std::string(Rodtherm::kMaxLineBytes - 9, '5') + "\r\n0,0,2\n";
         },
         invariant()},
        {"LongLineEndingInCr", [] { return "0,0,1\n" + std::string(3 << 20, '5') + "\r"; }, invariant()},
        {"LongLineCrlf", [] { return "0,0,1\r\n" + std::string(3 << 20, '5') + "\r\n0,0,1\n"; }, invariant()},
        {"OnlyAByteOrderMark", kBom, invariant()},
        {"HalfAByteOrderMark", "\xEF\xBB", invariant()},
        {"RussianSpreadsheet", "q;R;Ts\r\n1E+08;0,005;500\r\n1e8;0.005;500\r\n-1e8;0,001;0\r\n", russian()},
        {"RussianWithCommas", "1e8,\"0,005\",500\n0,0,-0,5\n", russian(',')},
        {"Tabs", "1e8\t0.005\t500\n", {Rodtherm::invariantSymbols(), '\t', 15}},
        {"Precision17", "1e8,0.005,500\n0,0,0.30000000000000004\n", {Rodtherm::invariantSymbols(), ',', 17}},
        {"Precision1", "1e8,0.005,500\n1e-12,1,0\n", {Rodtherm::invariantSymbols(), ',', 1}},
        {"RiseWithBadAndLongRows",
         [] {
             return "q,R,Ts\r\n1000,0.005,500\r\nx,1,1\r\n" + std::string(3 << 20, '5') + "\r\n1e-300,1e-5,500\r\n"
                     + std::string(Rodtherm::kMaxLineBytes + 10, '7') + "\r\n-1e12,0.005,0";
         },
         rising(invariant())},
        {"RiseWithoutHeader", "1000,0.005,500\n1e8,\"0.005\",500\n0,0,1\n", rising(invariant())},
        {"RiseAtRadiusInUnits",
         [] {
             return "id,q [kW/m3],R [mm],Ts [K],r [mm]\nA,1,5,773.15,1\nB,1e5,5,773.15\n" + std::string(3 << 20, '5')
                     + "\nC,1,5,773.15,5\n";
         },
         rising(invariant())},
        {"RiseBesideT0FilledInPlace", "q;R;Ts;T0\r\n1000;0,005;500;\r\n1000;0,005;500;7\r\n", rising(russian())},
};

class CsvStreamInputs : public ::testing::TestWithParam<StreamRow>
{
};

TEST_P(CsvStreamInputs, WritesWhatTheProgramWritesInPiecesOfAnySize)
{
    const StreamRow &row = GetParam();
    const std::string &text = row.text;
    const Output expected = program(text, row.format);
    ASSERT_FALSE(expected.out.empty());
    for (std::size_t piece : {std::size_t {1}, std::size_t {2}, std::size_t {7}, std::size_t {4096},
                              std::size_t {65537}, text.size() + 1}) {
        if (piece == 1 && text.size() > 100000)
            continue; // the same path as 2, only slower
        const Output run = stream(text, row.format, piece);
        EXPECT_TRUE(run.out == expected.out) << piece;
        EXPECT_EQ(run.err, expected.err) << piece;
    }
}

// Two streams, the second starting where the first stopped, write what one writes.
TEST_P(CsvStreamInputs, GoesOnWhereAnotherStopped)
{
    const StreamRow &row = GetParam();
    const std::string &text = row.text;
    const Output whole = stream(text, row.format, text.size() + 1);
    std::mt19937 rng(7);
    std::vector<std::size_t> cuts = {0, 1, 2, 3, 4, text.size() / 2, text.size() - 1, text.size()};
    for (int i = 0; i < 12; ++i)
        cuts.push_back(std::uniform_int_distribution<std::size_t>(0, text.size())(rng));
    for (const std::size_t cut : cuts) {
        Output run;
        Rodtherm::StreamStart start;
        start.stopAt = cut;
        Rodtherm::CsvStream first(row.format, start);
        first.feed(text, run.out, run.err);
        const Rodtherm::StreamEnd end = first.finish(run.out, run.err);
        ASSERT_GE(end.consumed, std::min<std::uint64_t>(cut, text.size())) << cut;
        Rodtherm::CsvStream second(row.format, {end.next, end.firstRow});
        second.feed(std::string_view(text).substr(end.consumed), run.out, run.err);
        const Rodtherm::StreamEnd last = second.finish(run.out, run.err);
        EXPECT_TRUE(run.out == whole.out) << cut;
        EXPECT_EQ(run.err, whole.err) << cut;
        EXPECT_EQ(end.consumed + last.consumed, text.size()) << cut;
        EXPECT_EQ(end.rows + last.rows, first.rows() + second.rows()) << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvStreamInputs, ::testing::ValuesIn(kInputs), RodthermTest::ByName());

// A part that starts on guesses says whether its output may depend on them.
TEST(CsvStreamTest, SaysWhichGuessesItsOutputDependsOn)
{
    struct Case {
        const char *text;
        bool seenContent;
        bool usedSeenContent;
        bool usedStartEnd;
    };
    for (const Case c :
         {Case {"# only a comment\n\n", false, false, false}, Case {"1e8,0.005,500\n", true, true, false},
          Case {"1e8,0.005,500\n", false, true, false}, Case {"1e8,0.005,500", true, true, true},
          Case {"0,0,1\n1e8,0.005,500", true, true, false}, Case {"# c", false, false, true}}) {
        Rodtherm::StreamStart start;
        start.framer = {10, c.seenContent, Rodtherm::LineEnd::CrLf, false};
        start.firstRow = "q,R,Ts";
        Rodtherm::CsvStream part(invariant(), start);
        std::string out, err;
        part.feed(c.text, out, err);
        const Rodtherm::StreamEnd end = part.finish(out, err);
        EXPECT_EQ(end.usedSeenContent, c.usedSeenContent) << c.text;
        EXPECT_EQ(end.usedStartEnd, c.usedStartEnd) << c.text;
    }
}

// Rows drawn from every feature at once; the seed makes a failure repeatable.
std::string randomRows(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    const std::vector<std::string> pieces = {"1e8",    "0.005",      "500",      "-0",     "0",
                                             "1e-300", "NaN",        "x",        "",       " 7 ",
                                             "\"5\"",  "\"a\"\"b\"", "\"1\n2\"", "1,5",    "\"",
                                             "+.5e3",  "-Infinity",  "1e999",    "0.1e-5", "123456789012345678"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\n", "\n\n", "\n# note, \"x\n"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int fields = std::uniform_int_distribution<int>(1, 4)(rng) == 1 ? 2 : 3;
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                text += ',';
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        }
        text += ends[std::uniform_int_distribution<std::size_t>(0, ends.size() - 1)(rng)];
    }
    return text;
}

TEST(CsvStreamTest, RandomRowsReadAsTheProgramReadsThem)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::string text = randomRows(seed, 300);
        const Output expected = program(text, invariant());
        for (std::size_t piece : {3u, 64u, 100000u}) {
            const Output run = stream(text, invariant(), piece);
            EXPECT_TRUE(run.out == expected.out) << seed << " " << piece;
            EXPECT_EQ(run.err, expected.err) << seed << " " << piece;
        }
    }
}

TEST(CsvStreamTest, CountsDataRowsAndBadOnes)
{
    Rodtherm::CsvStream csv(invariant());
    stream("q,R,Ts\n# c\n\n0,0,1\nx,1,1\n1,2\n" + std::string(2 << 20, '5') + "\n1e8,0.005,500", invariant(), 5, &csv);
    EXPECT_EQ(csv.rows(), 5u);
    EXPECT_EQ(csv.badRows(), 3u);
}

TEST(CsvStreamTest, WritesRowsAsTheyArriveAndHoldsOnlyTheUnfinished)
{
    Rodtherm::CsvStream csv(invariant());
    std::string out, err;
    csv.feed("q,R,Ts\n1e8,0.005,5", out, err);
    EXPECT_EQ(out, "q,R,Ts,T0\n");
    csv.feed("00\n0,0", out, err);
    EXPECT_EQ(out, "q,R,Ts,T0\n1e8,0.005,500,500.000005\n");
    csv.finish(out, err);
    EXPECT_EQ(out, "q,R,Ts,T0\n1e8,0.005,500,500.000005\n0,0,\n");
    EXPECT_EQ(err, "line 3: expected 3 columns q,R,Ts, found 2\n");
    // Nothing more once finished.
    csv.feed("0,0,1\n", out, err);
    csv.finish(out, err);
    EXPECT_EQ(out, "q,R,Ts,T0\n1e8,0.005,500,500.000005\n0,0,\n");
}

// A first row too long to read might be a header: no row after it is
// solved by position, in whatever pieces the bytes come.
TEST(CsvStreamTest, AFirstRowTooLongToReadRefusesTheTable)
{
    const std::string text = "q,R,Ts," + std::string(3 << 20, '5') + "\r\n1e8,0.005,500\n";
    for (const std::size_t piece : {std::size_t {4096}, std::size_t {1} << 20, text.size()}) {
        Rodtherm::CsvStream stream(invariant());
        std::string out, reports;
        for (std::size_t i = 0; i < text.size() && !stream.done(); i += piece)
            stream.feed(std::string_view(text).substr(i, piece), out, reports);
        const Rodtherm::StreamEnd end = stream.finish(out, reports);
        EXPECT_EQ(out, "");
        EXPECT_EQ(end.refusal,
                  "line 1: longer than 1048576 bytes where the table's first row should be: its header "
                  "cannot be read, and no row is solved by position after it");
    }
}

} // namespace

namespace {

// A later file of a table read from several, against the program's own path.
TEST(CsvStreamTest, ALaterFileReadsItsFirstRowAsTheProgramDoes)
{
    struct Case {
        const char *tableFirstRow;
        std::string file;
    };
    const Case cases[] = {
            {"q,R,Ts", "q,R,Ts\n1e8,0.005,500\n"},
            {"q,R,Ts", kBom + "# note\n\n \"q\" , R,Ts\r\n1e8,0.005,500"},
            {"q,R,Ts", "q,R,T0\n1e8,0.005,500\n"},
            {"q,R,Ts", "1e8,0.005,500\n"},
            {"1e8,0.005,500", "1e9,0.004,600\n0,0,1\n"},
            {"1e8,0.005,500", "q,R,Ts\n0,0,1\n"},
            {"id,q,R,Ts", "id,q,R,Ts\nx,1e8,0.005,500\n"},
            {"q,R,Ts", "# only a comment\n"},
            {"q,R,Ts", ""},
    };
    for (const Case &c : cases) {
        const std::string &text = c.file;
        const Rodtherm::CsvPart part {std::string(c.tableFirstRow), true};
        Rodtherm::CsvEnd programEnd;
        const Output expected = program(text, invariant(), part, &programEnd);
        for (std::size_t piece : {std::size_t {1}, std::size_t {5}, text.size() + 1}) {
            Rodtherm::StreamStart start;
            start.framer.keepByteOrderMark = false;
            start.firstRow = c.tableFirstRow;
            start.laterFile = true;
            Rodtherm::CsvStream csv(invariant(), start);
            Output run;
            for (std::size_t i = 0; i < text.size() && !csv.done(); i += piece)
                csv.feed(std::string_view(text).substr(i, piece), run.out, run.err);
            const Rodtherm::StreamEnd end = csv.finish(run.out, run.err);
            EXPECT_EQ(end.firstRowDiffers, programEnd.outcome == Rodtherm::CsvEnd::FirstRowDiffers) << text;
            EXPECT_EQ(end.fileFirstRow, programEnd.fileFirstRow) << text;
            if (!end.firstRowDiffers) {
                EXPECT_EQ(run.out, expected.out) << text << " " << piece;
                EXPECT_EQ(run.err, expected.err) << text << " " << piece;
            }
        }
    }
}

} // namespace
