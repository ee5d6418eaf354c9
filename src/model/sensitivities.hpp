#pragma once

// How the centre temperature moves with each input: for uncertainty work.
//
// At the exact root T0 of F(T0) = F(Ts) + q R^2 (center_temperature.hpp),
// by implicit differentiation:
//     dT0/dq = R^2 / F'(T0),  dT0/dR = 2 q R / F'(T0),  dT0/dTs = F'(Ts) / F'(T0),
// F'(T) = 4 T^3 + 3b T^2 + 2c T + d. Each is the exact value at the exact
// root, correctly rounded (to nearest, ties to even; an exact zero is +0).
// NaN, all three, where CenterTemperature is NaN. Pure, whatever the
// caller's rounding mode; never throws.

#include <cstddef>

namespace Rodtherm {

struct Sensitivities {
    double heat; // dT0/dq, K per W/m^3
    double radius; // dT0/dR, K/m
    double surface; // dT0/dTs, 1
};

Sensitivities CenterSensitivities(double q, double R, double Ts) noexcept;

// The same for n rods (i < n), each output its own array; out arrays may be
// input arrays, other overlaps are not allowed.
void CenterSensitivitiesOf(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                           double *surface, std::size_t n) noexcept;

// For the tests: how many of the n rods' 3 n results the double-double
// test certifies (the rest are decided exactly).
std::size_t SensitivitiesCertified(const double *q, const double *R, const double *Ts, std::size_t n) noexcept;

} // namespace Rodtherm
