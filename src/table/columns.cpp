#include "table/columns.hpp"

#include "table/ascii_fold.hpp"
#include "table/fields.hpp"
#include "table/reports.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cstring>

namespace Rodtherm {

namespace {

bool isNameSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isNameSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isNameSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isSpace);
}

// Reads a field in double quotes at the start of the text, with white space
// around it; false if the text does not hold one that ends at a delimiter or
// at the end. On success `rest` is what follows the field.
bool readQuoted(std::string_view text, char delimiter, CsvField &field, std::string_view &rest)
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

} // namespace

std::optional<Quantity> quantityNamed(std::string_view name)
{
    name = trimmed(name);
    // A unit in brackets at the end.
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.rfind('[');
        if (open == std::string_view::npos)
            return std::nullopt;
        name = trimmed(name.substr(0, open));
    }
    for (const Quantity quantity : kQuantities) {
        if (equalFolded(name, quantityName(quantity)))
            return quantity;
    }
    return std::nullopt;
}

std::size_t ColumnLayout::width() const
{
    const std::size_t last = *std::max_element(column.begin(), column.end());
    return (radial != kNone ? std::max(last, radial) : last) + 1;
}

std::size_t splitFields(std::string_view line, char delimiter, std::span<CsvField> fields)
{
    std::size_t count = 0;
    CsvField scratch;
    for (;;) {
        CsvField &field = count < fields.size() ? fields[count] : scratch;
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

std::vector<std::string_view> rawFields(std::string_view line, char delimiter)
{
    std::vector<std::string_view> out;
    CsvField scratch;
    for (;;) {
        std::string_view rest;
        if (!readQuoted(line, delimiter, scratch, rest)) {
            const std::size_t end = line.find(delimiter);
            rest = end == std::string_view::npos ? std::string_view {} : line.substr(end);
        }
        out.push_back(line.substr(0, line.size() - rest.size()));
        if (rest.empty())
            return out;
        line = rest.substr(1);
    }
}

TableReader::TableReader(const CsvFormat &format)
    : format_(format)
{
    layout_.unknown = format.unknown;
    layout_.rise = format.rise;
}

namespace {

std::string listed(const std::vector<std::string_view> &names, ReportLanguage language)
{
    const std::string last = language == ReportLanguage::Russian ? " и " : " and ";
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + std::string(names[i]);
    return out;
}

// What a named header cell stands for: --columns' names first, then the
// quantities' own.
std::optional<Named> namedInHeader(const HeaderCell &cell, const CsvFormat &format)
{
    for (const auto &[quantity, name] : format.columnNames) {
        if (equalFolded(cell.name, name)) {
            for (int n = 0; n < kNamedCount; ++n) {
                if (quantity == namedText(static_cast<Named>(n)))
                    return static_cast<Named>(n);
            }
        }
    }
    return namedBy(cell.name);
}

constexpr std::string_view kRiseName = "dT";

// The unit written for a column, for the appended column's header, and the
// model's own where it has none.
std::string_view modelUnit(Dimension dimension)
{
    switch (dimension) {
    case Dimension::Power:
        return "W/m3";
    case Dimension::Length:
        return "m";
    case Dimension::Temperature:
        break;
    }
    return "°C";
}

} // namespace

RowOutcome TableReader::first(std::string_view body)
{
    // Counted first, then read: a header's names may stand anywhere.
    const std::size_t count = splitFields(body, format_.delimiter, {});
    std::vector<CsvField> fields(count);
    splitFields(body, format_.delimiter, fields);
    auto refused = [](std::string why) { return RowOutcome {RowOutcome::Refused, {}, 0, std::move(why)}; };

    constexpr std::size_t kNone = ColumnLayout::kNone;
    std::array<std::size_t, kNamedCount> at;
    at.fill(kNone);
    std::array<HeaderCell, kNamedCount> cells;
    bool anyNamed = false, anyUnit = false;
    for (std::size_t i = 0; i < count; ++i) {
        HeaderCell cell = splitHeaderCell(fields[i].text);
        // Its own column would be a second of that name.
        if (format_.rise && equalFolded(cell.name, kRiseName))
            return refused(riseColumnTaken(format_.language, i + 1, fields[i].text));
        const std::optional<Named> named = namedInHeader(cell, format_);
        if (!named)
            continue;
        anyNamed = true;
        const std::size_t n = static_cast<std::size_t>(*named);
        const std::string_view name = namedText(*named);
        if (at[n] != kNone)
            return refused(bothName(format_.language, at[n] + 1, i + 1, name, fields[at[n]].text, fields[i].text));
        if (cell.hasUnit && !shiftToModel(dimensionOf(*named), cell.unit))
            return refused(unknownUnit(format_.language, i + 1, fields[i].text, cell.unit, name,
                                       unitsOf(dimensionOf(*named))));
        anyUnit = anyUnit || cell.hasUnit;
        at[n] = i;
        cells[n] = std::move(cell);
    }

    if (!anyNamed) {
        // Three cells of text and no name among them would be solved by
        // position, whatever they name: refused. Other rows read as rows,
        // and a bad one is reported.
        auto isText = [&](const CsvField &field) {
            const ParsedNumber number = readNumber(field.text, format_.symbols);
            return !isBlank(field.text) && !number && number.fault().problem != NumberProblem::Overflow;
        };
        if (count == 3 && std::all_of(fields.begin(), fields.end(), isText))
            return refused(namesNothing(format_.language));
        if (format_.rise && format_.unknown != Quantity::T0)
            return refused(riseNeedsT0(format_.language, quantityName(format_.unknown), {}));
        return row(body);
    }

    auto column = [&](Named named) { return at[static_cast<std::size_t>(named)]; };
    auto shiftOf = [&](Named named) {
        const HeaderCell &cell = cells[static_cast<std::size_t>(named)];
        return cell.hasUnit ? *shiftToModel(dimensionOf(named), cell.unit) : DecimalShift {};
    };
    std::vector<std::string_view> named, missing;
    for (const Quantity quantity : kQuantities)
        (column(static_cast<Named>(quantity)) != kNone ? named : missing).push_back(quantityName(quantity));
    if (named.size() < 3)
        return refused(
                tooFewNames(format_.language, listed(named, format_.language), listed(missing, format_.language)));

    ColumnLayout layout;
    layout.named = true;
    layout.headerWidth = count;
    layout.unknown = format_.unknown;
    layout.rise = format_.rise;
    if (named.size() == 3) {
        for (const Quantity quantity : kQuantities) {
            if (column(static_cast<Named>(quantity)) == kNone)
                layout.unknown = quantity;
        }
    } else {
        layout.fill = column(static_cast<Named>(layout.unknown));
        layout.fillShift = inverse(shiftOf(static_cast<Named>(layout.unknown)));
    }
    if (layout.rise && layout.unknown != Quantity::T0)
        return refused(riseNeedsT0(format_.language, quantityName(layout.unknown), listed(named, format_.language)));
    const std::array<Quantity, 3> known = knownQuantities(layout.unknown);
    for (std::size_t k = 0; k < known.size(); ++k) {
        layout.column[k] = column(static_cast<Named>(known[k]));
        layout.shift[k] = shiftOf(static_cast<Named>(known[k]));
    }

    // The appended column is named for what it holds, in the unit of the
    // input of its kind where the inputs have units.
    auto appended = [&](std::string_view name, Named sameKind, Dimension dimension) {
        if (!anyUnit)
            return std::string(name);
        const HeaderCell &cell = cells[static_cast<std::size_t>(sameKind)];
        if (column(sameKind) != kNone && cell.hasUnit) {
            layout.appendShift = inverse(shiftOf(sameKind));
            return std::string(name) + " [" + cell.unit + "]";
        }
        return std::string(name) + " [" + std::string(modelUnit(dimension)) + "]";
    };
    std::string append;
    if (column(Named::r) != kNone) {
        if (layout.unknown != Quantity::T0)
            return refused(radialNeedsThree(format_.language, listed(named, format_.language)));
        layout.radial = column(Named::r);
        layout.radialShift = shiftOf(Named::r);
        append = appended("T", Named::Ts, Dimension::Temperature);
    } else if (layout.fill == kNone) {
        switch (layout.unknown) {
        case Quantity::q:
            append = appended("q", Named::q, Dimension::Power);
            break;
        case Quantity::R:
            append = appended("R", Named::R, Dimension::Length);
            break;
        case Quantity::Ts:
            append = appended("Ts", Named::T0, Dimension::Temperature);
            break;
        case Quantity::T0:
            append = appended("T0", Named::Ts, Dimension::Temperature);
            break;
        }
    }
    std::string text = append.empty() ? std::string() : csvField(append, format_.delimiter);
    if (layout.rise) {
        // A rise is the same number in K as in degrees C.
        if (!text.empty())
            text += format_.delimiter;
        text += csvField(anyUnit ? std::string(kRiseName) + " [K]" : std::string(kRiseName), format_.delimiter);
    }
    layout_ = layout;
    return {RowOutcome::Header, {}, 0, std::move(text)};
}

std::size_t TableReader::fieldCount(std::string_view body) const
{
    if (!std::memchr(body.data(), '"', body.size()))
        return static_cast<std::size_t>(std::count(body.begin(), body.end(), format_.delimiter)) + 1;
    return splitFields(body, format_.delimiter, {});
}

RowOutcome TableReader::row(std::string_view body) const
{
    RowOutcome outcome;
    const std::size_t needed = layout_.width();
    // Most tables need few columns: no allocation for them.
    std::array<CsvField, 8> few;
    std::vector<CsvField> many(needed > few.size() ? needed : 0);
    const std::span<CsvField> fields
            = needed > few.size() ? std::span<CsvField>(many) : std::span<CsvField>(few).first(needed);
    const std::size_t count = splitFields(body, format_.delimiter, fields);
    const std::size_t most = layout_.named ? std::max(layout_.headerWidth, needed) : 3;
    if (count < needed || count > most) {
        outcome.kind = RowOutcome::Bad;
        const std::array<Quantity, 3> known = knownQuantities(layout_.unknown);
        const bool firstThree = layout_.column == std::array<std::size_t, 3> {0, 1, 2};
        if (count > most && layout_.named) {
            outcome.text = widerThanHeader(format_.language, most, count);
        } else if (firstThree && most == 3) {
            const std::string d(1, format_.delimiter);
            outcome.text = notThreeColumns(format_.language,
                                           std::string(quantityName(known[0])) + d + std::string(quantityName(known[1]))
                                                   + d + std::string(quantityName(known[2])),
                                           count);
        } else {
            const std::size_t last = static_cast<std::size_t>(
                    std::max_element(layout_.column.begin(), layout_.column.end()) - layout_.column.begin());
            const bool radialLast = layout_.radial != ColumnLayout::kNone && layout_.radial > layout_.column[last];
            outcome.text
                    = tooShort(format_.language, needed, radialLast ? std::string_view("r") : quantityName(known[last]),
                               (radialLast ? layout_.radial : layout_.column[last]) + 1, count);
        }
        return outcome;
    }
    const std::array<Quantity, 3> known = knownQuantities(layout_.unknown);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view text = fields[layout_.column[k]].text;
        const ParsedNumber number = readNumber(text, format_.symbols, layout_.shift[k]);
        if (!number) {
            outcome.kind = RowOutcome::Bad;
            outcome.text = notANumber(format_.language, quantityName(known[k]), text, number.fault(),
                                      format_.symbols.decimal);
            return outcome;
        }
        outcome.known[k] = number.value();
    }
    if (layout_.radial != ColumnLayout::kNone) {
        const std::string_view text = fields[layout_.radial].text;
        const ParsedNumber number = readNumber(text, format_.symbols, layout_.radialShift);
        if (!number) {
            outcome.kind = RowOutcome::Bad;
            outcome.text = notANumber(format_.language, "r", text, number.fault(), format_.symbols.decimal);
            return outcome;
        }
        outcome.radius = number.value();
    }
    return outcome;
}

std::optional<std::string_view> firstRowIn(std::string_view bytes, bool atEnd)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark))
        bytes.remove_prefix(kByteOrderMark.size());
    else if (!atEnd && kByteOrderMark.starts_with(bytes))
        return std::nullopt;
    for (;;) {
        bool quoted = false;
        std::size_t end = 0;
        for (; end < bytes.size() && (quoted || bytes[end] != '\n'); ++end)
            quoted = quoted != (bytes[end] == '"');
        if (end == bytes.size() && !atEnd)
            return bytes.size() > kMaxLineBytes ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines, comments and rows of empty cells for any of the delimiters.
        const std::size_t first = line.find_first_not_of(" \t\v\f\",;|");
        if (first != std::string_view::npos && line[first] != '#')
            return line;
        if (end == bytes.size())
            return std::string_view();
        bytes.remove_prefix(end + 1);
    }
}

char delimiterOf(std::string_view firstRow, const CsvFormat &format)
{
    auto score = [&](char delimiter) {
        const std::size_t count = splitFields(firstRow, delimiter, {});
        std::vector<CsvField> fields(count);
        splitFields(firstRow, delimiter, fields);
        std::size_t named = 0, numbers = 0;
        for (const CsvField &field : fields) {
            named += namedInHeader(splitHeaderCell(field.text), format).has_value();
            numbers += readNumber(field.text, format.symbols).ok();
        }
        return std::max(named, numbers);
    };
    char best = format.delimiter;
    std::size_t bestScore = score(best);
    for (const char candidate : {',', ';', '\t', '|'}) {
        if (candidate == format.delimiter)
            continue;
        const std::size_t s = score(candidate);
        if (s >= 3 && s > bestScore) {
            best = candidate;
            bestScore = s;
        }
    }
    return best;
}

ColumnLayout layoutOf(std::string_view firstRow, const CsvFormat &format)
{
    TableReader reader(format);
    reader.first(firstRow);
    return reader.layout();
}

namespace {

std::vector<std::string> fieldTexts(std::string_view row, char delimiter)
{
    std::vector<CsvField> fields(splitFields(row, delimiter, {}));
    splitFields(row, delimiter, fields);
    std::vector<std::string> texts;
    for (const CsvField &field : fields)
        texts.emplace_back(trimmed(field.text));
    return texts;
}

} // namespace

LaterFirstRow compareFirstRows(std::string_view tableFirstRow, std::string_view fileFirstRow, const CsvFormat &format)
{
    const bool tableHeader = TableReader(format).first(tableFirstRow).kind == RowOutcome::Header;
    const bool fileHeader = TableReader(format).first(fileFirstRow).kind == RowOutcome::Header;
    if (!tableHeader && !fileHeader)
        return LaterFirstRow::Data;
    if (tableHeader != fileHeader)
        return LaterFirstRow::Differs;
    return fieldTexts(tableFirstRow, format.delimiter) == fieldTexts(fileFirstRow, format.delimiter)
            ? LaterFirstRow::SameHeader
            : LaterFirstRow::Differs;
}

} // namespace Rodtherm
