#pragma once

// Fields as tables write them: quoted where they must be, and the numbers
// of results.

#include "table/format.hpp"
#include "text/number_text.hpp"
#include "text/read_number.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace Rodtherm {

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
