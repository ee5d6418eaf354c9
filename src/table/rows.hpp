#pragma once

// Rows framed by CsvFramer, solved and written with their fourth column.
// Standard library and the core only.

#include "table/columns.hpp"
#include "table/fields.hpp"
#include "table/format.hpp"
#include "table/framer.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Rodtherm {

// A later file's first row (framed as RowKind::FirstRow, of a RowSpan or a
// FramedRow) made what the table reads it as: the same header, left out,
// line end and all; or a row of data. False where it is refused.
template<class Row>
bool settleLaterFirstRow(Row &row, std::string_view tableFirstRow, std::string_view body, const CsvFormat &format)
{
    switch (compareFirstRows(tableFirstRow, body, format)) {
    case LaterFirstRow::SameHeader:
        row.size = 0;
        row.kind = RowKind::Verbatim;
        row.end = LineEnd::None;
        return true;
    case LaterFirstRow::Data:
        row.kind = RowKind::Row;
        return true;
    case LaterFirstRow::Differs:
        break;
    }
    return false;
}

// A framed row inside a batch's bytes.
struct RowSpan {
    std::uint32_t begin = 0; // of the body
    std::uint32_t size = 0;
    std::uint32_t line = 0; // its first line, counted from the batch's first
    LineEnd end = LineEnd::Lf;
    RowKind kind = RowKind::Row;
};

struct RowCounts {
    std::uint64_t rows = 0; // data rows: not the header, blank lines or comments
    std::uint64_t bad = 0;

    RowCounts &operator+=(const RowCounts &other)
    {
        rows += other.rows;
        bad += other.bad;
        return *this;
    }
};

// The columns of a table, decided by its first row before any other row is
// solved; then read by every solver at once.
struct TableColumns {
    explicit TableColumns(const CsvFormat &format)
        : reader(format)
    { }
    // The first row of the table, framed as RowKind::FirstRow.
    void decide(std::string_view firstRow) { first = reader.first(firstRow); }

    TableReader reader;
    RowOutcome first;
};

// Solves a batch of rows at once: fields as views into the bytes, numbers
// read and written without the general rules where these are not needed,
// the centre temperatures in one call. Keeps its buffers from batch to batch.
class RowSolver
{
public:
    RowSolver(const CsvFormat &format, const TableColumns &table);

    // Appends each row's output to out and each bad row's report to
    // reports; `longReport` is the report of a LongEnd row among them. With
    // bodiesApart the bodies are left out, for the caller to write.
    RowCounts write(const char *bytes, std::span<const RowSpan> rows, std::uint64_t firstLine, std::string &out,
                    std::string &reports, std::string_view longReport = {}, bool bodiesApart = false);

    const NumberWriter &numbers() const { return numbers_; }

private:
    // Reads the three known numbers of a row; false where it does not read whole.
    // fields: how many the row has where the fast reading counted them, else 0.
    bool read(std::string_view body, bool inPlace, double values[3], std::uint32_t &fields) const;
    // The fast readings: three fields read front to back, where the
    // delimiter cannot be part of a number; or fields split at the
    // delimiters. False where they cannot tell.
    bool readInPlace(std::string_view body, double values[3]) const;
    bool readSplit(std::string_view body, const ColumnLayout &layout, double values[3], std::uint32_t &fields) const;
    // The fourth column and the report of a row that read() refused.
    void describe(std::string_view body, RowKind kind, std::uint64_t number, std::string &out, std::string &reports,
                  RowCounts &counts) const;
    // A row of a table that is not plain(), written whole: units changed,
    // the unknown's own cells filled, short rows padded.
    void rewrite(std::string_view body, RowKind kind, std::uint64_t number, std::string &out, std::string &reports,
                 RowCounts &counts) const;
    // A result as a cell: empty for NaN.
    void appendResult(std::string &out, double value) const;
    // A comment after a header that would read as one of its rows.
    void checkComment(std::string_view body, std::uint64_t number, std::string &reports, RowCounts &counts) const;
    RowCounts writeRewritten(const char *bytes, std::uint64_t firstLine, std::string &out, std::string &reports,
                             std::string_view longReport, bool bodiesApart);

    CsvFormat format_;
    NumberWriter numbers_;
    bool pointIsDecimal_;
    const TableColumns &table_;
    std::vector<RowSpan> rows_; // the rows, those of Lines pieces one by one
    std::vector<double> q_, R_, Ts_, T_; // the known quantities in argument order, and the unknown
    std::vector<std::uint32_t> solved_; // per row: its index in the arrays, or kNotSolved
    std::vector<std::uint32_t> fields_; // per row: its fields where counted, else 0
    std::string rewritten_; // a row whose body the caller writes
    std::unique_ptr<char[]> scratch_; // a batch's output, written in place
    std::size_t scratchSize_ = 0;
};

} // namespace Rodtherm
