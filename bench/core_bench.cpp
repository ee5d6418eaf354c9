#include "model/center_temperature.hpp"
#include "model/solve_path.hpp"
#include "numerics/ferrari.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Input {
    double q, R, Ts, r;
};

double logUniform(std::mt19937_64 &rng, double lo, double hi)
{
    return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
}

double sign(std::mt19937_64 &rng)
{
    return std::bernoulli_distribution(0.5)(rng) ? 1.0 : -1.0;
}

double F(double t)
{
    return (((t + 2.9e-06) * t - 0.0124) * t + 26.3) * t;
}

// Seeded samples, one kind of input each.
enum Family { Physical, Wide, NearMinimum, SinkBoundary, Radial };

std::vector<Input> samples(Family family)
{
    std::mt19937_64 rng(2026);
    std::vector<Input> v;
    for (int i = 0; i < 4096; ++i) {
        switch (family) {
        case Physical:
            v.push_back({logUniform(rng, 3, 11), logUniform(rng, -4, -1),
                         std::uniform_real_distribution<double>(-1.8, 3000)(rng), 0.0});
            break;
        case Wide:
            v.push_back({sign(rng) * logUniform(rng, -300, 300), sign(rng) * logUniform(rng, -300, 300),
                         sign(rng) * logUniform(rng, -300, 300), 0.0});
            break;
        case NearMinimum:
            v.push_back({sign(rng) * logUniform(rng, -30, 0), std::uniform_real_distribution<double>(0, 1)(rng),
                         -1.8745099380923647 + sign(rng) * logUniform(rng, -16, -1), 0.0});
            break;
        case SinkBoundary: {
            const double Ts = std::uniform_real_distribution<double>(-1.8, 50)(rng);
            double q = -36.996498786728 - F(Ts);
            for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k)
                q = std::nextafter(q, sign(rng) * std::numeric_limits<double>::infinity());
            v.push_back({q, 1.0, Ts, 0.0});
            break;
        }
        case Radial: {
            const double R = logUniform(rng, -4, -1);
            v.push_back({logUniform(rng, 3, 11), R, std::uniform_real_distribution<double>(-1.8, 3000)(rng),
                         std::uniform_real_distribution<double>(-2, 2)(rng) * R});
            break;
        }
        }
    }
    return v;
}

// One Ferrari call on the model quartic, its constant term formed as the
// window used to: the yardstick for CenterTemperature on the same inputs.
void BM_Ferrari(benchmark::State &state)
{
    std::vector<double> e;
    for (const Input &in : samples(Physical))
        e.push_back(-((((in.R * in.R * in.q + std::pow(in.Ts, 4.0)) + std::pow(in.Ts, 3.0) * 2.9e-06)
                       - std::pow(in.Ts, 2.0) * 0.0124)
                      + in.Ts * 26.3));
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<Rodtherm::Complex, 4> x {};
        Rodtherm::Ferrari(x, {1.0, 0.0}, {2.9e-06, 0.0}, {-0.0124, 0.0}, {26.3, 0.0}, {e[i], 0.0});
        benchmark::DoNotOptimize(x);
        i = (i + 1) % e.size();
    }
}
BENCHMARK(BM_Ferrari);

void BM_CenterTemperature(benchmark::State &state)
{
    const std::vector<Input> v = samples(Physical);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rodtherm::CenterTemperature(v[i].q, v[i].R, v[i].Ts));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_CenterTemperature);

// Each family, with the share of inputs the exact evaluation had to decide.
void BM_RadialTemperatureFamily(benchmark::State &state)
{
    const std::vector<Input> v = samples(static_cast<Family>(state.range(0)));
    std::size_t exact = 0;
    for (const Input &in : v)
        exact += Rodtherm::TraceRadialTemperature(in.q, in.R, in.Ts, in.r).path == Rodtherm::SolvePath::Exact;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rodtherm::RadialTemperature(v[i].q, v[i].R, v[i].Ts, v[i].r));
        i = (i + 1) % v.size();
    }
    state.counters["exact_share"] = static_cast<double>(exact) / static_cast<double>(v.size());
}
BENCHMARK(BM_RadialTemperatureFamily)
        ->ArgName("family")
        ->Arg(Physical)
        ->Arg(Wide)
        ->Arg(NearMinimum)
        ->Arg(SinkBoundary)
        ->Arg(Radial);

} // namespace
