#include "table/columns.hpp"

#include "table/fields.hpp"

#include <algorithm>

namespace Rodtherm {

namespace {

bool isNameSpace(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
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
    return *std::max_element(column.begin(), column.end()) + 1;
}

std::optional<ColumnLayout> layoutFromHeader(std::span<const std::string_view> fields, Quantity unknown)
{
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::array<std::size_t, 4> at {kNone, kNone, kNone, kNone};
    int named = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (const std::optional<Quantity> q = quantityNamed(fields[i])) {
            std::size_t &slot = at[static_cast<std::size_t>(*q)];
            if (slot == kNone) {
                slot = i;
                ++named;
            }
        }
    }
    if (named < 3)
        return std::nullopt;
    ColumnLayout layout;
    layout.named = true;
    layout.headerWidth = fields.size();
    layout.unknown = unknown;
    if (named == 3) {
        for (const Quantity q : kQuantities) {
            if (at[static_cast<std::size_t>(q)] == kNone)
                layout.unknown = q;
        }
    }
    const std::array<Quantity, 3> known = knownQuantities(layout.unknown);
    for (std::size_t k = 0; k < known.size(); ++k)
        layout.column[k] = at[static_cast<std::size_t>(known[k])];
    return layout;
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

TableReader::TableReader(const CsvFormat &format)
    : format_(format)
{
    layout_.unknown = format.unknown;
}

RowOutcome TableReader::first(std::string_view body)
{
    // Counted first, then read: a header's names may stand anywhere.
    const std::size_t count = splitFields(body, format_.delimiter, {});
    std::vector<CsvField> fields(count);
    splitFields(body, format_.delimiter, fields);
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < std::min(count, fields.size()); ++i)
        names.push_back(fields[i].text);
    if (const std::optional<ColumnLayout> layout = layoutFromHeader(names, format_.unknown)) {
        layout_ = *layout;
        layout_.headerWidth = count;
        return {RowOutcome::Header, {}, csvField(quantityName(layout_.unknown), format_.delimiter)};
    }
    if (count == 3) {
        auto isName = [&](std::size_t i) {
            const ParsedNumber number = readNumber(names[i], format_.symbols);
            return !isBlank(names[i]) && !number && number.fault().problem != NumberProblem::Overflow;
        };
        if (isName(0) && isName(1) && isName(2))
            return {RowOutcome::Header, {}, csvField(quantityName(layout_.unknown), format_.delimiter)};
    }
    return row(body);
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
            outcome.text = "expected at most " + std::to_string(most) + " columns, as in the header, found "
                    + std::to_string(count);
        } else if (firstThree && most == 3) {
            const std::string d(1, format_.delimiter);
            outcome.text = "expected 3 columns " + std::string(quantityName(known[0])) + d
                    + std::string(quantityName(known[1])) + d + std::string(quantityName(known[2])) + ", found "
                    + std::to_string(count);
        } else {
            const std::size_t last = static_cast<std::size_t>(
                    std::max_element(layout_.column.begin(), layout_.column.end()) - layout_.column.begin());
            outcome.text = "expected at least " + std::to_string(needed) + " columns ("
                    + std::string(quantityName(known[last])) + " is column " + std::to_string(layout_.column[last] + 1)
                    + "), found " + std::to_string(count);
        }
        return outcome;
    }
    const std::array<Quantity, 3> known = knownQuantities(layout_.unknown);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view text = fields[layout_.column[k]].text;
        const ParsedNumber number = readNumber(text, format_.symbols);
        if (!number) {
            outcome.kind = RowOutcome::Bad;
            outcome.text = whatIsWrong(quantityName(known[k]), text, number.fault(), format_.symbols.decimal);
            return outcome;
        }
        outcome.known[k] = number.value();
    }
    return outcome;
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
