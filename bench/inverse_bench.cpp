// The inverses against the forward solve on the same physical rods: the
// forward is the peer, the ratio is what matters.

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Rod {
    double q, R, Ts, T0;
};

// Physical rods with their centre temperatures; rises from nanokelvins to
// thousands of degrees.
const std::vector<Rod> &rods()
{
    static const std::vector<Rod> v = [] {
        std::mt19937_64 rng(2026);
        auto logUniform = [&](double lo, double hi) {
            return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
        };
        std::vector<Rod> rods;
        for (int i = 0; i < 4096; ++i) {
            const double q = logUniform(3, 11), R = logUniform(-4, -1);
            const double Ts = std::uniform_real_distribution<double>(0, 3000)(rng);
            rods.push_back({q, R, Ts, Rodtherm::CenterTemperature(q, R, Ts)});
        }
        return rods;
    }();
    return v;
}

template<class Solve> void run(benchmark::State &state, Solve solve)
{
    const std::vector<Rod> &v = rods();
    for (auto _ : state) {
        for (const Rod &rod : v)
            benchmark::DoNotOptimize(solve(rod));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(v.size()));
}

void BM_CenterTemperature(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::CenterTemperature(r.q, r.R, r.Ts); });
}

void BM_HeatDensity(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::HeatDensity(r.R, r.Ts, r.T0); });
}

void BM_Radius(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::Radius(r.q, r.Ts, r.T0); });
}

void BM_SurfaceTemperature(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::SurfaceTemperature(r.q, r.R, r.T0); });
}

} // namespace

BENCHMARK(BM_CenterTemperature);
BENCHMARK(BM_HeatDensity);
BENCHMARK(BM_Radius);
BENCHMARK(BM_SurfaceTemperature);
