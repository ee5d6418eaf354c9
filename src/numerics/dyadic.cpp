#include "numerics/dyadic.hpp"

#include "numerics/bit_cast.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Rodtherm {

namespace {

using Limb = Dyadic::Limb;
constexpr int kLimbBits = Dyadic::kLimbBits;
// Twice a limb: a limb times a limb plus two limbs fits.
#if defined(__SIZEOF_INT128__)
__extension__ using Wide = unsigned __int128;
#else
using Wide = std::uint64_t;
#endif
static_assert(sizeof(Wide) == 2 * sizeof(Limb));

// Every result is measured here before a limb of it is written. The bound in
// the header says this never fails; if it did, stopping beats a wrong digit.
void requireCapacity(int limbs) noexcept
{
    assert(limbs <= Dyadic::kCapacity && "the capacity's derivation in dyadic.hpp does not hold");
    if (limbs > Dyadic::kCapacity)
        std::abort();
}

// r[0, n) = x * 2^shift, n at least what that needs.
void shiftInto(Limb *r, int n, const Limb *x, int used, int shift) noexcept
{
    const int whole = shift / kLimbBits;
    const int part = shift % kLimbBits;
    std::fill_n(r, whole, Limb {0});
    Limb below = 0;
    int i = whole;
    for (int j = 0; j < used; ++j, ++i) {
        // Two steps of the right shift, so that part = 0 needs no branch.
        r[i] = static_cast<Limb>(x[j] << part) | (below >> 1 >> (kLimbBits - 1 - part));
        below = x[j];
    }
    if (i < n)
        r[i++] = below >> 1 >> (kLimbBits - 1 - part);
    std::fill_n(r + i, n - i, Limb {0});
}

// r[0, n) += y[0, used), used <= n; the carry out of the top.
Limb addInto(Limb *r, int n, const Limb *y, int used) noexcept
{
    Limb carry = 0;
    int i = 0;
    for (; i < used; ++i) {
        const Wide s = Wide {r[i]} + y[i] + carry;
        r[i] = static_cast<Limb>(s);
        carry = static_cast<Limb>(s >> kLimbBits);
    }
    for (; carry != 0 && i < n; ++i) {
        r[i] += carry;
        carry = r[i] == 0 ? 1 : 0;
    }
    return carry;
}

// r[0, n) -= y[0, used), used <= n, modulo 2^(L n); whether it borrowed.
bool subtractFrom(Limb *r, int n, const Limb *y, int used) noexcept
{
    Limb borrow = 0;
    int i = 0;
    for (; i < used; ++i) {
        // What is taken away is below twice a limb, so a borrow sets the top bit.
        const Wide d = Wide {r[i]} - y[i] - borrow;
        r[i] = static_cast<Limb>(d);
        borrow = static_cast<Limb>(d >> (2 * kLimbBits - 1));
    }
    for (; borrow != 0 && i < n; ++i) {
        borrow = r[i] == 0 ? 1 : 0;
        --r[i];
    }
    return borrow != 0;
}

// r[0, n) = 2^(L n) - r[0, n), r not zero.
void negate(Limb *r, int n) noexcept
{
    int i = 0;
    while (r[i] == 0)
        ++i;
    r[i] = ~r[i] + 1;
    for (++i; i < n; ++i)
        r[i] = ~r[i];
}

// The limbs that x * 2^shift takes.
int shiftedSize(int used, int shift) noexcept
{
    return shift / kLimbBits + used + (shift % kLimbBits != 0 ? 1 : 0);
}

} // namespace

Dyadic::Dyadic(const Dyadic &other) noexcept
    : negative_(other.negative_)
    , used_(other.used_)
    , exponent_(other.exponent_)
{
    std::copy_n(other.limbs_, used_, limbs_);
}

Dyadic &Dyadic::operator=(const Dyadic &other) noexcept
{
    if (this != &other) {
        negative_ = other.negative_;
        used_ = other.used_;
        exponent_ = other.exponent_;
        std::copy_n(other.limbs_, used_, limbs_);
    }
    return *this;
}

void Dyadic::trim() noexcept
{
    while (used_ > 0 && limbs_[used_ - 1] == 0)
        --used_;
    int low = 0;
    while (low < used_ && limbs_[low] == 0)
        ++low;
    if (low > 0) {
        std::memmove(limbs_, limbs_ + low, sizeof(Limb) * static_cast<unsigned>(used_ - low));
        used_ -= low;
        exponent_ += kLimbBits * low;
    }
    if (used_ == 0) {
        negative_ = false;
        exponent_ = 0;
    }
}

Dyadic Dyadic::fromParts(std::int64_t m, int e) noexcept
{
    Dyadic d;
    d.negative_ = m < 0;
    // Through the unsigned type, so that the most negative m is no trouble.
    std::uint64_t u = static_cast<std::uint64_t>(m);
    if (m < 0)
        u = ~u + 1;
    d.used_ = 64 / kLimbBits;
    for (int i = 0; i < d.used_; ++i)
        d.limbs_[i] = static_cast<Limb>(u >> (i * kLimbBits % 64));
    d.exponent_ = e;
    d.trim();
    return d;
}

Dyadic Dyadic::fromDouble(double x) noexcept
{
    const auto bits = bitCast<std::uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    assert(biased != 0x7ff && "a finite double");
    const std::uint64_t fraction = bits & ((std::uint64_t {1} << 52) - 1);
    // Subnormals have the least exponent and no hidden bit.
    const auto m = static_cast<std::int64_t>(biased == 0 ? fraction : fraction | std::uint64_t {1} << 52);
    return fromParts(bits >> 63 != 0 ? -m : m, (biased == 0 ? 1 : biased) - 1075);
}

Dyadic::Estimate Dyadic::estimate() const noexcept
{
    Estimate r;
    // Enough limbs for 64 bits below the leading one.
    const int lead = std::min(used_, (64 + 2 * kLimbBits - 1) / kLimbBits);
    for (int i = used_; i-- > used_ - lead;)
        r.mantissa = std::ldexp(r.mantissa, kLimbBits) + static_cast<double>(limbs_[i]);
    if (negative_)
        r.mantissa = -r.mantissa;
    r.exponent = exponent_ + kLimbBits * (used_ - lead);
    return r;
}

Dyadic operator+(const Dyadic &a, const Dyadic &b) noexcept
{
    if (a.used_ == 0)
        return b;
    if (b.used_ == 0)
        return a;
    // y keeps its place; x, the one with the higher lowest bit, moves up.
    const bool aMoves = a.exponent_ >= b.exponent_;
    const Dyadic &x = aMoves ? a : b;
    const Dyadic &y = aMoves ? b : a;
    const int shift = x.exponent_ - y.exponent_;
    const int n = std::max(shiftedSize(x.used_, shift), y.used_);

    Dyadic r;
    r.exponent_ = y.exponent_;
    r.negative_ = x.negative_;
    if (x.negative_ == y.negative_) {
        requireCapacity(n + 1);
        shiftInto(r.limbs_, n, x.limbs_, x.used_, shift);
        r.limbs_[n] = addInto(r.limbs_, n, y.limbs_, y.used_);
        r.used_ = n + 1;
    } else {
        requireCapacity(n);
        shiftInto(r.limbs_, n, x.limbs_, x.used_, shift);
        // A borrow out of the top: y was the larger, and r holds 2^(L n) - (y - x).
        if (subtractFrom(r.limbs_, n, y.limbs_, y.used_)) {
            negate(r.limbs_, n);
            r.negative_ = y.negative_;
        }
        r.used_ = n;
    }
    r.trim();
    return r;
}

Dyadic operator*(const Dyadic &a, const Dyadic &b) noexcept
{
    Dyadic r;
    if (a.used_ == 0 || b.used_ == 0)
        return r;
    const int n = a.used_ + b.used_;
    requireCapacity(n);
    // The longer factor in the inner loop; the first row writes, the others add.
    const Dyadic &outer = a.used_ <= b.used_ ? a : b;
    const Dyadic &inner = a.used_ <= b.used_ ? b : a;
    const Limb *v = inner.limbs_;
    const int m = inner.used_;
    for (int i = 0; i < outer.used_; ++i) {
        const Limb f = outer.limbs_[i];
        Limb *row = r.limbs_ + i;
        Limb carry = 0;
        for (int j = 0; j < m; ++j) {
            // At most (2^L - 1)^2 + 2 (2^L - 1) = 2^2L - 1: no overflow.
            const Wide t = Wide {f} * v[j] + (i == 0 ? 0 : row[j]) + carry;
            row[j] = static_cast<Limb>(t);
            carry = static_cast<Limb>(t >> kLimbBits);
        }
        row[m] = carry;
    }
    r.used_ = n;
    r.negative_ = a.negative_ != b.negative_;
    r.exponent_ = a.exponent_ + b.exponent_;
    r.trim();
    return r;
}

int compare(const Dyadic &a, const Dyadic &b) noexcept
{
    // Without forming a - b: the signs, the leading bits' places, then the
    // bits from the top down, a limb at a time, until they differ.
    const int sa = a.sign();
    const int sb = b.sign();
    if (sa != sb || sa == 0)
        return sa > sb ? 1 : sa < sb ? -1 : 0;
    auto top = [](const Dyadic &x) {
        return x.exponent_ + kLimbBits * (x.used_ - 1) + std::bit_width(x.limbs_[x.used_ - 1]);
    };
    // The limb of |x| from 2^p up.
    auto bits = [](const Dyadic &x, int p) {
        const int at = p - x.exponent_;
        const int i = at >= 0 ? at / kLimbBits : -((kLimbBits - 1 - at) / kLimbBits);
        const int o = at - i * kLimbBits; // in [0, kLimbBits)
        auto limb = [&](int k) { return k >= 0 && k < x.used_ ? x.limbs_[k] : Limb {0}; };
        return static_cast<Limb>(limb(i) >> o | (o != 0 ? limb(i + 1) << (kLimbBits - o) : 0));
    };
    const int ta = top(a);
    const int tb = top(b);
    int magnitude = ta > tb ? 1 : ta < tb ? -1 : 0;
    const int lowest = std::min(a.exponent_, b.exponent_);
    for (int p = ta - kLimbBits; magnitude == 0 && p > lowest - kLimbBits; p -= kLimbBits) {
        const Limb x = bits(a, p);
        const Limb y = bits(b, p);
        magnitude = x > y ? 1 : x < y ? -1 : 0;
    }
    return sa > 0 ? magnitude : -magnitude;
}

} // namespace Rodtherm
