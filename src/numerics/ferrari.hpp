#pragma once

#include "numerics/complex.hpp"

#include <array>

namespace Rodtherm {

// Roots of a*t^4 + b*t^3 + c*t^2 + d*t + e = 0 by Ferrari's method.
//
// Writes slots 0..3 of x, or only slots 0 and 1 when the splitting term
// vanishes (degenerate path); any slot not written keeps what the caller put
// there. The order of the slots follows from the formulas: nothing is sorted
// and real roots are not separated from complex ones. Never throws; trouble
// shows as non-finite or meaningless slots.
// The root of the resolvent cubic of the monic quartic
// t^4 + b*t^3 + c*t^2 + d*t + e that Ferrari uses to split it into two
// quadratics: of Cardano's three, the one with the largest splitting term
// b*b + (y - c)*4; c/3 where Cardano's formula collapses.
Complex FerrariResolvent(Complex b, Complex c, Complex d, Complex e);

void Ferrari(std::array<Complex, 4> &x, Complex a, Complex b, Complex c, Complex d, Complex e);

} // namespace Rodtherm
