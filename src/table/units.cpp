#include "table/units.hpp"

#include "table/ascii_fold.hpp"

#include <array>
#include <span>

namespace Rodtherm {

namespace {

struct UnitName {
    std::string_view text;
    DecimalShift shift;
};

// Prefixes of the watt and denominators of the cubic metre, each with its
// power of ten, in the Latin and the Cyrillic spelling.
constexpr std::array<UnitName, 6> kWatts = {{
        {"W", {0, 0}},
        {"kW", {3, 0}},
        {"MW", {6, 0}},
        {"Вт", {0, 0}},
        {"кВт", {3, 0}},
        {"МВт", {6, 0}},
}};

constexpr std::array<UnitName, 16> kPerVolume = {{
        {"/m3", {0, 0}},
        {"/m^3", {0, 0}},
        {"/m³", {0, 0}},
        {"·m⁻³", {0, 0}},
        {"/cm3", {6, 0}},
        {"/cm^3", {6, 0}},
        {"/cm³", {6, 0}},
        {"·cm⁻³", {6, 0}},
        {"/м3", {0, 0}},
        {"/м^3", {0, 0}},
        {"/м³", {0, 0}},
        {"·м⁻³", {0, 0}},
        {"/см3", {6, 0}},
        {"/см^3", {6, 0}},
        {"/см³", {6, 0}},
        {"·см⁻³", {6, 0}},
}};

constexpr std::array<UnitName, 10> kLengths = {{
        {"m", {0, 0}},
        {"cm", {-2, 0}},
        {"mm", {-3, 0}},
        {"µm", {-6, 0}}, // U+00B5 MICRO SIGN
        {"μm", {-6, 0}}, // U+03BC GREEK SMALL LETTER MU
        {"um", {-6, 0}},
        {"м", {0, 0}},
        {"см", {-2, 0}},
        {"мм", {-3, 0}},
        {"мкм", {-6, 0}},
}};

// C^o is the window's own, with a Latin C or, as the window writes it, the
// Cyrillic Es; so is °С.
constexpr std::array<UnitName, 10> kTemperatures = {{
        {"°C", {0, 0}},
        {"C", {0, 0}},
        {"degC", {0, 0}},
        {"C^o", {0, 0}},
        {"С^o", {0, 0}},
        {"°С", {0, 0}},
        {"С", {0, 0}},
        {"℃", {0, 0}},
        {"K", {0, -27315}},
        {"К", {0, -27315}},
}};

bool isHeaderSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// White space around the text dropped, each run inside made one space.
std::string collapsed(std::string_view text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (isHeaderSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string withoutSpaces(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c != ' ')
            out += c;
    }
    return out;
}

} // namespace

std::string_view namedText(Named named)
{
    static constexpr std::array<std::string_view, kNamedCount> kTexts = {"q", "R", "Ts", "T0", "r"};
    return kTexts[static_cast<std::size_t>(named)];
}

Dimension dimensionOf(Named named)
{
    switch (named) {
    case Named::q:
        return Dimension::Power;
    case Named::R:
    case Named::r:
        return Dimension::Length;
    case Named::Ts:
    case Named::T0:
        break;
    }
    return Dimension::Temperature;
}

std::optional<DecimalShift> shiftToModel(Dimension dimension, std::string_view unit)
{
    const std::string text = withoutSpaces(unit);
    if (dimension == Dimension::Power) {
        for (const UnitName &watt : kWatts) {
            if (!std::string_view(text).starts_with(watt.text))
                continue;
            const std::string_view rest = std::string_view(text).substr(watt.text.size());
            for (const UnitName &volume : kPerVolume) {
                if (rest == volume.text)
                    return DecimalShift {watt.shift.scale + volume.shift.scale, 0};
            }
        }
        return std::nullopt;
    }
    for (const UnitName &name : dimension == Dimension::Length ? std::span<const UnitName>(kLengths)
                                                               : std::span<const UnitName>(kTemperatures)) {
        if (!name.text.empty() && text == name.text)
            return name.shift;
    }
    return std::nullopt;
}

std::string_view unitsOf(Dimension dimension)
{
    switch (dimension) {
    case Dimension::Power:
        return "W/m3, kW/m3, MW/m3, W/cm3 (or W/m^3, W/m³, W·m⁻³, Вт/м3)";
    case Dimension::Length:
        return "m, cm, mm, µm (um)";
    case Dimension::Temperature:
        break;
    }
    return "°C (C, degC, C^o), K";
}

HeaderCell splitHeaderCell(std::string_view text)
{
    HeaderCell cell;
    const std::string whole = collapsed(text);
    const std::string_view view(whole);
    auto split = [&](std::size_t at, std::size_t unitBegin, std::size_t unitEnd) {
        cell.name = collapsed(view.substr(0, at));
        cell.unit = collapsed(view.substr(unitBegin, unitEnd - unitBegin));
        cell.hasUnit = true;
    };
    if (!view.empty() && (view.back() == ']' || view.back() == ')')) {
        const std::size_t open = view.rfind(view.back() == ']' ? '[' : '(');
        if (open != std::string_view::npos && open > 0) {
            split(open, open + 1, view.size() - 1);
            return cell;
        }
    } else if (const std::size_t comma = view.rfind(','); comma != std::string_view::npos && comma > 0) {
        split(comma, comma + 1, view.size());
        return cell;
    }
    cell.name = whole;
    return cell;
}

std::optional<Named> namedBy(std::string_view name)
{
    if (name == "R")
        return Named::R;
    if (name == "r")
        return Named::r;
    for (const Named named : {Named::q, Named::Ts, Named::T0}) {
        if (equalFolded(name, namedText(named)))
            return named;
    }
    static constexpr std::array<std::pair<std::string_view, Named>, 5> kCaptions = {{
            {"Мощность источника", Named::q},
            {"Радиус топливного стержня", Named::R},
            {"Заданное значение температуры поверхности топливного стержня", Named::Ts},
            {"Температураа в центре топливного стержня", Named::T0},
            {"Температура в центре топливного стержня", Named::T0},
    }};
    for (const auto &[caption, named] : kCaptions) {
        if (name == caption)
            return named;
    }
    return std::nullopt;
}

} // namespace Rodtherm
