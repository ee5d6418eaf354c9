#include "cli/csv_rows.hpp"

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Rodtherm {

namespace {

constexpr std::uint32_t kNotSolved = UINT32_MAX;

void solveAll(Quantity unknown, const double *a, const double *b, const double *c, double *out, std::size_t n)
{
    if (unknown == Quantity::T0) {
        CenterTemperatures(a, b, c, out, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double known[3] = {a[i], b[i], c[i]};
        out[i] = solveFor(unknown, known);
    }
}

} // namespace

RowSolver::RowSolver(const CsvFormat &format, const TableColumns &table)
    : format_(format)
    , numbers_(format)
    , pointIsDecimal_(format.symbols.decimal == ".")
    , table_(table)
{ }

bool RowSolver::read(std::string_view body, double values[3]) const
{
    auto number = [&](std::string_view text, double &value) {
        return readPlainNumber(text, pointIsDecimal_, value)
                || readNumber(text, format_.symbols, value) == Read::Number;
    };
    const char delimiter = format_.delimiter;
    if (!table_.reader.plain() || std::memchr(body.data(), '"', body.size())) {
        const RowOutcome outcome = table_.reader.row(body);
        std::copy(outcome.known.begin(), outcome.known.end(), values);
        return outcome.kind == RowOutcome::Solve;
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
    const RowOutcome outcome = kind == RowKind::FirstRow ? table_.first : table_.reader.row(body);
    if (outcome.kind == RowOutcome::Header) {
        out += outcome.text;
        return;
    }
    ++counts.rows;
    if (outcome.kind == RowOutcome::Bad) {
        reports += "line " + std::to_string(number) + ": " + outcome.text + '\n';
        ++counts.bad;
        return;
    }
    numbers_.append(out, solveFor(table_.reader.layout().unknown, outcome.known.data()));
}

RowCounts RowSolver::write(const char *bytes, std::span<const RowSpan> pieces, std::uint64_t firstLine,
                           std::string &out, std::string &reports, std::string_view longReport, bool bodiesApart)
{
    rows_.clear();
    for (const RowSpan &piece : pieces) {
        if (piece.kind != RowKind::Lines) {
            rows_.push_back(piece);
            continue;
        }
        std::uint32_t at = piece.begin, line = piece.line;
        for (const std::uint32_t end = piece.begin + piece.size; at < end; ++line) {
            const char *lf = static_cast<const char *>(std::memchr(bytes + at, '\n', end - at));
            RowSpan row {at, static_cast<std::uint32_t>(lf - (bytes + at)), line, LineEnd::Lf, RowKind::Row};
            if (row.size > 0 && bytes[at + row.size - 1] == '\r') {
                --row.size;
                row.end = LineEnd::CrLf;
            }
            row.kind = plainLineKind(std::string_view(bytes + at, row.size), format_.delimiter);
            rows_.push_back(row);
            at = static_cast<std::uint32_t>(lf + 1 - bytes);
        }
    }
    const std::span<const RowSpan> rows(rows_);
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
        // The first row decided the columns of all the others.
        if (row.kind == RowKind::FirstRow) {
            if (table_.first.kind == RowOutcome::Solve) {
                std::copy(table_.first.known.begin(), table_.first.known.end(), values);
                q_[n] = values[0];
                R_[n] = values[1];
                Ts_[n] = values[2];
                solved_[i] = static_cast<std::uint32_t>(n++);
            }
            continue;
        }
        if (row.kind == RowKind::Row && read(std::string_view(bytes + row.begin, row.size), values)) {
            q_[n] = values[0];
            R_[n] = values[1];
            Ts_[n] = values[2];
            solved_[i] = static_cast<std::uint32_t>(n++);
        }
    }
    solveAll(table_.reader.layout().unknown, q_.data(), R_.data(), Ts_.data(), T_.data(), n);

    RowCounts counts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpan &row = rows[i];
        const std::string_view body(bytes + row.begin, row.size);
        if (!bodiesApart)
            out.append(body);
        switch (row.kind) {
        case RowKind::Verbatim:
        case RowKind::Lines:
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
