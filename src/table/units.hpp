#pragma once

// The names and units a table's header may give its columns. Standard
// library only.

#include "text/number_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Rodtherm {

// What a header's column can hold: the model's four quantities and the
// radial position of a temperature inside the rod.
enum class Named { q, R, Ts, T0, r };

constexpr int kNamedCount = 5;

// "q", "R", "Ts", "T0", "r".
std::string_view namedText(Named named);

// What a unit measures, and so which units a column of it may have.
enum class Dimension { Power, Length, Temperature };

Dimension dimensionOf(Named named);

// From a unit written in a header to the model's W/m^3, m and degrees C,
// exactly; nothing where the unit is not one of the dimension's.
std::optional<DecimalShift> shiftToModel(Dimension dimension, std::string_view unit);

// The units of a dimension, for a report: "W/m3, kW/m3, MW/m3, W/cm3".
std::string_view unitsOf(Dimension dimension);

// The shift back from the model's unit.
constexpr DecimalShift inverse(DecimalShift shift)
{
    return {-shift.scale, -shift.hundredths};
}

// One cell of a header, its white space runs made one space: the name, and
// the unit in [ ], ( ) or after ", " where it has one.
struct HeaderCell {
    std::string name;
    std::string unit;
    bool hasUnit = false;
};

HeaderCell splitHeaderCell(std::string_view text);

// The quantity a header's name stands for: q, Ts and T0 in any case, R and
// r as written, and the window's own captions.
std::optional<Named> namedBy(std::string_view name);

} // namespace Rodtherm
