#pragma once

// How rodtherm-cli --csv reads and writes rows. Standard library only, so
// that the page's build shares it.

#include "model/quantities.hpp"
#include "text/number_text.hpp"
#include "text/read_number.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Rodtherm {

// The language of a table's reports.
enum class ReportLanguage { English, Russian };

// How rows are read and written.
struct CsvFormat {
    NumberSymbols symbols;
    char delimiter = ',';
    int precision = 15;
    // Solved for where no header names three of q, R, Ts, T0.
    Quantity unknown = Quantity::T0;
    // Other names a header gives the quantities, as --columns q=power has
    // them: q, R, Ts, T0 or r, then the name (matched as q's are).
    std::vector<std::pair<std::string, std::string>> columnNames = {};
    // The delimiter is the one of , ; tab | that splits the table's first
    // row into its quantities' columns, `delimiter` where none does better.
    bool sniffDelimiter = false;
    ReportLanguage language = ReportLanguage::English;
};

// ';' where the culture's decimal separator is a comma, else ','.
char delimiterFor(const NumberSymbols &symbols);

// Longer lines (not counting the line end) are bad rows; memory stays
// within a few times this whatever the input.
constexpr std::size_t kMaxLineBytes = std::size_t {1} << 20;

} // namespace Rodtherm
