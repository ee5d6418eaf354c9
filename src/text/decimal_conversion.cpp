#include "text/decimal_conversion.hpp"

#include <cstdint>
#include <limits>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace Rodtherm {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool roundsToNearest()
{
    // 1 + m and 1 - m (m the least normal float) round to the same float only to nearest.
    static volatile float least = std::numeric_limits<float>::min();
    return least + 1.0f == 1.0f - least;
}

// Clinger's exact case: at most 19 significant digits whose integer w is at
// most 2^53, scaled by 10^e with |e| <= 22. Then w and 10^|e| (5^22 < 2^53)
// are doubles exactly, and one product or quotient, rounded to nearest, is
// the correctly rounded value of the text. Where the text ends where
// from_chars would end it; null where it is not that case or is not plainly
// digits, for the full conversion to decide.
const char *readExactCase(const char *first, const char *last, double &value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMaxPower = 22;
    const char *p = first;
    const bool negative = p != last && *p == '-';
    p += negative;
    // Digits are taken while w has at most 18 significant ones (w < 10^18),
    // so that at most 19 keep it below 2^64.
    constexpr std::uint64_t kTaken = 1000000000000000000ULL;
    std::uint64_t w = 0;
    int scale = 0; // digits after the point
    const char *digits = p;
    for (; p != last && isDigit(*p) && w < kTaken; ++p)
        w = w * 10 + static_cast<unsigned>(*p - '0');
    bool any = p != digits;
    if (p != last && *p == '.') {
        const char *fraction = ++p;
        for (; p != last && isDigit(*p) && w < kTaken; ++p, ++scale)
            w = w * 10 + static_cast<unsigned>(*p - '0');
        any = any || p != fraction;
    }
    // No digit at all, or an exponent without digits (where from_chars ends
    // before the 'e'): the full conversion decides. Digits cut off at 19
    // leave w >= 10^18 > 2^53, refused below.
    if (!any)
        return nullptr;
    int exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        const bool down = q != last && *q == '-';
        q += q != last && (*q == '-' || *q == '+');
        if (q == last || !isDigit(*q))
            return nullptr;
        for (; q != last && isDigit(*q); ++q) {
            if (exponent > 1000)
                return nullptr;
            exponent = exponent * 10 + (*q - '0');
        }
        exponent = down ? -exponent : exponent;
        p = q;
    }
    exponent -= scale;
    if (w > (std::uint64_t {1} << 53) || exponent < -kMaxPower || exponent > kMaxPower || !roundsToNearest())
        return nullptr;
    const double whole = static_cast<double>(w);
    const double magnitude = exponent >= 0 ? whole * kPowers[exponent] : whole / kPowers[-exponent];
    value = negative ? -magnitude : magnitude;
    return p;
}

} // namespace

#if defined(__cpp_lib_to_chars)

std::from_chars_result readDecimal(const char *first, const char *last, double &value)
{
    if (const char *end = readExactCase(first, last, value))
        return {end, std::errc()};
    return std::from_chars(first, last, value);
}

std::to_chars_result writeScientific(char *first, char *last, double value, int precision)
{
    return std::to_chars(first, last, value, std::chars_format::scientific, precision);
}

#else

// Without floating-point charconv the library is musl's, whose strtod and
// printf convert exactly; its only locale for numbers is "C".

std::from_chars_result readDecimal(const char *first, const char *last, double &value)
{
    if (const char *end = readExactCase(first, last, value))
        return {end, std::errc()};
    // Neither a leading space nor a '+' is part of the form; strtod would
    // take them.
    if (first == last || *first == '+' || *first == ' ')
        return {first, std::errc::invalid_argument};
    const std::string text(first, last);
    char *end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    const auto consumed = end - text.c_str();
    if (consumed == 0)
        return {first, std::errc::invalid_argument};
    if (std::isinf(read))
        return {first + consumed, std::errc::result_out_of_range};
    value = read;
    return {first + consumed, std::errc()};
}

std::to_chars_result writeScientific(char *first, char *last, double value, int precision)
{
    const int n = std::snprintf(first, std::size_t(last - first), "%.*e", precision, value);
    if (n < 0 || n >= last - first)
        return {last, std::errc::value_too_large};
    return {first + n, std::errc()};
}

#endif

} // namespace Rodtherm
