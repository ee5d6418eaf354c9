#pragma once

#include "text/number_text.hpp"

#include <iosfwd>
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

// Streams rows "q,R,Ts" from in to out with the centre temperature as a
// fourth column. A first line of non-numbers is a header and gets ",T0";
// blank lines and '#' comments pass unchanged; line ends (LF or CRLF) are
// kept. A row that does not read is reported on err as "line N: ..." and
// written with an empty fourth column. Returns whether every row read.
bool solveCsv(std::istream &in, std::ostream &out, std::ostream &err, int precision);

} // namespace Rodtherm
