#pragma once

// The fast path's asymptotic regimes, tried before it where they may apply.

#include "model/fast_path.hpp"

#include <cmath>

namespace Rodtherm::Model {

// Where G is linear or a pure fourth power to far below the rounding (tiny
// Ts and heat on the rising branch, or Ts^4 + heat above 2^256), or the
// heat is far below Ts's spacing. Solved at
// a power of two that keeps every partial result in range, over the whole
// range of doubles. Root, NoRoot (K far below F's least value), or
// Undecided, when nothing is known.
FastOutcome SolveScaled(const Inputs &in, const Branch &branch);

// Whether SolveScaled may decide: |Ts| >= 2^64 or a factor of the heat
// above 2^85 (K might reach 2^256), |Ts| <= 2^-92 on the rising branch,
// or q or R below 2^-199 (the heat might be below 2^-596).
inline bool ScaledMayApply(const Inputs &in, const Branch &branch)
{
    const double a = std::fabs(in.Ts);
    const double q = std::fabs(in.q);
    const double R = std::fabs(in.R);
    return a >= 0x1p64 || q >= 0x1p85 || R >= 0x1p85 || std::fabs(in.r) >= 0x1p85 || q < 0x1p-199 || R < 0x1p-199
            || (a <= 0x1p-92 && branch.sigma > 0.0);
}

} // namespace Rodtherm::Model
