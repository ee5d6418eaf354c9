#pragma once

// The exact path: every decision on exact binary fractions, for the inputs
// the fast path cannot decide. Slow, but it always decides.

#include "model/quartic.hpp"

namespace Rodtherm::Model {

// The double nearest the largest root of G(u) = K on the branch, or NaN
// where K < F(t*). existenceKnown: K >= F(t*) is already known. start is
// a guess (NaN: none).
double SolveExact(const Inputs &in, const Branch &branch, bool existenceKnown, double start);

} // namespace Rodtherm::Model
