#pragma once

// Which columns of a CSV table hold the known quantities, by the names of
// its header or the first three, and what each row gives. Standard library
// and the core only, for the program and the page alike.

#include "model/quantities.hpp"
#include "table/format.hpp"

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
    Quantity unknown = Quantity::T0;
    // The columns of knownQuantities(unknown), in that order.
    std::array<std::size_t, 3> column {0, 1, 2};
    // From a header's names: a row may hold other columns, which pass
    // through, up to as many as the header has. Otherwise a row holds
    // exactly the three.
    bool named = false;
    std::size_t headerWidth = 3;

    // The fewest columns a row must have.
    std::size_t width() const;
};

// The layout a header gives where it names three of q, R, Ts and T0 (the
// fourth is the unknown) or all four (then `unknown` is); each name counts
// where it first appears. Nothing where it names fewer.
std::optional<ColumnLayout> layoutFromHeader(std::span<const std::string_view> fields, Quantity unknown);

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

// What a row gives.
struct RowOutcome {
    enum Kind { Solve, Header, Bad };
    Kind kind = Solve;
    std::array<double, 3> known {}; // Solve: in argument order
    std::string text; // Header: the column to append; Bad: the report, without "line N: "
};

// Reads the rows of one table: the first decides the layout, the others
// follow it. After first(), row() may be called from many threads.
class TableReader
{
public:
    explicit TableReader(const CsvFormat &format);

    // A header where it names three or four quantities, or, as a table
    // without names, where it holds three fields none of which is a number
    // or blank; otherwise a row like any other.
    RowOutcome first(std::string_view body);
    RowOutcome row(std::string_view body) const;

    const ColumnLayout &layout() const { return layout_; }
    // The layout reads rows of exactly three fields in place.
    bool plain() const { return !layout_.named; }

private:
    CsvFormat format_;
    ColumnLayout layout_;
};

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
