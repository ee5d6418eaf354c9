#pragma once

// The fast path: the root decided in double-double arithmetic against a
// proven error bound, where no partial result comes near underflow or
// overflow.

#include "model/quartic.hpp"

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

// Whether the inputs are in the fast path's range.
bool FastPathApplies(const Inputs &in);

// The largest root of G(u) = K on the branch. existenceKnown: K >= F(t*)
// is already known (q (R^2 - r^2) > 0).
FastOutcome SolveFast(const Inputs &in, const Branch &branch, bool existenceKnown);

} // namespace Rodtherm::Model
