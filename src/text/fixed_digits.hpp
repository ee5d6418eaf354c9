#pragma once

// The leading significant digits of a double, correctly rounded: the digits
// std::to_chars(first, last, value, std::chars_format::scientific,
// precision - 1) writes, without the text around them.

#include <array>

namespace Rodtherm {

struct FixedDigits {
    std::array<char, 17> digits; // the first `precision` of them are set
    int exponent; // of the first digit: the value is d.ddd times 10^exponent
};

// For a finite nonzero value and 1 <= precision <= 17; the sign is ignored.
FixedDigits fixedDigits(double value, int precision);

} // namespace Rodtherm
