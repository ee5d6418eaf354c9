#pragma once

// Exact binary fractions: a signed integer of any size times a power of two.
//
// Every double is one, and sums, differences and products of them are
// computed without rounding, so the sign of a polynomial in doubles can be
// decided exactly. Slow next to double arithmetic: for the rare cases where
// a rounded evaluation cannot decide. Never throws except std::bad_alloc.

#include <cstdint>
#include <vector>

namespace Rodtherm {

class Dyadic
{
public:
    Dyadic() = default; // zero

    // x must be finite.
    static Dyadic fromDouble(double x);
    // m * 2^e.
    static Dyadic fromParts(std::int64_t m, int e);

    int sign() const { return magnitude_.empty() ? 0 : (negative_ ? -1 : 1); }

    // A rough value, m * 2^e with m holding the leading 64 bits or more:
    // for starting guesses, not for decisions.
    struct Estimate {
        double mantissa = 0.0;
        int exponent = 0;
    };
    Estimate estimate() const;

    friend Dyadic operator+(const Dyadic &a, const Dyadic &b);
    friend Dyadic operator*(const Dyadic &a, const Dyadic &b);
    friend Dyadic operator-(Dyadic a)
    {
        a.negative_ = !a.negative_ && !a.magnitude_.empty();
        return a;
    }
    friend Dyadic operator-(const Dyadic &a, const Dyadic &b) { return a + -b; }

private:
    void trim();

    bool negative_ = false;
    std::vector<std::uint32_t> magnitude_; // least significant limb first, no zero limbs at either end
    int exponent_ = 0; // of the least significant limb's lowest bit
};

// The sign of a - b.
inline int compare(const Dyadic &a, const Dyadic &b)
{
    return (a - b).sign();
}

} // namespace Rodtherm
