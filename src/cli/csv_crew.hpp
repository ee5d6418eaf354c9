#pragma once

// The workers of rodtherm-cli --csv: each solves a whole batch into its own
// output, and the writer takes the outputs in the order of the batches.

#include "cli/csv_format.hpp"
#include "cli/csv_reader.hpp"
#include "cli/csv_rows.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Rodtherm {

// A batch with its output, once solved.
struct Solved {
    Batch batch;
    std::string out;
    std::string reports;
    RowCounts counts;
    bool outOfMemory = false;
};

class Crew
{
public:
    // Starts up to `threads` workers: fewer where the system starts no more.
    // The table's columns are decided before the batch of its first row is
    // handed over.
    Crew(const CsvFormat &format, const TableColumns &table, unsigned threads);
    ~Crew();
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // The reader's side. Hands the batch over, with an emptied one in its
    // place, once a slot is free; false if the run is stopping.
    bool submit(Batch &batch);
    // No batch follows.
    void finish();
    // Returns once every batch ending at or before `end` is written; false
    // if the run is stopping.
    bool waitWritten(std::uint64_t end);

    // The writer's side. The next batch in order, once solved; null at the
    // end or once stopping.
    Solved *next();
    // The batch from next() is written: its slot and its bytes are free.
    void written();

    // Everyone leaves: a failed write, a signal, a lack of memory.
    void stop();

private:
    void work(const CsvFormat &format, const TableColumns &table);

    std::mutex mutex_;
    std::condition_variable work_, solved_, free_;
    std::vector<Solved> slots_;
    std::vector<bool> done_; // per slot: solved, not yet written
    std::uint64_t submitted_ = 0, taken_ = 0, written_ = 0;
    std::uint64_t writtenEnd_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace Rodtherm
