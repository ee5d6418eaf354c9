#pragma once

// Temperature at the centre of a plutonium-dioxide fuel rod.
//
// With F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T (the conductivity
// integral of the model), the temperature T at radius r of a rod of radius R
// with a heat source of power density q and surface temperature Ts solves
//
//     F(T) = F(Ts) + q*(R^2 - r^2).
//
// The answer is the largest real root of that quartic: the physical one, on
// the branch where F rises, whenever Ts lies above F's minimum near -1.874.
// Where no real root exists (a heat sink stronger than the rod can carry),
// an input is NaN or infinite, or the quartic is beyond the solver's range,
// the result is NaN: never a number that does not solve the equation.
// Never throws.

namespace Rodtherm {

// q in W/m^3, R in m, Ts in degrees C; the result is in degrees C.
double CenterTemperature(double q, double R, double Ts);

// The same at radius r (m); RadialTemperature(q, R, Ts, 0) equals
// CenterTemperature(q, R, Ts).
double RadialTemperature(double q, double R, double Ts, double r);

} // namespace Rodtherm
