#pragma once

// Starting guesses for the largest root of G(u) = K on a branch: plain
// double arithmetic, never decisive. The searches that use them certify
// whatever they return; a good guess only saves them questions.

#include "model/quartic.hpp"

namespace Rodtherm::Model {

// K is about m 2^e. us (sigma Ts) and heat (K - G(us)), where known, give
// a Newton step from the surface; NaN where not known. A large K is scaled
// away exactly by a power of two in u, and so is a tiny root. Newton's
// method in doubles from a point at or above the root where one is known
// in closed form; NaN where it does not settle.
double NewtonGuess(const Branch &branch, double m, int e, double us, double heat);

// The largest of Ferrari's real candidates, for where the Newton guess
// fails; NaN where there is none.
double FerrariGuess(const Branch &branch, double m, int e);

} // namespace Rodtherm::Model
