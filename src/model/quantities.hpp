#pragma once

// The four quantities of the model, and which of them is solved for from
// the other three.

#include <array>
#include <string_view>

namespace Rodtherm {

// In the order of the arguments: q R Ts T0.
enum class Quantity { q, R, Ts, T0 };

constexpr std::array<Quantity, 4> kQuantities = {Quantity::q, Quantity::R, Quantity::Ts, Quantity::T0};

// "q", "R", "Ts", "T0".
std::string_view quantityName(Quantity quantity);

// The three quantities besides the unknown, in argument order.
std::array<Quantity, 3> knownQuantities(Quantity unknown);

// The unknown from the other three, given in argument order: the centre
// temperature, or one of its inverses.
double solveFor(Quantity unknown, const double known[3]) noexcept;

} // namespace Rodtherm
