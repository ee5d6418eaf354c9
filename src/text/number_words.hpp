#pragma once

// NaN and the infinities as scripts and spreadsheets write them, in any
// case: nan, inf, infinity, with an optional sign and white space around.
// Standard library only.

#include <string_view>

namespace Rodtherm {

bool readNumberWord(std::string_view text, double &value);

} // namespace Rodtherm
