#pragma once

// The bounds of the rise's first test, shared by the scalar fast path
// (temperature_rise.cpp) and the vector kernel (rise_batch.cpp, where they
// are derived), checked by Gappa in tests/model/rise_bound.g with these
// constants as written here: LH's and L1's magnitudes against |h1| and P1a,
// the low part of t P1h, Phi's error bound, the margin's rounding, the
// reach of the points, |L1| in the slope and the drop's roundings.
namespace Rodtherm::RiseBounds {

constexpr double kFirstLowHeat = 0x1p-50;
constexpr double kFirstLowSlope = 0x1p-50;
constexpr double kFirstProductLow = 0x1p-52;
constexpr double kFirstBound = 0x1p-49;
constexpr double kFirstGapMargin = 0x1p-50;
constexpr double kFirstReach = 0x1p-50;
constexpr double kFirstSlopeLow = 0x1p-49;
constexpr double kFirstDropMargin = 0x1p-48;

} // namespace Rodtherm::RiseBounds
