#include "model/center_temperature.hpp"
#include "numerics/ferrari.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// The reference case: q = 1e8, R = 0.005, Ts = 500.
constexpr double q = 1e8;
constexpr double R = 0.005;
constexpr double Ts = 500.0;

void BM_Ferrari(benchmark::State &state)
{
    const double e = -((((R * R * q + 62500000000.0) + 125000000.0 * 2.9e-06) - 250000.0 * 0.0124) + Ts * 26.3);
    for (auto _ : state) {
        std::array<Rodtherm::Complex, 4> x {};
        Rodtherm::Complex ce {e, 0.0};
        benchmark::DoNotOptimize(ce);
        Rodtherm::Ferrari(x, {1.0, 0.0}, {2.9e-06, 0.0}, {-0.0124, 0.0}, {26.3, 0.0}, ce);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Ferrari);

void BM_CenterTemperature(benchmark::State &state)
{
    double q0 = q;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q0);
        benchmark::DoNotOptimize(Rodtherm::CenterTemperature(q0, R, Ts));
    }
}
BENCHMARK(BM_CenterTemperature);

} // namespace
