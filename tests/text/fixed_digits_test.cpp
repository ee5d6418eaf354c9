// The fixed-precision digits against std::to_chars with the same precision,
// at every precision from 1 to 17, on families that reach every binary
// exponent, subnormals, exact decimal ties and doubles within an ulp of a
// decimal midpoint.
#include "text/fixed_digits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace Rodtherm {
namespace {

// to_chars' scientific form, from the digits and the exponent.
std::string scientific(const FixedDigits &d, int precision)
{
    std::string out(1, d.digits[0]);
    if (precision > 1) {
        out += '.';
        out.append(d.digits.data() + 1, std::size_t(precision - 1));
    }
    out += d.exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(d.exponent);
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

std::string oracle(double value, int precision)
{
    char buf[64];
    const auto [end, ec]
            = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
    EXPECT_EQ(ec, std::errc());
    return std::string(buf, end);
}

double fromBits(std::uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

double parse(const std::string &text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct Family {
    const char *name;
    std::vector<double> values;
};

std::vector<Family> families()
{
    std::mt19937_64 rng(20270104);
    std::vector<Family> out;

    Family bits {"any bits", {}};
    while (bits.values.size() < 100000) {
        const double v = fromBits(rng());
        if (std::isfinite(v) && v != 0)
            bits.values.push_back(v);
    }
    out.push_back(std::move(bits));

    Family subnormal {"subnormals", {}};
    for (int i = 0; i < 20000; ++i) {
        // Every length of significand, from the least subnormal up.
        const int length = 1 + i % 52;
        const std::uint64_t m = (rng() & ((std::uint64_t {1} << length) - 1)) | std::uint64_t {1} << (length - 1);
        subnormal.values.push_back(fromBits(m));
    }
    out.push_back(std::move(subnormal));

    // Few significant bits: their decimal expansions end early, so many
    // digits are exact and many roundings are exact ties.
    Family shortBinary {"short significands", {}};
    for (int i = 0; i < 40000; ++i) {
        const int length = 1 + int(rng() % 20);
        const auto m = double((rng() & ((std::uint64_t {1} << length) - 1)) | 1);
        const int exponent = int(rng() % 200) - 100;
        shortBinary.values.push_back(std::ldexp(m, exponent));
    }
    for (int n = 1; n <= 2000; ++n)
        shortBinary.values.push_back(n / 8.0);
    out.push_back(std::move(shortBinary));

    // The doubles around d.dd...d5 x 10^e: a rounding within an ulp of a tie.
    Family midpoints {"near decimal midpoints", {}};
    for (int i = 0; i < 40000; ++i) {
        const int digits = 1 + int(rng() % 17);
        std::string text = std::to_string(1 + rng() % 9) + ".";
        for (int d = 1; d < digits; ++d)
            text += char('0' + rng() % 10);
        text += "5e" + std::to_string(int(rng() % 630) - 320);
        const double v = parse(text);
        if (!std::isfinite(v) || v == 0)
            continue;
        midpoints.values.push_back(v);
        midpoints.values.push_back(std::nextafter(v, 0.0));
        midpoints.values.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
    }
    out.push_back(std::move(midpoints));

    Family ends {"powers and ends", {}};
    for (int k = -324; k <= 308; ++k) {
        const double v = parse("1e" + std::to_string(k));
        if (v == 0)
            continue;
        ends.values.push_back(v);
        ends.values.push_back(std::nextafter(v, 0.0));
        ends.values.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
    }
    for (int k = -1074; k <= 1023; ++k)
        ends.values.push_back(std::ldexp(1.0, k));
    const double max = std::numeric_limits<double>::max();
    for (const double v :
         {max, std::nextafter(max, 0.0), std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
          9.5, 0.95, 99.5, 999999999999999.5, 9999999999999999.0, 99999999999999999.0})
        ends.values.push_back(v);
    out.push_back(std::move(ends));
    return out;
}

TEST(FixedDigits, TheDigitsOfToCharsAtEveryPrecision)
{
    for (const Family &family : families()) {
        int wrong = 0;
        for (const double v : family.values) {
            for (int precision = 1; precision <= 17; ++precision) {
                const double signedValue = (std::bit_cast<std::uint64_t>(v) & 1) != 0 ? -v : v;
                const std::string got = scientific(fixedDigits(signedValue, precision), precision);
                const std::string want = oracle(v, precision);
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << family.name << ": " << std::hexfloat << v << " at precision " << precision
                                  << " gives " << got << ", to_chars " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << family.name << ", of " << family.values.size() << " values";
    }
}

} // namespace
} // namespace Rodtherm
