#pragma once

// The reader of rodtherm-cli --csv: reads the input into a ring of fixed
// size and frames it into batches of whole rows, which stay in the ring
// until they are done with it.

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
};

class BatchReader
{
public:
    // `waitReleased(x)` returns once every batch that ends at or before x
    // is done with its bytes (solved, or written where a row is written from
    // the ring), so that they may be read over; false if the run is stopping
    // instead.
    BatchReader(ByteSource in, char delimiter, std::function<bool(std::uint64_t)> waitReleased,
                const FramerStart &start = {});

    enum class Status { Batch, End, ReadFailed, Stopped };
    // The next batch, or the end; waits for input as needed, and reads only
    // once every row framed so far has been handed out.
    Status next(Batch &batch);
    int error() const { return error_; }

    // Rows and bytes in a batch, which bound the memory of its output.
    static constexpr std::size_t kBatchRows = 2048;
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    // A row longer than this is written from the ring rather than copied.
    static constexpr std::size_t kCopyLimit = 16 * 1024;
    static constexpr std::size_t kReadBytes = 256 * 1024;
    // Two windows and two reads: a wrap never waits for its own bytes.
    static constexpr std::size_t kRingBytes = 4 << 20;

private:
    Status readMore();
    void add(Batch &batch, const FramedRow &row, std::size_t at);

    ByteSource in_;
    CsvFramer framer_;
    std::function<bool(std::uint64_t)> waitReleased_;
    std::unique_ptr<char[]> ring_;
    std::uint64_t lap_ = 0; // where ring_[0] stands in the stream of bytes
    std::size_t begin_ = 0; // the bytes not yet framed
    std::size_t end_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
    // A row framed while a batch was full, for the next one: its place in the ring.
    std::optional<std::pair<FramedRow, std::size_t>> held_;
};

} // namespace Rodtherm
