#include "cli/csv.hpp"

#include "cli/csv_crew.hpp"
#include "cli/csv_reader.hpp"
#include "cli/csv_writer.hpp"
#include "table/encoding.hpp"
#include "table/rows.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <pthread.h>
#include <semaphore>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Rodtherm {

namespace {

// A regular file named by its descriptor: the offset of the stream's byte
// 0, so that offset + position is where a byte of the stream lies in it.
struct InputFile {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t offerAgain = BatchReader::kOfferAgainBytes / 2;
};

bool isInterrupted(const std::atomic<int> *interrupted)
{
    return interrupted && interrupted->load() != 0;
}

CsvEnd ended(BatchReader::Status status, const BatchReader &reader, const BatchWriter &writer,
             const std::atomic<int> *interrupted)
{
    // Tested before the read status, because a signal can itself make the read fail; that counts
    // as an interruption, not as a read error.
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

// The table's columns, decided by its first row: this input's own, or that
// of the file before, against which this input's first row is checked.
class FirstRow
{
public:
    FirstRow(TableColumns &table, const CsvFormat &format, const CsvPart &part)
        : table_(table)
        , format_(format)
        , part_(part)
        , tableRow_(part.tableFirstRow)
    {
        if (tableRow_)
            table_.decide(*tableRow_);
    }

    // Decides the columns before any row of the batch is solved; false where
    // the input's first row is not the table's.
    bool settle(Batch &batch)
    {
        for (std::size_t i = 0; !settled_ && i < batch.rows.size(); ++i) {
            RowSpan &row = batch.rows[i];
            if (isLongLine(row.kind, std::string_view(batch.bytes + row.begin, row.size))) {
                settled_ = true;
                refusal_ = longFirstRowRefusal(batch.firstLine + row.line);
                return false;
            }
            if (row.kind != RowKind::FirstRow)
                continue;
            settled_ = true;
            const std::string_view body(batch.bytes + row.begin, row.size);
            if (!part_.tableFirstRow) {
                tableRow_.emplace(body);
                table_.decide(body);
                // Where its header refuses the table, nothing of its batch is written.
                if (table_.first.kind == RowOutcome::Refused) {
                    refusal_ = "line " + std::to_string(batch.firstLine + row.line) + ": " + table_.first.text;
                    return false;
                }
                continue;
            }
            if (!settleLaterFirstRow(row, *part_.tableFirstRow, body, format_)) {
                refused_.emplace(body);
                return false;
            }
        }
        return true;
    }
    bool pending(const Batch &batch) const { return !settled_ && holdsFirstRow(batch); }

    CsvEnd report(CsvEnd end) const
    {
        end.firstRow = tableRow_;
        if (!refusal_.empty()) {
            end.outcome = CsvEnd::Refused;
            end.refusal = refusal_;
        } else if (refused_) {
            end.outcome = CsvEnd::FirstRowDiffers;
            end.fileFirstRow = *refused_;
        }
        return end;
    }

private:
    TableColumns &table_;
    const CsvFormat &format_;
    const CsvPart &part_;
    std::optional<std::string> tableRow_;
    bool settled_ = false;
    std::optional<std::string> refused_;
    std::string refusal_;
};

// Each batch is written before the next read, so the ring never waits.
CsvEnd solveInOneThread(BatchReader &reader, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                        const std::atomic<int> *interrupted, const CsvPart &part)
{
    TableColumns table(format);
    FirstRow first(table, format, part);
    RowSolver solver(format, table);
    BatchWriter writer(out, err);
    Batch batch;
    std::string output, reports;
    for (;;) {
        const BatchReader::Status status = reader.next(batch);
        if (status == BatchReader::Status::Blocks)
            continue; // one thread reads on as it was
        if (status != BatchReader::Status::Batch)
            return first.report(ended(status, reader, writer, interrupted));
        if (!first.settle(batch))
            return first.report({});
        output.clear();
        reports.clear();
        const RowCounts counts = solver.write(batch.bytes, batch.rows, batch.firstLine, output, reports,
                                              batch.longReport, batch.bodyApart);
        if (!writer.write(batch, output, reports, counts))
            return first.report({CsvEnd::WriteFailed, writer.error()});
        if (isInterrupted(interrupted))
            return first.report({CsvEnd::Interrupted, 0});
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
        for (const int signal : kStopSignals)
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

private:
    sigset_t saved_;
};

// Address space the rows need beside the threads' stacks, held while the
// threads start: under a limit on it (ulimit -v) the threads that start
// then leave room for the work, the output the crew may hold several times
// over (its buffers, the allocator's arenas). Not memory: nothing is touched.
class AddressSpaceHeld
{
public:
    static constexpr std::size_t kBytes = 32 << 20;
    static_assert(kBytes >= 4 * Crew::kHeldBytes);

    AddressSpaceHeld()
        : held_(::mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    { }
    ~AddressSpaceHeld()
    {
        if (held_ != MAP_FAILED)
            ::munmap(held_, kBytes);
    }
    AddressSpaceHeld(const AddressSpaceHeld &) = delete;
    AddressSpaceHeld &operator=(const AddressSpaceHeld &) = delete;

private:
    void *held_;
};

} // namespace

namespace {

// Hands the rest of a regular file over in blocks, from where the reader
// stands, as far as the file reaches; the reader then goes on framing from
// where the blocks' rows end. 0, or -1 once the run is stopping, or the
// errno of a failed seek.
int handOverBlocks(BatchReader &reader, Crew &crew, InputFile &file, const std::atomic<int> *interrupted)
{
    const std::uint64_t from = file.offset + reader.position();
    const FramerStart here = reader.here();
    struct stat st = {};
    const std::uint64_t size = ::fstat(file.fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    crew.beginBlocks(fileReadAt(file.fd), from, here.line, here.lastEnd);
    for (std::uint64_t at = from; at < size && !crew.blocksStopped();) {
        Batch batch;
        batch.isBlock = true;
        batch.endOffset = reader.ringPosition();
        const std::uint64_t to = std::min<std::uint64_t>(size, at + kBlockBytes);
        batch.block = {at, to, at == from, here.lastEnd, to == size};
        if (!crew.submit(batch))
            return -1;
        at = to;
    }
    const std::optional<BlocksEnd> end = crew.endBlocks();
    if (!end)
        return -1;
    if (::lseek(file.fd, static_cast<off_t>(end->offset), SEEK_SET) < 0)
        return errno;
    FramerStart start = here;
    start.line = end->line;
    start.lastEnd = end->lastEnd;
    file.offerAgain = end->offset - from < kBlockBytes ? std::min<std::uint64_t>(2 * file.offerAgain, 1ull << 40)
                                                       : BatchReader::kOfferAgainBytes;
    reader.resume(fileSource(file.fd, interrupted), start, file.offerAgain);
    // The stream's bytes from here are the file's from there.
    file.offset = end->offset - reader.position();
    return 0;
}

CsvEnd solveSniffed(const ByteSource &in, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                    unsigned threads, const std::atomic<int> *interrupted, const CsvPart &part, InputFile file)
{
    FramerStart start;
    start.keepByteOrderMark = !part.laterFile;
    Crew *workers = nullptr;
    // Before the crew, so that the workers have left before the ring goes.
    BatchReader reader(
            in, format.delimiter, [&](std::uint64_t end) { return !workers || workers->waitReleased(end); }, start,
            file.fd >= 0 && threads > 1);
    if (threads <= 1)
        return solveInOneThread(reader, out, err, format, interrupted, part);
    TableColumns table(format);
    FirstRow first(table, format, part);
    std::optional<Crew> crew;

    BatchWriter writer(out, err);
    CsvEnd written {CsvEnd::AllRead, 0};
    // No writer thread: the worker that solves the next batch in order
    // writes it, so that the workers have the CPUs to themselves.
    auto write = [&](Solved &solved) {
        if (solved.outOfMemory)
            written = {CsvEnd::OutOfMemory, 0};
        else if (!solved.dropped && !writer.write(solved.batch, solved.out, solved.reports, solved.counts))
            written = {CsvEnd::WriteFailed, writer.error()};
        else if (isInterrupted(interrupted))
            written = {CsvEnd::Interrupted, 0};
        else
            return true;
        return false;
    };
    {
        const SignalsBlocked blocked;
        const AddressSpaceHeld room;
        workers = &crew.emplace(format, table, threads, write);
    }
    if (crew->workers() == 0) {
        crew.reset();
        workers = nullptr;
        return solveInOneThread(reader, out, err, format, interrupted, part);
    }
    const unsigned started = crew->workers();

    BatchReader::Status status = BatchReader::Status::End;
    bool refused = false;
    int seekError = 0;
    try {
        Batch batch;
        std::uint64_t submittedEnd = 0;
        while ((status = reader.next(batch)) == BatchReader::Status::Batch || status == BatchReader::Status::Blocks) {
            if (status == BatchReader::Status::Blocks) {
                if ((seekError = handOverBlocks(reader, *crew, file, interrupted)) != 0)
                    break;
                continue;
            }
            // Workers read the columns even for batches of blank lines and
            // comments: those before the first row are solved before it
            // decides them.
            if (first.pending(batch) && !crew->waitReleased(submittedEnd))
                break;
            if (!first.settle(batch)) {
                refused = true;
                break;
            }
            const std::uint64_t end = batch.endOffset;
            if (!crew->submit(batch))
                break;
            submittedEnd = end;
        }
    } catch (const std::bad_alloc &) {
        crew->stop();
        throw;
    }
    if (status == BatchReader::Status::ReadFailed && isInterrupted(interrupted))
        crew->stop();
    else
        crew->finish();
    crew->waitWritten();
    CsvEnd end = written.outcome != CsvEnd::AllRead ? written
            : refused                               ? CsvEnd {}
            : seekError > 0                         ? CsvEnd {CsvEnd::ReadFailed, seekError}
                                                    : ended(status, reader, writer, interrupted);
    end = first.report(end);
    end.workers = started;
    return end;
}

} // namespace

namespace {

// The input's first bytes, read ahead, tell how it is written, and its
// first row the delimiter; the source then gives those bytes again before
// the rest.
struct Sniffed {
    CsvFormat format;
    ByteSource source;
    int error = 0;
    bool zip = false;
    bool decoded = false; // read through a decoder: its bytes are not the input's
};

// Reads into head until `enough` says so or the input ends; false on a
// failed read, errno set.
template<class Enough> bool readAhead(const ByteSource &in, std::string &head, Enough &&enough)
{
    bool atEnd = false;
    while (!enough(head, atEnd)) {
        char buffer[64 * 1024];
        const std::ptrdiff_t n = in(buffer, sizeof buffer);
        if (n < 0)
            return false;
        atEnd = n == 0;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

ByteSource replaying(std::string bytes, ByteSource in)
{
    auto head = std::make_shared<std::string>(std::move(bytes));
    return [head, in = std::move(in), at = std::size_t {0}](char *buffer, std::size_t size) mutable -> std::ptrdiff_t {
        if (at == head->size())
            return in(buffer, size);
        const std::size_t n = std::min(size, head->size() - at);
        std::memcpy(buffer, head->data() + at, n);
        at += n;
        if (at == head->size()) {
            head->clear();
            head->shrink_to_fit();
            at = 0;
        }
        return static_cast<std::ptrdiff_t>(n);
    };
}

// UTF-16 read as UTF-8.
ByteSource decoding(ByteSource in, bool bigEndian)
{
    struct State {
        Utf16ToUtf8 decoder;
        std::string text;
        std::size_t at = 0;
        bool ended = false;
    };
    auto state = std::make_shared<State>(State {Utf16ToUtf8(bigEndian), {}, 0, false});
    return [state, in = std::move(in)](char *buffer, std::size_t size) -> std::ptrdiff_t {
        while (state->at == state->text.size()) {
            if (state->ended)
                return 0;
            state->text.clear();
            state->at = 0;
            char raw[64 * 1024];
            const std::ptrdiff_t n = in(raw, sizeof raw);
            if (n < 0)
                return n;
            if (n == 0) {
                state->decoder.finish(state->text);
                state->ended = true;
            } else {
                state->decoder.decode(std::string_view(raw, static_cast<std::size_t>(n)), state->text);
            }
        }
        const std::size_t n = std::min(size, state->text.size() - state->at);
        std::memcpy(buffer, state->text.data() + state->at, n);
        state->at += n;
        return static_cast<std::ptrdiff_t>(n);
    };
}

Sniffed sniffed(const ByteSource &in, const CsvFormat &given)
{
    Sniffed s {given, in, 0, false};
    auto failed = [&] {
        s.error = errno != 0 ? errno : EIO;
        return s;
    };
    {
        std::string raw;
        std::optional<TableEncoding> encoding;
        if (!readAhead(in, raw, [&](std::string_view head, bool atEnd) {
                return (encoding = encodingOf(head, atEnd)).has_value();
            }))
            return failed();
        s.zip = *encoding == TableEncoding::Zip;
        s.source = replaying(std::move(raw), in);
        if (*encoding == TableEncoding::Utf16LE || *encoding == TableEncoding::Utf16BE) {
            s.source = decoding(s.source, *encoding == TableEncoding::Utf16BE);
            s.decoded = true;
        }
        if (s.zip)
            return s;
    }
    if (!given.sniffDelimiter)
        return s;
    std::string head;
    std::optional<std::string_view> first;
    if (!readAhead(s.source, head,
                   [&](std::string_view bytes, bool atEnd) { return (first = firstRowIn(bytes, atEnd)).has_value(); }))
        return failed();
    s.format.delimiter = delimiterOf(*first, given);
    s.format.sniffDelimiter = false;
    s.source = replaying(std::move(head), s.source);
    return s;
}

} // namespace

CsvEnd solveCsv(const ByteSource &given, const ByteSink &out, const ByteSink &err, const CsvFormat &asked,
                unsigned threads, const std::atomic<int> *interrupted, const CsvPart &part, int fd)
{
    // A regular file: where in it the input starts.
    struct stat st = {};
    const off_t start = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const Sniffed sniff = sniffed(given, asked);
    if (sniff.error != 0) {
        CsvEnd failed {isInterrupted(interrupted) ? CsvEnd::Interrupted : CsvEnd::ReadFailed, sniff.error};
        failed.delimiter = asked.delimiter;
        return failed;
    }
    if (sniff.zip) {
        CsvEnd refused {CsvEnd::Refused, 0};
        refused.refusal = zipRefusal();
        refused.delimiter = asked.delimiter;
        return refused;
    }
    const CsvFormat &format = sniff.format;
    const ByteSource &in = sniff.source;
    InputFile file;
    if (start >= 0 && !sniff.decoded)
        file = {fd, static_cast<std::uint64_t>(start)};
    CsvEnd end = solveSniffed(in, out, err, format, threads, interrupted, part, file);
    end.delimiter = format.delimiter;
    return end;
}

} // namespace Rodtherm
