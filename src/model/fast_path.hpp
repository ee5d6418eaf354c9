#pragma once

// The fast path: the root decided in double-double arithmetic against a
// proven error bound, where no partial result comes near underflow or
// overflow.

#include "model/quartic.hpp"

#include "numerics/bit_cast.hpp"

#include <cmath>
#include <cstdint>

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

// Roots within [2^-100, 2^100] and heat terms q R^2 and q r^2 within
// [2^-745, 2^747] in magnitude (or zero) keep every partial result of the
// fast path in the normal range. Inputs within [2^-250, 2^250] (or zero)
// give such heat terms as they are; others are scaled by powers of two
// first.
inline constexpr double kRootLimit = 0x1p100;
inline constexpr double kInputLimit = 0x1p250;

// Zero, or a magnitude in [1 / limit, limit]. Positive doubles are in the
// order of their bits, so one unsigned range test does it, without
// branches; NaN is beyond the limit's bits.
inline bool moderate(double x, double limit)
{
    const auto bits = bitCast<std::uint64_t>(x) & 0x7fffffffffffffffu;
    const auto low = bitCast<std::uint64_t>(1.0 / limit);
    const auto high = bitCast<std::uint64_t>(limit);
    return (bits - low <= high - low) | (bits == 0);
}

// Whether q, R and r are all in the range of the plain heat terms.
inline bool moderateInputs(const Inputs &in)
{
    // Bitwise on plain bools: no branch per input.
    const bool q = moderate(in.q, kInputLimit);
    const bool R = moderate(in.R, kInputLimit);
    const bool r = moderate(in.r, kInputLimit);
    return q & R & r;
}

// Whether q x^2 is zero or in [2^-745, 2^747): 2^e <= |q x^2| < 2^(e + 3)
// with e = ilogb q + 2 ilogb x.
inline bool heatTermInRange(double q, double x)
{
    if (q == 0.0 || x == 0.0)
        return true;
    // In long: ilogb of an infinity or a NaN is INT_MAX or INT_MIN.
    const long e = long {std::ilogb(q)} + 2L * std::ilogb(x);
    return e >= -745 && e <= 744;
}

// A nonzero Ts below 2^-100 in magnitude, which the fast path takes as 0:
// F(Ts) is then below 26.32 |Ts| and goes into the error bounds.
inline bool tinySurface(double Ts)
{
    return Ts != 0.0 && std::fabs(Ts) < 1.0 / kRootLimit;
}

// The smaller of the half-gaps from a normal x to its neighbours.
inline double halfGap(double x)
{
    const auto bits = bitCast<std::uint64_t>(x);
    const double binade = bitCast<double>(bits & 0x7ff0000000000000u);
    const bool lowest = (bits & 0x000fffffffffffffu) == 0;
    return binade * (lowest ? 0x1p-54 : 0x1p-53);
}

// Whether the inputs are in the fast path's range.
inline bool FastPathApplies(const Inputs &in)
{
    return (moderate(in.Ts, kRootLimit) || tinySurface(in.Ts))
            && (moderateInputs(in) || (heatTermInRange(in.q, in.R) && heatTermInRange(in.q, in.r)));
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
