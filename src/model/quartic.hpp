#pragma once

// The model equation, shared by the ways of solving it.
//
// F(T) = T^4 + b T^3 + c T^2 + d T has one critical point, its minimum
// t* = -1.87450993809236470079...: F' = 4T^3 + 3bT^2 + 2cT + d has no other
// real zero, as its local extremes, where F'' = 12T^2 + 6bT + 2c vanishes
// near T = +-0.0455, are both about 26.3. The root on Ts's side of t* is
// found as the largest root of G(u) = F(sigma u) = u^4 + sigma b u^3 +
// c u^2 + sigma d u, with sigma = 1 for Ts above t* and -1 below: G rises
// from its minimum point sigma t* on, and negating b and d is exact.

#include <cmath>

namespace Rodtherm::Model {

inline constexpr double kB = 2.9e-06;
inline constexpr double kC = -0.0124;
inline constexpr double kD = 26.3;
// 3b as the unevaluated sum kB3 + kB3Low, exactly: 2b is exact, and TwoSum
// gives the rounding error of 2b + b. 3b rounds up, so kB3 > 3|b| may stand
// for it in bounds on magnitudes.
inline constexpr double kB3 = 2.0 * kB + kB;
inline constexpr double kB3Low = (2.0 * kB - (kB3 - (kB3 - 2.0 * kB))) + (kB - (kB3 - 2.0 * kB));
static_assert(kB3Low < 0.0, "3b rounds up");

// The doubles on either side of t*, and the two doubles on either side of
// the least value F(t*) = -36.99649878672800135057... The midpoint of the
// first two, -1.87450993809236476917, lies below t*, so t* rounds to the
// upper one.
inline constexpr double kMinimumBelow = -1.8745099380923649;
inline constexpr double kMinimumAbove = -1.8745099380923647;
inline constexpr double kLeastBelow = -36.996498786728004;
inline constexpr double kLeastAbove = -36.996498786728;

struct Branch {
    double sigma; // T = sigma u
    double b, d; // sigma b and sigma d
    // The double nearest G's minimum point sigma t*: every midpoint above it
    // lies above sigma t*, where G rises.
    double lowest;
    double minimumOffset; // sigma t* - lowest, rounded
};

// t* = -1.87450993809236470079336659993997 and
// F(t*) = -36.9964987867280013505728024560767 (Newton's method on F' in
// 60-digit decimal arithmetic on the doubles b, c, d); F''(t*) / 2 =
// 21.0703087398057842556. The least value as a double-double, for guesses.
inline constexpr double kLeastHi = -36.996498786728004;
inline constexpr double kLeastLo = 3.053694464635123e-15;
inline constexpr double kHalfCurvatureAtMinimum = 21.070308739805784;

inline constexpr Branch kRising {1.0, kB, kD, kMinimumAbove, -4.2646872961016115e-17};
inline constexpr Branch kFalling {-1.0, -kB, -kD, -kMinimumAbove, 4.2646872961016115e-17};

// Ts is on t*'s upper side exactly when it is at least the double above t*.
inline const Branch &branchOf(double Ts)
{
    return Ts >= kMinimumAbove ? kRising : kFalling;
}

struct Inputs {
    double q, R, Ts, r;
};

// The sign of q (R^2 - r^2), exactly.
inline int heatSign(const Inputs &in)
{
    const double R = std::fabs(in.R);
    const double r = std::fabs(in.r);
    if (in.q == 0.0 || R == r)
        return 0;
    return (in.q > 0.0) == (R > r) ? 1 : -1;
}

} // namespace Rodtherm::Model
