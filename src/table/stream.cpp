#include "table/stream.hpp"

#include <algorithm>

namespace Rodtherm {

namespace {

// Input taken in at a time: with the window of the framer, all the stream holds.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kBatchRows = 4096;

} // namespace

CsvStream::CsvStream(const CsvFormat &format)
    : framer_(format.delimiter)
    , table_(format)
    , solver_(format, table_)
{
    batch_.reserve(kBatchRows);
}

void CsvStream::feed(std::string_view chunk, std::string &out, std::string &reports)
{
    while (!chunk.empty() && !finished_) {
        const std::size_t n = std::min(chunk.size(), kPiece);
        pending_.erase(0, taken_);
        taken_ = 0;
        pending_.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        frame(false, out, reports);
    }
}

void CsvStream::finish(std::string &out, std::string &reports)
{
    if (finished_)
        return;
    frame(true, out, reports);
    finished_ = true;
    pending_.clear();
    taken_ = 0;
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
        const std::string_view rest(bytes + taken_, pending_.size() - taken_);
        if (!framer_.nextLines(rest, kBatchRows - lines, rest.size(), row) && !framer_.next(rest, atEnd, row))
            break;
        if (batch_.empty())
            firstLine = row.number;
        lines += row.lines;
        // The first row decides the columns of every other.
        if (row.kind == RowKind::FirstRow)
            table_.decide(rest.substr(0, row.size));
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
