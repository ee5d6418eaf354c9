#pragma once

// Exact binary fractions: a signed integer times a power of two.
//
// Every double is one, and sums, differences and products of them are
// computed without rounding, so the sign of a polynomial in doubles can be
// decided exactly. Slow next to double arithmetic: for the rare cases where
// a rounded evaluation cannot decide.
//
// The digits live inside the value, in a fixed capacity that the range of
// doubles bounds (derived below): nothing is allocated, nothing throws.
// Each operation costs in proportion to the digits in use, not to the
// capacity. A result beyond the capacity stops the process (never a wrong
// digit); by the bound it cannot happen for the uses derived below.

#include <cstdint>
#include <limits>

namespace Rodtherm {

namespace DyadicBound {

// A value lies in the window [low, high) when it has no bit below 2^low and
// its magnitude is below 2^high; the window's width is high - low.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53
              && std::numeric_limits<double>::max_exponent == 1024
              && std::numeric_limits<double>::denorm_min() == 0x1p-1074);

// The model's uses are polynomials in doubles and in midpoints of two
// neighbouring doubles: t + b, t*u and so on, b = 2.9e-06, c = -0.0124,
// d = 26.3 as doubles, which have no bit below 2^-70 and are below 2^5.
// A double lies in [-1074, 1024); a midpoint, 2^1024 (standing for +inf)
// included, in [-1075, 1024). A product's window is the sum of its factors'
// windows' bounds; a sum's, the union widened by 1 at the top.
//
// 1. Comparisons. In F(m) = (((m + b) m + c) m + d) m and F'(m) =
//    ((4m + 3b) m + 2c) m + d each sum adds at most 1 to high and each
//    product by m 1024, and each product -1075 to low: both lie in
//    [-4 * 1075, 4 * 1025). The right-hand side K = F(Ts) + q R^2 - q r^2
//    lies in [-4 * 1074, 4 * 1025 + 1): its F(Ts) as above, q R^2 in
//    [-3 * 1074, 3 * 1024). So does F(m) - K, widened by 1; and the
//    inverses' m (R^2 - r^2) and m^2 q against such a K.
inline constexpr int kComparisonLow = -4 * 1075;
inline constexpr int kComparisonHigh = 4 * 1025 + 2;

// 2. The existence decision: bisection of lo < t* < hi, starting from the
//    neighbouring doubles around F's minimum t* = -1.8745..., 2^-52 apart.
//    After j halvings hi has no bit below 2^(-52 - j). F is convex there with
//    F'' < 42.2 < 2^6 and F'(t*) = 0, so the step's bounds F(hi) and F(hi) -
//    F'(hi) (hi - lo) on F(t*) are less than 2^6 (2^(-52 - j))^2 apart, and
//    the step decides unless |K - F(t*)| < 2^(6 - 104 - 2j).
//    F(t*) is a root of P(y) = Res_t(F'(t), y - F(t)), made an integer cubic
//    (coefficients of 363 to 378 bits), irreducible over the rationals, with
//    |P'| < 2^375 within 1 of F(t*). K has no bit below 2^-4296 (Ts^4 at a
//    subnormal Ts), so 2^(3 * 4296) P(K) is a non-zero integer and
//    |K - F(t*)| >= |P(K)| / 2^375 >= 2^-(3 * 4296 + 375). Hence j never
//    exceeds kLongestBisection, the midpoints have no bit below
//    2^(-53 - kLongestBisection), and F of them none below four times that.
//    From the second step on |K| < 38, so every value lies below 2^8.
inline constexpr int kLiouvilleExponent = 3 * 4296 + 375;
inline constexpr int kLongestBisection = (kLiouvilleExponent + 6 - 104) / 2;
static_assert(6 - 104 - 2 * (kLongestBisection + 1) <= -kLiouvilleExponent, "the step after the last decides");
inline constexpr int kBisectionLow = 4 * (-53 - kLongestBisection);
inline constexpr int kBisectionHigh = 8;

inline constexpr int kWidestWindow = kBisectionHigh - kBisectionLow > kComparisonHigh - kComparisonLow
        ? kBisectionHigh - kBisectionLow
        : kComparisonHigh - kComparisonLow;

} // namespace DyadicBound

class Dyadic
{
public:
    // Limbs of 64 bits where the compiler has a 128-bit product, else of 32.
#if defined(__SIZEOF_INT128__)
    using Limb = std::uint64_t;
#else
    using Limb = std::uint32_t;
#endif
    static constexpr int kLimbBits = std::numeric_limits<Limb>::digits;
    // A value in a window of width W takes at most ceil((W + L - 1) / L)
    // limbs of L bits (its lowest limb may start L - 1 bits below its lowest
    // bit); a sum needs one limb more for the carry, a product the sum of its
    // factors' limbs, at most W / L + 4. About 3% more on top.
    static constexpr int kCapacityBits = 27648;
    static constexpr int kCapacity = kCapacityBits / kLimbBits;
    static_assert(kCapacity >= DyadicBound::kWidestWindow / kLimbBits + 4, "the widest value fits");

    Dyadic() noexcept { } // zero; user-provided, so that Dyadic{} leaves the digits alone
    Dyadic(const Dyadic &other) noexcept;
    Dyadic &operator=(const Dyadic &other) noexcept;

    // x must be finite.
    static Dyadic fromDouble(double x) noexcept;
    // m * 2^e.
    static Dyadic fromParts(std::int64_t m, int e) noexcept;

    int sign() const noexcept
    {
        return used_ == 0 ? 0 : (negative_ ? -1 : 1);
    }

    // A rough value, m * 2^e with m holding the leading 64 bits or more:
    // for starting guesses, not for decisions.
    struct Estimate {
        double mantissa = 0.0;
        int exponent = 0;
    };
    Estimate estimate() const noexcept;

    friend Dyadic operator+(const Dyadic &a, const Dyadic &b) noexcept;
    friend Dyadic operator*(const Dyadic &a, const Dyadic &b) noexcept;
    friend Dyadic operator-(Dyadic a) noexcept
    {
        a.negative_ = !a.negative_ && a.used_ != 0;
        return a;
    }
    friend Dyadic operator-(const Dyadic &a, const Dyadic &b) noexcept
    {
        return a + -b;
    }
    friend int compare(const Dyadic &a, const Dyadic &b) noexcept;

private:
    void trim() noexcept;

    bool negative_ = false;
    int used_ = 0; // limbs in use; none for zero
    int exponent_ = 0; // of the lowest limb's lowest bit
    // Least significant first; the lowest and the highest in use are not zero.
    // Left uninitialised beyond used_: a value costs what it uses.
    Limb limbs_[kCapacity];
};

// The sign of a - b.
int compare(const Dyadic &a, const Dyadic &b) noexcept;

} // namespace Rodtherm
