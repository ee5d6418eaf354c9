#include "text/decimal_conversion.hpp"

#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace Rodtherm {

#if defined(__cpp_lib_to_chars)

std::from_chars_result readDecimal(const char *first, const char *last, double &value)
{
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
