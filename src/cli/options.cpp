#include "cli/options.hpp"

#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace Rodtherm {

namespace {

constexpr OptionSpec kOptions[] = {
        {"--solve-for", Takes::Value, "U",
         "the unknown: q, R, Ts or T0 (the default); the arguments are the other three in the order q R Ts T0"},
        {"--csv", Takes::OptionalValue, "[FILE...]",
         "read rows from the FILEs, one table each with its header (or from standard input): columns q, R, Ts and "
         "T0 by the header's names and units (any three; the fourth is appended, or filled in where it has a "
         "column; r adds the temperature T there), else the first three as for the arguments"},
        {"--profile", Takes::Value, "N", "print N+1 rows r,T from the centre to the surface"},
        {"--header", Takes::Nothing, "", "with --profile, a first row r,T"},
        {"--precision", Takes::Value, "N", "significant digits, 1-17 (17 round-trips)"},
        {"--locale", Takes::OptionalValue, "[NAME]",
         "numbers in the culture NAME (ru_RU, de_DE...) or, alone, in the current one; fields ';' where its "
         "decimal separator is ','"},
        {"--delimiter", Takes::Value, "C",
         "fields separated by the character C instead; tab or '\\t' for a tab; not a digit, e, E, + or -"},
        {"--columns", Takes::Value, "LIST",
         "with --csv, the header's other names for the columns: q=power,R=radius,Ts=surface (of q, R, Ts, T0 "
         "and r)"},
        {"--jobs", Takes::Value, "N", "threads for --csv (default: the CPUs this process may use)"},
        {"--escape-formulas", Takes::Nothing, "",
         "with --csv, for a spreadsheet: cells that start with =, +, -, @, tab or CR and are no number get a "
         "leading ' so that they show as text, not run as formulas"},
        {"--version", Takes::Nothing, "", "print the version and exit"},
        {"--help", Takes::Nothing, "", "print this help and exit"},
};

std::string_view nameOf(std::string_view arg)
{
    return arg.substr(0, arg.find('='));
}

std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Words of text broken into lines of at most width columns (a longer word
// stands alone), each after indent spaces but the first, which follows
// first.
void wrap(std::string &out, std::string first, std::string_view text, std::size_t indent, std::size_t width)
{
    std::string line = std::move(first);
    bool empty = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view word = text.substr(i, end - i);
        i = end + 1;
        if (word.empty())
            continue;
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.assign(indent, ' ');
            empty = true;
        }
        if (!empty)
            line += ' ';
        line += word;
        empty = false;
    }
    out += line + '\n';
}

} // namespace

std::span<const OptionSpec> commandOptions()
{
    return kOptions;
}

const OptionSpec *optionNamed(std::string_view arg)
{
    const std::string_view name = nameOf(arg);
    for (const OptionSpec &entry : kOptions) {
        if (entry.name == name)
            return &entry;
    }
    return name == "-h" ? &kOptions[std::size(kOptions) - 1] : nullptr;
}

bool looksLikeOption(std::string_view arg)
{
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    const char c = arg[1] == '-' && arg.size() > 2 ? arg[2] : arg[1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string unknownOption(std::string_view arg)
{
    const std::string_view name = nameOf(arg);
    std::string message = "unknown option " + quotedExcerpt(name, name.size());
    const OptionSpec *nearest = nullptr;
    std::size_t best = 3;
    const std::string_view bare = name.substr(
            name.find_first_not_of('-') == std::string_view::npos ? name.size() : name.find_first_not_of('-'));
    for (const OptionSpec &entry : kOptions) {
        const std::string_view candidate = entry.name.substr(2);
        std::size_t d = editDistance(bare, candidate);
        if (bare.size() >= 2 && candidate.starts_with(bare))
            d = std::min<std::size_t>(d, 1);
        if (d < best) {
            best = d;
            nearest = &entry;
        }
    }
    if (nearest && bare.size() >= 2)
        message += "; did you mean '" + std::string(nearest->name) + "'?";
    return message;
}

bool readCount(std::string_view text, long long low, long long high, long long &count)
{
    if (text.empty() || text.size() > 18)
        return false;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return false;
    count = value;
    return true;
}

std::string badCount(std::string_view option, std::string_view what, long long low, long long high,
                     std::string_view text)
{
    return std::string(option) + " takes a count, a whole number of " + std::string(what) + " from "
            + std::to_string(low) + " to " + std::to_string(high) + ", not " + quotedExcerpt(text, text.size());
}

std::string helpText(std::string_view description, std::size_t width)
{
    std::string out;
    out += "Usage: rodtherm-cli [OPTIONS] q R Ts\n";
    out += "       rodtherm-cli --solve-for U [OPTIONS] A B C\n";
    out += "       rodtherm-cli --csv [FILE...] [OPTIONS]\n";
    out += "       rodtherm-cli --profile N [OPTIONS] q R Ts\n\n";
    // The description's own line breaks are kept; its lines must fit.
    out += description;
    if (!description.empty() && description.back() != '\n')
        out += '\n';
    out += "\nOptions:\n";
    constexpr std::size_t kHelpColumn = 22;
    for (const OptionSpec &entry : kOptions) {
        std::string head = "  " + std::string(entry.name);
        if (!entry.value.empty())
            head += " " + std::string(entry.value);
        if (entry.name == "--help")
            head = "  -h, --help";
        if (head.size() + 2 > kHelpColumn) {
            out += head + '\n';
            head.assign(kHelpColumn, ' ');
        } else {
            head.resize(kHelpColumn, ' ');
        }
        wrap(out, head, entry.help, kHelpColumn, width);
    }
    return out;
}

} // namespace Rodtherm
