#pragma once

// The writer of rodtherm-cli --csv: the output of each batch as a whole, in
// order, so that a stopped run leaves whole rows.

#include "cli/csv_reader.hpp"
#include "cli/output.hpp"
#include "table/rows.hpp"

#include <string_view>

namespace Rodtherm {

class BatchWriter
{
public:
    BatchWriter(ByteSink out, ByteSink err);

    // The batch's reports, then the body apart from the ring where it has
    // one and its output. False, with error() set, if the output fails.
    bool write(const Batch &batch, std::string_view out, std::string_view reports, const RowCounts &counts);

    int error() const { return error_; }
    const RowCounts &counts() const { return counts_; }

private:
    ByteSink out_;
    ByteSink err_;
    int error_ = 0;
    RowCounts counts_;
};

} // namespace Rodtherm
