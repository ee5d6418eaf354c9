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

Crew::Crew(const CsvFormat &format, const TableColumns &table, unsigned threads, Write write)
    // Slots are cheap (a batch's rows stay in the reader's ring, its output
    // in a spare buffer): eight a worker let the others go on past one that
    // is late, as far as kHeldBytes allows.
    : slots_(8 * std::size_t {threads} + 8)
    , done_(slots_.size())
    , counted_(slots_.size())
    , write_(std::move(write))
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
    BlockRows rows;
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
        const std::uint64_t index = taken_;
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
            if (slot.batch.isBlock)
                solveBlock(at, index, *solver, rows);
            else
                slot.counts = solver->write(slot.batch.bytes, slot.batch.rows, slot.batch.firstLine, slot.out,
                                            slot.reports, slot.batch.longReport, slot.batch.bodyApart);
            slot.outOfMemory = false;
        } catch (const std::bad_alloc &) {
            slot.outOfMemory = true;
        }
        lock.lock();
        done_[at] = true;
        held_ += heldBytes(slot);
        peakHeld_ = std::max(peakHeld_, held_);
        release();
        if (write_ && !writing_)
            writeInOrder(lock);
        const bool readerFree = readerMayGo();
        lock.unlock();
        if (!write_)
            solved_.notify_one();
        if (readerFree)
            free_.notify_all();
    }
}

void Crew::writeInOrder(std::unique_lock<std::mutex> &lock)
{
    writing_ = true;
    bool more = true;
    while (more && !stopped_ && written_ < submitted_ && done_[written_ % slots_.size()]) {
        Solved &slot = slots_[written_ % slots_.size()];
        slot.dropped = slot.batch.isBlock && counted_[written_ % slots_.size()].dropped;
        lock.unlock();
        more = write_(slot);
        lock.lock();
        if (!more)
            break;
        if (markWritten())
            work_.notify_all();
        if (readerMayGo())
            free_.notify_all();
    }
    writing_ = false;
    if (!more) {
        stopped_ = true;
        leaving_.store(true, std::memory_order_relaxed);
        work_.notify_all();
        free_.notify_all();
        countedChanged_.notify_all();
    }
    if (stopped_ || (finished_ && written_ == submitted_))
        solved_.notify_all();
}

void Crew::waitWritten()
{
    std::unique_lock lock(mutex_);
    // A write under way is done first: its writer is read next.
    solved_.wait(lock, [&] { return !writing_ && (stopped_ || (finished_ && written_ == submitted_)); });
}

void Crew::solveBlock(std::size_t at, std::uint64_t index, RowSolver &solver, BlockRows &rows)
{
    Solved &slot = slots_[at];
    try {
        readBlock(read_, slot.batch.block, rows);
    } catch (const std::bad_alloc &) {
        rows.found = false; // the reader frames it, as it can
        rows.stop = true;
        rows.lines = 0;
    }
    std::unique_lock lock(mutex_);
    counted_[at] = {true, rows.found, rows.stop, false, rows.start, rows.end, rows.lines, 0, rows.endBefore};
    count();
    // Its line numbers are known once the blocks before it are counted,
    // which are mostly: otherwise the rows are solved at once, and again
    // only where they have reports, which number lines.
    bool counted = countedUpTo_ > index;
    Counted known = counted_[at];
    lock.unlock();
    slot.counts = {};
    if (counted && known.dropped)
        return;
    if (rows.lines > 0)
        slot.counts = solver.write(rows.bytes.data(), std::span<const RowSpan>(&rows.rows, 1), known.line, slot.out,
                                   slot.reports, {}, false);
    if (counted || slot.reports.empty())
        return;
    lock.lock();
    ++countWaiters_;
    countedChanged_.wait(lock, [&] { return stopped_ || countedUpTo_ > index; });
    --countWaiters_;
    known = counted_[at];
    lock.unlock();
    slot.out.clear();
    slot.reports.clear();
    slot.counts = {};
    if (!known.dropped)
        slot.counts = solver.write(rows.bytes.data(), std::span<const RowSpan>(&rows.rows, 1), known.line, slot.out,
                                   slot.reports, {}, false);
}

void Crew::count()
{
    const std::uint64_t before = countedUpTo_;
    for (; countedUpTo_ < submitted_; ++countedUpTo_) {
        Counted &c = counted_[countedUpTo_ % slots_.size()];
        if (!c.ready)
            break;
        c.ready = false;
        if (!slots_[countedUpTo_ % slots_.size()].batch.isBlock)
            continue;
        // Past a block that stopped, or one whose rows do not start where
        // those before it end, nothing is known.
        c.dropped = blocksStopped_ || (c.found && c.start != blocksEnd_.offset);
        if (c.dropped) {
            blocksStopped_ = true;
            continue;
        }
        c.line = blocksEnd_.line;
        if (c.lines > 0) {
            blocksEnd_ = {c.end, blocksEnd_.line + c.lines, c.endBefore};
        }
        blocksStopped_ = c.stop;
    }
    if (countedUpTo_ != before && countWaiters_ > 0)
        countedChanged_.notify_all();
}

void Crew::beginBlocks(ReadAt read, std::uint64_t offset, std::uint64_t line, LineEnd lastEnd)
{
    const std::lock_guard lock(mutex_);
    read_ = std::move(read);
    blocksStopped_ = false;
    blocksEnd_ = {offset, line, lastEnd};
}

bool Crew::blocksStopped()
{
    const std::lock_guard lock(mutex_);
    return blocksStopped_ || stopped_;
}

std::optional<BlocksEnd> Crew::endBlocks()
{
    std::unique_lock lock(mutex_);
    ++countWaiters_;
    countedChanged_.wait(lock, [&] { return stopped_ || countedUpTo_ == submitted_; });
    --countWaiters_;
    if (stopped_)
        return std::nullopt;
    return blocksEnd_;
}

bool Crew::submit(Batch &batch)
{
    std::unique_lock lock(mutex_);
    if (submitted_ - written_ >= slots_.size()) {
        // Woken once a quarter of the slots is free, not for each.
        slotsWanted_ = written_ + slots_.size() / 4;
        readerWaits_ = true;
        free_.wait(lock, [this] { return stopped_ || written_ >= slotsWanted_; });
        readerWaits_ = false;
    }
    if (stopped_)
        return false;
    const std::size_t at = submitted_++ % slots_.size();
    std::swap(slots_[at].batch, batch);
    done_[at] = false;
    // A batch the reader framed numbers its own lines: it is counted as it comes.
    if (!slots_[at].batch.isBlock) {
        counted_[at] = {};
        counted_[at].ready = true;
        count();
    }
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
    if (releasedEnd_ < end) {
        releaseWanted_ = end;
        readerWaits_ = true;
        free_.wait(lock, [&] { return stopped_ || releasedEnd_ >= end; });
        readerWaits_ = false;
        releaseWanted_ = 0;
    }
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
    // Every block up to this one is counted by now: each was counted before it was solved.
    slots_[at].dropped = slots_[at].batch.isBlock && counted_[at].dropped;
    return &slots_[at];
}

bool Crew::readerMayGo() const
{
    return readerWaits_ && (releaseWanted_ != 0 ? releasedEnd_ >= releaseWanted_ : written_ >= slotsWanted_);
}

void Crew::written()
{
    bool backInBudget = false, readerFree = false;
    {
        const std::lock_guard lock(mutex_);
        backInBudget = markWritten();
        readerFree = readerMayGo();
    }
    if (readerFree)
        free_.notify_all();
    if (backInBudget)
        work_.notify_all();
}

bool Crew::markWritten()
{
    bool backInBudget = false;
    {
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
    return backInBudget;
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
    countedChanged_.notify_all();
}

} // namespace Rodtherm
