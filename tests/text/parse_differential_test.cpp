// The culture's rules against std::from_chars: a number of 17 to 40
// significant digits is written once plainly, in ASCII for from_chars, and
// once as a user of the culture may type it (grouped, with the culture's
// signs, decimal separator and digits), and both must give the same double.
#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace Rodtherm {
namespace {

const char *const kCultures[]
        = {"en_US", "ru_RU", "de_DE", "de_CH", "fr_FR", "sv_SE", "hi_IN", "mr_IN", "ar_EG", "fa_IR", "C"};

// The culture's ten digits as UTF-8 code points; 0-9 where it has none.
std::array<std::string, 10> digitsOf(const NumberSymbols &symbols)
{
    std::array<std::string, 10> out;
    std::size_t at = 0;
    for (std::size_t d = 0; d < out.size(); ++d) {
        if (symbols.digits.empty()) {
            out[d] = std::string(1, char('0' + d));
            continue;
        }
        const auto lead = static_cast<unsigned char>(symbols.digits[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out[d] = symbols.digits.substr(at, length);
        at += length;
    }
    return out;
}

// One number as two texts.
struct Written {
    std::string plain; // for from_chars: [-]digits.digitse[-]exponent
    std::string typed; // in the culture
};

class Writer
{
public:
    explicit Writer(const NumberSymbols &symbols)
        : symbols_(symbols)
        , digits_(digitsOf(symbols))
    { }

    Written write(std::mt19937_64 &rng) const
    {
        auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
        // 17 to 40 significant digits, the first nonzero, some of them after
        // the decimal separator; half of them near a double's own digits,
        // where rounding is closest to a tie.
        const std::size_t count = 17 + pick(24);
        std::string significant;
        if (pick(2) == 0) {
            char near[32];
            std::snprintf(near, sizeof near, "%.16e",
                          std::bit_cast<double>((rng() & 0x000F'FFFF'FFFF'FFFFu) | 0x3FF0'0000'0000'0000u));
            for (const char *c = near; *c != 'e'; ++c) {
                if (*c != '.')
                    significant += *c;
            }
            static constexpr const char *kTails[] = {"5", "49999999999999999999", "50000000000000000001", "0"};
            significant += kTails[pick(std::size(kTails))];
        }
        while (significant.size() < count)
            significant += char(significant.empty() ? '1' + pick(9) : '0' + pick(10));
        significant.resize(count);
        const std::size_t whole = pick(count + 1);
        const std::string integer = whole == 0 ? std::string("0") : significant.substr(0, whole);
        const std::string fraction = significant.substr(whole);
        // The value's decimal exponent stays within the normal doubles.
        const int exponent = int(pick(501)) - 250 - int(whole);
        const bool negative = pick(2) == 0;

        Written w;
        w.plain = (negative ? "-" : "") + integer + "." + fraction + "e" + std::to_string(exponent);

        w.typed = negative ? minus(pick(3)) : plus(pick(3));
        w.typed += grouped(integer, pick(3) != 0, rng);
        if (!fraction.empty() || pick(2) == 0)
            w.typed += symbols_.decimal;
        w.typed += inCulture(fraction, rng);
        w.typed += pick(2) == 0 ? "e" : "E";
        w.typed += exponent < 0 ? minus(pick(3)) : plus(pick(3));
        w.typed += inCulture(std::to_string(exponent < 0 ? -exponent : exponent), rng);
        return w;
    }

private:
    // The culture's sign, the ASCII one or U+2212.
    std::string minus(std::size_t which) const { return which == 0 ? symbols_.minus : which == 1 ? "-" : "\u2212"; }
    std::string plus(std::size_t which) const { return which == 0 ? symbols_.plus : which == 1 ? "+" : ""; }

    // ASCII digits as the culture's, or as 0-9, at random one by one.
    std::string inCulture(const std::string &ascii, std::mt19937_64 &rng) const
    {
        std::string out;
        for (const char c : ascii)
            out += rng() % 3 != 0 ? digits_[std::size_t(c - '0')] : std::string(1, c);
        return out;
    }

    // The integer part with the culture's group separators, as ICU would
    // place them; a no-break space typed in any of its three forms.
    std::string grouped(const std::string &integer, bool group, std::mt19937_64 &rng) const
    {
        const std::size_t inner = std::size_t(symbols_.primaryGrouping);
        const std::size_t outer = symbols_.secondaryGrouping > 0 ? std::size_t(symbols_.secondaryGrouping) : inner;
        if (!group || inner == 0 || symbols_.group.empty())
            return inCulture(integer, rng);
        std::vector<std::string> groups;
        std::size_t end = integer.size();
        std::size_t size = inner;
        while (end > size) {
            groups.insert(groups.begin(), integer.substr(end - size, size));
            end -= size;
            size = outer;
        }
        groups.insert(groups.begin(), integer.substr(0, end));
        std::string out = inCulture(groups[0], rng);
        for (std::size_t i = 1; i < groups.size(); ++i) {
            out += separator(rng);
            out += inCulture(groups[i], rng);
        }
        return out;
    }

    std::string separator(std::mt19937_64 &rng) const
    {
        if (symbols_.group != "\u00A0" && symbols_.group != "\u202F")
            return symbols_.group;
        static constexpr const char *kSpaces[] = {" ", "\u00A0", "\u202F"};
        return kSpaces[rng() % 3];
    }

    const NumberSymbols &symbols_;
    std::array<std::string, 10> digits_;
};

class ParseAgainstFromChars : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ParseAgainstFromChars, GivesTheSameDouble)
{
    const NumberSymbols symbols = symbolsForLocale(GetParam());
    const Writer writer(symbols);
    std::mt19937_64 rng(20);
    for (int i = 0; i < 3000; ++i) {
        const Written w = writer.write(rng);
        double expected = 0;
        const auto [end, ec] = std::from_chars(w.plain.data(), w.plain.data() + w.plain.size(), expected);
        ASSERT_TRUE(ec == std::errc() && end == w.plain.data() + w.plain.size()) << w.plain;
        const ParsedNumber parsed = parseNumber(w.typed, symbols);
        ASSERT_TRUE(parsed.ok()) << w.typed << " (" << w.plain << ") at " << parsed.fault().position;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed.value()), std::bit_cast<std::uint64_t>(expected))
                << w.typed << " (" << w.plain << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Text, ParseAgainstFromChars, ::testing::ValuesIn(kCultures),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
} // namespace Rodtherm
