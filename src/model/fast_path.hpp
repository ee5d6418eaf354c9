#pragma once

// The fast path: the root decided in double-double arithmetic against a
// proven error bound, where no partial result comes near underflow or
// overflow.

#include "model/quartic.hpp"

#include <cmath>

namespace Rodtherm::Model {

struct FastOutcome {
    enum Kind {
        Root, // value is the double nearest the root, in u
        NoRoot, // K is below F's least value
        Undecided, // guess is the best guess found (NaN: none)
    } kind;
    double value;
    double guess;
    bool existenceKnown;
};

// Roots within [2^-100, 2^100] and inputs within [2^-250, 2^250] in
// magnitude (or zero) keep every partial result of the fast path in the
// normal range.
inline constexpr double kRootLimit = 0x1p100;
inline constexpr double kInputLimit = 0x1p250;

// Zero, or a magnitude in [1 / limit, limit].
inline bool moderate(double x, double limit)
{
    const double a = std::fabs(x);
    return x == 0.0 || (a >= 1.0 / limit && a <= limit);
}

// Whether the inputs are in the fast path's range.
inline bool FastPathApplies(const Inputs &in)
{
    return moderate(in.Ts, kRootLimit) && moderate(in.q, kInputLimit) && moderate(in.R, kInputLimit)
            && moderate(in.r, kInputLimit);
}

// The largest root of G(u) = K on the branch. existenceKnown: K >= F(t*)
// is already known (q (R^2 - r^2) > 0).
FastOutcome SolveFast(const Inputs &in, const Branch &branch, bool existenceKnown);

// How the exact products of the double-double arithmetic are taken. Fused:
// by FMA where the processor has it (chosen at run time), else as Split,
// by Dekker's split. The outcome is the same either way; SolveFast takes
// Fused.
enum class FastProduct { Fused, Split };
FastOutcome SolveFastWith(FastProduct product, const Inputs &in, const Branch &branch, bool existenceKnown);

} // namespace Rodtherm::Model
