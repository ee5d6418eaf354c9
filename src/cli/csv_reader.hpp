#pragma once

// The reader of rodtherm-cli --csv: reads the input into a ring of fixed
// size and frames it into batches of whole rows, which stay in the ring
// until they are done with it.

#include "cli/csv_blocks.hpp"
#include "cli/output.hpp"
#include "table/framer.hpp"
#include "table/rows.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Rodtherm {

// Rows framed together, in the reader's ring.
struct Batch {
    const char *bytes = nullptr; // the ring: every RowSpan counts from here
    std::vector<RowSpan> rows;
    std::uint64_t firstLine = 0;
    std::size_t rowCount = 0; // the rows in it, each line of a Lines entry one
    std::string longReport; // of a LongEnd row among them
    bool bodyApart = false; // one row whose body is written from the ring, not copied
    std::uint64_t endOffset = 0; // where its input ends in the ring's stream of bytes
    // Or no rows but a block of the file, which its worker reads.
    bool isBlock = false;
    Block block;
};

class BatchReader
{
public:
    // `waitReleased(x)` returns once every batch that ends at or before x
    // is done with its bytes (solved, or written where a row is written from
    // the ring), so that they may be read over; false if the run is stopping
    // instead.
    // With `offerBlocks`, next() stops between rows, where plain lines may
    // follow, with Blocks: the rest may be read in blocks from position().
    BatchReader(ByteSource in, char delimiter, std::function<bool(std::uint64_t)> waitReleased,
                const FramerStart &start = {}, bool offerBlocks = false);

    enum class Status { Batch, End, ReadFailed, Stopped, Blocks };
    // The next batch, or the end; waits for input as needed, and reads only
    // once every row framed so far has been handed out.
    Status next(Batch &batch);
    int error() const { return error_; }

    // After Blocks: where the unframed input starts, in the stream of bytes
    // read, and the framer's state there.
    std::uint64_t position() const { return bytesBefore_ + begin_; }
    // The same point as a batch's endOffset counts it, for batches with no bytes in the ring.
    std::uint64_t ringPosition() const { return lap_ + begin_; }
    FramerStart here() const { return framer_.here(); }
    // The input goes on from `in`, a row's start, framed from `start`: the
    // bytes read and not framed are dropped. Blocks are offered again once
    // `offerAgain` bytes are framed in order.
    void resume(ByteSource in, const FramerStart &start, std::uint64_t offerAgain);
    // After blocks that held rows; twice as far after each run of them that
    // stopped in its first block, as in a file quoted throughout.
    static constexpr std::size_t kOfferAgainBytes = 8 << 20;

    // Rows and bytes in a batch, which bound the memory of its output.
    static constexpr std::size_t kBatchRows = 4096;
    static constexpr std::size_t kBatchBytes = 128 * 1024;
    // A row longer than this is written from the ring rather than copied.
    static constexpr std::size_t kCopyLimit = 16 * 1024;
    static constexpr std::size_t kReadBytes = 256 * 1024;
    // Two windows and two reads: a wrap never waits for its own bytes.
    static constexpr std::size_t kRingBytes = 4 << 20;

private:
    Status readMore();
    void add(Batch &batch, const FramedRow &row, std::size_t at);

    ByteSource in_;
    char delimiter_;
    CsvFramer framer_;
    bool offerBlocks_ = false;
    std::uint64_t offerAt_ = 0; // position() from which blocks are offered
    std::function<bool(std::uint64_t)> waitReleased_;
    std::unique_ptr<char[]> ring_;
    std::uint64_t lap_ = 0; // where ring_[0] stands in the stream of bytes
    std::uint64_t bytesBefore_ = 0; // the bytes read before ring_[0]: lap_ counts whole rings
    std::size_t begin_ = 0; // the bytes not yet framed
    std::size_t end_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
    // A row framed while a batch was full, for the next one: its place in the ring.
    std::optional<std::pair<FramedRow, std::size_t>> held_;
};

} // namespace Rodtherm
