#include "table/stream.hpp"

#include "table/columns.hpp"
#include "table/reports.hpp"

#include <algorithm>

namespace Rodtherm {

namespace {

// Input taken in at a time: with the window of the framer, all the stream holds.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kBatchRows = 4096;

} // namespace

CsvStream::CsvStream(const CsvFormat &format, const StreamStart &start)
    : format_(format)
    , start_(start)
    , startLine_(start.framer.line)
    , stopAt_(start.stopAt)
{
    batch_.reserve(kBatchRows);
    checkFirstRow_ = start.laterFile && !start.framer.seenContent && !start.firstRow.empty();
    if (!format.sniffDelimiter)
        begin(format.delimiter);
    else if (start.framer.seenContent || checkFirstRow_)
        begin(delimiterOf(start.firstRow, format));
}

void CsvStream::begin(char delimiter)
{
    format_.delimiter = delimiter;
    format_.sniffDelimiter = false;
    engine_ = std::make_unique<Engine>(format_, start_.framer);
    if (start_.framer.seenContent || checkFirstRow_) {
        firstRow_ = start_.firstRow;
        engine_->table.decide(firstRow_);
        if (engine_->table.first.kind == RowOutcome::Refused) {
            refusal_ = linePrefix(format_.language, 1) + engine_->table.first.text;
            stopped_ = true;
        }
    }
}

void CsvStream::feed(std::string_view chunk, std::string &out, std::string &reports)
{
    if (!encoding_) {
        // Only a file's first bytes tell how it is written.
        if (!start_.framer.fileStart || start_.framer.seenContent) {
            encoding_ = TableEncoding::Utf8;
        } else {
            raw_.append(chunk);
            encoding_ = encodingOf(raw_, false);
            if (!encoding_)
                return;
            std::string held;
            held.swap(raw_);
            accept(held, out, reports);
            return;
        }
    }
    accept(chunk, out, reports);
}

void CsvStream::accept(std::string_view bytes, std::string &out, std::string &reports)
{
    if (stopped_ || finished_)
        return;
    switch (*encoding_) {
    case TableEncoding::Zip:
        refusal_ = zipArchive(format_.language);
        stopped_ = true;
        return;
    case TableEncoding::Utf16LE:
    case TableEncoding::Utf16BE:
        if (!utf16_)
            utf16_.emplace(*encoding_ == TableEncoding::Utf16BE);
        decoded_.clear();
        utf16_->decode(bytes, decoded_);
        acceptText(decoded_, out, reports);
        return;
    case TableEncoding::Utf8:
        break;
    }
    acceptText(bytes, out, reports);
}

void CsvStream::acceptText(std::string_view chunk, std::string &out, std::string &reports)
{
    if (!engine_) {
        head_.append(chunk);
        const std::optional<std::string_view> first = firstRowIn(head_, false);
        if (!first)
            return;
        begin(delimiterOf(*first, format_));
        std::string held;
        held.swap(head_);
        take(held, out, reports);
        return;
    }
    take(chunk, out, reports);
}

void CsvStream::take(std::string_view chunk, std::string &out, std::string &reports)
{
    while (!chunk.empty() && !finished_ && !stopped_) {
        const std::size_t n = std::min(chunk.size(), kPiece);
        pending_.erase(0, taken_);
        dropped_ += taken_;
        taken_ = 0;
        pending_.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        frame(false, out, reports);
    }
}

StreamEnd CsvStream::finish(std::string &out, std::string &reports)
{
    if (!encoding_) {
        encoding_ = encodingOf(raw_, true);
        std::string held;
        held.swap(raw_);
        accept(held, out, reports);
    }
    if (utf16_ && !stopped_) {
        decoded_.clear();
        utf16_->finish(decoded_);
        acceptText(decoded_, out, reports);
    }
    if (!engine_) {
        begin(delimiterOf(firstRowIn(head_, true).value_or(std::string_view()), format_));
        std::string held;
        held.swap(head_);
        take(held, out, reports);
    }
    if (!finished_ && !stopped_)
        frame(true, out, reports);
    if (!finished_) {
        finished_ = true;
        dropped_ += taken_;
        pending_.clear();
        taken_ = 0;
    }
    StreamEnd end;
    end.rows = counts_.rows;
    end.badRows = counts_.bad;
    end.next = engine_->framer.here();
    end.lines = end.next.line - startLine_;
    end.consumed = dropped_;
    end.sawContent = sawContent_;
    end.usedStartEnd = engine_->framer.usedStartEnd();
    end.firstRow = firstRow_;
    // Only a row's kind depends on it: the first after no content is the first row.
    end.usedSeenContent = sawContent_;
    end.refusal = refusal_;
    if (refused_) {
        end.firstRowDiffers = true;
        end.fileFirstRow = *refused_;
    }
    return end;
}

void CsvStream::frame(bool atEnd, std::string &out, std::string &reports)
{
    const char *const bytes = pending_.data();
    std::uint64_t firstLine = 0;
    std::size_t lines = 0; // in the batch
    auto flush = [&](std::string_view longReport = {}) {
        if (!batch_.empty())
            counts_ += engine_->solver.write(bytes, batch_, firstLine, out, reports, longReport);
        batch_.clear();
        lines = 0;
    };
    FramedRow row;
    for (;;) {
        const std::uint64_t at = dropped_ + taken_;
        if (at >= stopAt_ && engine_->framer.betweenRows()) {
            stopped_ = true;
            break;
        }
        const std::string_view rest(bytes + taken_, pending_.size() - taken_);
        // A Lines piece holds whole lines: it may end at stopAt, not past it.
        const std::size_t linesBytes = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), stopAt_ - at));
        if (!engine_->framer.nextLines(rest, kBatchRows - lines, linesBytes, row)
            && !engine_->framer.next(rest, atEnd, row))
            break;
        if (!sawContent_ && !start_.framer.seenContent && isLongLine(row.kind, rest.substr(0, row.size))) {
            batch_.clear();
            refusal_ = linePrefix(format_.language, row.number) + firstRowTooLong(format_.language, kMaxLineBytes);
            stopped_ = true;
            return;
        }
        // The byte-order mark and the pieces of a long line are not rows; the long line's end is.
        sawContent_ = sawContent_ || (row.kind != RowKind::PassThrough && row.kind != RowKind::Verbatim);
        if (batch_.empty())
            firstLine = row.number;
        lines += row.lines;
        if (row.kind == RowKind::FirstRow && checkFirstRow_) {
            checkFirstRow_ = false;
            const std::string_view body = rest.substr(0, row.size);
            if (!settleLaterFirstRow(row, firstRow_, body, format_)) {
                refused_.emplace(body);
                stopped_ = true;
            }
            if (stopped_)
                break;
        }
        // The first row decides the columns of every other.
        if (row.kind == RowKind::FirstRow) {
            firstRow_.assign(rest.substr(0, row.size));
            engine_->table.decide(firstRow_);
            if (engine_->table.first.kind == RowOutcome::Refused) {
                // Nothing of the batch that holds it is written, as on the command line.
                batch_.clear();
                refusal_ = linePrefix(format_.language, row.number) + engine_->table.first.text;
                stopped_ = true;
                return;
            }
        }
        batch_.push_back({static_cast<std::uint32_t>(taken_), static_cast<std::uint32_t>(row.size),
                          static_cast<std::uint32_t>(row.number - firstLine), row.end, row.kind});
        taken_ += row.consumed;
        if (row.kind == RowKind::LongEnd)
            flush(engine_->framer.longLineReport());
        else if (lines >= kBatchRows)
            flush();
    }
    flush();
}

} // namespace Rodtherm
