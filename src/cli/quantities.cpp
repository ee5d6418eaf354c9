/*
 * Translates between the model's quantities and their names, and picks the model function that
 * yields the missing one. Argument order ties it together: knownQuantities() lists the other three
 * in the order of kQuantities, and solveFor() expects its values in that same order, so the two
 * must change together.
 */
#include "cli/quantities.hpp"

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include <cstddef>

namespace Rodtherm {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    // Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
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
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string_view quantityName(Quantity quantity)
{
    switch (quantity) {
    case Quantity::q:
        return "q";
    case Quantity::R:
        return "R";
    case Quantity::Ts:
        return "Ts";
    case Quantity::T0:
        break;
    }
    return "T0";
}

std::optional<Quantity> quantityNamed(std::string_view name)
{
    name = trimmed(name);
    // A unit in brackets at the end.
    if (!name.empty() && name.back() == ']') {
        // The text between the brackets is not checked: " ts[°C] " is trimmed, cut at the last '['
        // to "ts" and matches Ts. A closing bracket with no opening one matches nothing.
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

std::array<Quantity, 3> knownQuantities(Quantity unknown)
{
    std::array<Quantity, 3> known {};
    std::size_t n = 0;
    for (const Quantity quantity : kQuantities) {
        // The unknown must be one of the four, so that exactly three entries are written: for R
        // they are q, Ts and T0.
        if (quantity != unknown)
            known[n++] = quantity;
    }
    return known;
}

double solveFor(Quantity unknown, const double known[3]) noexcept
{
    switch (unknown) {
    case Quantity::q:
        return HeatDensity(known[0], known[1], known[2]);
    case Quantity::R:
        return Radius(known[0], known[1], known[2]);
    case Quantity::Ts:
        return SurfaceTemperature(known[0], known[1], known[2]);
    // T0 leaves the switch for the final return, which gives every path a value.
    case Quantity::T0:
        break;
    }
    return CenterTemperature(known[0], known[1], known[2]);
}

} // namespace Rodtherm
