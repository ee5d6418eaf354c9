#include "text/read_number.hpp"

#include "text/decimal_conversion.hpp"
#include "text/escape.hpp"
#include "text/number_words.hpp"

#include <cstring>
#include <system_error>

namespace Rodtherm {

NumberSymbols invariantSymbols()
{
    NumberSymbols symbols;
    symbols.decimal = ".";
    symbols.plus = "+";
    symbols.minus = "-";
    symbols.nan = "NaN";
    symbols.infinity = "Infinity";
    return symbols;
}

ParsedNumber readNumber(std::string_view text, const NumberSymbols &symbols) noexcept
{
    return readNumber(text, symbols, DecimalShift {});
}

ParsedNumber readNumber(std::string_view text, const NumberSymbols &symbols, DecimalShift shift) noexcept
{
    const ParsedNumber number = parseNumber(text, symbols, shift);
    if (number || number.fault().problem == NumberProblem::Overflow)
        return number;
    double word = 0;
    return readNumberWord(text, word) ? ParsedNumber(word) : number;
}

namespace {

bool isNumberSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool readPlainNumber(std::string_view text, bool pointIsDecimal, double &value)
{
    const char *first = text.data();
    const char *last = first + text.size();
    while (first != last && isNumberSpace(*first))
        ++first;
    while (last != first && isNumberSpace(last[-1]))
        --last;
    // from_chars takes no '+', and after one no other sign.
    const bool plus = first != last && *first == '+';
    first += plus;
    const char *lead = first != last && !plus && *first == '-' ? first + 1 : first;
    // A digit or a point first keeps out the words from_chars knows (inf, nan).
    if (lead == last || !(isDigit(*lead) || *lead == '.'))
        return false;
    if (!pointIsDecimal && std::memchr(lead, '.', static_cast<std::size_t>(last - lead)))
        return false;
    double read = 0;
    const auto [end, ec] = readDecimal(first, last, read);
    if (ec != std::errc() || end != last)
        return false;
    value = read;
    return true;
}

std::string englishReason(const NumberFault &fault, std::string_view text, std::string_view decimal)
{
    const std::string at = std::to_string(fault.position);
    const std::string_view found = fault.found(text);
    std::string reason;
    switch (fault.problem) {
    case NumberProblem::Empty:
        return "it is empty";
    case NumberProblem::Overflow:
        return "it is beyond the range of double";
    case NumberProblem::NoDigits:
        reason = "it has no digits";
        break;
    case NumberProblem::NotADigit:
        reason = "character " + at + " " + quotedCharacter(found, "'", "'") + " is not a digit here";
        break;
    case NumberProblem::MisplacedGroup:
        reason = "the group separator " + quotedCharacter(found, "'", "'") + " at character " + at + " is out of place";
        break;
    case NumberProblem::NoExponentDigits:
        reason = "no exponent digits follow '" + std::string(found) + "' at character " + at;
        break;
    }
    if (fault.mayBeDecimalMark)
        reason += " (the decimal separator is '" + escapeControls(decimal) + "')";
    return reason;
}

std::string whatIsWrong(std::string_view name, std::string_view text, const NumberFault &fault,
                        std::string_view decimal)
{
    const std::string field = std::string(name) + " " + quotedExcerpt(text, text.size()) + " ";
    if (fault.problem == NumberProblem::Overflow)
        return field + "is beyond the range of double";
    return field + "is not a number: " + englishReason(fault, text, decimal);
}

} // namespace Rodtherm
