#pragma once

// The sensitivities' tests for many rods, in vector code: for
// sensitivities.cpp, which decides the rest.

#include <cstddef>

namespace Rodtherm::Model {

// For i < n, the test for small rises: where it certifies all three,
// heat[i], radius[i] and surface[i] are written and certified[i] is 1;
// elsewhere certified[i] is 0 and nothing is written. No array may overlap
// another.
void SmallRiseSensitivities(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                            double *surface, unsigned char *certified, std::size_t n) noexcept;

// The same by the test for large rises, on sensitivities.cpp's
// double-doubles (slower, for the rows the other leaves).
void LargeRiseSensitivities(const double *q, const double *R, const double *Ts, double *heat, double *radius,
                            double *surface, unsigned char *certified, std::size_t n) noexcept;

// For the tests: one test (for large rises where large) asked whether
// heat[i], radius[i] and surface[i] are the correctly rounded values: bits
// 1, 2 and 4 of certified[i] set for those it certifies.
void SensitivityCandidatesCertified(bool large, const double *q, const double *R, const double *Ts, const double *heat,
                                    const double *radius, const double *surface, unsigned char *certified,
                                    std::size_t n) noexcept;

} // namespace Rodtherm::Model
