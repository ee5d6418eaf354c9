#pragma once

#include "cli/csv_format.hpp"
#include "cli/csv_text.hpp"
#include "cli/output.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace Rodtherm {

struct CsvEnd {
    enum Outcome { AllRead, BadRows, ReadFailed, WriteFailed };
    Outcome outcome = AllRead;
    int error = 0; // errno of the failed read or write
};

// Streams rows "q,R,Ts" from in to out with the centre temperature as a
// fourth column, solving on the given number of threads. A first row of
// three non-empty non-numbers is a header and gets "T0"; blank lines and
// '#' comments pass unchanged; fields may be in double quotes (RFC 4180,
// line breaks included); a UTF-8 byte-order mark is kept; line ends (LF or
// CRLF) are kept, and a last line without one gets the one before it. A row
// that does not read is reported on err as "line N: ..." (its first line)
// and written with an empty fourth column. Stops at the first failed read
// or write.
CsvEnd solveCsv(const ByteSource &in, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                unsigned threads);

} // namespace Rodtherm
