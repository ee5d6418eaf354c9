// Arbitrary bytes as field text under several cultures: a value, or a fault
// that points into the text; and a value that is written reads back as
// written.
#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
