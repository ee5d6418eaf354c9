#pragma once

// Arrays as the batch kernels take them: float32 widened exactly to doubles,
// the doubles' results rounded to floats, and strided doubles gathered into
// a contiguous block and scattered back from one, many at once.

#include <cstddef>

namespace Rodtherm {

// out[i] = the double at the bytes data + i * step, for i < n (any step, 0
// and negative ones included, any alignment).
void GatheredDoubles(const char *data, std::ptrdiff_t step, double *out, std::size_t n) noexcept;

// The double at the bytes data + i * step = in[i], for i < n (any step but
// 0, any alignment; the places must not overlap). No other byte is read or
// written: the bytes between the places may be another thread's.
void ScatteredDoubles(const double *in, char *data, std::ptrdiff_t step, std::size_t n) noexcept;

// out[i] = in[i], exactly, for i < n.
void WidenedFloats(const float *in, double *out, std::size_t n) noexcept;

// out[i] = x[i] rounded to the nearest float, ties to even, whatever the
// caller's rounding mode, for every i < n except those where x[i] may be a
// midpoint of two floats, a NaN, an infinity, beyond the largest float or
// below the least normal one (zeros are rounded): there out[i] is not
// written, and i goes to undecided[] in increasing order. Returns how many
// went there. For a result x that is a model function's double, the float
// nearest the exact value is out[i] (a float midpoint between the exact
// value and x would be a double nearer to it than x), and for the
// undecided the function's own float rounding (RoundedToFloat, say) decides.
std::size_t NearestFloats(const double *x, float *out, std::size_t n, std::size_t *undecided) noexcept;

} // namespace Rodtherm
