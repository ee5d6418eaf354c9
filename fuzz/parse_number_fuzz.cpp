// Arbitrary bytes as field text under several cultures: a clean value or a
// clean error, and a value that is written reads back as written.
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
            = {Rodtherm::NumberSymbols::forLocale("en_US"), Rodtherm::NumberSymbols::forLocale("ru_RU"),
               Rodtherm::NumberSymbols::forLocale("de_DE"), Rodtherm::NumberSymbols::forLocale("fr_FR"),
               Rodtherm::NumberSymbols::forLocale("sv_SE"), Rodtherm::NumberSymbols::forLocale("C"),
               Rodtherm::NumberSymbols::forLocale("de_CH"), Rodtherm::NumberSymbols::forLocale("hi_IN")};
    return cultures[selector % std::size(cultures)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Rodtherm::NumberSymbols &symbols = culture(data[0]);
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    double value = 0.0;
    try {
        value = Rodtherm::parseNumber(text, symbols);
    } catch (const Rodtherm::NumberFormatError &) {
        return 0;
    } catch (const Rodtherm::NumberOverflowError &) {
        return 0;
    }

    const std::string written = Rodtherm::formatNumber(value, symbols);
    const double back = Rodtherm::parseNumber(written, symbols);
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
