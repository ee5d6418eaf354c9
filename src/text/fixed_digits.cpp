#include "text/fixed_digits.hpp"

#include "text/decimal_conversion.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Rodtherm {

namespace {

__extension__ typedef unsigned __int128 Wide;

// 10^k for kLeast <= k <= kMost as T * 2^binary, T the 128 leading bits of
// 10^k cut off (not rounded): 2^127 <= T < 2^128 and 10^k / 2^binary - T is
// in [0, 1 + 2^-249) (the negative powers' numerator adds its own cut), so
// T is below 10^k / 2^binary by a relative 2^-126 at most. The
// range is the scales a double needs for 1 to 17 digits: 10^-308 for 17
// digits of 1.8e308 (k = 1 - 1 - 307, less a margin) to 10^340 for 17
// digits of 4.9e-324 (k = 17 - 1 + 324).
constexpr int kLeast = -310;
constexpr int kMost = 342;

struct Power {
    std::uint64_t high;
    std::uint64_t low;
    int binary;
};

// A natural number of up to kWords 64-bit words, least first: enough for
// 2^1280, the numerator of the negative powers.
constexpr int kWords = 21;
constexpr int kNumeratorBits = 1280;
using Big = std::array<std::uint64_t, kWords>;

constexpr int bitLength(const Big &b)
{
    for (int i = kWords - 1; i >= 0; --i)
        if (b[std::size_t(i)] != 0)
            return i * 64 + (64 - std::countl_zero(b[std::size_t(i)]));
    return 0;
}

// floor(b / 2^shift) mod 2^64.
constexpr std::uint64_t wordAt(const Big &b, int shift)
{
    const int i = shift / 64;
    const int bit = shift % 64;
    const std::uint64_t lowPart = i < kWords ? b[std::size_t(i)] >> bit : 0;
    const std::uint64_t highPart = bit != 0 && i + 1 < kWords ? b[std::size_t(i + 1)] << (64 - bit) : 0;
    return lowPart | highPart;
}

// The leading 128 bits of b and the power of two they are scaled by:
// b = (high * 2^64 + low + r) * 2^shift with r in [0, 1).
constexpr Power leadingBits(const Big &b, int extraBinary)
{
    const int length = bitLength(b);
    if (length <= 128) {
        const Wide whole = (Wide(b[1]) << 64 | b[0]) << (128 - length);
        return {std::uint64_t(whole >> 64), std::uint64_t(whole), length - 128 + extraBinary};
    }
    const int shift = length - 128;
    return {wordAt(b, shift + 64), wordAt(b, shift), shift + extraBinary};
}

constexpr std::array<Power, kMost - kLeast + 1> makePowers()
{
    std::array<Power, kMost - kLeast + 1> powers {};
    Big b {};
    b[0] = 1;
    for (int k = 0; k <= kMost; ++k) {
        powers[std::size_t(k - kLeast)] = leadingBits(b, 0);
        std::uint64_t carry = 0;
        for (auto &word : b) {
            const Wide product = Wide(word) * 10 + carry;
            word = std::uint64_t(product);
            carry = std::uint64_t(product >> 64);
        }
    }
    // floor(floor(2^W / 10^(j-1)) / 10) = floor(2^W / 10^j): the cut-off
    // quotients stay exact floors, and 2^1280 / 10^310 > 2^249 keeps well
    // over 128 bits.
    Big a {};
    a[kNumeratorBits / 64] = 1;
    for (int j = 1; j <= -kLeast; ++j) {
        std::uint64_t rest = 0;
        for (int i = kWords - 1; i >= 0; --i) {
            const Wide part = Wide(rest) << 64 | a[std::size_t(i)];
            a[std::size_t(i)] = std::uint64_t(part / 10);
            rest = std::uint64_t(part % 10);
        }
        powers[std::size_t(-j - kLeast)] = leadingBits(a, -kNumeratorBits);
    }
    return powers;
}

constexpr auto kPowers = makePowers();

constexpr std::uint64_t kTens[] = {1ULL,
                                   10ULL,
                                   100ULL,
                                   1000ULL,
                                   10000ULL,
                                   100000ULL,
                                   1000000ULL,
                                   10000000ULL,
                                   100000000ULL,
                                   1000000000ULL,
                                   10000000000ULL,
                                   100000000000ULL,
                                   1000000000000ULL,
                                   10000000000000ULL,
                                   100000000000000ULL,
                                   1000000000000000ULL,
                                   10000000000000000ULL,
                                   100000000000000000ULL};

constexpr char kPairs[] = "00010203040506070809"
                          "10111213141516171819"
                          "20212223242526272829"
                          "30313233343536373839"
                          "40414243444546474849"
                          "50515253545556575859"
                          "60616263646566676869"
                          "70717273747576777879"
                          "80818283848586878889"
                          "90919293949596979899";

// n's `count` digits (n < 10^count, count <= 8), leading zeros included,
// into at[0..count).
void putShort(char *at, std::uint32_t n, int count)
{
    at += count;
    for (; count >= 2; count -= 2) {
        at -= 2;
        std::memcpy(at, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (count == 1)
        *--at = char('0' + n);
}

// Eight digits in four independent pairs rather than a chain of divisions.
void putEight(char *at, std::uint32_t n)
{
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n % 10000;
    std::memcpy(at, kPairs + 2 * (high / 100), 2);
    std::memcpy(at + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(at + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(at + 6, kPairs + 2 * (low % 100), 2);
}

// n's `count` digits, n < 10^count <= 10^17.
void putDigits(char *at, std::uint64_t n, int count)
{
    if (count <= 8) {
        putShort(at, std::uint32_t(n), count);
        return;
    }
    const auto last = std::uint32_t(n % 100000000);
    const auto rest = n / 100000000;
    if (count <= 16) {
        putShort(at, std::uint32_t(rest), count - 8);
    } else {
        *at = char('0' + rest / 100000000);
        putEight(at + 1, std::uint32_t(rest % 100000000));
    }
    putEight(at + count - 8, last);
}

// Where the fast path cannot decide: the digits to_chars gives.
FixedDigits slowDigits(double value, int precision)
{
    std::array<char, 40> buf;
    const char *end = writeScientific(buf.data(), buf.data() + buf.size(), std::fabs(value), precision - 1).ptr;
    FixedDigits out {};
    out.digits[0] = buf[0];
    const char *e = buf.data() + (precision > 1 ? precision + 1 : 1);
    if (precision > 1)
        std::memcpy(out.digits.data() + 1, buf.data() + 2, std::size_t(precision - 1));
    int exponent = 0;
    for (const char *d = e + 2; d < end; ++d)
        exponent = exponent * 10 + (*d - '0');
    out.exponent = e[1] == '-' ? -exponent : exponent;
    return out;
}

} // namespace

// With v = M * 2^e (2^63 <= M < 2^64) and E = floor(log10 v), x = v * 10^k
// for k = precision - 1 - E has its integer part's digits as the answer;
// rounding x to an integer is the correct rounding of the digits. x is taken
// in fixed point with 64 bits after the point from the product M * T of
// 10^k's leading bits: X = floor(M * T * 2^(e + binary + 64)). T is low by
// a relative 2^-126 at most, which is below x * 2^-126 < 2^-66 absolute as
// x < 10^18 < 2^60, and the cut to 64 fractional bits adds less than 2^-64:
// the true x is in [X, X + 2) in units of 2^-64. Only a fraction within that
// of one half (a tie, or too near one to tell) goes to the exact conversion.
FixedDigits fixedDigits(double value, int precision)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits); // std::bit_cast is missing from the page's library
    const int biased = int(bits >> 52 & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t {1} << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        m |= std::uint64_t {1} << 52;
        e = biased - 1075;
    }
    const int lead = std::countl_zero(m);
    const std::uint64_t M = m << lead;
    e -= lead;

    // floor(n log10 2) for |n| < 2620; v's E is that of n = e + 63 or one
    // more, so x is in [10^(precision-1), 10^(precision+1)).
    const int n = e + 63;
    int exponent = (n * 315653) >> 20;
    const int k = precision - 1 - exponent;
    if (k < kLeast || k > kMost)
        return slowDigits(value, precision);
    const Power &p = kPowers[std::size_t(k - kLeast)];

    const Wide lowProduct = Wide(M) * p.low;
    const Wide highProduct = Wide(M) * p.high;
    const Wide middle = (lowProduct >> 64) + std::uint64_t(highProduct);
    const std::uint64_t w1 = std::uint64_t(middle);
    const std::uint64_t w2 = std::uint64_t(highProduct >> 64) + std::uint64_t(middle >> 64);
    // M * T is w2 * 2^128 + w1 * 2^64 + (less than 2^64), at least 2^190,
    // and X = M * T / 2^(64 + shift): for x in [1, 2^60), shift is in
    // [2, 62].
    const int shift = -(e + p.binary + 64) - 64;
    if (shift < 2 || shift > 63)
        return slowDigits(value, precision);
    const Wide X = (Wide(w2) << 64 | w1) >> shift;
    std::uint64_t whole = std::uint64_t(X >> 64);
    const auto fraction = std::uint64_t(X);

    constexpr std::uint64_t kHalf = std::uint64_t {1} << 63;
    constexpr std::uint64_t kDoubt = 4; // over the error of 2 units
    const std::uint64_t top = kTens[precision];
    bool up = false;
    bool doubt = false;
    if (whole >= top) {
        // One digit too many: x / 10 rounds on its last digit and the
        // fraction, a tie at 5 and nothing after.
        const std::uint64_t last = whole % 10;
        whole /= 10;
        ++exponent;
        up = last > 5 || (last == 5 && fraction > kDoubt);
        doubt = (last == 5 && fraction <= kDoubt) || (last == 4 && fraction >= -kDoubt);
    } else {
        up = fraction > kHalf + kDoubt;
        doubt = fraction >= kHalf - kDoubt && fraction <= kHalf + kDoubt;
    }
    if (doubt || whole >= top || whole + 1 < kTens[precision - 1])
        return slowDigits(value, precision);
    whole += up;
    if (whole == top) {
        whole = kTens[precision - 1];
        ++exponent;
    }
    if (whole < kTens[precision - 1])
        return slowDigits(value, precision);

    FixedDigits out;
    putDigits(out.digits.data(), whole, precision);
    out.exponent = exponent;
    return out;
}

} // namespace Rodtherm
