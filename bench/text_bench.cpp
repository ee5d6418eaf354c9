#include "text/fixed_digits.hpp"
#include "text/icu_symbols.hpp"
#include "text/number_text.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace {

// Texts as a user would type them, and as the window writes them.
const std::vector<std::string> texts
        = {"100000000",     "0.005",  "500", "500.000005", "6.93878330809219", "1.23456789012346E+15",
           "2.5574997E-05", "-273.15"};
const std::vector<double> values = {500.00000499999976, 6.938783308092189, 1e-5, 1234567890123456.0, -2.5, 0.1};

void BM_FromChars(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &t : texts) {
            double v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);
            benchmark::DoNotOptimize(v);
        }
    }
}
BENCHMARK(BM_FromChars);

void BM_ParseNumber(benchmark::State &state)
{
    const Rodtherm::NumberSymbols symbols = Rodtherm::symbolsForLocale("en_US");
    for (auto _ : state) {
        for (const std::string &t : texts)
            benchmark::DoNotOptimize(Rodtherm::parseNumber(t, symbols));
    }
}
BENCHMARK(BM_ParseNumber);

void BM_ToChars(benchmark::State &state)
{
    std::array<char, 32> buf;
    for (auto _ : state) {
        for (double v : values) {
            auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, 14);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(buf);
        }
    }
}
BENCHMARK(BM_ToChars);

// The same digits as BM_ToChars, without the text around them.
void BM_FixedDigits(benchmark::State &state)
{
    for (auto _ : state) {
        for (double v : values)
            benchmark::DoNotOptimize(Rodtherm::fixedDigits(v, 15));
    }
}
BENCHMARK(BM_FixedDigits);

void BM_FormatNumber(benchmark::State &state)
{
    const Rodtherm::NumberSymbols symbols = Rodtherm::symbolsForLocale("en_US");
    for (auto _ : state) {
        for (double v : values)
            benchmark::DoNotOptimize(Rodtherm::formatNumber(v, symbols));
    }
}
BENCHMARK(BM_FormatNumber);

} // namespace
