#pragma once

// rodtherm-cli's command line, read against the one table of its options
// (cli/options.hpp): every usage error is found here, with its message.

#include "model/quantities.hpp"
#include "text/number_text.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Rodtherm {

// The culture asked for with --locale: none, the current one, or a name.
struct LocaleChoice {
    bool given = false;
    std::optional<std::string> name;

    NumberSymbols symbols() const;
};

struct CommandLine {
    std::vector<std::string> values; // the arguments that are not options
    Quantity unknown = Quantity::T0;
    bool solveForGiven = false;
    bool csv = false;
    std::vector<std::string> csvFiles; // read as one table, each with its header; none or "-": the standard input
    long long profile = 0; // 0: no profile
    bool header = false;
    bool escapeFormulas = false;
    int precision = 15;
    LocaleChoice locale;
    std::optional<char> delimiter;
    // --columns q=power,R=radius: the quantity's name, then the header's.
    std::vector<std::pair<std::string, std::string>> columnNames;
    unsigned jobs = 0; // 0: the CPUs the process may use
    bool help = false;
    bool version = false;
    std::string error; // a usage error, without the program's name
};

// A negative number is a value, not an option, also where no digit follows
// its sign (-.5, -Infinity); after "--" every argument is a value.
CommandLine parseCommandLine(const std::vector<std::string> &args);

} // namespace Rodtherm
