#include "cli/csv.hpp"

#include "model/center_temperature.hpp"

#include <array>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace Rodtherm {

NumberSymbols invariantSymbols()
{
    return {".", "", "+", "-", "NaN", "Infinity"};
}

namespace {

constexpr std::string_view kColumns[] = {"q", "R", "Ts"};

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

bool isComment(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\v\f");
    return first != std::string_view::npos && line[first] == '#';
}

// Splits "a,b,c" into exactly three fields; false for any other count.
bool splitRow(std::string_view line, std::array<std::string_view, 3> &fields, std::size_t &count)
{
    count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (count < fields.size())
            fields[count] = field;
        ++count;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return count == fields.size();
}

enum class Read { Number, NotNumber, Overflow };

Read readField(std::string_view text, const NumberSymbols &symbols, double &value)
{
    try {
        value = parseNumber(text, symbols);
        return Read::Number;
    } catch (const NumberOverflowError &) {
        return Read::Overflow;
    } catch (const NumberFormatError &) {
        return Read::NotNumber;
    }
}

} // namespace

bool solveCsv(std::istream &in, std::ostream &out, std::ostream &err, int precision)
{
    const NumberSymbols symbols = invariantSymbols();
    bool allRead = true;
    bool seenContent = false;
    std::string line;
    for (long long number = 1; std::getline(in, line); ++number) {
        std::string_view body = line;
        const bool crlf = !body.empty() && body.back() == '\r';
        if (crlf)
            body.remove_suffix(1);
        const std::string_view end = crlf ? "\r\n" : "\n";

        if (isBlank(body) || isComment(body)) {
            out << line << '\n';
            continue;
        }
        const bool first = !seenContent;
        seenContent = true;

        std::array<std::string_view, 3> fields;
        std::size_t count = 0;
        if (!splitRow(body, fields, count)) {
            err << "line " << number << ": expected 3 columns q,R,Ts, found " << count << '\n';
            out << body << ',' << end;
            allRead = false;
            continue;
        }

        std::array<double, 3> values{};
        std::array<Read, 3> reads{};
        for (std::size_t i = 0; i < fields.size(); ++i)
            reads[i] = readField(fields[i], symbols, values[i]);

        if (first && reads[0] == Read::NotNumber && reads[1] == Read::NotNumber && reads[2] == Read::NotNumber) {
            out << body << ",T0" << end;
            continue;
        }
        std::size_t bad = 0;
        while (bad < reads.size() && reads[bad] == Read::Number)
            ++bad;
        if (bad < reads.size()) {
            err << "line " << number << ": " << kColumns[bad] << " '" << fields[bad] << "' "
                << (reads[bad] == Read::Overflow ? "is beyond the range of double" : "is not a number") << '\n';
            out << body << ',' << end;
            allRead = false;
            continue;
        }
        out << body << ',' << formatNumber(CenterTemperature(values[0], values[1], values[2]), symbols, precision)
            << end;
    }
    return allRead;
}

} // namespace Rodtherm
