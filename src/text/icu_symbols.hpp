#pragma once

// The number symbols of a culture, from ICU's data: the one part of the
// number rules that needs ICU.

#include "text/number_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Rodtherm {

// A POSIX locale name ("ru_RU", "ru_RU.UTF-8", "de_DE@euro"); none for a
// name whose language, script or region ICU does not know
// ("Russian_Russia.1251", "xx_YY"). "C" and "POSIX", with any codeset, give
// the invariant rules: ".", no grouping, NaN and Infinity.
std::optional<NumberSymbols> symbolsForKnownLocale(std::string_view name);
// The same, with the invariant rules for a name ICU does not know.
NumberSymbols symbolsForLocale(std::string_view name);
// The culture the C library would use for numbers: LC_ALL, else
// LC_NUMERIC, else LANG, else "C"; and its symbols.
std::string currentLocaleName();
NumberSymbols currentSymbols();

} // namespace Rodtherm
