#include "cli/csv_crew.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace Rodtherm {

namespace {

// What a solved batch keeps resident until it is written.
std::size_t heldBytes(const Solved &slot)
{
    return slot.out.capacity() + slot.reports.capacity();
}

} // namespace

Crew::Crew(const CsvFormat &format, const TableColumns &table, unsigned threads)
    // Slots are cheap (a batch's rows stay in the reader's ring, its output
    // in a spare buffer): eight a worker let the others go on past one that
    // is late, as far as kHeldBytes allows.
    : slots_(8 * std::size_t {threads} + 8)
    , done_(slots_.size())
{
    spare_.reserve(slots_.size()); // so that giving a buffer back never allocates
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

void Crew::spinFor(std::uint64_t taken)
{
    // About a batch's time at the pace of a fast reader; past that the
    // spinner sleeps like the others and the reader wakes it.
    constexpr auto kSpin = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
        if (offered_.load(std::memory_order_acquire) > taken || leaving_.load(std::memory_order_relaxed))
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until)
            return;
    }
}

bool Crew::wakeNeeded()
{
    if (spinners_ > 0 || waking_ > 0 || sleepers_ == 0)
        return false;
    ++waking_;
    return true;
}

void Crew::work(const CsvFormat &format, const TableColumns &table)
{
    std::unique_ptr<RowSolver> solver;
    // Batches are taken in order, so the one the writer waits for is
    // always taken before the output held can pass the budget.
    auto ready = [this] { return stopped_ || (taken_ < submitted_ && held_ <= kHeldBytes); };
    for (;;) {
        std::unique_lock lock(mutex_);
        if (!ready() && spinners_ < kSpinners) {
            ++spinners_;
            const std::uint64_t taken = taken_;
            lock.unlock();
            spinFor(taken);
            lock.lock();
            --spinners_;
        }
        while (!ready()) {
            ++sleepers_;
            work_.wait(lock);
            --sleepers_;
            waking_ -= waking_ > 0;
        }
        if (stopped_)
            return;
        // The next one to take a batch, woken here rather than by the reader.
        const bool wake = wakeNeeded();
        const std::size_t at = taken_++ % slots_.size();
        Solved &slot = slots_[at];
        if (!spare_.empty()) {
            slot.out = std::move(spare_.back().first);
            slot.reports = std::move(spare_.back().second);
            spare_.pop_back();
        }
        lock.unlock();
        if (wake)
            work_.notify_one();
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
        held_ += heldBytes(slot);
        peakHeld_ = std::max(peakHeld_, held_);
        release();
        lock.unlock();
        solved_.notify_one();
        free_.notify_all(); // the reader may wait on the ring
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
    offered_.store(submitted_, std::memory_order_release);
    const bool wake = wakeNeeded();
    lock.unlock();
    if (wake)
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

bool Crew::waitReleased(std::uint64_t end)
{
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return stopped_ || releasedEnd_ >= end; });
    return !stopped_;
}

void Crew::release()
{
    // released_ is never behind written_, so these batches still hold their slots.
    for (; released_ < submitted_; ++released_) {
        const std::size_t at = released_ % slots_.size();
        if (!done_[at] || slots_[at].batch.bodyApart)
            break;
        releasedEnd_ = slots_[at].batch.endOffset;
    }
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
    bool backInBudget = false;
    {
        const std::lock_guard lock(mutex_);
        const std::size_t at = written_++ % slots_.size();
        Solved &slot = slots_[at];
        done_[at] = false;
        if (released_ < written_) {
            released_ = written_;
            releasedEnd_ = slot.batch.endOffset;
        }
        release();
        const bool wasOver = held_ > kHeldBytes;
        held_ -= heldBytes(slot); // the writer only read it
        backInBudget = wasOver && held_ <= kHeldBytes;
        slot.out.clear();
        slot.reports.clear();
        spare_.emplace_back(std::move(slot.out), std::move(slot.reports));
    }
    free_.notify_all();
    if (backInBudget)
        work_.notify_all();
}

std::size_t Crew::peakHeldBytes()
{
    const std::lock_guard lock(mutex_);
    return peakHeld_;
}

void Crew::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        leaving_.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    solved_.notify_all();
    free_.notify_all();
}

} // namespace Rodtherm
