#include "cli/csv_crew.hpp"

#include <new>
#include <system_error>
#include <utility>

namespace Rodtherm {

Crew::Crew(const CsvFormat &format, const TableColumns &table, unsigned threads)
    // Two slots a worker keep every worker busy while the writer and the
    // reader each hold one.
    : slots_(2 * std::size_t {threads} + 2)
    , done_(slots_.size())
{
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this, format, &table] { work(format, table); });
        } catch (const std::system_error &) {
            break; // the threads that started do the work
        } catch (const std::bad_alloc &) {
            break;
        }
    }
}

Crew::~Crew()
{
    stop();
}

void Crew::work(const CsvFormat &format, const TableColumns &table)
{
    std::unique_ptr<RowSolver> solver;
    for (;;) {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopped_ || taken_ < submitted_; });
        if (stopped_)
            return;
        const std::size_t at = taken_++ % slots_.size();
        lock.unlock();
        Solved &slot = slots_[at];
        try {
            if (!solver)
                solver = std::make_unique<RowSolver>(format, table);
            slot.out.clear();
            slot.reports.clear();
            slot.counts = solver->write(slot.batch.bytes, slot.batch.rows, slot.batch.firstLine, slot.out, slot.reports,
                                        slot.batch.longReport, slot.batch.bodyApart);
            slot.outOfMemory = false;
        } catch (const std::bad_alloc &) {
            slot.outOfMemory = true;
        }
        lock.lock();
        done_[at] = true;
        lock.unlock();
        solved_.notify_one();
    }
}

bool Crew::submit(Batch &batch)
{
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return stopped_ || submitted_ - written_ < slots_.size(); });
    if (stopped_)
        return false;
    const std::size_t at = submitted_++ % slots_.size();
    std::swap(slots_[at].batch, batch);
    done_[at] = false;
    lock.unlock();
    work_.notify_one();
    return true;
}

void Crew::finish()
{
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    solved_.notify_all();
}

bool Crew::waitWritten(std::uint64_t end)
{
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return stopped_ || writtenEnd_ >= end; });
    return !stopped_;
}

Solved *Crew::next()
{
    std::unique_lock lock(mutex_);
    const std::size_t at = written_ % slots_.size();
    solved_.wait(lock, [&] {
        return stopped_ || (written_ < submitted_ && done_[at]) || (finished_ && written_ == submitted_);
    });
    if (stopped_ || written_ == submitted_)
        return nullptr;
    return &slots_[at];
}

void Crew::written()
{
    {
        const std::lock_guard lock(mutex_);
        const std::size_t at = written_++ % slots_.size();
        done_[at] = false;
        writtenEnd_ = slots_[at].batch.end;
    }
    free_.notify_all();
}

void Crew::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    work_.notify_all();
    solved_.notify_all();
    free_.notify_all();
}

} // namespace Rodtherm
