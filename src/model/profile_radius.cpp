#include "model/center_temperature.hpp"
#include "numerics/bit_cast.hpp"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rodtherm {

namespace {

__extension__ typedef unsigned __int128 Wide;

int bitLength(Wide x)
{
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

std::uint64_t magnitude(long long v)
{
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// |R| = M 2^E with M < 2^53, so M |i| < 2^116 is an exact integer and the
// quotient is formed in integers: no overflow and one rounding, to nearest.
double nearestRadius(double R, long long i, long long n)
{
    const double radius = std::fabs(R);
    if (n < 1)
        return std::numeric_limits<double>::quiet_NaN();
    if (i == 0)
        return 0.0; // also for an infinite R, where inf * 0 would be NaN
    if (i == n || !std::isfinite(radius) || radius == 0.0)
        return i < 0 ? -radius : radius;

    const auto bits = bitCast<std::uint64_t>(radius);
    const int field = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & 0x000fffffffffffffu;
    const std::uint64_t M = field == 0 ? fraction : fraction | (std::uint64_t {1} << 52);
    const int E = (field == 0 ? 1 : field) - 1075;
    const Wide N = Wide {M} * magnitude(i);
    const std::uint64_t divisor = static_cast<std::uint64_t>(n);
    const double sign = i < 0 ? -1.0 : 1.0;

    // A quotient of at least 55 bits: N 2^s has at most 55 + 64 bits. Its
    // remainder folded into the last bit, two below the rounding position,
    // keeps the one rounding to 53 bits correct.
    const int s = std::max(0, 55 + (64 - std::countl_zero(divisor)) - bitLength(N));
    const Wide shifted = N << s;
    const Wide quotient = (shifted / divisor) | (shifted % divisor != 0 ? 1u : 0u);
    const double value = std::ldexp(static_cast<double>(quotient), E - s);
    if (value >= 0x1p-1021)
        return sign * value;

    // Below 2^-1021 the spacing is 2^-1074 and a normal value ldexp would
    // round a second time: round N 2^(E + 1074) / n to an integer instead,
    // which is below 2^53 n < 2^116 here.
    const Wide scaled = N << (E + 1074);
    Wide units = scaled / divisor;
    const Wide twice = (scaled % divisor) * 2;
    if (twice > divisor || (twice == divisor && (units & 1u) != 0))
        ++units;
    return sign * std::ldexp(static_cast<double>(units), -1074);
}

} // namespace

double ProfileRadius(double R, long long i, long long n) noexcept
{
    // The quotient's conversion to a double rounds by the current mode; the
    // caller's comes back.
    const int mode = std::fegetround();
    if (mode == FE_TONEAREST)
        return nearestRadius(R, i, n);
    std::fesetround(FE_TONEAREST);
    const double radius = nearestRadius(R, i, n);
    std::fesetround(mode);
    return radius;
}

} // namespace Rodtherm
