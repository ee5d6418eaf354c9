#pragma once

// Numbers and fields as rodtherm-cli reads and writes them.

#include "cli/csv_format.hpp"
#include "text/number_text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace Rodtherm {

// One number of a script or CSV row: the culture's rules, then nan and inf
// in any case, as scripts and spreadsheets write them.
ParsedNumber readNumber(std::string_view text, const NumberSymbols &symbols) noexcept;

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
// The text in quotes for a message, as one line that cannot drive a
// terminal (escapeControls); past 80 characters it is cut, with its full
// length in bytes after it: 'abc...' (1000000 bytes).
std::string quotedExcerpt(std::string_view text, std::size_t fullLength);

// A field as CSV writes it: in double quotes, inner quotes doubled, where it
// holds the delimiter, a quote or a line break.
std::string csvField(std::string_view text, char delimiter);

// Writes results as formatNumber does, as CSV fields: in quotes where a
// symbol of the culture holds the delimiter, decided while writing; and
// -0 with its sign, so that the digits give back every value.
class NumberWriter
{
public:
    explicit NumberWriter(const CsvFormat &format);

    void append(std::string &out, double value) const;
    std::string text(double value) const;
    // Writes the field at `at`, which has room for maxLength() bytes; returns its end.
    char *put(char *at, double value) const;
    std::size_t maxLength() const { return maxLength_; }

private:
    enum Symbol : unsigned { Decimal = 1, Minus = 2, Plus = 4, NaN = 8, Infinity = 16 };

    char *putSlow(char *at, double value) const;

    NumberSymbols symbols_;
    int precision_;
    char delimiter_;
    unsigned quoted_ = 0; // the symbols that put a field in quotes
    bool slow_ = false; // a symbol holds a quote, which must be doubled
    std::size_t maxLength_ = 0;
};

} // namespace Rodtherm
