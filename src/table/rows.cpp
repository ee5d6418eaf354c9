#include "table/rows.hpp"

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "text/decimal_conversion.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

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

bool RowSolver::readSplit(std::string_view body, const ColumnLayout &layout, double values[3]) const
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
    starts[count] = end + 1;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t at = layout.column[k];
        if (!readPlainNumber(std::string_view(starts[at], static_cast<std::size_t>(starts[at + 1] - 1 - starts[at])),
                             pointIsDecimal_, values[k]))
            return false;
    }
    return true;
}

bool RowSolver::read(std::string_view body, bool inPlace, double values[3]) const
{
    if (inPlace ? readInPlace(body, values) : readSplit(body, table_.reader.layout(), values))
        return true;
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
    // Each on its own: a resize that ran out of memory leaves the others
    // as they were, and the next batch must not find them short.
    for (std::vector<double> *values : {&q_, &R_, &Ts_, &T_}) {
        if (values->size() < rows.size())
            values->resize(rows.size());
    }
    if (solved_.size() < rows.size())
        solved_.resize(rows.size());
    // The columns were decided before this batch came.
    const ColumnLayout &layout = table_.reader.layout();
    const bool inPlace = layout.column == std::array<std::size_t, 3> {0, 1, 2}
            && (!layout.named || layout.headerWidth == 3) && !maySpellNumbers(format_.delimiter);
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
        if (row.kind == RowKind::Row && read(std::string_view(bytes + row.begin, row.size), inPlace, values)) {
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
            break;
        case RowKind::LongEnd:
            *o++ = format_.delimiter;
            reports += longReport;
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::TooLong:
            *o++ = format_.delimiter;
            reports += "line " + std::to_string(firstLine + row.line) + ": longer than " + std::to_string(kMaxLineBytes)
                    + " bytes: " + quotedExcerpt(body, body.size()) + '\n';
            ++counts.rows;
            ++counts.bad;
            break;
        case RowKind::Row:
        case RowKind::FirstRow:
            *o++ = format_.delimiter;
            if (solved_[i] != kNotSolved) {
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

} // namespace Rodtherm
