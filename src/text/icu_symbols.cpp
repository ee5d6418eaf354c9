#include "text/number_text.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace Rodtherm {

namespace {

std::string utf8(const icu::DecimalFormatSymbols &symbols, icu::DecimalFormatSymbols::ENumberFormatSymbol which)
{
    std::string out;
    symbols.getConstSymbol(which).toUTF8String(out);
    return out;
}

bool isKnownLanguage(const icu::Locale &locale)
{
    int32_t count = 0;
    const icu::Locale *available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(available[i].getLanguage(), locale.getLanguage()) == 0)
            return true;
    }
    return false;
}

// The grouping sizes of the locale's decimal pattern; 0, 0 when it has none.
std::pair<int, int> groupingSizes(const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    const auto *decimal = dynamic_cast<const icu::DecimalFormat *>(format.get());
    if (U_FAILURE(status) || decimal == nullptr || !decimal->isGroupingUsed())
        return {0, 0};
    const int primary = std::max(decimal->getGroupingSize(), 0);
    const int secondary = decimal->getSecondaryGroupingSize();
    if (primary == 0)
        return {0, 0};
    return {primary, secondary > 0 && secondary != primary ? secondary : 0};
}

} // namespace

NumberSymbols NumberSymbols::forLocale(std::string_view name)
{
    name = name.substr(0, name.find_first_of(".@"));
    const std::string base(name);
    icu::Locale locale = icu::Locale::getRoot();
    if (!base.empty() && base != "C" && base != "POSIX") {
        const icu::Locale named(base.c_str());
        if (!named.isBogus() && isKnownLanguage(named))
            locale = named;
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return {".", ",", "+", "-", "NaN", "∞", 3, 0};
    using S = icu::DecimalFormatSymbols;
    const auto [primary, secondary] = groupingSizes(locale);
    return {utf8(symbols, S::kDecimalSeparatorSymbol),
            utf8(symbols, S::kGroupingSeparatorSymbol),
            utf8(symbols, S::kPlusSignSymbol),
            utf8(symbols, S::kMinusSignSymbol),
            utf8(symbols, S::kNaNSymbol),
            utf8(symbols, S::kInfinitySymbol),
            primary,
            secondary};
}

NumberSymbols NumberSymbols::current()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return forLocale(value);
    }
    return forLocale("C");
}

} // namespace Rodtherm
