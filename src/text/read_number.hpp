#pragma once

// Numbers of scripts and tables: an argument or a field read under a
// culture's symbols, and why not, in English. Standard library only.

#include "text/number_text.hpp"

#include <string>
#include <string_view>

namespace Rodtherm {

// The number texts of scripts and CSV: full stop, no grouping.
NumberSymbols invariantSymbols();

// One number of a script or CSV row: the culture's rules, then nan and inf
// in any case, as scripts and spreadsheets write them.
ParsedNumber readNumber(std::string_view text, const NumberSymbols &symbols) noexcept;
// The same in another unit: the decimal the text spells shifted exactly
// before its one rounding.
ParsedNumber readNumber(std::string_view text, const NumberSymbols &symbols, DecimalShift shift) noexcept;

// The common case of readNumber without its general rules: white space, an
// optional ASCII sign, then what std::from_chars reads whole (a point only
// where it is the decimal separator). False where it cannot tell, for
// readNumber to decide; where it is true, readNumber gives the same value.
bool readPlainNumber(std::string_view text, bool pointIsDecimal, double &value);

// Why the text is no number, in English: "character 2 '.' is not a digit
// here (the decimal separator is ',')". Quoted text is escaped.
std::string englishReason(const NumberFault &fault, std::string_view text, std::string_view decimal);
// What is wrong with a field that did not read, naming it: "R '0,5' is not a
// number: character 2 ',' is not a digit here (the decimal separator is '.')".
std::string whatIsWrong(std::string_view name, std::string_view text, const NumberFault &fault,
                        std::string_view decimal);

} // namespace Rodtherm
