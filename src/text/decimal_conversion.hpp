#pragma once

// Exact conversions between double and decimal text for the number rules:
// std::to_chars and std::from_chars where the standard library has them for
// floating point, the C library's exact conversions where it has not (the
// libc++ of Debian's Emscripten). Both round correctly, so the results are
// the same.

#include <charconv>

namespace Rodtherm {

// As std::from_chars(first, last, value) for text of the form
// [-]digits[.digits][(e|E)[+|-]digits]: ec is result_out_of_range where the
// value is beyond the double range.
std::from_chars_result readDecimal(const char *first, const char *last, double &value);

// As std::to_chars(first, last, value, std::chars_format::scientific,
// precision) for a finite value.
std::to_chars_result writeScientific(char *first, char *last, double value, int precision);

} // namespace Rodtherm
