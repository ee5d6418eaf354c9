#pragma once

// Numbers as text in one culture: what the user types into a field and how
// the result is written back.
//
// Reading accepts, between optional white space (tab, LF, VT, FF, CR,
// space): one optional leading sign, digits 0-9 with at most one decimal
// separator, and an optional exponent e/E with an optional sign; or, alone,
// the culture's NaN or infinity symbol. Group separators are read only where
// the culture's grouping puts them: a first group of 1 to N digits that does
// not start with 0, then groups of exactly the culture's sizes up to the end
// of the integer part. So a number typed with the other culture's decimal
// mark ("0.005" where "." groups) is an error, never a value 1000 times
// off. A no-break space in a symbol (U+00A0 or U+202F) may be typed as an
// ordinary space or as the other no-break space, and an ASCII '-' or '+'
// stands in for a culture's other signs. The value is correctly rounded; below the smallest double it
// is zero, beyond the largest it is an overflow error.
//
// Writing rounds to 15 significant digits, fixed notation for decimal
// exponents -5 < x < 15, else d.dddE+XX; no grouping. NaN and the
// infinities are the culture's symbols.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Rodtherm {

// The UTF-8 texts of one culture that numbers use. The rules below need no
// culture data of their own: any source may fill the struct.
struct NumberSymbols {
    std::string decimal, group, plus, minus, nan, infinity;
    // Digits in the group next to the decimal separator, 0 for a culture
    // that does not group; and in the groups further left, 0 when they are
    // the same size (3 and 0 for en, 3 and 2 for hi_IN).
    int primaryGrouping = 0;
    int secondaryGrouping = 0;

    // These two come from ICU and live in rodtherm_text, not in the rules.
    // A POSIX locale name ("ru_RU", "ru_RU.UTF-8", "de_DE@euro"); "C",
    // "POSIX", "" and names ICU does not know give the root locale's symbols.
    static NumberSymbols forLocale(std::string_view name);
    // The culture the C library would use for numbers: LC_ALL, else
    // LC_NUMERIC, else LANG.
    static NumberSymbols current();
};

// The text is not a number in the culture.
class NumberFormatError : public std::runtime_error
{
public:
    NumberFormatError();
    // Names the culture's decimal separator: the usual cause is a number
    // typed with another culture's mark.
    explicit NumberFormatError(std::string_view decimal);
    // Nothing but white space was given.
    static NumberFormatError emptyText();

    bool isEmptyText() const { return emptyText_; }

private:
    NumberFormatError(const char *message, bool emptyText);

    bool emptyText_ = false;
};

// The text is a number beyond the range of double.
class NumberOverflowError : public std::runtime_error
{
public:
    NumberOverflowError();
};

double parseNumber(std::string_view text, const NumberSymbols &symbols);
std::string formatNumber(double value, const NumberSymbols &symbols);
// The same with 1 to 17 significant digits; fixed notation for decimal
// exponents -5 < x < significantDigits.
std::string formatNumber(double value, const NumberSymbols &symbols, int significantDigits);

} // namespace Rodtherm
