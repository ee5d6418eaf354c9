#include "model/quantities.hpp"

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include <cstddef>

namespace Rodtherm {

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

std::array<Quantity, 3> knownQuantities(Quantity unknown)
{
    std::array<Quantity, 3> known {};
    std::size_t n = 0;
    for (const Quantity quantity : kQuantities) {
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
    case Quantity::T0:
        break;
    }
    return CenterTemperature(known[0], known[1], known[2]);
}

} // namespace Rodtherm
