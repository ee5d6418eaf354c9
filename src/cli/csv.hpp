#pragma once

#include "text/number_text.hpp"

#include <iosfwd>

namespace Rodtherm {

// The number texts of scripts and CSV: full stop, no grouping.
NumberSymbols invariantSymbols();

// Streams rows "q,R,Ts" from in to out with the centre temperature as a
// fourth column. A first line of non-numbers is a header and gets ",T0";
// blank lines and '#' comments pass unchanged; line ends (LF or CRLF) are
// kept. A row that does not read is reported on err as "line N: ..." and
// written with an empty fourth column. Returns whether every row read.
bool solveCsv(std::istream &in, std::ostream &out, std::ostream &err, int precision);

} // namespace Rodtherm
