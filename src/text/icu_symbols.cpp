/*
 * Turns a locale name into the separators, signs, special words, grouping sizes and digits that
 * number parsing and formatting use. The name is first cut down to its language, script and region
 * part and checked against ICU's own lists, because ICU would otherwise answer an unknown name
 * with fallback data. Symbols and grouping then come from two separate ICU objects built for the
 * accepted locale. A rejected name comes back as no value, which the non-optional functions
 * replace with the invariant symbols.
 */
#include "text/icu_symbols.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Rodtherm {

namespace {

std::string utf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string utf8(const icu::DecimalFormatSymbols &symbols, icu::DecimalFormatSymbols::ENumberFormatSymbol which)
{
    return utf8(symbols.getConstSymbol(which));
}

// Compares the complete locale name when whole is set, and withScript is then ignored; otherwise
// the language must match, and the script too if asked for.
bool isAvailable(const icu::Locale &locale, bool withScript, bool whole)
{
    int32_t count = 0;
    const icu::Locale *available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        const icu::Locale &a = available[i];
        if (whole ? std::strcmp(a.getName(), locale.getName()) == 0
                  : std::strcmp(a.getLanguage(), locale.getLanguage()) == 0
                            && (!withScript || std::strcmp(a.getScript(), locale.getScript()) == 0))
            return true;
    }
    return false;
}

bool isKnownRegion(const char *region)
{
    const std::size_t length = std::strlen(region);
    // ICU's country list holds two-letter codes, so a three-character region is judged by form
    // alone: three digits, as in 419 for Latin America.
    if (length == 3)
        return std::all_of(region, region + 3, [](char c) { return c >= '0' && c <= '9'; });
    for (const char *const *country = icu::Locale::getISOCountries(); *country != nullptr; ++country) {
        if (std::strcmp(*country, region) == 0)
            return true;
    }
    return false;
}

// The locale ICU has data for under the POSIX name's language, script and
// region; none where it would only fall back to the root's rules, or to a
// language the name does not say ("Russian_Russia" is not ru_RU).
std::optional<icu::Locale> knownLocale(std::string_view base)
{
    if (base.empty() || !std::all_of(base.begin(), base.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
        }))
        return std::nullopt;
    // The copy supplies the terminating null that a view lacks; base may be a slice of a longer
    // name such as "ru_RU.UTF-8".
    const icu::Locale locale = icu::Locale::createCanonical(std::string(base).c_str());
    if (locale.isBogus() || *locale.getLanguage() == '\0' || !isAvailable(locale, false, false))
        return std::nullopt;
    if (*locale.getScript() != '\0' && !isAvailable(locale, true, false))
        return std::nullopt;
    // The region is checked on its own, so a known language with a real country passes even if ICU
    // lists no such pair.
    if (*locale.getCountry() != '\0' && !isKnownRegion(locale.getCountry()))
        return std::nullopt;
    // A variant is accepted only when the entire name is in ICU's list, since a matching language
    // says nothing about it.
    if (*locale.getVariant() != '\0' && !isAvailable(locale, false, true))
        return std::nullopt;
    return locale;
}

// The grouping sizes of the locale's decimal pattern; 0, 0 when it has none.
std::pair<int, int> groupingSizes(const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    const auto *decimal = dynamic_cast<const icu::DecimalFormat *>(format.get());
    // A failure here costs the locale its grouping but not its other symbols.
    if (U_FAILURE(status) || decimal == nullptr || !decimal->isGroupingUsed())
        return {0, 0};
    const int primary = std::max(decimal->getGroupingSize(), 0);
    const int secondary = decimal->getSecondaryGroupingSize();
    if (primary == 0)
        return {0, 0};
    // A secondary size of 0 means that the primary size applies to every group. Sizes 3 and 3 give
    // 3, 0, while 3 and 2, as in Hindi, stay 3, 2 for 12,34,567.
    return {primary, secondary > 0 && secondary != primary ? secondary : 0};
}

NumberSymbols invariant()
{
    // The values are positional and must follow the field order of NumberSymbols. The empty digits
    // at the end leave parsing to ASCII digits.
    return {".", "", "+", "-", "NaN", "Infinity", 0, 0, {}};
}

} // namespace

std::optional<NumberSymbols> symbolsForKnownLocale(std::string_view name)
{
    // With neither mark present the search gives npos and the whole name is kept. "C.UTF-8"
    // becomes "C" and is settled below without asking ICU.
    const std::string_view base = name.substr(0, name.find_first_of(".@"));
    if (base == "C" || base == "POSIX")
        return invariant();
    const std::optional<icu::Locale> locale = knownLocale(base);
    if (!locale)
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(*locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    using S = icu::DecimalFormatSymbols;
    const auto [primary, secondary] = groupingSizes(*locale);
    NumberSymbols out {utf8(symbols, S::kDecimalSeparatorSymbol),
                       utf8(symbols, S::kGroupingSeparatorSymbol),
                       utf8(symbols, S::kPlusSignSymbol),
                       utf8(symbols, S::kMinusSignSymbol),
                       utf8(symbols, S::kNaNSymbol),
                       utf8(symbols, S::kInfinitySymbol),
                       primary,
                       secondary,
                       {}};
    std::string digits;
    bool onePerDigit = true;
    for (int32_t d = 0; d < 10; ++d) {
        const icu::UnicodeString &digit = symbols.getConstDigitSymbol(d);
        // Counts code points, not UTF-16 units, so a digit beyond U+FFFF, stored as a surrogate
        // pair, still counts as one.
        onePerDigit = onePerDigit && digit.countChar32() == 1;
        digits += utf8(digit);
    }
    // The rules take ten code points; a numbering system of longer digits
    // is left to ASCII alone.
    if (onePerDigit && digits != "0123456789")
        out.digits = std::move(digits);
    return out;
}

NumberSymbols symbolsForLocale(std::string_view name)
{
    return symbolsForKnownLocale(name).value_or(invariant());
}

std::string currentLocaleName()
{
    // An empty variable counts as unset and the next is tried. The first one with a value wins
    // even if ICU does not know it; the result is then the invariant symbols, not those of a later
    // variable.
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

NumberSymbols currentSymbols()
{
    // Reads the environment anew on each call, so a changed variable takes effect at the next one.
    return symbolsForLocale(currentLocaleName());
}

} // namespace Rodtherm
