#pragma once

// The rows of rodtherm-cli --csv for a caller that has the bytes in pieces
// and no threads (the page): standard library and the core only.

#include "table/format.hpp"
#include "table/framer.hpp"
#include "table/rows.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Rodtherm {

// The rows of rodtherm-cli --csv, fed in chunks of any size, in one thread;
// the output is byte-identical to what rodtherm-cli --csv writes for the
// same bytes and format. Holds at most about kMaxLineBytes of input.
class CsvStream
{
public:
    explicit CsvStream(const CsvFormat &format);

    // Appends to out the output of every row finished by this chunk, and to
    // reports the "line N: ..." lines (each ending in '\n') for the bad ones.
    void feed(std::string_view chunk, std::string &out, std::string &reports);
    // End of input: the last row, if it had no line end.
    void finish(std::string &out, std::string &reports);

    std::uint64_t rows() const { return counts_.rows; } // data rows written (header, blanks, comments excluded)
    std::uint64_t badRows() const { return counts_.bad; }

private:
    void frame(bool atEnd, std::string &out, std::string &reports);

    CsvFramer framer_;
    TableColumns table_;
    RowSolver solver_;
    std::string pending_; // input not yet framed, from taken_ on
    std::size_t taken_ = 0;
    std::vector<RowSpan> batch_;
    RowCounts counts_;
    bool finished_ = false;
};

} // namespace Rodtherm
