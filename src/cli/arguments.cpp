#include "cli/arguments.hpp"

#include "cli/csv.hpp"
#include "cli/options.hpp"
#include "table/columns.hpp"
#include "text/escape.hpp"
#include "text/icu_symbols.hpp"
#include "text/number_words.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace Rodtherm {

NumberSymbols LocaleChoice::symbols() const
{
    if (!given)
        return invariantSymbols();
    return name ? symbolsForLocale(*name) : currentSymbols();
}

namespace {

// What follows a bare --locale is its name where it cannot be a value: it
// starts with a letter, as every culture name does (ru_RU, C, POSIX,
// Russian_Russia.1251), and is no number (inf, NaN). A name ICU does not
// know is then reported by its name, not counted as one value too many.
bool looksLikeCultureName(const std::string &text)
{
    const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    const ParsedNumber number = readNumber(text, invariantSymbols());
    return letter && !number && number.fault().problem != NumberProblem::Overflow;
}

bool isNumber(const std::string &arg, const NumberSymbols &symbols)
{
    const ParsedNumber number = readNumber(arg, symbols);
    return number || number.fault().problem == NumberProblem::Overflow;
}

struct Occurrence {
    const OptionSpec *entry;
    std::optional<std::string> value;
};

// Walks the arguments against the option table: the options with their
// values, and the rest. Only the first usage error is kept.
struct Scan {
    std::vector<Occurrence> options;
    std::vector<std::string> values;
    std::string error;
};

Scan scan(const std::vector<std::string> &args, const NumberSymbols &symbols)
{
    Scan s;
    auto fail = [&](std::string message) {
        if (s.error.empty())
            s.error = std::move(message);
    };
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") {
            s.values.insert(s.values.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (!looksLikeOption(arg) || isNumber(arg, symbols)) {
            s.values.push_back(arg);
            continue;
        }
        const OptionSpec *entry = optionNamed(arg);
        if (!entry) {
            fail(unknownOption(arg));
            continue;
        }
        if (!seen.insert(entry->name).second)
            fail(std::string(entry->name) + " given twice");
        Occurrence o {entry, std::nullopt};
        const std::size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            if (entry->takes == Takes::Nothing)
                fail(std::string(entry->name) + " takes no value");
            o.value = arg.substr(equals + 1);
        } else if (entry->takes == Takes::Value) {
            if (i + 1 < args.size())
                o.value = args[++i];
            else
                fail(std::string(entry->name) + " needs a value");
        } else if (entry->takes == Takes::OptionalValue && i + 1 < args.size()) {
            // --locale takes what looks like a culture name, --csv a file
            // name or "-", never an option.
            const std::string &next = args[i + 1];
            const bool take = entry->name == "--locale" ? looksLikeCultureName(next)
                                                        : next.empty() || next[0] != '-' || next == "-";
            if (take)
                o.value = args[++i];
        }
        s.options.push_back(std::move(o));
    }
    return s;
}

std::optional<char> delimiterNamed(const std::string &text)
{
    if (text == "tab" || text == "\\t" || text == "\t")
        return '\t';
    // A character that can stand inside a written number would split it.
    const bool usable = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80 && text[0] != '"'
            && text[0] != '\r' && text[0] != '\n' && text[0] != '\0' && !(text[0] >= '0' && text[0] <= '9')
            && text[0] != 'e' && text[0] != 'E' && text[0] != '+' && text[0] != '-';
    return usable ? std::optional<char>(text[0]) : std::nullopt;
}

// "q=power,R=radius": pairs of a column's quantity and its name.
std::optional<std::vector<std::pair<std::string, std::string>>> columnNamesIn(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string pair = text.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || equals + 1 == pair.size())
            return std::nullopt;
        std::string quantity = pair.substr(0, equals);
        if (quantity != "R" && quantity != "r") {
            const std::optional<Quantity> q = quantityNamed(quantity);
            if (!q || *q == Quantity::R || quantity.find('[') != std::string::npos)
                return std::nullopt;
            quantity = std::string(quantityName(*q));
        }
        out.emplace_back(quantity, pair.substr(equals + 1));
        if (end == text.size())
            return out;
        at = end + 1;
    }
}

std::string namesOf(const std::array<Quantity, 3> &quantities)
{
    return std::string(quantityName(quantities[0])) + " " + std::string(quantityName(quantities[1])) + " "
            + std::string(quantityName(quantities[2]));
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string> &args)
{
    CommandLine line;
    // The culture first: it decides which arguments are negative numbers.
    for (const Occurrence &o : scan(args, invariantSymbols()).options) {
        if (o.entry->name == "--locale") {
            line.locale.given = true;
            line.locale.name = o.value;
        }
    }
    const Scan s = scan(args, line.locale.symbols());
    line.error = s.error;
    line.values = s.values;
    auto fail = [&](std::string message) {
        if (line.error.empty())
            line.error = std::move(message);
    };
    for (const Occurrence &o : s.options) {
        const std::string_view name = o.entry->name;
        const std::string value = o.value.value_or("");
        long long count = 0;
        if (name == "--help") {
            line.help = true;
        } else if (name == "--version") {
            line.version = true;
        } else if (name == "--header") {
            line.header = true;
        } else if (name == "--escape-formulas") {
            line.escapeFormulas = true;
        } else if (name == "--csv") {
            line.csv = true;
            if (o.value)
                line.csvFiles.push_back(value);
        } else if (name == "--locale") {
            if (o.value && o.value->empty())
                fail("--locale=: a culture name is needed");
        } else if (name == "--solve-for") {
            const std::optional<Quantity> q = quantityNamed(value);
            if (!q || value.find('[') != std::string::npos)
                fail("--solve-for takes q, R, Ts or T0, not " + quotedExcerpt(value, value.size()));
            else {
                line.unknown = *q;
                line.solveForGiven = true;
            }
        } else if (name == "--profile") {
            if (readCount(value, 1, 100000000, count))
                line.profile = count;
            else
                fail(badCount(name, "steps", 1, 100000000, value));
        } else if (name == "--precision") {
            if (readCount(value, 1, 17, count))
                line.precision = static_cast<int>(count);
            else
                fail(badCount(name, "significant digits", 1, 17, value));
        } else if (name == "--jobs") {
            if (readCount(value, 1, 1024, count))
                line.jobs = static_cast<unsigned>(count);
            else
                fail(badCount(name, "threads", 1, 1024, value));
        } else if (name == "--delimiter") {
            line.delimiter = delimiterNamed(value);
            if (!line.delimiter)
                fail("--delimiter takes one ASCII character other than a quote, a digit, e, E, + and -, or tab, not "
                     + quotedExcerpt(value, value.size()));
        } else if (name == "--columns") {
            if (auto names = columnNamesIn(value))
                line.columnNames = std::move(*names);
            else
                fail("--columns takes NAME=HEADER pairs separated by ',', NAME one of q, R, Ts, T0 and r, not "
                     + quotedExcerpt(value, value.size()));
        }
    }
    if (line.help || line.version)
        return line;
    if (line.csv && line.profile != 0)
        fail("--csv and --profile do not go together");
    if (!line.columnNames.empty() && !line.csv)
        fail("--columns goes with --csv");
    if (line.header && line.profile == 0)
        fail("--header goes with --profile");
    if (line.escapeFormulas && !line.csv)
        fail("--escape-formulas goes with --csv");
    // Its ' would need quotes that an unquoted cell has not.
    if (line.escapeFormulas && line.delimiter == '\'')
        fail("--escape-formulas does not go with --delimiter \"'\"");
    if (line.profile != 0 && line.unknown != Quantity::T0)
        fail("--profile goes with --solve-for T0 only");
    // --csv's files may come after other options (--csv --jobs 3 rows.csv):
    // the arguments left over are then more files, unless one is a number.
    if (line.csv) {
        const bool numbers = std::any_of(line.values.begin(), line.values.end(), [&](const std::string &value) {
            return isNumber(value, line.locale.symbols());
        });
        if (numbers)
            fail("--csv takes its rows from a file, not from arguments");
        else
            line.csvFiles.insert(line.csvFiles.end(), line.values.begin(), line.values.end());
        line.values.clear();
    }
    // An empty name is an unset variable ("--csv $FILE"), not the standard input.
    if (std::find(line.csvFiles.begin(), line.csvFiles.end(), std::string()) != line.csvFiles.end())
        fail("cannot open '': a file name is needed, or - for the standard input");
    if (!line.csv && line.values.size() != 3)
        fail("three values are needed, " + namesOf(knownQuantities(line.unknown)) + ", or --csv");
    return line;
}

} // namespace Rodtherm
