#include "cli/csv_reader.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace Rodtherm {

namespace {

// Rows written from the ring by themselves: pieces of a line too long to
// hold, and rows too long to copy cheaply.
bool apart(const FramedRow &row)
{
    return row.kind == RowKind::Verbatim || row.kind == RowKind::LongEnd
            || (row.kind != RowKind::Lines && row.size > BatchReader::kCopyLimit);
}

} // namespace

BatchReader::BatchReader(ByteSource in, char delimiter, std::function<bool(std::uint64_t)> waitReleased,
                         const FramerStart &start, bool offerBlocks)
    : in_(std::move(in))
    , delimiter_(delimiter)
    , framer_(delimiter, start)
    , offerBlocks_(offerBlocks)
    , waitReleased_(std::move(waitReleased))
    , ring_(std::make_unique_for_overwrite<char[]>(kRingBytes))
{ }

void BatchReader::add(Batch &batch, const FramedRow &row, std::size_t at)
{
    if (batch.rows.empty())
        batch.firstLine = row.number;
    batch.rows.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(row.size),
                          static_cast<std::uint32_t>(row.number - batch.firstLine), row.end, row.kind});
    batch.rowCount += row.lines;
    if (row.kind == RowKind::LongEnd)
        batch.longReport = framer_.longLineReport();
    batch.bodyApart = apart(row);
    batch.endOffset = lap_ + at + row.consumed;
}

BatchReader::Status BatchReader::next(Batch &batch)
{
    batch.bytes = ring_.get();
    batch.rows.clear();
    batch.rowCount = 0;
    batch.longReport.clear();
    batch.bodyApart = false;
    batch.isBlock = false;
    std::size_t start = begin_; // of the batch's bytes
    if (held_) {
        const auto [row, at] = *held_;
        held_.reset();
        add(batch, row, at);
        if (apart(row))
            return Status::Batch;
        start = at;
    }
    for (;;) {
        const std::string_view bytes(ring_.get() + begin_, end_ - begin_);
        const std::size_t used = batch.rows.empty() ? 0 : begin_ - start;
        FramedRow row;
        if (framer_.nextLines(bytes, kBatchRows - batch.rowCount, kBatchBytes - std::min(used, kBatchBytes), row)
            || framer_.next(bytes, atEnd_, row)) {
            const std::size_t at = begin_;
            begin_ += row.consumed;
            if (apart(row) && !batch.rows.empty()) {
                held_.emplace(row, at);
                return Status::Batch;
            }
            if (batch.rows.empty())
                start = at;
            add(batch, row, at);
            if (apart(row) || batch.rowCount >= kBatchRows || begin_ - start >= kBatchBytes)
                return Status::Batch;
            continue;
        }
        if (!batch.rows.empty())
            return Status::Batch;
        if (atEnd_)
            return Status::End;
        if (offerBlocks_ && position() >= offerAt_ && framer_.betweenRows()) {
            const FramerStart here = framer_.here();
            if (here.seenContent && !here.fileStart) {
                offerAt_ = ~std::uint64_t {0};
                return Status::Blocks;
            }
        }
        if (const Status status = readMore(); status != Status::Batch)
            return status;
    }
}

void BatchReader::resume(ByteSource in, const FramerStart &start, std::uint64_t offerAgain)
{
    in_ = std::move(in);
    framer_ = CsvFramer(delimiter_, start);
    begin_ = end_;
    atEnd_ = false;
    held_.reset();
    offerAt_ = position() + offerAgain;
}

// Every row framed so far is in a batch, so the bytes before begin_ are
// free once those are done with them.
BatchReader::Status BatchReader::readMore()
{
    if (kRingBytes - end_ < kReadBytes) {
        // The unframed bytes move to the front, over the oldest batches.
        const std::size_t size = end_ - begin_;
        if (!waitReleased_(lap_ + size + kReadBytes))
            return Status::Stopped;
        std::memmove(ring_.get(), ring_.get() + begin_, size);
        bytesBefore_ += begin_;
        lap_ += kRingBytes;
        begin_ = 0;
        end_ = size;
    }
    if (lap_ + end_ + kReadBytes > kRingBytes && !waitReleased_(lap_ + end_ + kReadBytes - kRingBytes))
        return Status::Stopped;
    const std::ptrdiff_t n = in_(ring_.get() + end_, kReadBytes);
    if (n < 0) {
        error_ = errno;
        return Status::ReadFailed;
    }
    atEnd_ = n == 0;
    end_ += static_cast<std::size_t>(n);
    return Status::Batch;
}

} // namespace Rodtherm
