#pragma once

#include "cli/output.hpp"
#include "table/fields.hpp"
#include "table/format.hpp"

#include <atomic>
#include <csignal>
#include <optional>
#include <string>

namespace Rodtherm {

// The signals that ask the program to stop (a terminal closed, Ctrl-C,
// Ctrl-\, kill): each ends the output after the batch being written.
inline constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct CsvEnd {
    enum Outcome { AllRead, BadRows, ReadFailed, WriteFailed, OutOfMemory, Interrupted, FirstRowDiffers, Refused };
    Outcome outcome = AllRead;
    int error = 0; // errno of the failed read or write
    unsigned workers = 1; // the threads that solved rows
    std::optional<std::string> firstRow = {}; // the table's, once one has been read
    std::string fileFirstRow = {}; // FirstRowDiffers: the input's own, refused
    std::string refusal = {}; // Refused: why its header makes the table unreadable, "line N: ..."
    char delimiter = ','; // read with: the format's, or the one its first row gave
};

// A later file of a table read from several, each with its header: its
// byte-order mark is read over, and its first row must be the table's
// header again (and is left out), or data where the table has none.
struct CsvPart {
    std::optional<std::string> tableFirstRow; // none: the table's first row is still to come
    bool laterFile = false;
};

// Streams rows "q,R,Ts" from in to out with the centre temperature as a
// fourth column. A first row of three non-empty non-numbers is a header and
// gets "T0"; blank lines and '#' comments pass unchanged; fields may be in
// double quotes (RFC 4180, line breaks included); a UTF-8 byte-order mark is
// kept; line ends (LF or CRLF) are kept, and a last line without one gets
// the one before it. A row that does not read is reported on err as
// "line N: ..." (its first line) and written with an empty fourth column.
//
// With more than one thread, one reads and frames the rows, `threads`
// workers solve a batch each, and whichever solves the next batch in order
// writes it; where fewer threads start, those that do solve, down to one
// thread for all. From a regular file (`fd`) the workers read blocks of it
// themselves where its rows are lines without quotes, and the reader frames
// the rest.
// Memory stays within a fixed budget whatever the input. Stops at the first
// failed read or write, or after the batch being written once `interrupted`
// (a signal's number) is set.
//
// `fd`, where it is the descriptor `in` reads: a regular file there is
// read by the workers themselves, in blocks, where its rows are plain
// lines, from the offset it has on the call; what a read() would find is
// read, the file growing or shrinking meanwhile, and the descriptor is left
// where a read() would leave it.
CsvEnd solveCsv(const ByteSource &in, const ByteSink &out, const ByteSink &err, const CsvFormat &format,
                unsigned threads, const std::atomic<int> *interrupted = nullptr, const CsvPart &part = {}, int fd = -1);

} // namespace Rodtherm
