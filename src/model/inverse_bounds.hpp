#pragma once

// The inverses' error bounds, shared by the scalar fast paths (inverse.cpp)
// and the vector kernels (inverse_batch-inl.h), derived where they are used
// and checked by Gappa in tests/model/inverse_bound.g with these constants
// as written here: the heat difference's, of Gm |T - Ts|; R^2 - r^2's and
// q r^2 with its sum's, of themselves; a residual's product and difference;
// and the reach of a midpoint's offset.
namespace Rodtherm::InverseBounds {

constexpr double kHeatBound = 0x1p-95;
constexpr double kAreaBound = 0x1p-100;
constexpr double kPowerBound = 0x1p-100;
constexpr double kProductBound = 0x1p-99;
constexpr double kSumBound = 0x1p-100;
constexpr double kMidpointReach = 0x1p-50;

} // namespace Rodtherm::InverseBounds
