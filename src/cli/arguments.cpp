#include "cli/arguments.hpp"

#include "cli/csv.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string_view>
#include <utility>

namespace Rodtherm {

NumberSymbols LocaleChoice::symbols() const
{
    if (!given)
        return invariantSymbols();
    return name ? NumberSymbols::forLocale(*name) : NumberSymbols::current();
}

namespace {

// ll, ll_CC, ll-Script-CC, with a codeset and a modifier; C and POSIX.
bool looksLikeCultureName(const std::string &text)
{
    static const std::regex name(
            "([A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})*|C|POSIX)(\\.[A-Za-z0-9_-]+)?(@[A-Za-z0-9_-]+)?");
    double value = 0;
    return std::regex_match(text, name) && readNumber(text, invariantSymbols(), value) == Read::NotNumber;
}

// Options whose value is always the next argument.
bool takesValue(std::string_view arg)
{
    return arg == "--precision" || arg == "--profile" || arg == "--jobs" || arg == "--delimiter";
}

} // namespace

PreparedArguments prepareArguments(const std::vector<std::string> &args)
{
    PreparedArguments prepared;
    std::vector<std::string> rest;
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) {
        const std::string &arg = args[i];
        if (takesValue(arg) && i + 1 < args.size()) {
            rest.push_back(arg);
            rest.push_back(args[++i]);
        } else if (arg == "--locale") {
            prepared.locale.given = true;
            prepared.locale.name.reset();
            if (i + 1 < args.size() && looksLikeCultureName(args[i + 1]))
                prepared.locale.name = args[++i];
        } else if (arg.starts_with("--locale=")) {
            prepared.locale.given = true;
            prepared.locale.name = arg.substr(std::string_view("--locale=").size());
            if (prepared.locale.name->empty())
                prepared.error = "--locale=: a culture name is needed";
        } else {
            rest.push_back(arg);
        }
    }
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    // Only "-" and a digit is a number to the option parser; anything else
    // after a "-" is an option to it unless it comes after "--".
    const NumberSymbols symbols = prepared.locale.symbols();
    for (std::size_t j = 0; j < rest.size() && rest[j] != "--"; ++j) {
        std::string &arg = rest[j];
        if (takesValue(arg) || arg == "--csv") {
            ++j;
            continue;
        }
        double value = 0;
        if (arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) && arg[1] != '-'
            && readNumber(arg, symbols, value) != Read::NotNumber) {
            // White space before a number is allowed, and hides the sign.
            arg.insert(arg.begin(), ' ');
        }
    }
    prepared.args = std::move(rest);
    return prepared;
}

} // namespace Rodtherm
