// A unit with a power of ten changes only the decimal that a cell spells:
// random rows written in such units solve bit for bit as the same rows
// written in W/m3, m and degrees C by hand, in three cultures; kelvin
// shifts the decimal by exactly 273.15, and a result in kelvin is the
// model's root plus 273.15 rounded once (MPFR).

#include "table/fields.hpp"
#include "table/format.hpp"
#include "table/stream.hpp"
#include "text/icu_symbols.hpp"
#include "text/read_number.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A decimal D[0].D[1..] x 10^exponent, written with the culture's mark.
struct Decimal {
    std::string digits;
    int exponent = 0;

    std::string text(const std::string &mark, int shift) const
    {
        std::string out(1, digits[0]);
        if (digits.size() > 1)
            out += mark + digits.substr(1);
        return out + "e" + std::to_string(exponent + shift);
    }
};

Decimal randomDecimal(std::mt19937_64 &random, int lowest, int highest)
{
    Decimal d;
    const int length = std::uniform_int_distribution<int>(1, 17)(random);
    d.digits += static_cast<char>('1' + random() % 9);
    for (int i = 1; i < length; ++i)
        d.digits += static_cast<char>('0' + random() % 10);
    d.exponent = std::uniform_int_distribution<int>(lowest, highest)(random);
    return d;
}

// Millionths of a degree as text: -12.000345.
std::string millionths(std::int64_t n, const std::string &mark)
{
    const bool negative = n < 0;
    const std::uint64_t m = negative ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    std::string fraction = std::to_string(m % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(m / 1000000) + mark + fraction;
}

double plusKelvin(double celsius)
{
    mpfr_t x, offset;
    mpfr_init2(x, 4096);
    mpfr_init2(offset, 4096);
    mpfr_set_d(x, celsius, MPFR_RNDN);
    mpfr_set_str(offset, "273.15", 10, MPFR_RNDN);
    mpfr_add(x, x, offset, MPFR_RNDN);
    const double out = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clear(x);
    mpfr_clear(offset);
    return out;
}

// The last field of each line but the header's.
std::vector<std::string> results(const std::string &table, char delimiter)
{
    std::vector<std::string> out;
    std::size_t at = table.find('\n') + 1;
    while (at < table.size()) {
        const std::size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        out.push_back(line.substr(line.rfind(delimiter) + 1));
        at = end + 1;
    }
    return out;
}

std::string solved(const Rodtherm::CsvFormat &format, const std::string &table)
{
    Rodtherm::CsvStream stream(format);
    std::string out, reports;
    stream.feed(table, out, reports);
    stream.finish(out, reports);
    EXPECT_EQ(reports, "");
    return out;
}

struct Units {
    const char *q, *R, *Ts;
    int qShift, RShift; // the exponent added to the SI text
    bool kelvin;
    bool t0InCelsius; // a T0 [°C] column to fill, so that the solve itself is compared
};

TEST(UnitExactness, PowersOfTenAndKelvinAreExact)
{
    const Units units[] = {
            {"kW/m3", "mm", "°C", -3, 3, false, false},   {"MW/m3", "cm", "C", -6, 2, false, false},
            {"W/cm3", "µm", "degC", -6, 6, false, false}, {"W/m3", "um", "K", 0, 6, true, true},
            {"kW/m3", "m", "K", -3, 0, true, false},      {"MW/m3", "mm", "K", -6, 3, true, true},
    };
    const char *cultures[] = {"en_US", "de_DE", "ru_RU"};
    std::mt19937_64 random(20270104);
    constexpr int kRows = 10000;
    for (const char *culture : cultures) {
        Rodtherm::CsvFormat format;
        format.symbols = Rodtherm::symbolsForLocale(culture);
        format.delimiter = Rodtherm::delimiterFor(format.symbols);
        format.precision = 17;
        const std::string mark = format.symbols.decimal;
        const std::string d(1, format.delimiter);
        for (const Units &u : units) {
            std::string si = "q" + d + "R" + d + "Ts\n";
            std::string scaled = "q [" + std::string(u.q) + "]" + d + "R [" + u.R + "]" + d + "Ts [" + u.Ts + "]"
                    + (u.t0InCelsius ? d + "T0 [°C]" : "") + "\n";
            for (int i = 0; i < kRows / static_cast<int>(std::size(units)); ++i) {
                const Decimal q = randomDecimal(random, 2, 12), R = randomDecimal(random, -7, 0);
                const std::int64_t ts = std::uniform_int_distribution<std::int64_t>(-200000000, 3000000000)(random);
                si += q.text(mark, 0) + d + R.text(mark, 0) + d + millionths(ts, mark) + "\n";
                scaled += q.text(mark, u.qShift) + d + R.text(mark, u.RShift) + d
                        + millionths(u.kelvin ? ts + 273150000 : ts, mark) + (u.t0InCelsius ? d : "") + "\n";
            }
            const std::vector<std::string> expected = results(solved(format, si), format.delimiter);
            const std::vector<std::string> got = results(solved(format, scaled), format.delimiter);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                std::string want = expected[i];
                if (u.kelvin && !u.t0InCelsius) {
                    const Rodtherm::ParsedNumber celsius = Rodtherm::readNumber(
                            want.front() == '"' ? want.substr(1, want.size() - 2) : want, format.symbols);
                    ASSERT_TRUE(celsius.ok()) << want;
                    want = Rodtherm::NumberWriter(format).text(plusKelvin(celsius.value()));
                }
                ASSERT_EQ(got[i], want) << culture << " " << u.q << " " << u.R << " " << u.Ts << " row " << i + 1;
            }
        }
    }
}

} // namespace
