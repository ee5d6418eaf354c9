#pragma once

// How the batch kernel decided: for the tests and the benchmark, which check
// that the vector path carries the inputs it should, under each target.

#include <cstddef>
#include <cstdint>

namespace Rodtherm {

// How many of the n rows (r = nullptr for the centre) the vector path
// certifies itself, under the instruction set chosen now; the rest are the
// scalar function's. Rows beyond the last whole vector count as not certified.
std::size_t CertifiedRows(const double *q, const double *R, const double *Ts, const double *r, std::size_t n) noexcept;

// The instruction set the batch kernel runs on now, as a Highway target bit
// (0 where the kernel is the scalar loop).
std::int64_t BatchTarget() noexcept;

} // namespace Rodtherm
