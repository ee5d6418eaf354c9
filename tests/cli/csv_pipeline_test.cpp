#include "cli/csv_crew.hpp"
#include "cli/csv_reader.hpp"
#include "cli/csv_writer.hpp"
#include "model/quantities.hpp"
#include "table/rows.hpp"
#include "text/icu_symbols.hpp"

#include "support/thread_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Rodtherm::Batch;
using Rodtherm::BatchReader;

// Hands out the text in pieces of varying size, then fails with `error`
// where one is given.
struct Source {
    const std::string &text;
    unsigned seed = 1;
    int error = 0;
    std::size_t at = 0;
    std::mt19937 rng {seed};

    std::ptrdiff_t operator()(char *buffer, std::size_t size)
    {
        if (at == text.size() && error != 0) {
            errno = error;
            return -1;
        }
        const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 300000)(rng);
        const std::size_t n = std::min({size, piece, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

std::string rows(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text = "q,R,Ts\n";
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 5000 == 17 ? 2 : std::uniform_int_distribution<int>(0, 40)(rng) % 40) {
        case 0:
            text += "\"1e8\",\"0.00" + std::to_string(i % 9 + 1) + "\",500\r\n";
            break;
        case 1:
            text += "# note\n\n";
            break;
        case 2:
            text += "1e8,0.005," + std::string(20000 + i % 1000, ' ') + "7\n"; // copied apart
            break;
        default:
            text += std::to_string(1e6 + double(i)) + ",0.00" + std::to_string(i % 9 + 1) + ","
                    + std::to_string(i % 1000) + "\n";
        }
    }
    return text + std::string(3 << 20, '5') + "\n0,0,1"; // a line too long to hold, a last line without end
}

// The first row's columns, decided before its batch is solved.
void decide(Rodtherm::TableColumns &table, const Batch &batch)
{
    for (const Rodtherm::RowSpan &row : batch.rows) {
        if (row.kind == Rodtherm::RowKind::FirstRow)
            table.decide(std::string_view(batch.bytes + row.begin, row.size));
    }
}

// The bytes the batches hold are the input, in order and whole; each batch
// stays intact until it is written, however far behind the writer is.
TEST(CsvReaderTest, BatchesHoldTheInputInOrderUntilWritten)
{
    const std::string text = rows(60000, 3); // with the long line, more than the ring
    for (std::size_t lag : {0u, 40u}) {
        Source source {text};
        std::deque<std::pair<Batch, std::string>> unwritten;
        std::uint64_t writtenEnd = 0;
        std::size_t checked = 0;
        std::uint64_t nextLine = 1;
        std::string seen;
        auto writeOldest = [&] {
            auto &[batch, copy] = unwritten.front();
            // Still the bytes it had when it was handed out.
            std::string now;
            for (const Rodtherm::RowSpan &row : batch.rows)
                now.append(batch.bytes + row.begin, row.size);
            EXPECT_TRUE(now == copy) << "batch overwritten before it was written";
            writtenEnd = batch.endOffset;
            unwritten.pop_front();
        };
        BatchReader reader(std::ref(source), ',', [&](std::uint64_t end) {
            while (writtenEnd < end && !unwritten.empty())
                writeOldest();
            EXPECT_GE(writtenEnd, end) << "waits for bytes no batch holds";
            return true;
        });
        Batch batch;
        BatchReader::Status status;
        while ((status = reader.next(batch)) == BatchReader::Status::Batch) {
            ASSERT_FALSE(batch.rows.empty());
            EXPECT_LE(batch.rowCount, BatchReader::kBatchRows);
            EXPECT_EQ(batch.firstLine, nextLine);
            if (batch.bodyApart) {
                EXPECT_EQ(batch.rows.size(), 1u);
            }
            std::string copy;
            for (const Rodtherm::RowSpan &row : batch.rows)
                copy.append(batch.bytes + row.begin, row.size);
            // Line numbers advance by the lines framed, quoted breaks included.
            for (const Rodtherm::RowSpan &row : batch.rows) {
                if (row.kind != Rodtherm::RowKind::Verbatim)
                    nextLine = batch.firstLine + row.line
                            + (row.kind == Rodtherm::RowKind::Lines
                                       ? std::count(batch.bytes + row.begin, batch.bytes + row.begin + row.size, '\n')
                                       : 1);
            }
            seen += copy;
            unwritten.emplace_back(batch, copy);
            ++checked;
            while (unwritten.size() > lag)
                writeOldest();
        }
        EXPECT_EQ(status, BatchReader::Status::End);
        // Bodies without their line ends: the input less its line ends.
        std::string bare = text;
        std::erase(bare, '\n');
        std::erase(bare, '\r');
        std::erase(seen, '\n');
        std::erase(seen, '\r');
        EXPECT_TRUE(seen == bare) << lag;
        EXPECT_GT(checked, 100u);
    }
}

TEST(CsvReaderTest, AReadErrorComesAfterTheWholeRows)
{
    const std::string text = "q,R,Ts\n1e8,0.005,500\n1e8,0.0";
    Source source {text, 1, EIO};
    BatchReader reader(std::ref(source), ',', [](std::uint64_t) { return true; });
    Batch batch;
    std::size_t lines = 0;
    BatchReader::Status status;
    while ((status = reader.next(batch)) == BatchReader::Status::Batch)
        lines += batch.rowCount;
    EXPECT_EQ(status, BatchReader::Status::ReadFailed);
    EXPECT_EQ(reader.error(), EIO);
    EXPECT_EQ(lines, 2u);
}

TEST(CsvReaderTest, StopsWhenTheRunStops)
{
    const std::string text = rows(20000, 4);
    Source source {text};
    BatchReader reader(std::ref(source), ',', [](std::uint64_t) { return false; });
    Batch batch;
    BatchReader::Status status;
    while ((status = reader.next(batch)) == BatchReader::Status::Batch) { }
    EXPECT_EQ(status, BatchReader::Status::Stopped);
}

// The crew's output, taken in order, is the one-thread output.
// Rows that the fast readings take or must leave to the table's rules.
const char *const kBodies[] = {
        "1e8,0.005,500",
        " 1e8 ,\t0.005\t, 500 ",
        "+1e8,+0.005,+500",
        "-1e8,-0.005,-500",
        "+-1,2,3",
        "-+1,2,3",
        "1e8,0.005,500,",
        "1e8,0.005",
        "1e8,0.005,500,7",
        "1e8,0.005,500,7,8,9,10,11,12,13",
        ".5e9,.005,500.",
        "1e,0.005,500",
        "1e8,0.005,5e",
        "1e8,0.005,5e+",
        "0x10,0.005,500",
        "1e999,0.005,500",
        "1e8,4e-320,500",
        "1e8,1e-999,500",
        "inf,0.005,500",
        "NaN,1,2",
        "1e8,0.005,500 x",
        "1 000,0.005,500",
        "1e8,0,-0",
        "\"1e8\",0.005,500",
        "1e8,\"0.005\",\"500\"",
        "1e8 0.005 500",
        "1e8,,500",
        ",0.005,500",
        "1e8,0.005,",
        "1.5e8x,0.005,500",
        "1e8,0.005,500\v",
        "1e8,0.005,\xE2\x88\x92"
        "500",
        "1e8,5e-3,2000",
        "1e8.,0.005,500",
        "1,5e8,0,005,500",
        "١e8,0.005,500",
};

struct Layout {
    const char *header; // "" for none; ',' stands for the delimiter
    Rodtherm::Quantity unknown;
};

std::string withDelimiter(std::string text, char delimiter)
{
    std::replace(text.begin(), text.end(), ',', delimiter);
    return text;
}

// However the rows are read, each gives what the table's general rules give
// it: the same numbers solved, or the same report.
TEST(RowSolverTest, ReadsEveryRowAsTheTableRulesDo)
{
    const Layout layouts[] = {{"", Rodtherm::Quantity::T0},        {"", Rodtherm::Quantity::q},
                              {"q,R,Ts", Rodtherm::Quantity::T0},  {"Ts,q,R,w", Rodtherm::Quantity::T0},
                              {"q,Ts,T0", Rodtherm::Quantity::T0}, {"w,q,T0,R", Rodtherm::Quantity::T0}};
    struct Culture {
        Rodtherm::NumberSymbols symbols;
        std::vector<char> delimiters;
    };
    const Culture cultures[] = {{Rodtherm::invariantSymbols(), {',', ';', ' ', '\t', 'e', '5', '-', '.', 'x'}},
                                {Rodtherm::symbolsForLocale("de_DE"), {';', ',', ' '}}};
    for (const Culture &culture : cultures) {
        for (const char delimiter : culture.delimiters) {
            for (const Layout &layout : layouts) {
                const Rodtherm::CsvFormat format {culture.symbols, delimiter, 15, layout.unknown};
                // The oracle: the header, or a first row, read by the rules alone.
                const std::string first = *layout.header ? withDelimiter(layout.header, delimiter)
                                                         : withDelimiter("1e8,0.005,500", delimiter);
                Rodtherm::TableReader rules(format);
                const Rodtherm::RowOutcome head = rules.first(first);
                const Rodtherm::NumberWriter numbers(format);
                // No solution is an empty cell.
                auto solvedText = [&](const Rodtherm::RowOutcome &outcome) {
                    const double value = Rodtherm::solveFor(rules.layout().unknown, outcome.known.data());
                    return std::isnan(value) ? std::string() : numbers.text(value);
                };
                auto column = [&](const Rodtherm::RowOutcome &outcome) {
                    return outcome.kind == Rodtherm::RowOutcome::Header   ? outcome.text
                            : outcome.kind != Rodtherm::RowOutcome::Solve ? std::string()
                                                                          : solvedText(outcome);
                };
                std::string text = first + '\n';
                std::string expected = first + delimiter + column(head) + '\n';
                std::string expectedReports
                        = head.kind == Rodtherm::RowOutcome::Bad ? "line 1: " + head.text + '\n' : "";
                std::vector<Rodtherm::RowSpan> single {{0, static_cast<std::uint32_t>(first.size()), 0,
                                                        Rodtherm::LineEnd::Lf, Rodtherm::RowKind::FirstRow}};
                const auto linesBegin = static_cast<std::uint32_t>(text.size());
                std::uint32_t line = 1;
                for (const char *body : kBodies) {
                    const std::string row = withDelimiter(body, delimiter);
                    if (Rodtherm::plainLineKind(row, delimiter) != Rodtherm::RowKind::Row)
                        continue;
                    single.push_back({static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(row.size()),
                                      line, Rodtherm::LineEnd::Lf, Rodtherm::RowKind::Row});
                    text += row + '\n';
                    const Rodtherm::RowOutcome outcome = rules.row(row);
                    // Padded to the header's width.
                    std::string padding;
                    if (rules.layout().named && rules.layout().headerWidth > rules.layout().width()) {
                        for (std::size_t n = rules.fieldCount(row); n < rules.layout().headerWidth; ++n)
                            padding += delimiter;
                    }
                    expected += row + padding + delimiter + column(outcome) + '\n';
                    if (outcome.kind == Rodtherm::RowOutcome::Bad)
                        expectedReports += "line " + std::to_string(line + 1) + ": " + outcome.text + '\n';
                    ++line;
                }
                // Row by row, and as one piece of whole lines that the solver splits.
                std::vector<Rodtherm::RowSpan> lines {single.front()};
                lines.push_back({linesBegin, static_cast<std::uint32_t>(text.size() - linesBegin), 1,
                                 Rodtherm::LineEnd::Lf, Rodtherm::RowKind::Lines});
                for (const auto &rows : {single, lines}) {
                    Rodtherm::TableColumns table(format);
                    table.decide(first);
                    Rodtherm::RowSolver solver(format, table);
                    std::string out, reports;
                    solver.write(text.data(), rows, 1, out, reports);
                    ASSERT_EQ(out, expected) << "delimiter '" << delimiter << "' header " << layout.header;
                    ASSERT_EQ(reports, expectedReports) << "delimiter '" << delimiter << "' header " << layout.header;
                }
            }
        }
    }
}

// Rows near the cap, each a batch written from the ring, among short ones:
// a ring's worth of them is read while one waits to be written.
std::string longRows(std::size_t count)
{
    std::string text = "q,R,Ts\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += "1e8,0.005," + std::string(900000 + i, ' ') + std::to_string(i) + "\n";
        for (int k = 0; k < 50; ++k)
            text += "1e8,0.00" + std::to_string(k % 9 + 1) + "," + std::to_string(i) + "\n";
    }
    return text;
}

// What one thread writes, row after row.
std::string solvedAlone(const std::string &text, const Rodtherm::CsvFormat &format)
{
    std::string expected;
    Source source {text};
    BatchReader reader(std::ref(source), ',', [](std::uint64_t) { return true; });
    Rodtherm::TableColumns table(format);
    Rodtherm::RowSolver solver(format, table);
    Batch batch;
    std::string reports;
    while (reader.next(batch) == BatchReader::Status::Batch) {
        decide(table, batch);
        if (batch.bodyApart)
            expected.append(batch.bytes + batch.rows[0].begin, batch.rows[0].size);
        solver.write(batch.bytes, batch.rows, batch.firstLine, expected, reports, batch.longReport, batch.bodyApart);
    }
    return expected;
}

// Hands the text to the crew batch by batch, as the program's reader does,
// and waits for the writer: the reader's ring outlives the batches in it.
void feed(Rodtherm::Crew &crew, Rodtherm::TableColumns &table, const std::string &text, std::thread &writer,
          unsigned seed = 1)
{
    Source source {text, seed};
    BatchReader reader(std::ref(source), ',', [&](std::uint64_t end) { return crew.waitReleased(end); });
    Batch batch;
    while (reader.next(batch) == BatchReader::Status::Batch) {
        decide(table, batch);
        if (!crew.submit(batch)) {
            ADD_FAILURE() << "a batch refused";
            break;
        }
    }
    crew.finish();
    writer.join();
}

TEST(CsvCrewTest, WorkersChangeNothingButTheSpeed)
{
    const Rodtherm::CsvFormat format {Rodtherm::invariantSymbols()};
    struct Case {
        const char *name;
        std::string text;
        bool slowWriter; // waits before each batch written from the ring
    };
    const Case cases[] = {{"mixed", rows(30000, 5), false}, {"long rows, slow writer", longRows(12), true}};
    for (const Case &c : cases) {
        const std::string expected = solvedAlone(c.text, format);
        for (unsigned threads : RodthermTest::threadCounts({1u, 5u})) {
            Rodtherm::TableColumns table(format);
            Rodtherm::Crew crew(format, table, threads);
            ASSERT_EQ(crew.workers(), threads);
            std::string out;
            std::uint64_t bad = 0;
            std::thread writer([&] {
                while (Rodtherm::Solved *solved = crew.next()) {
                    if (solved->batch.bodyApart) {
                        if (c.slowWriter)
                            std::this_thread::sleep_for(std::chrono::milliseconds(3));
                        out.append(solved->batch.bytes + solved->batch.rows[0].begin, solved->batch.rows[0].size);
                    }
                    out += solved->out;
                    bad += solved->counts.bad;
                    crew.written();
                }
            });
            feed(crew, table, c.text, writer, threads);
            EXPECT_TRUE(out == expected) << c.name << ", " << threads << " threads";
            EXPECT_EQ(bad > 0, !c.slowWriter) << c.name;
        }
    }
}

TEST(CsvCrewTest, StoppingReleasesTheReaderAndTheWriter)
{
    const Rodtherm::CsvFormat format {Rodtherm::invariantSymbols()};
    const Rodtherm::TableColumns table(format);
    Rodtherm::Crew crew(format, table, 2);
    // Nobody writes: the slots fill, then submit waits until the stop.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        crew.stop();
    });
    const std::string text = rows(20000, 6);
    Source source {text};
    BatchReader reader(std::ref(source), ',', [&](std::uint64_t end) { return crew.waitReleased(end); });
    Batch batch;
    bool refused = false;
    while (reader.next(batch) == BatchReader::Status::Batch) {
        if (!crew.submit(batch)) {
            refused = true;
            break;
        }
    }
    stopper.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(crew.next(), nullptr);
    EXPECT_FALSE(crew.waitReleased(1));
}

// Bad rows whose reports are four times their size, and a writer that
// lags: the output waiting for it stays within the budget, and nothing is
// lost.
TEST(CsvCrewTest, OutputWaitingIsHeldToItsBudget)
{
    const Rodtherm::CsvFormat format {Rodtherm::invariantSymbols()};
    std::string text = "q,R,Ts\n";
    for (int i = 0; i < 60000; ++i)
        text += std::string(80, '\x01') + ",1," + std::to_string(i) + "\n";
    const std::string expected = solvedAlone(text, format);
    const unsigned workers = 8;
    Rodtherm::TableColumns table(format);
    Rodtherm::Crew crew(format, table, workers);
    ASSERT_EQ(crew.workers(), workers);
    std::string out;
    std::size_t largest = 0; // of a batch's buffers
    std::thread writer([&] {
        // Late until the budget is reached, then slow.
        for (int waited = 0; crew.peakHeldBytes() <= Rodtherm::Crew::kHeldBytes && waited < 60000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (Rodtherm::Solved *solved = crew.next()) {
            out += solved->out;
            largest = std::max(largest, solved->out.capacity() + solved->reports.capacity());
            crew.written();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    feed(crew, table, text, writer);
    EXPECT_TRUE(out == expected);
    ASSERT_GT(largest, 200000u);
    // Each worker may finish a batch that takes the output past the budget.
    EXPECT_GT(crew.peakHeldBytes(), Rodtherm::Crew::kHeldBytes);
    EXPECT_LE(crew.peakHeldBytes(), Rodtherm::Crew::kHeldBytes + workers * largest);
}

TEST(CsvWriterTest, WritesTheBodyApartFirstAndStopsAtTheFirstFailure)
{
    const std::string ring = "....1e8,0.005,500....";
    Batch batch;
    batch.bytes = ring.data();
    batch.rows = {{4, 13, 0, Rodtherm::LineEnd::Lf, Rodtherm::RowKind::Row}};
    batch.bodyApart = true;
    std::string out, err;
    int failAfter = 3;
    Rodtherm::BatchWriter writer(
            [&](std::string_view bytes) {
                if (failAfter-- == 0) {
                    errno = ENOSPC;
                    return false;
                }
                out.append(bytes);
                return true;
            },
            [&](std::string_view bytes) {
                err.append(bytes);
                return true;
            });
    EXPECT_TRUE(writer.write(batch, ",500.000005\n", "", {1, 0}));
    EXPECT_EQ(out, "1e8,0.005,500,500.000005\n");
    batch.bodyApart = false;
    EXPECT_TRUE(writer.write(batch, "x,\n", "line 2: q 'x' is not a number\n", {1, 1}));
    EXPECT_EQ(err, "line 2: q 'x' is not a number\n");
    EXPECT_FALSE(writer.write(batch, "0,0,1,1\n", "", {1, 0}));
    EXPECT_EQ(writer.error(), ENOSPC);
    // Nothing after a failure, not even reports.
    EXPECT_FALSE(writer.write(batch, "0,0,1,1\n", "line 4: ...\n", {1, 1}));
    EXPECT_EQ(writer.counts().rows, 3u);
    EXPECT_EQ(out, "1e8,0.005,500,500.000005\nx,\n");
    EXPECT_EQ(err, "line 2: q 'x' is not a number\n");
    EXPECT_EQ(writer.counts().bad, 1u);
}

} // namespace
