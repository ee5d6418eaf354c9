#pragma once

// rodtherm-cli's options, each defined once: its name, its value and its
// help. The parser, the negative-number rule and --help all read them here.

#include <span>
#include <string>
#include <string_view>

namespace Rodtherm {

enum class Takes {
    Nothing,
    Value, // always the next argument, or after "="
    OptionalValue, // the next argument only where it can be one
};

struct OptionSpec {
    std::string_view name; // with its dashes: "--profile"
    Takes takes;
    std::string_view value; // its name in --help: "N", "FILE"
    std::string_view help;
};

std::span<const OptionSpec> commandOptions();

// The option of that name (its "=value" part ignored); null if none.
const OptionSpec *optionNamed(std::string_view arg);

// Whether an argument is meant as an option: "--" and a name, or "-" and a
// letter, before any "--".
bool looksLikeOption(std::string_view arg);

// "unknown option '--prfile'", with "; did you mean '--profile'?" where a
// known option is within two edits or starts with it.
std::string unknownOption(std::string_view arg);

// A count: a whole number in [low, high] written in decimal digits.
bool readCount(std::string_view text, long long low, long long high, long long &count);

// "--profile takes a count, a whole number of <what> from 1 to 100000000, not '4.5'"
std::string badCount(std::string_view option, std::string_view what, long long low, long long high,
                     std::string_view text);

// The text of --help: the usage lines, the description and the options,
// every line at most width columns.
std::string helpText(std::string_view description, std::size_t width = 80);

} // namespace Rodtherm
