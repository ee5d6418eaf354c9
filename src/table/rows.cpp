#include "table/rows.hpp"

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "model/inverse_batch.hpp"
#include "table/reports.hpp"
#include "text/decimal_conversion.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <system_error>

namespace Rodtherm {

namespace {

constexpr std::uint32_t kNotSolved = UINT32_MAX;

void solveAll(Quantity unknown, const double *a, const double *b, const double *c, double *out, std::size_t n)
{
    // The batch forms of solveFor's functions, bit for bit, known[0..2] as a, b, c.
    switch (unknown) {
    case Quantity::q:
        HeatDensities(a, b, c, out, n);
        return;
    case Quantity::R:
        Radii(a, b, c, out, n);
        return;
    case Quantity::Ts:
        SurfaceTemperatures(a, b, c, out, n);
        return;
    case Quantity::T0:
        break;
    }
    CenterTemperatures(a, b, c, out, n);
}

// The value in another unit, from its exact decimal, rounded once.
double inUnit(double value, DecimalShift shift)
{
    if (shift.none() || !std::isfinite(value))
        return value;
    // The exact decimal of value = M 2^(e-53), M < 2^53: its fraction has at
    // most 53 - e digits (2^-k has k), its integer part at most
    // floor(e log10 2) + 1 <= e * 30103 / 100000 + 1; leading zeros of a
    // fraction are not significant. So this many significant digits, less
    // than 767 + 2 for any double, write it exactly.
    int e = 0;
    std::frexp(value, &e);
    const int digits = std::max(0, e * 30103 / 100000 + 1) + std::max(0, 53 - e) + 1;
    std::array<char, 800> text;
    const auto [end, ec] = writeScientific(text.data(), text.data() + text.size(), value, std::min(digits, 780));
    if (ec != std::errc())
        return value;
    static const NumberSymbols invariant = invariantSymbols();
    return readNumber(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())), invariant, shift)
            .value();
}

bool isBlankCell(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

RowSolver::RowSolver(const CsvFormat &format, const TableColumns &table)
    : format_(format)
    , numbers_(format)
    , pointIsDecimal_(format.symbols.decimal == ".")
    , table_(table)
{ }

namespace {

bool isNumberSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A character that may stand in a number or around it, so that a number
// read from the front of a field does not tell where the field ends.
bool maySpellNumbers(char c)
{
    return isNumberSpace(c) || (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

} // namespace

bool RowSolver::readInPlace(std::string_view body, double values[3]) const
{
    const char *p = body.data();
    const char *const end = p + body.size();
    for (int k = 0; k < 3; ++k) {
        // As readPlainNumber reads the field: spaces, an ASCII sign, a digit
        // or a point first, what from_chars reads, spaces.
        while (p != end && isNumberSpace(*p))
            ++p;
        const bool plus = p != end && *p == '+';
        p += plus;
        const char *lead = p != end && !plus && *p == '-' ? p + 1 : p;
        if (lead == end || !((*lead >= '0' && *lead <= '9') || *lead == '.'))
            return false;
        const auto [next, ec] = readDecimal(p, end, values[k]);
        if (ec != std::errc() || (!pointIsDecimal_ && std::memchr(lead, '.', static_cast<std::size_t>(next - lead))))
            return false;
        p = next;
        while (p != end && isNumberSpace(*p))
            ++p;
        // The delimiter spells no number, so the field ends here or is no number.
        if (k < 2 && (p == end || *p++ != format_.delimiter))
            return false;
    }
    return p == end;
}

bool RowSolver::readSplit(std::string_view body, const ColumnLayout &layout, double values[3],
                          std::uint32_t &fields) const
{
    const std::size_t needed = layout.width();
    const std::size_t most = layout.named ? std::max(layout.headerWidth, needed) : 3;
    constexpr std::size_t kFew = 8;
    if (most > kFew || std::memchr(body.data(), '"', body.size()))
        return false;
    // Without a quote the fields are the text between delimiters.
    std::array<const char *, kFew + 1> starts;
    std::size_t count = 1;
    starts[0] = body.data();
    const char *const end = body.data() + body.size();
    for (const char *p = body.data(); p != end; ++p) {
        p = static_cast<const char *>(std::memchr(p, format_.delimiter, static_cast<std::size_t>(end - p)));
        if (!p)
            break;
        if (count == most)
            return false;
        starts[count++] = p + 1;
    }
    if (count < needed)
        return false;
    fields = static_cast<std::uint32_t>(count);
    starts[count] = end + 1;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t at = layout.column[k];
        if (!readPlainNumber(std::string_view(starts[at], static_cast<std::size_t>(starts[at + 1] - 1 - starts[at])),
                             pointIsDecimal_, values[k]))
            return false;
    }
    return true;
}

bool RowSolver::read(std::string_view body, bool inPlace, double values[3], std::uint32_t &fields) const
{
    fields = 0;
    if (inPlace ? readInPlace(body, values) : readSplit(body, table_.reader.layout(), values, fields))
        return true;
    fields = 0;
    // What the fast readings leave, the table's rules read, and word its report.
    const RowOutcome outcome = table_.reader.row(body);
    std::copy(outcome.known.begin(), outcome.known.end(), values);
    return outcome.kind == RowOutcome::Solve;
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
        reports += linePrefix(format_.language, number) + outcome.text + '\n';
        ++counts.bad;
        return;
    }
    appendResult(out, solveFor(table_.reader.layout().unknown, outcome.known.data()));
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
    if (!table_.reader.layout().plain())
        return writeRewritten(bytes, firstLine, out, reports, longReport, bodiesApart);
    const std::span<const RowSpan> rows(rows_);
    // Each on its own: a resize that ran out of memory leaves the others
    // as they were, and the next batch must not find them short.
    for (std::vector<double> *values : {&q_, &R_, &Ts_, &T_}) {
        if (values->size() < rows.size())
            values->resize(rows.size());
    }
    if (solved_.size() < rows.size())
        solved_.resize(rows.size());
    if (fields_.size() < rows.size())
        fields_.resize(rows.size());
    // The columns were decided before this batch came.
    const ColumnLayout &layout = table_.reader.layout();
    const bool inPlace = layout.column == std::array<std::size_t, 3> {0, 1, 2}
            && (!layout.named || layout.headerWidth == 3) && !maySpellNumbers(format_.delimiter);
    // Rows shorter than the header are padded, so that the result stands under its name.
    const bool mayPad = layout.named && layout.headerWidth > layout.width();
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpan &row = rows[i];
        double values[3];
        solved_[i] = kNotSolved;
        fields_[i] = 0;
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
        if (row.kind == RowKind::Row
            && read(std::string_view(bytes + row.begin, row.size), inPlace, values, fields_[i])) {
            q_[n] = values[0];
            R_[n] = values[1];
            Ts_[n] = values[2];
            solved_[i] = static_cast<std::uint32_t>(n++);
        }
    }
    solveAll(table_.reader.layout().unknown, q_.data(), R_.data(), Ts_.data(), T_.data(), n);

    // Written in place, then appended at once: each row has room for its
    // body, the delimiter, the widest number and a CRLF. The rare rows that
    // describe() words are appended to `out` between.
    const std::size_t rowRoom = 1 + numbers_.maxLength() + 2;
    std::size_t room = rows.size() * rowRoom;
    if (!bodiesApart) {
        for (const RowSpan &row : rows)
            room += row.size;
    }
    if (scratchSize_ < room) {
        scratch_.reset();
        scratch_.reset(new char[room]); // left uninitialised: every byte read is written first
        scratchSize_ = room;
    }
    char *const scratch = scratch_.get();
    char *o = scratch;
    RowCounts counts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpan &row = rows[i];
        const std::string_view body(bytes + row.begin, row.size);
        if (!bodiesApart) {
            std::memcpy(o, body.data(), body.size());
            o += body.size();
        }
        switch (row.kind) {
        case RowKind::Verbatim:
        case RowKind::Lines:
            continue;
        case RowKind::PassThrough:
            if (layout.named)
                checkComment(body, firstLine + row.line, reports, counts);
            break;
        case RowKind::LongEnd:
            *o++ = format_.delimiter;
            reports += longReport;
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::TooLong:
            *o++ = format_.delimiter;
            reports += linePrefix(format_.language, firstLine + row.line)
                    + lineTooLong(format_.language, kMaxLineBytes, body) + '\n';
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::Row:
        case RowKind::FirstRow:
            if (mayPad && row.kind == RowKind::Row) {
                const std::size_t have = fields_[i] != 0 ? fields_[i] : table_.reader.fieldCount(body);
                for (std::size_t n = have; n < layout.headerWidth; ++n) {
                    out.append(scratch, o);
                    o = scratch;
                    out += format_.delimiter;
                }
            }
            *o++ = format_.delimiter;
            if (solved_[i] != kNotSolved) {
                // No solution is an empty cell, which spreadsheets and
                // pandas read as missing in a column of numbers.
                if (!std::isnan(T_[solved_[i]]))
                    o = numbers_.put(o, T_[solved_[i]]);
                ++counts.rows;
            } else {
                out.append(scratch, o);
                o = scratch;
                describe(body, row.kind, firstLine + row.line, out, reports, counts);
            }
            break;
        }
        const std::string_view lineEnd = lineEndText(row.end);
        std::memcpy(o, lineEnd.data(), lineEnd.size());
        o += lineEnd.size();
    }
    out.append(scratch, o);
    return counts;
}

void RowSolver::appendResult(std::string &out, double value) const
{
    if (!std::isnan(value))
        numbers_.append(out, value);
}

void RowSolver::checkComment(std::string_view body, std::uint64_t number, std::string &reports, RowCounts &counts) const
{
    const std::size_t mark = body.find_first_not_of(" \t");
    if (mark == std::string_view::npos || body[mark] != '#')
        return;
    if (table_.reader.row(body.substr(mark + 1)).kind != RowOutcome::Solve)
        return;
    reports += linePrefix(format_.language, number) + commentReadsAsRow(format_.language, body) + '\n';
    ++counts.rows;
    ++counts.bad;
}

void RowSolver::rewrite(std::string_view body, RowKind kind, std::uint64_t number, std::string &out,
                        std::string &reports, RowCounts &counts) const
{
    const ColumnLayout &layout = table_.reader.layout();
    const RowOutcome outcome = kind == RowKind::FirstRow ? table_.first : table_.reader.row(body);
    if (outcome.kind == RowOutcome::Header) {
        out += body;
        if (!outcome.text.empty()) {
            out += format_.delimiter;
            out += outcome.text;
        }
        return;
    }
    ++counts.rows;
    const std::string line = linePrefix(format_.language, number);
    bool bad = false;
    if (outcome.kind != RowOutcome::Solve) {
        reports += line + outcome.text + '\n';
        bad = true;
    }
    const std::vector<std::string_view> raw = rawFields(body, format_.delimiter);
    std::string filled;
    if (layout.fill != ColumnLayout::kNone) {
        std::vector<CsvField> fields(raw.size());
        splitFields(body, format_.delimiter, fields);
        const std::string_view cell = layout.fill < fields.size() ? fields[layout.fill].text : std::string_view();
        if (!isBlankCell(cell)) {
            reports += line + cellKept(format_.language, quantityName(layout.unknown), cell) + '\n';
            bad = true;
        } else if (outcome.kind == RowOutcome::Solve) {
            appendResult(filled, inUnit(solveFor(layout.unknown, outcome.known.data()), layout.fillShift));
        }
    }
    const std::size_t width = std::max(
            {raw.size(), layout.headerWidth, layout.fill != ColumnLayout::kNone ? layout.fill + 1 : std::size_t {0}});
    for (std::size_t i = 0; i < width; ++i) {
        if (i != 0)
            out += format_.delimiter;
        if (i == layout.fill && !filled.empty())
            out += filled;
        else if (i < raw.size())
            out += raw[i];
    }
    if (layout.appends()) {
        out += format_.delimiter;
        if (outcome.kind == RowOutcome::Solve) {
            const double *known = outcome.known.data();
            const double value = layout.radial != ColumnLayout::kNone
                    ? RadialTemperature(known[0], known[1], known[2], outcome.radius)
                    : solveFor(layout.unknown, known);
            appendResult(out, inUnit(value, layout.appendShift));
        }
    }
    counts.bad += bad;
}

RowCounts RowSolver::writeRewritten(const char *bytes, std::uint64_t firstLine, std::string &out, std::string &reports,
                                    std::string_view longReport, bool bodiesApart)
{
    RowCounts counts;
    for (const RowSpan &row : rows_) {
        const std::string_view body(bytes + row.begin, row.size);
        const std::uint64_t number = firstLine + row.line;
        switch (row.kind) {
        case RowKind::Verbatim:
        case RowKind::Lines:
            if (!bodiesApart)
                out += body;
            continue;
        case RowKind::PassThrough:
            if (!bodiesApart)
                out += body;
            checkComment(body, number, reports, counts);
            break;
        case RowKind::LongEnd:
            if (!bodiesApart)
                out += body;
            out += format_.delimiter;
            reports += longReport;
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::TooLong:
            if (!bodiesApart)
                out += body;
            out += format_.delimiter;
            reports += linePrefix(format_.language, number) + lineTooLong(format_.language, kMaxLineBytes, body) + '\n';
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::Row:
        case RowKind::FirstRow:
            if (!bodiesApart) {
                rewrite(body, row.kind, number, out, reports, counts);
                break;
            }
            // The caller writes the body: what follows it is ours.
            rewritten_.clear();
            rewrite(body, row.kind, number, rewritten_, reports, counts);
            if (std::string_view(rewritten_).starts_with(body)) {
                out.append(rewritten_, body.size());
            } else {
                reports += "line " + std::to_string(number) + ": longer than " + std::to_string(kMaxLineBytes / 64)
                        + " bytes: its cells are not filled in place\n";
                ++counts.bad;
                out += format_.delimiter;
            }
            break;
        }
        out += lineEndText(row.end);
    }
    return counts;
}

} // namespace Rodtherm
