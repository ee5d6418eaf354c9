#pragma once

// The four quantities of the model and which of them rodtherm-cli solves
// for: the arguments, a CSV header's columns and the result. Standard
// library and the core only, so that the page's build shares it.

#include <array>
#include <optional>
#include <string_view>

namespace Rodtherm {

// In the order of the arguments: q R Ts T0.
enum class Quantity { q, R, Ts, T0 };

constexpr std::array<Quantity, 4> kQuantities = {Quantity::q, Quantity::R, Quantity::Ts, Quantity::T0};

// "q", "R", "Ts", "T0".
std::string_view quantityName(Quantity quantity);

// The quantity a name stands for, matched case-insensitively: q, R, Ts or
// T0, with white space around it and a unit in brackets after it allowed
// ("q [W/m3]", " ts[°C] ").
std::optional<Quantity> quantityNamed(std::string_view name);

// The three quantities besides the unknown, in argument order.
std::array<Quantity, 3> knownQuantities(Quantity unknown);

// The unknown from the other three, given in argument order: the centre
// temperature, or one of its inverses.
double solveFor(Quantity unknown, const double known[3]) noexcept;

} // namespace Rodtherm
