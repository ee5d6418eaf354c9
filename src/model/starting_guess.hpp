#pragma once

// Starting guesses for the largest root of G(u) = K on a branch: plain
// double arithmetic, never decisive. The searches that use them certify
// whatever they return; a good guess only saves them questions.

#include "model/quartic.hpp"

namespace Rodtherm::Model {

// K is about m 2^e. us (sigma Ts) and heat (K - G(us)), where known, give
// a Newton step from the surface; NaN where not known. A large K is scaled
// away exactly by a power of two in u, and so is a tiny root. The start is
// in closed form (that step, an upper bound of the root, or the expansion
// at G's minimum); with settle, Newton's method in doubles goes on from it
// to about 2^-30, and the guess is NaN where it does not get there.
double NewtonGuess(const Branch &branch, double m, int e, double us, double heat, bool settle = true);

// The root from gap = K - F(t*), given to more digits than K, where it is
// small: close to the minimum Newton's method on G stalls on the rounding
// of K - F(t*).
double MinimumGuess(const Branch &branch, double gap);

// The largest of Ferrari's real candidates, for where the Newton guess
// fails; NaN where there is none.
double FerrariGuess(const Branch &branch, double m, int e);

} // namespace Rodtherm::Model
