#include "cli/csv.hpp"
#include "solved_csv.hpp"

#include "support/named_rows.hpp"
#include "support/thread_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rodtherm::CsvEnd;

// Hands out the text a few bytes at a time, then fails with `error` where
// one is given, else reports the end.
struct Source {
    std::string text;
    std::size_t piece = 1 << 20;
    int error = 0;
    std::size_t at = 0;

    std::ptrdiff_t operator()(char *buffer, std::size_t size)
    {
        if (at == text.size() && error != 0) {
            errno = error;
            return -1;
        }
        const std::size_t n = std::min({size, piece, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

using Solved = SolvedCsv;

Solved solve(Source &source, unsigned threads = 1, Rodtherm::CsvFormat format = {Rodtherm::invariantSymbols()})
{
    return solveWhole(std::ref(source), format, threads);
}

std::string rows(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i % 97 == 5 ? "1e8,bad,500\n"
                            : std::to_string(1e6 + i) + ",0.00" + std::to_string(i % 9 + 1) + ",500\n";
    return text;
}

// Every feature of the reader at once: cut anywhere, it must read the same.
const std::string kMixed = "\xEF\xBB\xBF"
                           "\"q\",\"R\",\"Ts\"\r\n"
                           "# cases\r\n"
                           "\r\n"
                           "1e8,\"0.005\",500\r\n"
                           "1e8,0.0.5,500\r\n"
                           " \"1e9\" , 0.004 , \"600\"\r\n"
                           "\"1e8\r\n\",0,1\r\n"
        + std::string(Rodtherm::kMaxLineBytes + 10, '7') + "\r\n" + "0,0,-1";

struct Piece : RodthermTest::Named {
    std::size_t bytes;
};

class CsvPieces : public ::testing::TestWithParam<Piece>
{
};

TEST_P(CsvPieces, ReadsTheSameWhereverTheReadsEnd)
{
    Source whole {kMixed};
    const Solved expected = solve(whole);
    ASSERT_EQ(expected.end.outcome, CsvEnd::BadRows);
    ASSERT_TRUE(expected.out.starts_with("\xEF\xBB\xBF\"q\",\"R\",\"Ts\",T0\r\n")) << expected.out.substr(0, 40);
    ASSERT_TRUE(expected.out.ends_with("\r\n0,0,-1,-1\r\n")) << expected.out.substr(expected.out.size() - 40);

    Source pieces {kMixed, GetParam().bytes};
    const Solved run = solve(pieces, 3);
    EXPECT_EQ(run.end.outcome, CsvEnd::BadRows);
    EXPECT_TRUE(run.out == expected.out);
    EXPECT_EQ(run.err, expected.err);
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvPieces,
                         ::testing::Values(Piece {"OneByte", 1}, Piece {"TwoBytes", 2}, Piece {"SevenBytes", 7},
                                           Piece {"Page", 4096}, Piece {"PipeBuffer", 65536}),
                         RodthermTest::ByName());

TEST(CsvTest, AReadErrorIsNotTheEnd)
{
    Source source {"q,R,Ts\n1e8,0.005,500\n1e8,0.0", 5, EIO};
    const Solved run = solve(source);
    EXPECT_EQ(run.end.outcome, CsvEnd::ReadFailed);
    EXPECT_EQ(run.end.error, EIO);
    // What came whole is written; the cut row is not taken for a last line.
    EXPECT_EQ(run.out, "q,R,Ts,T0\n1e8,0.005,500,500.000005\n");
    EXPECT_EQ(run.err, "");
}

TEST(CsvTest, AFailedWriteStopsAtOnce)
{
    // Rows without end: only stopping ends the run.
    struct Endless {
        std::size_t given = 0;
        std::ptrdiff_t operator()(char *buffer, std::size_t size)
        {
            const std::string_view row = "100000000,0.005,500\n";
            std::size_t n = 0;
            for (; n + row.size() <= size; n += row.size())
                std::memcpy(buffer + n, row.data(), row.size());
            given += n;
            return static_cast<std::ptrdiff_t>(n);
        }
    } source;
    std::size_t written = 0;
    const CsvEnd end = Rodtherm::solveCsv(
            std::ref(source),
            [&](std::string_view bytes) {
                if (written > 100000) {
                    errno = ENOSPC;
                    return false;
                }
                written += bytes.size();
                return true;
            },
            [](std::string_view) { return true; }, {Rodtherm::invariantSymbols()}, 2);
    EXPECT_EQ(end.outcome, CsvEnd::WriteFailed);
    EXPECT_EQ(end.error, ENOSPC);
    EXPECT_LT(source.given, std::size_t {8} << 20);
}

TEST(CsvTest, ThreadsChangeNothingButTheSpeed)
{
    Source one {rows(30000)};
    const Solved expected = solve(one, 1);
    ASSERT_EQ(expected.end.outcome, CsvEnd::BadRows);
    ASSERT_NE(expected.err.find("line 6: R 'bad' is not a number: character 1 'b' is not a digit here\n"),
              std::string::npos);
    for (unsigned threads : RodthermTest::threadCounts({2u, 5u, 16u})) {
        Source source {rows(30000), 1000};
        const Solved run = solve(source, threads);
        EXPECT_TRUE(run.out == expected.out) << threads;
        EXPECT_EQ(run.err, expected.err) << threads;
    }
}

} // namespace
