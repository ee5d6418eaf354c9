#pragma once

#include "cli/output.hpp"
#include "text/number_text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace Rodtherm {

// The number texts of scripts and CSV: full stop, no grouping.
NumberSymbols invariantSymbols();

// One number of a script or CSV row.
enum class Read { Number, NotNumber, Overflow };
Read readNumber(std::string_view text, const NumberSymbols &symbols, double &value);
// What is wrong with a field that did not read, naming it: "R '0,5' is not a number".
std::string whatIsWrong(std::string_view name, std::string_view text, Read read);
// The text in quotes for a message; past 80 characters it is cut, with its
// full length in bytes after it: 'abc...' (1000000 bytes).
std::string quotedExcerpt(std::string_view text, std::size_t fullLength);

// How rows are read and written.
struct CsvFormat {
    NumberSymbols symbols;
    char delimiter = ',';
    int precision = 15;
};

// ';' where the culture's decimal separator is a comma, else ','.
char delimiterFor(const NumberSymbols &symbols);
// A field as CSV writes it: in double quotes, inner quotes doubled, where it
// holds the delimiter, a quote or a line break.
std::string csvField(std::string_view text, char delimiter);

// Longer lines (not counting the line end) are bad rows; memory stays
// within a few times this whatever the input.
constexpr std::size_t kMaxLineBytes = std::size_t {1} << 20;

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
