#pragma once

#include "text/number_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Rodtherm {

// The culture asked for with --locale: none, the current one, or a name.
struct LocaleChoice {
    bool given = false;
    std::optional<std::string> name;

    NumberSymbols symbols() const;
};

// The arguments made ready for the option parser, which cannot do two
// things itself: tell whether the optional value of --locale follows (it
// does when the next argument looks like a culture name and not like a
// number), and take a negative number that does not start with a digit
// (-.5, -Infinity) for a value rather than an option.
struct PreparedArguments {
    std::vector<std::string> args; // without the program name and without --locale
    LocaleChoice locale;
    std::string error; // a usage error found on the way
};

PreparedArguments prepareArguments(const std::vector<std::string> &args);

} // namespace Rodtherm
