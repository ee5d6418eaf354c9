#include "table/framer.hpp"

#include "table/reports.hpp"

#include "table/fields.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cstring>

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

} // namespace

RowKind plainLineKind(std::string_view body, char delimiter)
{
    if (body.size() > kMaxLineBytes)
        return RowKind::TooLong;
    // The common case, told by the first byte: not blank, no comment, a cell that is not empty.
    if (!body.empty() && !isSpace(body[0]) && body[0] != '#' && body[0] != '"' && body[0] != delimiter)
        return RowKind::Row;
    // Rows of empty cells, which spreadsheets write around a table, pass
    // as they are, like blank lines.
    if (isBlank(body) || isComment(body) || isEmptyCells(body, delimiter))
        return RowKind::PassThrough;
    return RowKind::Row;
}

CsvFramer::CsvFramer(char delimiter, const FramerStart &start)
    : delimiter_(delimiter)
    , lineNumber_(start.line)
    , byteOrderChecked_(!start.fileStart)
    , keepByteOrderMark_(start.keepByteOrderMark)
    , seenContent_(start.seenContent)
    , lastEnd_(start.lastEnd)
{ }

bool CsvFramer::next(std::string_view bytes, bool atEnd, FramedRow &row)
{
    if (!byteOrderChecked_) {
        if (bytes.size() < kByteOrderMark.size() && !atEnd && kByteOrderMark.starts_with(bytes))
            return false;
        byteOrderChecked_ = true;
        if (bytes.starts_with(kByteOrderMark)) {
            row = {keepByteOrderMark_ ? kByteOrderMark.size() : 0,
                   kByteOrderMark.size(),
                   LineEnd::None,
                   RowKind::Verbatim,
                   lineNumber_,
                   1};
            return true;
        }
    }
    return inLongLine_ ? nextLongPiece(bytes, atEnd, row) : nextRow(bytes, atEnd, row);
}

bool CsvFramer::nextRow(std::string_view bytes, bool atEnd, FramedRow &row)
{
    const char *const data = bytes.data();
    for (;;) {
        const std::size_t window = std::min(bytes.size(), kWindow);
        // A line that arrives in small reads is searched once, not once a read.
        if (const void *lf = std::memchr(data + searched_, '\n', window - searched_)) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(lf) - data);
            // A line break inside quotes (RFC 4180) is part of the field,
            // except in blank lines and comments.
            const bool first = firstEnd_ == std::string_view::npos;
            if (quoteOpenAt(data, at)
                && (!first || !(isBlank(bytes.substr(0, at)) || isComment(bytes.substr(0, at))))) {
                if (first)
                    firstEnd_ = at;
                ++breaks_;
                searched_ = at + 1;
                continue;
            }
            take(bytes, at, true, breaks_, row);
            return true;
        }
        searched_ = window;
        const bool full = bytes.size() >= kWindow;
        // A quote that does not close in time is no quote: the row is its first line.
        if (firstEnd_ != std::string_view::npos && (full || (atEnd && quoteOpenAt(data, bytes.size())))) {
            take(bytes, firstEnd_, true, 0, row);
            return true;
        }
        if (full) {
            inLongLine_ = true;
            head_.assign(data, 4 * 80);
            longLength_ = 0;
            return nextLongPiece(bytes, atEnd, row);
        }
        if (atEnd && !bytes.empty()) {
            take(bytes, bytes.size(), false, breaks_, row);
            return true;
        }
        return false;
    }
}

void CsvFramer::take(std::string_view bytes, std::size_t size, bool hasEnd, std::uint64_t breaks, FramedRow &row)
{
    row.number = lineNumber_;
    lineNumber_ += breaks + 1;
    row.consumed = size + hasEnd;
    row.end = LineEnd::Lf;
    if (size > 0 && bytes[size - 1] == '\r') {
        --size;
        row.end = LineEnd::CrLf;
    } else if (!hasEnd) {
        row.end = lastEnd_;
        usedStartEnd_ = usedStartEnd_ || !ownEnd_;
    }
    ownEnd_ = ownEnd_ || hasEnd;
    row.size = size;
    row.lines = 1;
    lastEnd_ = row.end;
    const std::string_view body = bytes.substr(0, size);
    row.kind = plainLineKind(body, delimiter_);
    if (row.kind == RowKind::Row && !seenContent_)
        row.kind = RowKind::FirstRow;
    seenContent_ = seenContent_ || row.kind != RowKind::PassThrough;
    searched_ = 0;
    scanned_ = 0;
    quote_ = Quote::FieldStart;
    firstEnd_ = std::string_view::npos;
    breaks_ = 0;
}

bool CsvFramer::nextLines(std::string_view bytes, std::size_t maxLines, std::size_t maxBytes, FramedRow &row)
{
    // searched_ is 0 only between rows.
    if (!seenContent_ || inLongLine_ || !byteOrderChecked_ || searched_ != 0 || maxLines == 0)
        return false;
    // Without a quote a line break always ends the row.
    const std::string_view region = bytes.substr(0, std::min({bytes.size(), kWindow, maxBytes}));
    const char *const data = region.data();
    const char *const end = data + region.size();
    // This runs on the reading thread, which every worker waits on: whole
    // blocks are counted in one pass with no call, a loop the compiler
    // vectorises, until a quote or the last line the batch may take.
    // Byte counters keep it in byte lanes: a block holds at most 128 breaks.
    constexpr std::size_t kBlock = 128;
    const char *p = data;
    std::size_t lines = 0;
    while (static_cast<std::size_t>(end - p) >= kBlock) {
        unsigned char breaks = 0, quotes = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            breaks += p[i] == '\n';
            quotes |= p[i] == '"';
        }
        if (quotes != 0 || lines + breaks >= maxLines)
            break;
        lines += breaks;
        p += kBlock;
    }
    const char *last = nullptr;
    if (lines != 0)
        for (last = p - 1; *last != '\n'; --last) { }
    // The rest a line at a time, up to the first quote.
    const void *quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    const char *const stop = quote ? static_cast<const char *>(quote) : end;
    for (; lines < maxLines; ++lines) {
        const void *lf = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
        if (!lf)
            break;
        last = static_cast<const char *>(lf);
        p = last + 1;
    }
    if (lines == 0)
        return false;
    row.size = row.consumed = static_cast<std::size_t>(last + 1 - data);
    row.end = last > data && last[-1] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    row.kind = RowKind::Lines;
    row.number = lineNumber_;
    row.lines = lines;
    lineNumber_ += lines;
    lastEnd_ = row.end;
    ownEnd_ = true;
    return true;
}

// Copied through as it comes; only a CR that may be the start of a CRLF
// waits for the next byte.
bool CsvFramer::nextLongPiece(std::string_view bytes, bool atEnd, FramedRow &row)
{
    row.number = lineNumber_;
    row.lines = 1;
    if (const void *lf = std::memchr(bytes.data(), '\n', bytes.size())) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(lf) - bytes.data());
        const bool crlf = at > 0 && bytes[at - 1] == '\r';
        row.size = at - crlf;
        row.consumed = at + 1;
        row.end = crlf ? LineEnd::CrLf : LineEnd::Lf;
        row.kind = RowKind::LongEnd;
        ownEnd_ = true;
        longLength_ += row.size;
        endLongLine(row.end);
        return true;
    }
    const bool heldCr = !bytes.empty() && bytes.back() == '\r';
    if (atEnd) {
        row.size = bytes.size() - heldCr;
        row.consumed = bytes.size();
        row.end = heldCr ? LineEnd::CrLf : lastEnd_;
        usedStartEnd_ = usedStartEnd_ || (!heldCr && !ownEnd_);
        row.kind = RowKind::LongEnd;
        longLength_ += row.size;
        endLongLine(row.end);
        return true;
    }
    if (bytes.size() - heldCr == 0)
        return false;
    row.size = row.consumed = bytes.size() - heldCr;
    row.end = LineEnd::None;
    row.kind = RowKind::Verbatim;
    longLength_ += row.size;
    return true;
}

void CsvFramer::endLongLine(LineEnd end)
{
    report_ = "line " + std::to_string(lineNumber_) + ": longer than " + std::to_string(kMaxLineBytes)
            + " bytes: " + quotedExcerpt(head_, longLength_) + '\n';
    inLongLine_ = false;
    lastEnd_ = end;
    seenContent_ = true;
    ++lineNumber_;
    searched_ = 0;
    scanned_ = 0;
    quote_ = Quote::FieldStart;
    firstEnd_ = std::string_view::npos;
    breaks_ = 0;
}

bool CsvFramer::quoteOpenAt(const char *row, std::size_t size)
{
    // Most rows hold no quote at all.
    if (quote_ != Quote::Quoted && !std::memchr(row + scanned_, '"', size - scanned_)) {
        scanned_ = size;
        quote_ = Quote::Plain;
        return false;
    }
    for (; scanned_ < size; ++scanned_) {
        const char c = row[scanned_];
        if (quote_ == Quote::Quoted) {
            if (c == '"')
                quote_ = Quote::MaybeClosed;
        } else if (c == delimiter_) {
            quote_ = Quote::FieldStart;
        } else if (quote_ == Quote::MaybeClosed) {
            quote_ = c == '"' ? Quote::Quoted : Quote::Plain;
        } else if (quote_ == Quote::FieldStart && c == '"') {
            quote_ = Quote::Quoted;
        } else if (quote_ == Quote::FieldStart && !isSpace(c)) {
            quote_ = Quote::Plain;
        }
    }
    return quote_ == Quote::Quoted;
}

std::string longFirstRowRefusal(std::uint64_t line)
{
    return linePrefix(ReportLanguage::English, line) + firstRowTooLong(ReportLanguage::English, kMaxLineBytes);
}

} // namespace Rodtherm
