#include "numerics/dyadic.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Rodtherm {

namespace {

using Limbs = std::vector<std::uint32_t>;
constexpr int kLimbBits = 32;

Limbs shiftedLeft(const Limbs &a, int bits)
{
    const auto whole = static_cast<std::size_t>(bits / kLimbBits);
    const int part = bits % kLimbBits;
    Limbs r(whole, 0);
    r.reserve(whole + a.size() + 1);
    std::uint32_t carry = 0;
    for (const std::uint32_t limb : a) {
        if (part == 0) {
            r.push_back(limb);
        } else {
            r.push_back((limb << part) | carry);
            carry = limb >> (kLimbBits - part);
        }
    }
    if (carry != 0)
        r.push_back(carry);
    return r;
}

int compareMagnitudes(const Limbs &a, const Limbs &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Limbs addMagnitudes(const Limbs &a, const Limbs &b)
{
    const Limbs &longer = a.size() >= b.size() ? a : b;
    const Limbs &shorter = a.size() >= b.size() ? b : a;
    Limbs r;
    r.reserve(longer.size() + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        const std::uint64_t s = std::uint64_t {longer[i]} + (i < shorter.size() ? shorter[i] : 0u) + carry;
        r.push_back(static_cast<std::uint32_t>(s));
        carry = s >> kLimbBits;
    }
    if (carry != 0)
        r.push_back(static_cast<std::uint32_t>(carry));
    return r;
}

// a - b for a >= b.
Limbs subtractMagnitudes(const Limbs &a, const Limbs &b)
{
    Limbs r;
    r.reserve(a.size());
    std::uint32_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t subtrahend = std::uint64_t {i < b.size() ? b[i] : 0u} + borrow;
        const std::uint64_t minuend = a[i];
        borrow = minuend < subtrahend ? 1u : 0u;
        r.push_back(static_cast<std::uint32_t>((minuend | (std::uint64_t {borrow} << kLimbBits)) - subtrahend));
    }
    return r;
}

Limbs multiplyMagnitudes(const Limbs &a, const Limbs &b)
{
    Limbs r(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t t = std::uint64_t {a[i]} * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> kLimbBits;
        }
        r[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    return r;
}

} // namespace

void Dyadic::trim()
{
    while (!magnitude_.empty() && magnitude_.back() == 0)
        magnitude_.pop_back();
    const auto low = std::find_if(magnitude_.begin(), magnitude_.end(), [](std::uint32_t l) { return l != 0; });
    exponent_ += kLimbBits * static_cast<int>(low - magnitude_.begin());
    magnitude_.erase(magnitude_.begin(), low);
    if (magnitude_.empty()) {
        negative_ = false;
        exponent_ = 0;
    }
}

Dyadic Dyadic::fromParts(std::int64_t m, int e)
{
    Dyadic d;
    d.negative_ = m < 0;
    // Through the unsigned type, so that the most negative m is no trouble.
    std::uint64_t u = static_cast<std::uint64_t>(m);
    if (m < 0)
        u = ~u + 1;
    d.magnitude_ = {static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(u >> kLimbBits)};
    d.exponent_ = e;
    d.trim();
    return d;
}

Dyadic Dyadic::fromDouble(double x)
{
    int e = 0;
    const double f = std::frexp(x, &e);
    // f * 2^53 is an integer for every double, subnormals included.
    return fromParts(static_cast<std::int64_t>(std::ldexp(f, 53)), e - 53);
}

Dyadic::Estimate Dyadic::estimate() const
{
    Estimate r;
    const std::size_t n = magnitude_.size();
    const std::size_t used = std::min<std::size_t>(n, 3);
    for (std::size_t i = n; i-- > n - used;)
        r.mantissa = r.mantissa * 4294967296.0 + magnitude_[i];
    if (negative_)
        r.mantissa = -r.mantissa;
    r.exponent = exponent_ + kLimbBits * static_cast<int>(n - used);
    return r;
}

Dyadic operator+(const Dyadic &a, const Dyadic &b)
{
    if (a.magnitude_.empty())
        return b;
    if (b.magnitude_.empty())
        return a;
    const int e = std::min(a.exponent_, b.exponent_);
    const Limbs x = shiftedLeft(a.magnitude_, a.exponent_ - e);
    const Limbs y = shiftedLeft(b.magnitude_, b.exponent_ - e);
    Dyadic r;
    r.exponent_ = e;
    if (a.negative_ == b.negative_) {
        r.negative_ = a.negative_;
        r.magnitude_ = addMagnitudes(x, y);
    } else if (compareMagnitudes(x, y) >= 0) {
        r.negative_ = a.negative_;
        r.magnitude_ = subtractMagnitudes(x, y);
    } else {
        r.negative_ = b.negative_;
        r.magnitude_ = subtractMagnitudes(y, x);
    }
    r.trim();
    return r;
}

Dyadic operator*(const Dyadic &a, const Dyadic &b)
{
    if (a.magnitude_.empty() || b.magnitude_.empty())
        return {};
    Dyadic r;
    r.negative_ = a.negative_ != b.negative_;
    r.magnitude_ = multiplyMagnitudes(a.magnitude_, b.magnitude_);
    r.exponent_ = a.exponent_ + b.exponent_;
    r.trim();
    return r;
}

} // namespace Rodtherm
