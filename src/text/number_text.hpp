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
#include <optional>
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
    // The culture's own digits 0 to 9 as ten UTF-8 code points
    // ("٠١٢٣٤٥٦٧٨٩"), read beside 0-9; empty where they are 0-9.
    std::string digits;

    // These come from ICU and live in rodtherm_text, not in the rules.
    // A POSIX locale name ("ru_RU", "ru_RU.UTF-8", "de_DE@euro"); none for a
    // name whose language, script or region ICU does not know
    // ("Russian_Russia.1251", "xx_YY"). "C" and "POSIX", with any codeset,
    // give the invariant rules: ".", no grouping, NaN and Infinity.
    static std::optional<NumberSymbols> forKnownLocale(std::string_view name);
    // The same, with the invariant rules for a name ICU does not know.
    static NumberSymbols forLocale(std::string_view name);
    // The culture the C library would use for numbers: LC_ALL, else
    // LC_NUMERIC, else LANG, else "C"; and its symbols.
    static std::string currentLocaleName();
    static NumberSymbols current();
};

// What makes a text not a number, for a report that says so.
enum class NumberProblem {
    Empty, // nothing but white space
    NoDigits, // signs and separators without a digit: "+", "."
    NotADigit, // a character where only a digit may follow: "5-", "0.005" under ru_RU
    MisplacedGroup, // a group separator where the grouping puts none: "0,005" under en_US
    NoExponentDigits, // "1e", "1e+"
};

// The text is not a number in the culture. The message is the window's,
// in Russian; a front end with other words builds its own from the parts.
class NumberFormatError : public std::runtime_error
{
public:
    // position counts characters (code points) from 1 in the text as given,
    // white space included; found is the character there, as typed.
    NumberFormatError(NumberProblem problem, std::size_t position, std::string found, std::string_view decimal);
    static NumberFormatError emptyText();

    NumberProblem problem() const { return problem_; }
    bool isEmptyText() const { return problem_ == NumberProblem::Empty; }
    // 0 for Empty and NoDigits.
    std::size_t position() const { return position_; }
    const std::string &found() const { return found_; }
    // The culture's decimal separator, named where the character might be
    // another culture's.
    const std::string &decimal() const { return decimal_; }
    // Whether the report should name the decimal separator: the character
    // is a group separator, or a mark other cultures use for decimals.
    bool mayBeDecimalMark() const;

private:
    NumberProblem problem_;
    std::size_t position_;
    std::string found_;
    std::string decimal_;
};

// The reason in English, for rodtherm-cli: "character 2 '.' is not a digit
// here (the decimal separator is ',')". Quoted text is escaped.
std::string englishReason(const NumberFormatError &error);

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
