#pragma once

// Numbers as text in one culture: what the user types into a field and how
// the result is written back.
//
// Reading accepts, between optional white space (tab, LF, VT, FF, CR,
// space): one optional leading sign, digits with at most one decimal
// separator, and an optional exponent e/E with an optional sign; or, alone,
// the culture's NaN or infinity symbol. Digits are 0-9 and the culture's own
// (٠-٩ under ar_EG), which may be mixed. Group separators are read only where
// the culture's grouping puts them: a first group of 1 to N digits that does
// not start with 0, then groups of exactly the culture's sizes up to the end
// of the integer part. So a number typed with the other culture's decimal
// mark ("0.005" where "." groups) is an error, never a value 1000 times
// off. A no-break space in a symbol (U+00A0 or U+202F) may be typed as an
// ordinary space or as the other no-break space, and an ASCII '-' or '+', or
// U+2212 MINUS SIGN, stands in for a culture's other signs. The value is
// correctly rounded; below the smallest double it is zero, beyond the largest
// it is an overflow error.
//
// Writing rounds to 15 significant digits, fixed notation for decimal
// exponents -5 < x < 15, else d.dddE+XX; no grouping. NaN and the
// infinities are the culture's symbols.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace Rodtherm {

// The UTF-8 texts of one culture that numbers use. The rules below need no
// culture data of their own: any source may fill the struct
// (text/icu_symbols.hpp fills it from ICU).
struct NumberSymbols {
    std::string decimal, group, plus, minus, nan, infinity;
    // Digits in the group next to the decimal separator, 0 for a culture
    // that does not group; and in the groups further left, 0 when they are
    // the same size (3 and 0 for en, 3 and 2 for hi_IN).
    int primaryGrouping = 0;
    int secondaryGrouping = 0;
    // The culture's own digits 0 to 9 as ten UTF-8 code points
    // ("٠١٢٣٤٥٦٧٨٩"), read beside 0-9; empty where they are 0-9.
    std::string digits;
};

// What makes a text not a number, for a report that says so.
enum class NumberProblem {
    Empty, // nothing but white space
    NoDigits, // signs and separators without a digit: "+", "."
    NotADigit, // a character where only a digit may follow: "5-", "0.005" under ru_RU
    MisplacedGroup, // a group separator where the grouping puts none: "0,005" under en_US
    NoExponentDigits, // "1e", "1e+"
    Overflow, // a number beyond the range of double: "1e400"
};

// Why a text is not a number and where, as data: each front end says it in
// its own words.
struct NumberFault {
    NumberProblem problem = NumberProblem::Empty;
    // Counts characters (code points) from 1 in the text as given, white
    // space included; 0 for Empty, NoDigits and Overflow.
    std::size_t position = 0;
    // The bytes of the character there, as typed: found() in the text.
    std::size_t offset = 0;
    std::size_t length = 0;
    // The character is a group separator, or a mark other cultures write
    // for decimals: a report should name the culture's decimal separator.
    bool mayBeDecimalMark = false;

    std::string_view found(std::string_view text) const noexcept
    {
        return offset < text.size() ? text.substr(offset, length) : std::string_view();
    }
};

// A number, or why the text is none.
class ParsedNumber
{
public:
    constexpr ParsedNumber(double value) noexcept
        : value_(value)
    { }
    constexpr ParsedNumber(NumberFault fault) noexcept
        : fault_(fault)
        , ok_(false)
    { }

    constexpr bool ok() const noexcept { return ok_; }
    constexpr explicit operator bool() const noexcept { return ok_; }
    // NaN where the text is no number.
    constexpr double value() const noexcept { return value_; }
    // Meaningful only where the text is no number.
    constexpr const NumberFault &fault() const noexcept { return fault_; }

private:
    double value_ = std::numeric_limits<double>::quiet_NaN();
    NumberFault fault_ {};
    bool ok_ = true;
};

// Allocates nothing: a text of any length is read in place.
ParsedNumber parseNumber(std::string_view text, const NumberSymbols &symbols) noexcept;

// An exact change of unit applied to the decimal the text spells, before its
// one rounding: times 10^scale, then plus hundredths / 100 (273.15 K is
// 0 degrees C: -27315). NaN and the infinities are kept.
struct DecimalShift {
    int scale = 0;
    int hundredths = 0;

    constexpr bool none() const noexcept { return scale == 0 && hundredths == 0; }
};
ParsedNumber parseNumber(std::string_view text, const NumberSymbols &symbols, DecimalShift shift) noexcept;
std::string formatNumber(double value, const NumberSymbols &symbols);
// The same with 1 to 17 significant digits; fixed notation for decimal
// exponents -5 < x < significantDigits.
std::string formatNumber(double value, const NumberSymbols &symbols, int significantDigits);

} // namespace Rodtherm
