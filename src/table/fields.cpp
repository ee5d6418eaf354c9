#include "table/fields.hpp"

#include "text/number_words.hpp"

#include "text/escape.hpp"
#include "text/fixed_digits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace Rodtherm {

namespace {

bool needsQuotes(std::string_view text, char delimiter)
{
    return text.find_first_of(std::string {delimiter, '"', '\r', '\n'}) != std::string_view::npos;
}

} // namespace

std::string csvField(std::string_view text, char delimiter)
{
    if (!needsQuotes(text, delimiter))
        return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

NumberWriter::NumberWriter(const CsvFormat &format)
    : symbols_(format.symbols)
    , precision_(std::clamp(format.precision, 1, 17))
    , delimiter_(format.delimiter)
{
    const std::pair<const std::string *, Symbol> symbols[] = {{&symbols_.decimal, Decimal},
                                                              {&symbols_.minus, Minus},
                                                              {&symbols_.plus, Plus},
                                                              {&symbols_.nan, NaN},
                                                              {&symbols_.infinity, Infinity}};
    std::size_t symbolBytes = 0;
    for (const auto &[text, symbol] : symbols) {
        if (needsQuotes(*text, delimiter_))
            quoted_ |= symbol;
        slow_ = slow_ || text->find('"') != std::string::npos;
        symbolBytes += text->size();
    }
    // The longest text: every symbol once and the minus twice (a negative
    // number with a negative exponent, or -Infinity), 17 digits, four zeros
    // after "0." or up to 16 before the point, 'E' and three exponent
    // digits, fewer than 40 in all; every byte doubled and two quotes; and
    // the bytes a move of digits may write past its end.
    maxLength_ = 2 * (symbolBytes + symbols_.minus.size() + 40) + 2 + 16;
}

std::string NumberWriter::text(double value) const
{
    std::string out;
    append(out, value);
    return out;
}

void NumberWriter::append(std::string &out, double value) const
{
    const std::size_t at = out.size();
    out.resize(at + maxLength_);
    out.resize(static_cast<std::size_t>(put(out.data() + at, value) - out.data()));
}

namespace {

char *copy(char *at, std::string_view text)
{
    // Most symbols are one byte: no call for them.
    if (text.size() == 1) {
        *at = text[0];
        return at + 1;
    }
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

constexpr std::size_t kDigits = 17;

// Digits in one move of a fixed size, which may write up to kDigits - 1
// bytes past them: maxLength() counts them.
char *copyDigits(char *at, std::string_view digits)
{
    std::memcpy(at, digits.data(), kDigits);
    return at + digits.size();
}

} // namespace

char *NumberWriter::putSlow(char *at, double value) const
{
    const std::string text = formatNumber(value, symbols_, precision_);
    return copy(at, csvField(value == 0.0 && std::signbit(value) ? symbols_.minus + text : text, delimiter_));
}

// The layout of formatNumber, written in place.
char *NumberWriter::put(char *at, double value) const
{
    if (slow_ || !std::isfinite(value))
        return putSlow(at, value);
    // The sign of a zero is kept, so that the digits give back the value.
    if (value == 0.0) {
        const bool quote = std::signbit(value) && (quoted_ & Minus) != 0;
        if (quote)
            *at++ = '"';
        if (std::signbit(value))
            at = copy(at, symbols_.minus);
        *at++ = '0';
        if (quote)
            *at++ = '"';
        return at;
    }
    // The significant digits, correctly rounded, and the exponent of the first.
    const FixedDigits rounded = fixedDigits(value, precision_);
    const int exponent = rounded.exponent;

    // The digits without the point, trailing zeros dropped.
    std::array<char, 2 * kDigits> digits {}; // read kDigits at a time from any of the first kDigits
    std::memcpy(digits.data(), rounded.digits.data(), std::size_t(precision_));
    std::size_t count = std::size_t(precision_);
    while (count > 1 && digits[count - 1] == '0')
        --count;
    const std::string_view significant(digits.data(), count);

    const bool negative = value < 0;
    const bool fixed = exponent > -5 && exponent < precision_;
    const std::size_t whole = fixed && exponent >= 0 ? std::size_t(exponent) + 1 : 1;
    const bool point = fixed && exponent < 0 ? true : count > whole;
    const unsigned used = (negative ? Minus : 0u) | (point ? Decimal : 0u) | (fixed ? 0u : exponent < 0 ? Minus : Plus);
    const bool quote = (used & quoted_) != 0;

    if (quote)
        *at++ = '"';
    if (negative)
        at = copy(at, symbols_.minus);
    if (fixed && exponent < 0) {
        *at++ = '0';
        at = copy(at, symbols_.decimal);
        at = std::fill_n(at, -exponent - 1, '0');
        at = copyDigits(at, significant);
    } else if (fixed) {
        if (count <= whole) {
            at = copyDigits(at, significant);
            at = std::fill_n(at, whole - count, '0');
        } else {
            at = copyDigits(at, significant.substr(0, whole));
            at = copy(at, symbols_.decimal);
            at = copyDigits(at, significant.substr(whole));
        }
    } else {
        *at++ = significant[0];
        if (count > 1) {
            at = copy(at, symbols_.decimal);
            at = copyDigits(at, significant.substr(1));
        }
        *at++ = 'E';
        at = copy(at, exponent < 0 ? symbols_.minus : symbols_.plus);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *at++ = '0';
        at = std::to_chars(at, at + 3, magnitude).ptr;
    }
    if (quote)
        *at++ = '"';
    return at;
}

} // namespace Rodtherm
