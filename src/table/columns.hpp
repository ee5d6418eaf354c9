#pragma once

// Which columns of a CSV table hold the known quantities, by the names of
// its header or the first three, and what each row gives. Standard library
// and the core only, for the program and the page alike.

#include "model/quantities.hpp"
#include "table/format.hpp"
#include "table/units.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Rodtherm {

// The quantity a name stands for, matched case-insensitively: q, R, Ts or
// T0, with white space around it and a unit in brackets after it allowed
// ("q [W/m3]", " ts[°C] ").
std::optional<Quantity> quantityNamed(std::string_view name);

struct ColumnLayout {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    Quantity unknown = Quantity::T0;
    // The columns of knownQuantities(unknown), in that order.
    std::array<std::size_t, 3> column {0, 1, 2};
    // From a header's names: a row may hold other columns, which pass
    // through, up to as many as the header has. Otherwise a row holds
    // exactly the three.
    bool named = false;
    std::size_t headerWidth = 3;
    // From the units of the known columns to the model's.
    std::array<DecimalShift, 3> shift {};
    // The unknown's own column, its empty cells filled in the unit of its
    // header (fillShift from the model's).
    std::size_t fill = kNone;
    DecimalShift fillShift {};
    // r's column: the temperature there is the appended column.
    std::size_t radial = kNone;
    DecimalShift radialShift {};
    // From the model's unit to the appended column's.
    DecimalShift appendShift {};

    // The fewest columns a row must have.
    std::size_t width() const;
    // A column follows the known ones: the unknown where it has none of its
    // own, or the temperature at r.
    bool appends() const { return fill == kNone || radial != kNone; }
    // Three numbers in, the unknown appended, no unit to change.
    bool plain() const
    {
        return fill == kNone && radial == kNone && shift[0].none() && shift[1].none() && shift[2].none()
                && appendShift.none();
    }
};

// One field of a row; a quoted field is held without its quotes.
struct CsvField {
    std::string_view text;
    std::string unquoted; // where doubled quotes had to be undone
};

// Splits a row into fields, keeping the first fields.size(); returns how
// many there are. A field in double quotes may hold the delimiter and
// doubled quotes; one that opens a quote it does not close properly is
// taken as it stands, up to the next delimiter.
std::size_t splitFields(std::string_view line, char delimiter, std::span<CsvField> fields);

// The fields of a row as written, quotes and white space included.
std::vector<std::string_view> rawFields(std::string_view line, char delimiter);

// What a row gives.
struct RowOutcome {
    enum Kind { Solve, Header, Bad, Refused };
    Kind kind = Solve;
    std::array<double, 3> known {}; // Solve: in argument order, in the model's units
    double radius = 0; // Solve, where the table has r
    // Header: the column to append (empty where none is); Bad: the report,
    // without "line N: "; Refused: why the table is not read.
    std::string text;
};

// Reads the rows of one table: the first decides the layout, the others
// follow it. After first(), row() may be called from many threads.
class TableReader
{
public:
    explicit TableReader(const CsvFormat &format);

    // A header where any of its cells names a quantity: then it must name
    // three of q, R, Ts, T0 once each, in units known for them, or the
    // table is refused, as it is where the first row holds no number and
    // names nothing. Otherwise a row like any other, of three columns.
    RowOutcome first(std::string_view body);
    RowOutcome row(std::string_view body) const;

    const ColumnLayout &layout() const { return layout_; }
    // The layout reads rows of exactly three fields in place.
    bool plain() const { return !layout_.named; }
    // The fields a row has: for padding one shorter than the header.
    std::size_t fieldCount(std::string_view body) const;

private:
    CsvFormat format_;
    ColumnLayout layout_;
};

// The first row of a table's start, as the framer finds it (after a
// byte-order mark, blank lines, rows of empty cells and comments), where
// the bytes hold its end or are all there are; empty where they hold none.
// Nothing where more bytes are needed to tell.
std::optional<std::string_view> firstRowIn(std::string_view bytes, bool atEnd);

// The delimiter of , ; tab | that splits the first row into cells that
// name quantities, or else into numbers, most of them, at least three;
// format.delimiter where none does, or where it does as well.
char delimiterOf(std::string_view firstRow, const CsvFormat &format);

// The columns a table's first row gives every other row, on its own: for a
// part of a table that starts after it.
ColumnLayout layoutOf(std::string_view firstRow, const CsvFormat &format);

// How the first row of a later file of one table (files read as one, each
// with its header) stands to the table's first row: the same header, left
// out of the output; a row of data under the table's columns, where neither
// is a header; or refused, a header that differs or one where the other has
// none. Headers are the same where their fields are, but for white space
// around them and quotes.
enum class LaterFirstRow { SameHeader, Data, Differs };
LaterFirstRow compareFirstRows(std::string_view tableFirstRow, std::string_view fileFirstRow, const CsvFormat &format);

} // namespace Rodtherm
