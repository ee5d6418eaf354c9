#include "cli/csv.hpp"

#include "cli/csv_crew.hpp"
#include "cli/csv_reader.hpp"
#include "cli/csv_writer.hpp"
#include "table/rows.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace Rodtherm {

namespace {

bool isInterrupted(const std::atomic<int> *interrupted)
{
    return interrupted && interrupted->load() != 0;
}

CsvEnd ended(BatchReader::Status status, const BatchReader &reader, const BatchWriter &writer,
             const std::atomic<int> *interrupted)
{
    if (isInterrupted(interrupted))
        return {CsvEnd::Interrupted, 0};
    if (status == BatchReader::Status::ReadFailed)
        return {CsvEnd::ReadFailed, reader.error()};
    return {writer.counts().bad == 0 ? CsvEnd::AllRead : CsvEnd::BadRows, 0};
}

bool holdsFirstRow(const Batch &batch)
{
    return std::any_of(batch.rows.begin(), batch.rows.end(),
                       [](const RowSpan &row) { return row.kind == RowKind::FirstRow; });
}

// The first row decides the columns before any row of its batch is solved;
// where it refuses the table, nothing of that batch is written.
std::optional<CsvEnd> decideColumns(TableColumns &table, const Batch &batch, bool &decided)
{
    for (std::size_t i = 0; !decided && i < batch.rows.size(); ++i) {
        if (batch.rows[i].kind == RowKind::FirstRow) {
            table.decide(std::string_view(batch.bytes + batch.rows[i].begin, batch.rows[i].size));
            decided = true;
            if (table.first.kind == RowOutcome::Refused) {
                CsvEnd end {CsvEnd::Refused, 0};
                end.refusal = "line " + std::to_string(batch.firstLine + batch.rows[i].line) + ": " + table.first.text;
                return end;
            }
        }
    }
    return std::nullopt;
}

// Each batch is written before the next read, so the ring never waits.
CsvEnd solveInOneThread(BatchReader &reader, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                        const std::atomic<int> *interrupted)
{
    TableColumns table(format);
    bool decided = false;
    RowSolver solver(format, table);
    BatchWriter writer(out, err);
    Batch batch;
    std::string output, reports;
    for (;;) {
        const BatchReader::Status status = reader.next(batch);
        if (status != BatchReader::Status::Batch)
            return ended(status, reader, writer, interrupted);
        if (std::optional<CsvEnd> refused = decideColumns(table, batch, decided))
            return *refused;
        output.clear();
        reports.clear();
        const RowCounts counts = solver.write(batch.bytes, batch.rows, batch.firstLine, output, reports,
                                              batch.longReport, batch.bodyApart);
        if (!writer.write(batch, output, reports, counts))
            return {CsvEnd::WriteFailed, writer.error()};
        if (isInterrupted(interrupted))
            return {CsvEnd::Interrupted, 0};
    }
}

// Signals reach the reader, the one thread that waits on input, whose
// read then returns: the other threads start with them blocked.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

private:
    sigset_t saved_;
};

// The writer's thread: batches in order until the end, a failure or a signal.
CsvEnd writeInOrder(Crew &crew, BatchWriter &writer, const std::atomic<int> *interrupted)
{
    CsvEnd end {CsvEnd::AllRead, 0};
    while (Solved *solved = crew.next()) {
        if (solved->outOfMemory) {
            end = {CsvEnd::OutOfMemory, 0};
            break;
        }
        if (!writer.write(solved->batch, solved->out, solved->reports, solved->counts)) {
            end = {CsvEnd::WriteFailed, writer.error()};
            break;
        }
        crew.written();
        if (isInterrupted(interrupted)) {
            end = {CsvEnd::Interrupted, 0};
            break;
        }
    }
    crew.stop();
    return end;
}

} // namespace

CsvEnd solveCsv(const ByteSource &in, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                unsigned threads, const std::atomic<int> *interrupted)
{
    Crew *workers = nullptr;
    // Before the crew, so that the workers have left before the ring goes.
    BatchReader reader(in, format.delimiter, [&](std::uint64_t end) { return !workers || workers->waitReleased(end); });
    if (threads <= 1)
        return solveInOneThread(reader, out, err, format, interrupted);
    TableColumns table(format);
    bool decided = false;
    std::optional<Crew> crew;

    BatchWriter writer(out, err);
    CsvEnd written {CsvEnd::AllRead, 0};
    std::jthread writing;
    {
        const SignalsBlocked blocked;
        workers = &crew.emplace(format, table, threads);
        if (crew->workers() > 0) {
            try {
                writing = std::jthread([&] { written = writeInOrder(*crew, writer, interrupted); });
            } catch (const std::system_error &) {
            } catch (const std::bad_alloc &) { }
        }
    }
    if (!writing.joinable()) {
        crew.reset();
        workers = nullptr;
        return solveInOneThread(reader, out, err, format, interrupted);
    }
    const unsigned started = crew->workers();

    BatchReader::Status status = BatchReader::Status::End;
    std::optional<CsvEnd> refused;
    try {
        Batch batch;
        std::uint64_t submittedEnd = 0;
        while ((status = reader.next(batch)) == BatchReader::Status::Batch) {
            // Workers read the columns even for batches of blank lines and
            // comments: those before the first row are solved before it
            // decides them.
            if (!decided && holdsFirstRow(batch) && !crew->waitReleased(submittedEnd))
                break;
            if ((refused = decideColumns(table, batch, decided)))
                break;
            const std::uint64_t end = batch.end;
            if (!crew->submit(batch))
                break;
            submittedEnd = end;
        }
    } catch (const std::bad_alloc &) {
        crew->stop();
        writing.join();
        throw;
    }
    if (status == BatchReader::Status::ReadFailed && isInterrupted(interrupted))
        crew->stop();
    else
        crew->finish();
    writing.join();
    CsvEnd end = written.outcome != CsvEnd::AllRead ? written
            : refused                               ? *refused
                                                    : ended(status, reader, writer, interrupted);
    end.workers = started;
    return end;
}

} // namespace Rodtherm
