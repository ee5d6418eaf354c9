// Arbitrary bytes as field text under several cultures: a value, or a fault
// that points into the text; a value that is written reads back as written;
// and its digits at every precision are those of std::to_chars.
#include "text/fixed_digits.hpp"
#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

const Rodtherm::NumberSymbols &culture(std::uint8_t selector)
{
    static const Rodtherm::NumberSymbols cultures[]
            = {Rodtherm::symbolsForLocale("en_US"), Rodtherm::symbolsForLocale("ru_RU"),
               Rodtherm::symbolsForLocale("de_DE"), Rodtherm::symbolsForLocale("fr_FR"),
               Rodtherm::symbolsForLocale("sv_SE"), Rodtherm::symbolsForLocale("C"),
               Rodtherm::symbolsForLocale("de_CH"), Rodtherm::symbolsForLocale("hi_IN"),
               Rodtherm::symbolsForLocale("ar_EG"), Rodtherm::symbolsForLocale("fa_IR")};
    return cultures[selector % std::size(cultures)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Rodtherm::NumberSymbols &symbols = culture(data[0]);
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const Rodtherm::ParsedNumber parsed = Rodtherm::parseNumber(text, symbols);
    if (!parsed) {
        const Rodtherm::NumberFault &fault = parsed.fault();
        const bool placed = fault.problem == Rodtherm::NumberProblem::NotADigit
                || fault.problem == Rodtherm::NumberProblem::MisplacedGroup
                || fault.problem == Rodtherm::NumberProblem::NoExponentDigits;
        // A named character lies inside the text, and its place counts it.
        if (placed
            && (fault.length == 0 || fault.offset + fault.length > text.size() || fault.position == 0
                || fault.position > fault.offset + 1))
            std::abort();
        if (!placed && fault.position != 0)
            std::abort();
        return 0;
    }
    const double value = parsed.value();

    if (std::isfinite(value) && value != 0) {
        for (int precision = 1; precision <= 17; ++precision) {
            char expected[64];
            const auto end = std::to_chars(expected, expected + sizeof expected, std::fabs(value),
                                           std::chars_format::scientific, precision - 1)
                                     .ptr;
            const Rodtherm::FixedDigits got = Rodtherm::fixedDigits(value, precision);
            // d.ddd...e[+-]XX: the digits around the point, then the exponent.
            const char *e = static_cast<const char *>(std::memchr(expected, 'e', std::size_t(end - expected)));
            int exponent = 0;
            std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
            if (got.digits[0] != expected[0]
                || (precision > 1 && std::memcmp(got.digits.data() + 1, expected + 2, std::size_t(precision - 1)) != 0)
                || got.exponent != exponent)
                std::abort();
        }
    }

    const std::string written = Rodtherm::formatNumber(value, symbols);
    const Rodtherm::ParsedNumber readBack = Rodtherm::parseNumber(written, symbols);
    if (!readBack)
        std::abort();
    const double back = readBack.value();
    if (std::isnan(value) != std::isnan(back))
        std::abort();
    if (!std::isnan(value)) {
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.14e", value);
        if (back != std::strtod(rounded, nullptr) || Rodtherm::formatNumber(back, symbols) != written)
            std::abort();
    }
    return 0;
}
