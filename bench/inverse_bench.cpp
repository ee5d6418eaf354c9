// The inverses, the rise and the sensitivities against the forward solve on
// the same physical rods, scalar functions against CenterTemperature and
// batch functions against CenterTemperatures: the forward is the peer, the
// ratio is what matters.

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "model/inverse_batch.hpp"
#include "model/sensitivities.hpp"
#include "model/temperature_rise.hpp"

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

void BM_TemperatureRise(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::TemperatureRise(r.q, r.R, r.Ts); });
}

void BM_CenterSensitivities(benchmark::State &state)
{
    run(state, [](const Rod &r) { return Rodtherm::CenterSensitivities(r.q, r.R, r.Ts).heat; });
}

// The rods as columns, for the batch functions.
struct Columns {
    std::vector<double> q, R, Ts, T0, out, out2, out3;
};

const Columns &columns()
{
    static const Columns c = [] {
        Columns c;
        for (const Rod &rod : rods()) {
            c.q.push_back(rod.q);
            c.R.push_back(rod.R);
            c.Ts.push_back(rod.Ts);
            c.T0.push_back(rod.T0);
        }
        c.out = c.out2 = c.out3 = c.q;
        return c;
    }();
    return c;
}

template<class Solve> void runBatch(benchmark::State &state, Solve solve)
{
    Columns c = columns();
    for (auto _ : state) {
        solve(c);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(c.q.size()));
}

void BM_CenterTemperatures(benchmark::State &state)
{
    runBatch(state, [](Columns &c) {
        Rodtherm::CenterTemperatures(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), c.q.size());
    });
}

void BM_HeatDensities(benchmark::State &state)
{
    runBatch(state, [](Columns &c) {
        Rodtherm::HeatDensities(c.R.data(), c.Ts.data(), c.T0.data(), c.out.data(), c.q.size());
    });
}

void BM_Radii(benchmark::State &state)
{
    runBatch(state,
             [](Columns &c) { Rodtherm::Radii(c.q.data(), c.Ts.data(), c.T0.data(), c.out.data(), c.q.size()); });
}

void BM_SurfaceTemperatures(benchmark::State &state)
{
    runBatch(state, [](Columns &c) {
        Rodtherm::SurfaceTemperatures(c.q.data(), c.R.data(), c.T0.data(), c.out.data(), c.q.size());
    });
}

void BM_TemperatureRises(benchmark::State &state)
{
    runBatch(state, [](Columns &c) {
        Rodtherm::TemperatureRises(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), c.q.size());
    });
}

void BM_CenterSensitivitiesOf(benchmark::State &state)
{
    runBatch(state, [](Columns &c) {
        Rodtherm::CenterSensitivitiesOf(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), c.out2.data(), c.out3.data(),
                                        c.q.size());
    });
}

// The same rods with Ts a hundredth as high (0 to 30 K): rises large
// against T0, which the sensitivities' first vector test leaves to its
// second; against CenterTemperatures on the same rods.
template<class Solve> void runColdBatch(benchmark::State &state, Solve solve)
{
    Columns c = columns();
    for (double &Ts : c.Ts)
        Ts *= 0.01;
    for (auto _ : state) {
        solve(c);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(c.q.size()));
}

void BM_CenterTemperaturesCold(benchmark::State &state)
{
    runColdBatch(state, [](Columns &c) {
        Rodtherm::CenterTemperatures(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), c.q.size());
    });
}

void BM_CenterSensitivitiesOfCold(benchmark::State &state)
{
    runColdBatch(state, [](Columns &c) {
        Rodtherm::CenterSensitivitiesOf(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), c.out2.data(), c.out3.data(),
                                        c.q.size());
    });
}

} // namespace

BENCHMARK(BM_CenterTemperature);
BENCHMARK(BM_HeatDensity);
BENCHMARK(BM_Radius);
BENCHMARK(BM_SurfaceTemperature);
BENCHMARK(BM_TemperatureRise);
BENCHMARK(BM_CenterSensitivities);
BENCHMARK(BM_CenterTemperatures);
BENCHMARK(BM_HeatDensities);
BENCHMARK(BM_Radii);
BENCHMARK(BM_SurfaceTemperatures);
BENCHMARK(BM_TemperatureRises);
BENCHMARK(BM_CenterSensitivitiesOf);
BENCHMARK(BM_CenterTemperaturesCold);
BENCHMARK(BM_CenterSensitivitiesOfCold);
