#include "cli/csv.hpp"
#include "cli/csv_blocks.hpp"
#include "cli/csv_reader.hpp"
#include "cli/output.hpp"
#include "solved_csv.hpp"

#include "support/named_rows.hpp"
#include "support/thread_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using Rodtherm::Block;
using Rodtherm::BlockRows;
using Rodtherm::CsvEnd;
using Rodtherm::LineEnd;

constexpr LineEnd Lf = LineEnd::Lf, CrLf = LineEnd::CrLf;

// A file of `size` bytes (the text's, unless it shrank) read at any offset;
// with `fails`, every read fails.
Rodtherm::ReadAt readingFrom(const std::string &text, std::size_t size, bool fails = false)
{
    return [=](char *buffer, std::size_t want, std::uint64_t at) -> std::ptrdiff_t {
        if (fails) {
            errno = EIO;
            return -1;
        }
        if (at >= size)
            return 0;
        const std::size_t n = std::min<std::size_t>({want, size - at, 1000}); // short reads too
        std::memcpy(buffer, text.data() + at, n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

struct BlockCase : RodthermTest::Named {
    std::string text;
    Block block;
    bool found;
    std::uint64_t start, end, lines;
    bool stop;
    LineEnd endBefore = Lf;
    std::size_t size = std::string::npos; // the file's now, where it shrank
    bool fails = false;
};

class CsvBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// Rows that start in a block are its own, each a whole line with no quote;
// the first that is not stops the block, with the rows before it.
TEST_P(CsvBlocks, HoldTheWholePlainLinesThatStartInThem)
{
    const BlockCase &c = GetParam();
    BlockRows rows;
    Rodtherm::readBlock(readingFrom(c.text, std::min(c.size, c.text.size()), c.fails), c.block, rows);
    EXPECT_EQ(rows.found, c.found);
    EXPECT_EQ(rows.stop, c.stop);
    EXPECT_EQ(rows.lines, c.lines);
    if (!c.found)
        return;
    EXPECT_EQ(rows.start, c.start);
    EXPECT_EQ(rows.end, c.end);
    if (c.lines > 0 || c.block.startsRow) {
        EXPECT_EQ(rows.endBefore, c.endBefore);
    }
    if (c.lines > 0) {
        // The span is the rows' bytes, as read.
        EXPECT_EQ(rows.rows.kind, Rodtherm::RowKind::Lines);
        EXPECT_EQ(std::string_view(rows.bytes.data() + rows.rows.begin, rows.rows.size),
                  std::string_view(c.text).substr(c.start, c.end - c.start));
    }
}

const std::string kThree = "a,1,1\nb,2,2\nc,3,3\n"; // rows at 0, 6 and 12
const std::string kCrLf = "a,1,1\r\nb,2,2\r\n"; // rows at 0 and 7
const std::string kLong = "a,1,1\n" + std::string(Rodtherm::kBlockOverrun + 10, 'x') + "\nb\n";
const std::string kNearlyLong = "a,1,1\n" + std::string(Rodtherm::kBlockOverrun - 100, 'x') + "\nb\n";
const std::string kBlanks = std::string(Rodtherm::kBlockRows + 5, '\n') + "z\n";

INSTANTIATE_TEST_SUITE_P(
        Cases, CsvBlocks,
        ::testing::Values(
                BlockCase {{"FirstBlock"}, kThree, {0, 8, true, CrLf, false}, true, 0, 12, 2, false, Lf},
                BlockCase {{"FromInsideARow"}, kThree, {8, 18, false, Lf, true}, true, 12, 18, 1, false, Lf},
                BlockCase {{"FromARowStart"}, kThree, {6, 12, false, Lf, false}, true, 6, 12, 1, false, Lf},
                BlockCase {{"CrBeforeTheEndLfAfter"}, kCrLf, {0, 6, true, Lf, false}, true, 0, 7, 1, false, CrLf},
                BlockCase {{"AfterACrLfSplit"}, kCrLf, {6, 14, false, Lf, true}, true, 7, 14, 1, false, CrLf},
                BlockCase {{"AQuoteStopsItsRow"},
                           "a,1,1\n\"b\",2,2\nc,3,3\n",
                           {0, 20, true, Lf, true},
                           true,
                           0,
                           6,
                           1,
                           true,
                           Lf},
                BlockCase {{"AQuoteInTheFirstRow"},
                           "\"a\nb\",1,1\nc\n",
                           {0, 12, true, CrLf, true},
                           true,
                           0,
                           0,
                           0,
                           true,
                           CrLf},
                BlockCase {{"NoFinalLineEnd"}, "a,1,1\nb,2,2", {0, 11, true, Lf, true}, true, 0, 6, 1, true, Lf},
                BlockCase {{"ARowLongerThanTheOverrun"}, kLong, {0, 10, true, Lf, false}, true, 0, 6, 1, true, Lf},
                BlockCase {{"ARowWithinTheOverrun"},
                           kNearlyLong,
                           {0, 10, true, Lf, false},
                           true,
                           0,
                           kNearlyLong.size() - 2,
                           2,
                           false,
                           Lf},
                BlockCase {{"MoreRowsThanABlockHolds"},
                           kBlanks,
                           {0, kBlanks.size() - 2, true, Lf, false},
                           true,
                           0,
                           Rodtherm::kBlockRows,
                           Rodtherm::kBlockRows,
                           true,
                           Lf},
                BlockCase {{"NoRowStartsInIt"}, kLong, {20, 40, false, Lf, false}, false, 0, 0, 0, false},
                BlockCase {{"TheFileShrank"}, kThree, {0, 18, true, Lf, true}, true, 0, 6, 1, true, Lf, 8},
                BlockCase {{"AFailedRead"},
                           kThree,
                           {6, 18, false, Lf, true},
                           false,
                           0,
                           0,
                           0,
                           true,
                           Lf,
                           std::string::npos,
                           true}),
        RodthermTest::ByName());

// A file on disk, removed at the end.
class TempFile
{
public:
    explicit TempFile(const std::string &text)
    {
        char name[] = "/tmp/rodtherm-blocks-XXXXXX";
        fd_ = ::mkstemp(name);
        name_ = name;
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ~TempFile()
    {
        ::close(fd_);
        ::unlink(name_.c_str());
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string name_;
};

using Ran = SolvedCsv;

Ran solveFrom(const Rodtherm::ByteSource &in, unsigned threads, int fd)
{
    return solveWhole(in, {Rodtherm::invariantSymbols()}, threads, fd);
}

std::string plainRows(std::size_t count, std::size_t seed, const char *end = "\n")
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = i * 7919 + seed;
        text += k % 211 == 3 ? "1e8,bad," + std::to_string(k % 1000)
                             : std::to_string(1e6 + static_cast<double>(k % 100003) * 17.5) + ",0.00"
                        + std::to_string(k % 9 + 1) + "," + std::to_string(k % 2000);
        text += end;
    }
    return text;
}

// Quoted fields with line breaks every few thousand bytes, so that some
// open in one block and close in the next.
std::string quotedEvery(std::size_t count, std::size_t every)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i % every == 7 ? "\"1e8\n\",\"0.005\",\"3\r\n00\"\n" : plainRows(1, i);
    return text;
}

struct FileCase : RodthermTest::Named {
    std::string text;
    std::size_t skip = 0; // the bytes before the descriptor's offset, as of a standard input read before
};

class CsvFileBlocks : public ::testing::TestWithParam<FileCase>
{
};

// Read in blocks by the workers, a regular file gives what one thread
// reading it as a stream gives, and leaves its offset where a read would.
TEST_P(CsvFileBlocks, ReadAsOneThreadReadsTheStream)
{
    const FileCase &c = GetParam();
    Rodtherm::ByteSource whole
            = [text = c.text.substr(c.skip), at = std::size_t {0}](char *buffer, std::size_t size) mutable {
                  const std::size_t n = std::min(size, text.size() - at);
                  std::memcpy(buffer, text.data() + at, n);
                  at += n;
                  return static_cast<std::ptrdiff_t>(n);
              };
    const Ran expected = solveFrom(whole, 1, -1);
    ASSERT_NE(expected.out.size(), 0u);
    const TempFile file(c.text);
    for (unsigned threads : RodthermTest::threadCounts({2u, 3u, 16u})) {
        ASSERT_EQ(::lseek(file.fd(), static_cast<off_t>(c.skip), SEEK_SET), static_cast<off_t>(c.skip));
        const Ran run = solveFrom(Rodtherm::fileSource(file.fd()), threads, file.fd());
        EXPECT_EQ(run.end.outcome, expected.end.outcome) << threads;
        EXPECT_TRUE(run.out == expected.out)
                << threads << " threads: " << run.out.size() << " bytes, not " << expected.out.size();
        EXPECT_EQ(run.err, expected.err) << threads;
        EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(c.text.size())) << threads;
    }
}

const std::string kHeader = "q,R,Ts\n";

INSTANTIATE_TEST_SUITE_P(
        Cases, CsvFileBlocks,
        ::testing::Values(
                FileCase {{"PlainRowsWithBadOnes"}, kHeader + plainRows(60000, 1)},
                FileCase {{"CrLfRows"}, "q,R,Ts\r\n" + plainRows(40000, 2, "\r\n")},
                FileCase {{"QuotesAcrossBlocks"}, kHeader + quotedEvery(60000, 173)},
                FileCase {{"LongLines"},
                          kHeader + plainRows(5000, 3) + "1e8,0.005," + std::string(100000, '5') + "\n"
                                  + plainRows(3000, 4) + "1e8,0.005," + std::string(Rodtherm::kMaxLineBytes + 10, '5')
                                  + "\n" + plainRows(5000, 5)},
                FileCase {{"NoFinalLineEnd"}, kHeader + plainRows(30000, 6) + "1e8,0.005,300"},
                // The last line takes the end of the line before, framed in a block.
                FileCase {{"CrLfRowsNoFinalLineEnd"}, "q,R,Ts\r\n" + plainRows(30000, 12, "\r\n") + "1e8,0.005,300"},
                FileCase {{"ShortRowsAndBlankLines"},
                          kHeader + std::string(100000, '\n') + plainRows(2000, 7) + "# note\n\n,,\n"
                                  + std::string(30000, 'x') + "\nx\nx\n" + plainRows(2000, 8)},
                // Framed in order after the quotes, then in blocks again.
                FileCase {{"QuotesThenPlainRowsAgain"},
                          kHeader + quotedEvery(3000, 50)
                                  + plainRows(Rodtherm::BatchReader::kOfferAgainBytes / 30 + 90000, 9)},
                FileCase {{"FromAnOffset"},
                          kHeader + plainRows(100, 10) + kHeader + plainRows(40000, 11),
                          kHeader.size() + plainRows(100, 10).size()}),
        RodthermTest::ByName());

} // namespace
