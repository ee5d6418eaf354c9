#pragma once

// How the batch kernel decided: for the tests and the benchmark, which check
// that the vector path carries the inputs it should, under each target.

#include <cstddef>
#include <cstdint>

namespace Rodtherm {

// How many of the n rows (r = nullptr for the centre) the vector code
// certifies itself, under the instruction set chosen now, by each test: the
// quick plain-double test, then the double-double test on the rows it
// leaves, then the large-rise test on the rows those leave. The rest are
// the scalar function's.
struct CertifiedCounts {
    std::size_t quickTest = 0;
    std::size_t doubleDoubleTest = 0;
    std::size_t largeRiseTest = 0;

    std::size_t total() const { return quickTest + doubleDoubleTest + largeRiseTest; }
};
CertifiedCounts CertifiedRows(const double *q, const double *R, const double *Ts, const double *r,
                              std::size_t n) noexcept;

// How many of the candidates x[i] (i < n, whole vectors only) the quick, the
// double-double or the large-rise test certifies as the correctly rounded root, under the
// instruction set chosen now. Fed neighbours of the right answer, it must
// certify none.
enum class BatchTest { Quick, DoubleDouble, LargeRise };
std::size_t CertifiedCandidates(const double *q, const double *R, const double *Ts, const double *r, const double *x,
                                std::size_t n, BatchTest test) noexcept;

// The instruction set the batch kernel runs on now, as a Highway target bit
// (0 where the kernel is the scalar loop).
std::int64_t BatchTarget() noexcept;

} // namespace Rodtherm
