#pragma once

// The sensitivities' tests for many rods, in vector code: for
// sensitivities.cpp, which decides the rest.

#include <cstddef>

namespace Rodtherm::Model {

// For i < n, given D[i] = TemperatureRise(q[i], R[i], Ts[i]): where the
// test certifies all three, heat[i], radius[i] and surface[i] are written
// and certified[i] is 1; elsewhere certified[i] is 0 and nothing is
// written. No array may overlap another.
void CertifiedSensitivities(const double *q, const double *R, const double *Ts, const double *D, double *heat,
                            double *radius, double *surface, unsigned char *certified, std::size_t n) noexcept;

// For the tests: the first vector test alone (the test for small rises),
// asked whether heat[i], radius[i] and surface[i] are the correctly rounded
// values: bits 1, 2 and 4 of certified[i] set for those it certifies.
void SmallRiseCandidatesCertified(const double *q, const double *R, const double *Ts, const double *D,
                                  const double *heat, const double *radius, const double *surface,
                                  unsigned char *certified, std::size_t n) noexcept;

} // namespace Rodtherm::Model
