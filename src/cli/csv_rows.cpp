#include "cli/csv_rows.hpp"

#include "model/center_temperature.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Rodtherm {

namespace {

constexpr std::string_view kColumns[] = {"q", "R", "Ts"};
constexpr std::uint32_t kNotSolved = UINT32_MAX;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isSpace);
}

// One field of a row; a quoted field is held without its quotes.
struct Field {
    std::string_view text;
    std::string unquoted; // where doubled quotes had to be undone
};

// Reads a field in double quotes at the start of the text, with white space
// around it; false if the text does not hold one that ends at a delimiter or
// at the end. On success `rest` is what follows the field.
bool readQuoted(std::string_view text, char delimiter, Field &field, std::string_view &rest)
{
    auto notSpace = [delimiter](char c) { return c == delimiter || !isSpace(c); };
    std::size_t open = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), notSpace) - text.begin());
    if (open == text.size() || text[open] != '"')
        return false;
    bool doubled = false;
    std::size_t close = open + 1;
    for (;; ++close) {
        if (close >= text.size())
            return false;
        if (text[close] != '"')
            continue;
        if (close + 1 < text.size() && text[close + 1] == '"') {
            doubled = true;
            ++close;
            continue;
        }
        break;
    }
    const std::size_t after = static_cast<std::size_t>(
            std::find_if(text.begin() + static_cast<std::ptrdiff_t>(close) + 1, text.end(), notSpace) - text.begin());
    if (after != text.size() && text[after] != delimiter)
        return false;
    field.text = text.substr(open + 1, close - open - 1);
    if (doubled) {
        field.unquoted.clear();
        for (std::size_t i = 0; i < field.text.size(); ++i) {
            field.unquoted += field.text[i];
            i += field.text[i] == '"';
        }
        field.text = field.unquoted;
    }
    rest = text.substr(after);
    return true;
}

// Splits a row into fields, keeping the first three; returns how many
// there are. A field that opens a quote it does not close properly is
// taken as it stands, up to the next delimiter.
std::size_t splitRow(std::string_view line, char delimiter, std::array<Field, 3> &fields)
{
    std::size_t count = 0;
    for (;;) {
        Field scratch;
        Field &field = count < fields.size() ? fields[count] : scratch;
        std::string_view rest;
        if (!readQuoted(line, delimiter, field, rest)) {
            const std::size_t end = line.find(delimiter);
            field.text = line.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view {} : line.substr(end);
        }
        ++count;
        if (rest.empty())
            return count;
        line = rest.substr(1);
    }
}

void solveAll(const double *q, const double *R, const double *Ts, double *T, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        T[i] = CenterTemperature(q[i], R[i], Ts[i]);
}

} // namespace

RowSolver::RowSolver(const CsvFormat &format)
    : format_(format)
    , numbers_(format)
    , pointIsDecimal_(format.symbols.decimal == ".")
{ }

bool RowSolver::read(std::string_view body, double values[3]) const
{
    auto number = [&](std::string_view text, double &value) {
        return readPlainNumber(text, pointIsDecimal_, value)
                || readNumber(text, format_.symbols, value) == Read::Number;
    };
    const char delimiter = format_.delimiter;
    if (std::memchr(body.data(), '"', body.size())) {
        std::array<Field, 3> fields;
        if (splitRow(body, delimiter, fields) != 3)
            return false;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!number(fields[i].text, values[i]))
                return false;
        }
        return true;
    }
    const std::size_t first = body.find(delimiter);
    if (first == std::string_view::npos)
        return false;
    const std::size_t second = body.find(delimiter, first + 1);
    if (second == std::string_view::npos || body.find(delimiter, second + 1) != std::string_view::npos)
        return false;
    return number(body.substr(0, first), values[0]) && number(body.substr(first + 1, second - first - 1), values[1])
            && number(body.substr(second + 1), values[2]);
}

void RowSolver::describe(std::string_view body, RowKind kind, std::uint64_t number, std::string &out,
                         std::string &reports, RowCounts &counts) const
{
    auto report = [&](const std::string &what) {
        reports += "line " + std::to_string(number) + ": " + what + '\n';
        ++counts.bad;
    };
    std::array<Field, 3> fields;
    if (const std::size_t count = splitRow(body, format_.delimiter, fields); count != fields.size()) {
        ++counts.rows;
        const std::string d(1, format_.delimiter);
        report("expected 3 columns q" + d + "R" + d + "Ts, found " + std::to_string(count));
        return;
    }
    std::array<double, 3> values {};
    std::array<Read, 3> reads {};
    for (std::size_t i = 0; i < fields.size(); ++i)
        reads[i] = readNumber(fields[i].text, format_.symbols, values[i]);
    auto isName = [&](std::size_t i) { return reads[i] == Read::NotNumber && !isBlank(fields[i].text); };
    if (kind == RowKind::FirstRow && isName(0) && isName(1) && isName(2)) {
        out += csvField("T0", format_.delimiter);
        return;
    }
    ++counts.rows;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i] != Read::Number) {
            report(whatIsWrong(kColumns[i], fields[i].text, reads[i]));
            return;
        }
    }
    numbers_.append(out, CenterTemperature(values[0], values[1], values[2]));
}

RowCounts RowSolver::write(const char *bytes, std::span<const RowSpan> rows, std::uint64_t firstLine, std::string &out,
                           std::string &reports, std::string_view longReport)
{
    if (solved_.size() < rows.size()) {
        solved_.resize(rows.size());
        q_.resize(rows.size());
        R_.resize(rows.size());
        Ts_.resize(rows.size());
        T_.resize(rows.size());
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpan &row = rows[i];
        double values[3];
        solved_[i] = kNotSolved;
        if ((row.kind == RowKind::Row || row.kind == RowKind::FirstRow)
            && read(std::string_view(bytes + row.begin, row.size), values)) {
            q_[n] = values[0];
            R_[n] = values[1];
            Ts_[n] = values[2];
            solved_[i] = static_cast<std::uint32_t>(n++);
        }
    }
    solveAll(q_.data(), R_.data(), Ts_.data(), T_.data(), n);

    RowCounts counts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpan &row = rows[i];
        const std::string_view body(bytes + row.begin, row.size);
        out.append(body);
        switch (row.kind) {
        case RowKind::Verbatim:
            continue;
        case RowKind::PassThrough:
            break;
        case RowKind::LongEnd:
            out += format_.delimiter;
            reports += longReport;
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::TooLong:
            out += format_.delimiter;
            reports += "line " + std::to_string(firstLine + row.line) + ": longer than " + std::to_string(kMaxLineBytes)
                    + " bytes: " + quotedExcerpt(body, body.size()) + '\n';
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::Row:
        case RowKind::FirstRow:
            out += format_.delimiter;
            if (solved_[i] != kNotSolved) {
                numbers_.append(out, T_[solved_[i]]);
                ++counts.rows;
            } else {
                describe(body, row.kind, firstLine + row.line, out, reports, counts);
            }
            break;
        }
        out.append(lineEndText(row.end));
    }
    return counts;
}

} // namespace Rodtherm
