#pragma once

// The rows of rodtherm-cli --csv for a caller that has the bytes in pieces
// and no threads (the page): standard library and the core only.

#include "table/encoding.hpp"
#include "table/format.hpp"
#include "table/framer.hpp"
#include "table/rows.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Rodtherm {

// Where a stream starts: a table's start, or the start of any of its lines
// outside quotes, so that byte ranges of one table are solved apart and
// their outputs concatenate to the whole table's.
struct StreamStart {
    FramerStart framer;
    // Where framer.seenContent: the table's first row, which decides the
    // columns of every other (nothing where it had none).
    std::string firstRow;
    // Rows that start this many bytes or more after the start are left to
    // the next stream.
    std::uint64_t stopAt = std::numeric_limits<std::uint64_t>::max();
    // A later file of a table read from several, each with its header,
    // before its own first row (framer.seenContent false): firstRow is the
    // table's, where it has one, and the file's first row must be that
    // header again (left out) or data where neither is a header; the stream
    // stops at one that is neither.
    bool laterFile = false;
};

// Where a stream ended, for the one that goes on from there.
struct StreamEnd {
    std::uint64_t rows = 0; // data rows written (header, blanks, comments excluded)
    std::uint64_t badRows = 0;
    std::uint64_t lines = 0; // lines framed
    std::uint64_t consumed = 0; // bytes framed: the next stream starts there
    FramerStart next; // what it starts with
    std::string firstRow; // the table's first row, where it is behind: the next one's
    bool sawContent = false; // a row that is not blank or a comment was framed
    bool usedStartEnd = false; // the output depends on the start's lastEnd
    bool usedSeenContent = false; // the output may depend on the start's seenContent
    // Where the table's header makes it unreadable: why, "line N: ...".
    // Nothing of its rows is written.
    std::string refusal;
    bool firstRowDiffers = false; // a later file's first row, refused: fileFirstRow
    std::string fileFirstRow;
};

// The rows of rodtherm-cli --csv, fed in chunks of any size, in one thread;
// the output is byte-identical to what rodtherm-cli --csv writes for the
// same bytes and format. Holds at most about kMaxLineBytes of input.
class CsvStream
{
public:
    explicit CsvStream(const CsvFormat &format, const StreamStart &start = {});

    // Appends to out the output of every row finished by this chunk, and to
    // reports the "line N: ..." lines (each ending in '\n') for the bad ones.
    // Where the delimiter is to be found, the input is held until the
    // table's first row has come. At a file's start, UTF-16 with its
    // byte-order mark is read as UTF-8, and a zip archive is refused.
    void feed(std::string_view chunk, std::string &out, std::string &reports);
    // End of input: the last row, if it had no line end.
    StreamEnd finish(std::string &out, std::string &reports);
    // Every row before stopAt is framed: the rest of the input is not needed.
    bool done() const { return stopped_; }
    // Why the table is not read, "line N: ...", where its header refused it;
    // the stream then writes nothing more.
    const std::string &refusal() const { return refusal_; }

    std::uint64_t rows() const { return counts_.rows; } // data rows written (header, blanks, comments excluded)
    std::uint64_t badRows() const { return counts_.bad; }
    // The delimiter read with, once it is known.
    char delimiter() const { return format_.delimiter; }

private:
    void frame(bool atEnd, std::string &out, std::string &reports);
    // Once the delimiter is known: the framer, the columns and the solver.
    void begin(char delimiter);
    void take(std::string_view chunk, std::string &out, std::string &reports);
    // Bytes as the input has them, then as UTF-8.
    void accept(std::string_view bytes, std::string &out, std::string &reports);
    void acceptText(std::string_view text, std::string &out, std::string &reports);

    struct Engine {
        Engine(const CsvFormat &format, const FramerStart &start)
            : framer(format.delimiter, start)
            , table(format)
            , solver(format, table)
        { }
        CsvFramer framer;
        TableColumns table;
        RowSolver solver;
    };

    CsvFormat format_;
    StreamStart start_;
    std::unique_ptr<Engine> engine_;
    std::string head_; // input held until its first row tells the delimiter
    std::optional<TableEncoding> encoding_; // decided by the file's first bytes
    std::string raw_; // those, until they decide it
    std::optional<Utf16ToUtf8> utf16_;
    std::string decoded_;
    std::string pending_; // input not yet framed, from taken_ on
    std::size_t taken_ = 0;
    std::uint64_t dropped_ = 0; // input erased from pending_ before taken_
    std::uint64_t startLine_;
    std::uint64_t stopAt_;
    bool sawContent_ = false;
    bool stopped_ = false;
    std::vector<RowSpan> batch_;
    RowCounts counts_;
    std::string firstRow_;
    std::string refusal_;
    bool checkFirstRow_ = false; // a later file's first row is still to come
    std::optional<std::string> refused_;
    bool finished_ = false;
};

} // namespace Rodtherm
