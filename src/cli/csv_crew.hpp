#pragma once

// The workers of rodtherm-cli --csv: each solves a whole batch into its own
// output, or reads and frames a block of the file and solves that, and the
// outputs are written in the order of the batches, by a writer or by the
// workers themselves.

#include "cli/csv_reader.hpp"
#include "table/format.hpp"
#include "table/rows.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Rodtherm {

// A batch with its output, once solved.
struct Solved {
    Batch batch;
    std::string out;
    std::string reports;
    RowCounts counts;
    bool outOfMemory = false;
    bool dropped = false; // a block past the one that stopped the blocks: nothing to write
};

// Where the blocks' rows end, and how the reader goes on from there.
struct BlocksEnd {
    std::uint64_t offset = 0; // in the file
    std::uint64_t line = 1;
    LineEnd lastEnd = LineEnd::Lf;
};

class Crew
{
public:
    // Solved output waiting for the writer, beyond which workers wait:
    // enough to ride out a worker that is descheduled for some milliseconds
    // while the others go on. Batches not yet solved hold no output, only
    // their rows in the reader's ring.
    static constexpr std::size_t kHeldBytes = 6 << 20;

    // Starts up to `threads` workers: fewer where the system starts no more.
    // The table's columns are decided before the batch of its first row is
    // handed over.
    //
    // With `write`, there is no writer: the worker that solves the next
    // batch in order writes it, and those after it that are solved, while
    // the others go on solving. `write` says whether to go on; next() and
    // written() are not called.
    using Write = std::function<bool(Solved &)>;
    Crew(const CsvFormat &format, const TableColumns &table, unsigned threads, Write write = {});
    ~Crew();
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // The reader's side. Hands the batch over, with an emptied one in its
    // place, once a slot is free; false if the run is stopping.
    bool submit(Batch &batch);
    // No batch follows.
    void finish();
    // Returns once every batch ending at or before `end` is done with its
    // bytes in the ring: solved (its output is a copy), or written where the
    // writer takes a row from the ring. False if the run is stopping.
    bool waitReleased(std::uint64_t end);

    // The writer's side. The next batch in order, once solved; null at the
    // end or once stopping.
    Solved *next();
    // The batch from next() is written: its slot and its bytes are free.
    void written();

    // With a `write`: returns once every batch is written, after finish(),
    // or once the run stops.
    void waitWritten();

    // Everyone leaves: a failed write, a signal, a lack of memory.
    void stop();

    // Blocks follow, the first from `offset` (a row's start, with that
    // line number, after a line that ended with `lastEnd`); their bytes are
    // read with `read`.
    void beginBlocks(ReadAt read, std::uint64_t offset, std::uint64_t line, LineEnd lastEnd);
    // A block has stopped the blocks: those after it are dropped.
    bool blocksStopped();
    // Once every block handed over is counted: where their rows end; none
    // if the run is stopping.
    std::optional<BlocksEnd> endBlocks();

    // The most output that was ever solved and not yet written.
    std::size_t peakHeldBytes();

private:
    void work(const CsvFormat &format, const TableColumns &table);
    void release(); // moves released_ on; under the lock
    // Under the lock: the next batch is written; true if the output held
    // is back within its budget.
    bool markWritten();
    // Writes the batches solved in order; under the lock, released while writing.
    void writeInOrder(std::unique_lock<std::mutex> &lock);
    // The reader waits, and what it waits for has come; under the lock.
    bool readerMayGo() const;
    // A block's rows, framed by its worker, are counted in order: the line
    // numbers of the next come from them. Under the lock.
    void count();
    void solveBlock(std::size_t at, std::uint64_t index, RowSolver &solver, BlockRows &rows);
    // Outside the lock, for a while: until a batch past `taken` is offered.
    void spinFor(std::uint64_t taken);
    // Whether to wake a sleeping worker, which is then counted as waking;
    // under the lock.
    bool wakeNeeded();

    std::mutex mutex_;
    std::condition_variable work_, solved_, free_;
    std::vector<Solved> slots_;
    std::vector<bool> done_; // per slot: solved, not yet written
    std::size_t held_ = 0, peakHeld_ = 0;
    // Buffers of written batches: as many as were ever in use at once, not one a slot.
    std::vector<std::pair<std::string, std::string>> spare_;
    std::uint64_t submitted_ = 0, taken_ = 0, written_ = 0;
    // Waking a sleeping thread costs the waker a system call, which on the
    // reader is time every worker waits for. So one idle worker at a time
    // spins on offered_ (submitted_) and leaving_ (stopped_) before it
    // sleeps; a sleeper is woken only where none spins and none is waking
    // already; and a worker that takes a batch wakes the next one itself,
    // so that the reader rarely has to.
    static constexpr unsigned kSpinners = 1;
    std::atomic<std::uint64_t> offered_ {0};
    std::atomic<bool> leaving_ {false};
    unsigned spinners_ = 0, sleepers_ = 0, waking_ = 0;
    // Batches before released_ are done with the ring, up to releasedEnd_.
    std::uint64_t released_ = 0, releasedEnd_ = 0;
    // What the reader waits for, where it waits: a point of the ring, or slots.
    bool readerWaits_ = false;
    std::uint64_t releaseWanted_ = 0, slotsWanted_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    // The blocks: per slot, what its worker framed, then the line it starts on.
    struct Counted {
        bool ready = false, found = false, stop = false, dropped = false;
        std::uint64_t start = 0, end = 0, lines = 0, line = 0;
        LineEnd endBefore = LineEnd::Lf;
    };
    std::vector<Counted> counted_;
    std::condition_variable countedChanged_;
    unsigned countWaiters_ = 0;
    ReadAt read_;
    std::uint64_t countedUpTo_ = 0; // batches before it are counted
    bool blocksStopped_ = false;
    BlocksEnd blocksEnd_;
    Write write_;
    bool writing_ = false; // a worker writes
    std::vector<std::jthread> threads_;
};

} // namespace Rodtherm
