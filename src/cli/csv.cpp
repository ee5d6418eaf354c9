#include "cli/csv.hpp"

#include "cli/csv_columns.hpp"
#include "model/center_temperature.hpp"

#include <algorithm>
#include <array>
#include <barrier>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Rodtherm {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isSpace);
}

bool isComment(std::string_view line)
{
    const auto first = std::find_if_not(line.begin(), line.end(), isSpace);
    return first != line.end() && *first == '#';
}

bool isEmptyCells(std::string_view line, char delimiter)
{
    return std::all_of(line.begin(), line.end(),
                       [delimiter](char c) { return c == delimiter || c == '"' || isSpace(c); });
}

// What becomes of one line: its fourth column and, for a bad row, the report.
struct Solved {
    std::string fourth;
    std::string report;
    bool ok = true;
};

enum class Kind : unsigned char { PassThrough, FirstRow, Row, TooLong };

// The row's outcome as its fourth column and, for a bad row, the report.
void describe(const RowOutcome &outcome, Quantity unknown, long long number, const CsvFormat &format, Solved &solved)
{
    solved.fourth.clear();
    solved.report.clear();
    solved.ok = outcome.kind != RowOutcome::Bad;
    switch (outcome.kind) {
    case RowOutcome::Header:
        solved.fourth = outcome.text;
        break;
    case RowOutcome::Bad:
        solved.report = "line " + std::to_string(number) + ": " + outcome.text + '\n';
        break;
    case RowOutcome::Solve:
        solved.fourth
                = csvField(formatNumber(solveFor(unknown, outcome.known.data()), format.symbols, format.precision),
                           format.delimiter);
        break;
    }
}

void solveLine(std::string_view body, Kind kind, long long number, const CsvFormat &format, const TableReader &table,
               Solved &solved)
{
    if (kind == Kind::TooLong) {
        solved.fourth.clear();
        solved.ok = false;
        solved.report = "line " + std::to_string(number) + ": longer than " + std::to_string(kMaxLineBytes)
                + " bytes: " + quotedExcerpt(body, body.size()) + '\n';
        return;
    }
    describe(table.row(body), table.layout().unknown, number, format, solved);
}

struct Line {
    std::size_t begin = 0;
    std::size_t size = 0; // without the line end
    std::string_view end;
    Kind kind = Kind::Row;
    long long number = 0; // of its first line, where quotes hold line breaks
};

// Follows the quotes of a row as its bytes come, to tell whether a line
// break stands inside a quoted field.
class QuoteScan
{
public:
    void reset() { *this = QuoteScan(); }
    // Takes in the bytes of the row up to `size`; true if a quote is open there.
    bool openAt(const char *row, std::size_t size, char delimiter)
    {
        // Most rows hold no quote at all.
        if (state_ != State::Quoted && !std::memchr(row + scanned_, '"', size - scanned_)) {
            scanned_ = size;
            state_ = State::Plain;
            return false;
        }
        for (; scanned_ < size; ++scanned_) {
            const char c = row[scanned_];
            if (state_ == State::Quoted) {
                if (c == '"')
                    state_ = State::MaybeClosed;
            } else if (c == delimiter) {
                state_ = State::FieldStart;
            } else if (state_ == State::MaybeClosed) {
                state_ = c == '"' ? State::Quoted : State::Plain;
            } else if (state_ == State::FieldStart && c == '"') {
                state_ = State::Quoted;
            } else if (state_ == State::FieldStart && !isSpace(c)) {
                state_ = State::Plain;
            }
        }
        return state_ == State::Quoted;
    }

    std::size_t firstEnd = std::string_view::npos; // the first line break, once a quote runs past it
    long long breaks = 0; // line breaks inside quotes

private:
    enum class State : unsigned char { FieldStart, Plain, Quoted, MaybeClosed };
    std::size_t scanned_ = 0;
    State state_ = State::FieldStart;
};

// Lines read and solved at a time, and the bytes read ahead: with the
// results and one chunk of output, all the memory the stream needs.
constexpr std::size_t kBatchLines = 8192;
constexpr std::size_t kBufferBytes = 2 * kMaxLineBytes;

// Rows are independent: a fixed crew of threads solves each batch, every
// thread one contiguous share, so that results stay in order.
class Crew
{
public:
    Crew(unsigned threads, std::vector<Line> &lines, std::vector<Solved> &solved, const char *buffer,
         const CsvFormat &format, const TableReader &table)
        : threads_(std::max(1u, threads))
        , start_(threads_)
        , done_(threads_)
        , lines_(lines)
        , solved_(solved)
        , buffer_(buffer)
        , format_(format)
        , table_(table)
    {
        try {
            for (unsigned w = 1; w < threads_; ++w) {
                crew_.emplace_back([this, w] {
                    for (;;) {
                        start_.arrive_and_wait();
                        if (finished_)
                            return;
                        share(w);
                        done_.arrive_and_wait();
                    }
                });
            }
        } catch (...) {
            // Release the threads that did start before giving up.
            finished_ = true;
            for (std::size_t missing = threads_ - crew_.size(); missing > 0; --missing)
                start_.arrive_and_drop();
            crew_.clear();
            throw;
        }
    }
    ~Crew()
    {
        finished_ = true;
        if (!crew_.empty())
            start_.arrive_and_wait();
    }
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;

    void solve()
    {
        if (crew_.empty()) {
            share(0);
            return;
        }
        start_.arrive_and_wait();
        share(0);
        done_.arrive_and_wait();
    }

private:
    void share(unsigned w)
    {
        const std::size_t n = lines_.size();
        for (std::size_t i = n * w / threads_; i < n * (w + 1) / threads_; ++i) {
            const Line &line = lines_[i];
            // The first row was read before, for the columns of the others.
            if (line.kind != Kind::PassThrough && line.kind != Kind::FirstRow)
                solveLine(std::string_view(buffer_ + line.begin, line.size), line.kind, line.number, format_, table_,
                          solved_[i]);
        }
    }

    const unsigned threads_;
    std::barrier<> start_;
    std::barrier<> done_;
    std::vector<Line> &lines_;
    std::vector<Solved> &solved_;
    const char *buffer_;
    const CsvFormat &format_;
    const TableReader &table_;
    bool finished_ = false;
    std::vector<std::jthread> crew_;
};

} // namespace

CsvEnd solveCsv(const ByteSource &in, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                unsigned threads)
{
    std::vector<char> storage(kBufferBytes);
    const char *const buffer = storage.data();
    std::size_t begin = 0, end = 0;
    bool atEnd = false;
    Output output(out);
    std::vector<Line> lines;
    lines.reserve(kBatchLines);
    std::vector<Solved> solved(kBatchLines);
    long long lineNumber = 1; // of the next line to read
    bool seenContent = false;
    bool allRead = true;
    // A last line without an end gets the end of the line before it.
    std::string_view lastEnd = "\n";
    TableReader table(format);
    Crew crew(threads, lines, solved, buffer, format, table);

    auto readMore = [&]() {
        if (begin > 0) {
            std::memmove(storage.data(), storage.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const std::ptrdiff_t n = in(storage.data() + end, storage.size() - end);
        if (n < 0)
            return false;
        atEnd = n == 0;
        end += static_cast<std::size_t>(n);
        return true;
    };
    auto failed = [&](CsvEnd::Outcome outcome, int error) {
        output.flush();
        return CsvEnd {outcome, error};
    };

    while (end < kByteOrderMark.size() && !atEnd) {
        if (!readMore())
            return failed(CsvEnd::ReadFailed, errno);
    }
    if (std::string_view(buffer, end).starts_with(kByteOrderMark)) {
        output.put(kByteOrderMark);
        begin = kByteOrderMark.size();
    }

    auto addLine = [&](std::size_t size, bool hasEnd, long long breaks) {
        Line line {begin, size, "\n", Kind::Row, lineNumber};
        lineNumber += breaks + 1;
        if (line.size > 0 && buffer[begin + line.size - 1] == '\r') {
            --line.size;
            line.end = "\r\n";
        } else if (!hasEnd) {
            line.end = lastEnd;
        }
        lastEnd = line.end;
        const std::string_view body(buffer + line.begin, line.size);
        if (line.size > kMaxLineBytes)
            line.kind = Kind::TooLong;
        // Rows of empty cells, which spreadsheets write around a table, pass
        // as they are, like blank lines.
        else if (isBlank(body) || isComment(body) || isEmptyCells(body, format.delimiter))
            line.kind = Kind::PassThrough;
        else if (!seenContent)
            line.kind = Kind::FirstRow;
        seenContent = seenContent || line.kind != Kind::PassThrough;
        lines.push_back(line);
        begin += size + hasEnd;
    };

    std::size_t searched = 0; // bytes after begin known to hold no line end of the row
    QuoteScan quotes;
    auto nextRow = [&](std::size_t size, bool hasEnd, long long breaks) {
        addLine(size, hasEnd, breaks);
        searched = 0;
        quotes.reset();
    };
    for (;;) {
        lines.clear();
        bool longLine = false;
        while (lines.size() < kBatchLines) {
            const std::size_t window = std::min(end - begin, kMaxLineBytes + 2);
            // A line that arrives in small reads is searched once, not once a read.
            if (const void *lf = std::memchr(buffer + begin + searched, '\n', window - searched)) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(lf) - (buffer + begin));
                // A line break inside quotes (RFC 4180) is part of the field,
                // except in blank lines and comments.
                const bool first = quotes.firstEnd == std::string_view::npos;
                if (quotes.openAt(buffer + begin, at, format.delimiter)
                    && (!first
                        || !(isBlank(std::string_view(buffer + begin, at))
                             || isComment(std::string_view(buffer + begin, at))))) {
                    if (first)
                        quotes.firstEnd = at;
                    ++quotes.breaks;
                    searched = at + 1;
                    continue;
                }
                nextRow(at, true, quotes.breaks);
                continue;
            }
            searched = window;
            const bool full = end - begin >= kMaxLineBytes + 2;
            // A quote that does not close in time is no quote: the row is its first line.
            if (quotes.firstEnd != std::string_view::npos
                && (full || (atEnd && quotes.openAt(buffer + begin, end - begin, format.delimiter)))) {
                nextRow(quotes.firstEnd, true, 0);
                continue;
            }
            if (full) {
                longLine = true;
                break;
            }
            if (atEnd) {
                if (begin < end)
                    nextRow(end - begin, false, quotes.breaks);
                searched = 0;
                break;
            }
            if (!lines.empty())
                break;
            if (!readMore())
                return failed(CsvEnd::ReadFailed, errno);
        }

        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Kind::FirstRow)
                describe(table.first(std::string_view(buffer + lines[i].begin, lines[i].size)), table.layout().unknown,
                         lines[i].number, format, solved[i]);
        }
        crew.solve();
        std::string reports;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line &line = lines[i];
            output.put(std::string_view(buffer + line.begin, line.size));
            if (line.kind != Kind::PassThrough) {
                output.put(std::string_view(&format.delimiter, 1));
                output.put(solved[i].fourth);
                reports += solved[i].report;
                allRead = allRead && solved[i].ok;
            }
            if (!output.put(line.end))
                return CsvEnd {CsvEnd::WriteFailed, output.error()};
        }
        if (!reports.empty())
            err(reports);

        if (longLine) {
            // Too long to hold: copied through as it comes, then reported.
            const std::string head(buffer + begin, 4 * 80);
            std::size_t length = 0;
            char held = 0; // the last byte seen, written once it is known not to be the CR of a CRLF
            bool holding = false;
            std::string_view lineEnd;
            for (;;) {
                const void *lf = std::memchr(buffer + begin, '\n', end - begin);
                const std::size_t stop = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - buffer) : end;
                if (stop > begin) {
                    if (holding)
                        output.put(std::string_view(&held, 1));
                    output.put(std::string_view(buffer + begin, stop - begin - 1));
                    held = buffer[stop - 1];
                    holding = true;
                    length += stop - begin;
                }
                if (lf || atEnd) {
                    if (holding && held == '\r') {
                        --length;
                        lineEnd = "\r\n";
                    } else {
                        if (holding)
                            output.put(std::string_view(&held, 1));
                        lineEnd = lf ? std::string_view("\n") : lastEnd;
                    }
                    begin = lf ? stop + 1 : stop;
                    break;
                }
                begin = end;
                if (output.failed())
                    return CsvEnd {CsvEnd::WriteFailed, output.error()};
                if (!readMore())
                    return failed(CsvEnd::ReadFailed, errno);
            }
            lastEnd = lineEnd;
            seenContent = true;
            allRead = false;
            output.put(std::string_view(&format.delimiter, 1));
            if (!output.put(lineEnd))
                return CsvEnd {CsvEnd::WriteFailed, output.error()};
            err("line " + std::to_string(lineNumber) + ": longer than " + std::to_string(kMaxLineBytes)
                + " bytes: " + quotedExcerpt(head, length) + '\n');
            ++lineNumber;
            searched = 0;
            quotes.reset();
            continue;
        }
        if (atEnd && begin == end)
            break;
    }
    if (!output.flush())
        return CsvEnd {CsvEnd::WriteFailed, output.error()};
    return {allRead ? CsvEnd::AllRead : CsvEnd::BadRows, 0};
}

} // namespace Rodtherm
