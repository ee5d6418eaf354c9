#pragma once

// Cuts the bytes of rodtherm-cli --csv into rows: RFC 4180 quotes (line
// breaks in them too), the byte-order mark, the cap on a line's length and
// the line numbers. Standard library only.

#include "table/format.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Rodtherm {

// What a framed piece of input is, and so what its output is.
enum class RowKind : unsigned char {
    Row, // solved: body, delimiter, fourth column, line end
    FirstRow, // the same, or a header where it holds three names
    PassThrough, // a blank line or a comment: body, line end
    TooLong, // a line over the cap held whole: reported, with an empty fourth column
    Verbatim, // the body alone: the byte-order mark, a piece of a line too long to hold
    LongEnd, // the last piece of a line too long to hold: body, delimiter, line end
    Lines, // whole lines without quotes after the first row, one row each: split by the solver
};

// A line too long to read whole, or a piece of one: where it stands first
// in a table, its header cannot be read.
constexpr bool isLongLine(RowKind kind, std::string_view body)
{
    return kind == RowKind::TooLong || kind == RowKind::LongEnd
            || (kind == RowKind::Verbatim && !body.empty() && body != "\xEF\xBB\xBF");
}

// Why a table whose first row is too long is not read.
std::string longFirstRowRefusal(std::uint64_t line);

// The kind of one line of a Lines piece, as next() would frame it.
RowKind plainLineKind(std::string_view body, char delimiter);

enum class LineEnd : unsigned char { None, Lf, CrLf };

constexpr std::string_view lineEndText(LineEnd end)
{
    return end == LineEnd::Lf ? "\n" : end == LineEnd::CrLf ? "\r\n" : "";
}

struct FramedRow {
    std::size_t size = 0; // of the body, at the front of the bytes
    std::size_t consumed = 0; // the body and the line end read
    LineEnd end = LineEnd::Lf; // written after it (a last line without one gets the one before)
    RowKind kind = RowKind::Row;
    std::uint64_t number = 0; // of its first line
    std::size_t lines = 1; // rows in it: more than one only for Lines
};

// Where framing starts: the start of the input, or the start of any line
// that does not lie inside a quoted field.
struct FramerStart {
    std::uint64_t line = 1; // the number of its first line
    bool seenContent = false; // a row lies before it: the first row is behind
    LineEnd lastEnd = LineEnd::Lf; // of the line before, for a last line that has none
    bool fileStart = true; // a byte-order mark here is the file's
    bool keepByteOrderMark = true; // false: read over, not written (a later file of one table)
};

class CsvFramer
{
public:
    explicit CsvFramer(char delimiter, const FramerStart &start = {});

    // Frames the row at the front of `bytes`, the input not yet consumed;
    // `atEnd` when nothing follows them. False where it needs more bytes
    // (or, at the end, where none are left): the next call then starts at
    // the same byte. With kWindow bytes or more it never needs more.
    bool next(std::string_view bytes, bool atEnd, FramedRow &row);

    // Where the framer stands between rows and the first row is behind it,
    // frames at once the whole lines at the front of `bytes` up to the first
    // quote, at most maxLines of them in at most maxBytes: a Lines piece.
    // False where there is none; next() then frames the row.
    bool nextLines(std::string_view bytes, std::size_t maxLines, std::size_t maxBytes, FramedRow &row);

    // For a LongEnd row: "line N: longer than ...\n".
    const std::string &longLineReport() const { return report_; }
    // Of the next line to frame.
    std::uint64_t lineNumber() const { return lineNumber_; }
    // Where it stands: what a framer that goes on from here starts with.
    FramerStart here() const { return {lineNumber_, seenContent_, lastEnd_, !byteOrderChecked_, keepByteOrderMark_}; }
    // Not inside a line too long to hold, whose pieces are still coming.
    bool betweenRows() const { return !inLongLine_; }
    // A row got its line end from the start's lastEnd, not from the input.
    bool usedStartEnd() const { return usedStartEnd_; }

    static constexpr std::size_t kWindow = kMaxLineBytes + 2;

private:
    bool nextRow(std::string_view bytes, bool atEnd, FramedRow &row);
    bool nextLongPiece(std::string_view bytes, bool atEnd, FramedRow &row);
    void take(std::string_view bytes, std::size_t size, bool hasEnd, std::uint64_t breaks, FramedRow &row);
    void endLongLine(LineEnd end);
    // Follows the quotes of the row up to `size`; true if one is open there.
    bool quoteOpenAt(const char *row, std::size_t size);

    enum class Quote : unsigned char { FieldStart, Plain, Quoted, MaybeClosed };

    char delimiter_;
    std::uint64_t lineNumber_ = 1;
    bool byteOrderChecked_ = false;
    bool keepByteOrderMark_ = true;
    bool seenContent_ = false;
    LineEnd lastEnd_ = LineEnd::Lf;
    bool ownEnd_ = false; // a line end of the input has been read
    bool usedStartEnd_ = false;
    // The row being framed: bytes searched for its line end, the quotes.
    std::size_t searched_ = 0;
    std::size_t scanned_ = 0;
    Quote quote_ = Quote::FieldStart;
    std::size_t firstEnd_ = std::string_view::npos; // its first line break, once a quote runs past it
    std::uint64_t breaks_ = 0; // line breaks inside quotes
    // A line too long to hold, copied through as it comes.
    bool inLongLine_ = false;
    std::string head_;
    std::size_t longLength_ = 0;
    std::string report_;
};

} // namespace Rodtherm
