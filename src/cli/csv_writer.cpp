#include "cli/csv_writer.hpp"

#include <cerrno>
#include <utility>

namespace Rodtherm {

BatchWriter::BatchWriter(ByteSink out, ByteSink err)
    : out_(std::move(out))
    , err_(std::move(err))
{ }

bool BatchWriter::write(const Batch &batch, std::string_view out, std::string_view reports, const RowCounts &counts)
{
    if (error_ != 0)
        return false;
    // Reports first, as they are found: a row that cannot be written is still reported. One
    // that cannot be written has nowhere else to go; the status says the rows were bad.
    if (!reports.empty())
        err_(reports);
    counts_ += counts;
    const bool written = (!batch.bodyApart
                          || out_(std::string_view(batch.bytes + batch.rows.front().begin, batch.rows.front().size)))
            && (out.empty() || out_(out));
    if (!written) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

} // namespace Rodtherm
