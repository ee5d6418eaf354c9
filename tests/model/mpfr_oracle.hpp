#pragma once

// The correctly rounded temperature, computed independently with MPFR: the
// model equation evaluated without rounding, its root on Ts's side of F's
// minimum t* (the largest real root for Ts above t*, the smallest below)
// located at high precision, then confirmed by exact signs at the midpoints
// around the double chosen.

#include <optional>
#include <string>

namespace Rodtherm::Testing {

struct OracleResult {
    double value = 0.0;
    // Empty when the oracle itself could not decide; the reason otherwise.
    std::optional<std::string> trouble;
};

OracleResult oracleRadialTemperature(double q, double R, double Ts, double r);

// The rise T - Ts correctly rounded, T the exact root above: Newton's method
// on the rise itself at high precision, confirmed by exact signs at the
// midpoints around the double chosen. The oracle declines (trouble) where
// the rise would reach 2^1000.
OracleResult oracleRadialTemperatureRise(double q, double R, double Ts, double r);

// dT0/dq, dT0/dR, dT0/dTs at the exact root T0 (R^2, 2 q R and F'(Ts) over
// F'(T0)), each to 400 bits, rounded once; an exact zero as +0.
struct SensitivityOracle {
    double heat = 0.0, radius = 0.0, surface = 0.0;
    std::optional<std::string> trouble;
};
SensitivityOracle oracleSensitivities(double q, double R, double Ts);

// The double nearest the power density that puts K exactly on F's least
// value: (F(t*) - F(Ts)) / R^2.
double oracleBoundaryPower(double R, double Ts);

// The double nearest the power density that puts the root exactly on the
// midpoint between the neighbouring doubles x < y: (F(m) - F(Ts)) / R^2.
// Inputs whose root lies a tiny fraction of an ulp from a rounding boundary.
double oraclePowerForMidpoint(double R, double Ts, double x, double y);

// A power density q and an inner radius r that put the root, with R = 1,
// within about 2^-106 of its distance from Ts of the midpoint between the
// neighbouring doubles x < y: q (1 - r^2) = F(m) - F(Ts) to the precision
// of r^2, a hundred bits beyond q's. The heat must be positive.
struct OracleHeat {
    double q, r;
};
OracleHeat oracleRadialPowerForMidpoint(double Ts, double x, double y);

// The double nearest |R| i / n, with one rounding (subnormal results
// included); R finite, n >= 1.
double oracleProfileRadius(double R, long long i, long long n);

// t*, F's minimum point, rounded to nearest; the signs of x - t* and of
// y - F(t*), F's least value.
double oracleMinimumPoint();
int oracleAgainstMinimumPoint(double x);
int oracleAgainstLeastValue(double y);

} // namespace Rodtherm::Testing
