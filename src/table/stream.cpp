#include "table/stream.hpp"

#include "table/columns.hpp"

#include <algorithm>

namespace Rodtherm {

namespace {

// Input taken in at a time: with the window of the framer, all the stream holds.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kBatchRows = 4096;

} // namespace

CsvStream::CsvStream(const CsvFormat &format, const StreamStart &start)
    : format_(format)
    , framer_(format.delimiter, start.framer)
    , table_(format)
    , solver_(format, table_)
    , startLine_(start.framer.line)
    , stopAt_(start.stopAt)
{
    batch_.reserve(kBatchRows);
    checkFirstRow_ = start.laterFile && !start.framer.seenContent && !start.firstRow.empty();
    if (start.framer.seenContent || checkFirstRow_) {
        firstRow_ = start.firstRow;
        table_.decide(firstRow_);
    }
}

void CsvStream::feed(std::string_view chunk, std::string &out, std::string &reports)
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
    end.next = framer_.here();
    end.lines = end.next.line - startLine_;
    end.consumed = dropped_;
    end.sawContent = sawContent_;
    end.usedStartEnd = framer_.usedStartEnd();
    end.firstRow = firstRow_;
    // Only a row's kind depends on it: the first after no content is the first row.
    end.usedSeenContent = sawContent_;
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
            counts_ += solver_.write(bytes, batch_, firstLine, out, reports, longReport);
        batch_.clear();
        lines = 0;
    };
    FramedRow row;
    for (;;) {
        const std::uint64_t at = dropped_ + taken_;
        if (at >= stopAt_ && framer_.betweenRows()) {
            stopped_ = true;
            break;
        }
        const std::string_view rest(bytes + taken_, pending_.size() - taken_);
        // A Lines piece holds whole lines: it may end at stopAt, not past it.
        const std::size_t linesBytes = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), stopAt_ - at));
        if (!framer_.nextLines(rest, kBatchRows - lines, linesBytes, row) && !framer_.next(rest, atEnd, row))
            break;
        // The byte-order mark and the pieces of a long line are not rows; the long line's end is.
        sawContent_ = sawContent_ || (row.kind != RowKind::PassThrough && row.kind != RowKind::Verbatim);
        if (batch_.empty())
            firstLine = row.number;
        lines += row.lines;
        if (row.kind == RowKind::FirstRow && checkFirstRow_) {
            checkFirstRow_ = false;
            const std::string_view body = rest.substr(0, row.size);
            switch (compareFirstRows(firstRow_, body, format_)) {
            case LaterFirstRow::SameHeader:
                // Left out, line end and all.
                row.size = 0;
                row.kind = RowKind::Verbatim;
                row.end = LineEnd::None;
                break;
            case LaterFirstRow::Data:
                row.kind = RowKind::Row;
                break;
            case LaterFirstRow::Differs:
                refused_.emplace(body);
                stopped_ = true;
                break;
            }
            if (stopped_)
                break;
        }
        // The first row decides the columns of every other.
        if (row.kind == RowKind::FirstRow) {
            firstRow_.assign(rest.substr(0, row.size));
            table_.decide(firstRow_);
        }
        batch_.push_back({static_cast<std::uint32_t>(taken_), static_cast<std::uint32_t>(row.size),
                          static_cast<std::uint32_t>(row.number - firstLine), row.end, row.kind});
        taken_ += row.consumed;
        if (row.kind == RowKind::LongEnd)
            flush(framer_.longLineReport());
        else if (lines >= kBatchRows)
            flush();
    }
    flush();
}

} // namespace Rodtherm
