#include "model/center_temperature.hpp"
#include "model/solve_path.hpp"
#include "numerics/double_double.hpp"
#include "numerics/ferrari.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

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

// The model quartic t^4 + 2.9e-06 t^3 - 0.0124 t^2 + 26.3 t in Horner form, without a constant
// term, so F(0) = 0. The double-double overload and the Ferrari call repeat these coefficients, so
// a change here must be made there too.
double F(double t)
{
    return (((t + 2.9e-06) * t - 0.0124) * t + 26.3) * t;
}

// F at a double-double point, in double-double: enough to aim a power
// density within about 2^-100 of a rounding boundary.
Rodtherm::DoubleDouble F(Rodtherm::DoubleDouble t)
{
    return (((t + 2.9e-06) * t + -0.0124) * t + 26.3) * t;
}

// The power density that puts the root of R = 1, Ts near the midpoint above
// x, to double-double accuracy.
double powerForMidpointAbove(double x, double Ts)
{
    using Rodtherm::DoubleDouble;
    const double y = std::nextafter(x, inf);
    // The midpoint of two neighbouring doubles needs one bit more than a double holds, so it is
    // kept as a pair: for x = 1 the gap is 2^-52 and the pair is 1 and 2^-53. A plain sum would
    // round back to x or y.
    const DoubleDouble m = Rodtherm::twoSum(x, (y - x) * 0.5);
    const DoubleDouble k = F(m) - F(DoubleDouble {Ts, 0.0});
    // With R = 1 the heat term is q itself, so the difference of the two F values is the power
    // density. This last sum rounds to one double, which leaves the root close to the midpoint but
    // seldom exactly on it.
    return k.hi + k.lo;
}

// Seeded samples, one kind of input each.
enum Family {
    Physical,
    PhysicalBelowMinimum,
    Radial,
    Wide,
    NearMinimum,
    SinkBoundary,
    SmallRoots,
    NearMidpoints,
    HugeK,
    TinySurfaceNearMidpoints,
    Hard,
};

Input draw(Family family, std::mt19937_64 &rng)
{
    switch (family) {
    case Physical:
        return {logUniform(rng, 3, 11), logUniform(rng, -4, -1),
                std::uniform_real_distribution<double>(-1.8, 3000)(rng), 0.0};
    case PhysicalBelowMinimum:
        return {logUniform(rng, 3, 11), logUniform(rng, -4, -1),
                -std::uniform_real_distribution<double>(1.9, 3000)(rng), 0.0};
    case Radial: {
        const double R = logUniform(rng, -4, -1);
        return {logUniform(rng, 3, 11), R, std::uniform_real_distribution<double>(-1.8, 3000)(rng),
                std::uniform_real_distribution<double>(-2, 2)(rng) * R};
    }
    case Wide:
        return {sign(rng) * logUniform(rng, -300, 300), sign(rng) * logUniform(rng, -300, 300),
                sign(rng) * logUniform(rng, -300, 300), 0.0};
    case NearMinimum:
        return {sign(rng) * logUniform(rng, -30, 0), std::uniform_real_distribution<double>(0, 1)(rng),
                -1.8745099380923647 + sign(rng) * logUniform(rng, -16, -1), 0.0};
    case SinkBoundary: {
        const double Ts = std::uniform_real_distribution<double>(-1.8, 50)(rng);
        double q = -36.996498786728 - F(Ts);
        for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k)
            q = std::nextafter(q, sign(rng) * inf);
        return {q, 1.0, Ts, 0.0};
    }
    case SmallRoots: {
        // Moderate q and R whose root is far below 2^-100, like
        // (7.25088190858267e-71, -6.351822561852028e-70, 0).
        const double q = sign(rng) * logUniform(rng, -150, -30);
        return {q, sign(rng) * logUniform(rng, -150, -30), std::bernoulli_distribution(0.8)(rng) ? 0.0 : 1e-250, 0.0};
    }
    case NearMidpoints: {
        const double Ts = std::uniform_real_distribution<double>(-1.8, 3000)(rng);
        double x = Ts;
        for (int k = std::uniform_int_distribution<int>(1, 8)(rng); k > 0; --k)
            x = std::nextafter(x, inf);
        return {powerForMidpointAbove(x, Ts), 1.0, Ts, 0.0};
    }
    case HugeK:
        return {logUniform(rng, 200, 308), logUniform(rng, 100, 308), sign(rng) * logUniform(rng, -300, 308), 0.0};
    case TinySurfaceNearMidpoints: {
        // Ts far below 2^-92, where G is linear to far below the rounding,
        // and heat that puts the linear root exactly on a midpoint beside
        // Ts (q R^2 = d (k + 1/2) ulp(Ts)), like (0x1.760b60b60b60cp-738,
        // 0.75, -0x1.0bbbe63e25e96p-690): only the curvature decides.
        const double Ts = sign(rng)
                * std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng),
                             std::uniform_int_distribution<int>(-1074, -93)(rng));
        const double a = std::fabs(Ts);
        const double ulp = std::nextafter(a, inf) - a;
        const double s = sign(rng);
        if (std::bernoulli_distribution(0.5)(rng))
            return {s * 26.3 * ulp / 2, 1.0, Ts, 0.0}; // k = 0
        return {s * 8 * 26.3 * ulp, 0.75, Ts, 0.0}; // k = 4
    }
    case Hard: {
        static constexpr Family parts[]
                = {SmallRoots, NearMidpoints, NearMinimum, HugeK, Wide, TinySurfaceNearMidpoints};
        return draw(parts[std::uniform_int_distribution<std::size_t>(0, std::size(parts) - 1)(rng)], rng);
    }
    }
    return {};
}

std::vector<Input> samples(Family family, int n = 4096)
{
    // Each family has its own seed, and every call for one family repeats the same inputs.
    // Inserting an enumerator before others shifts their seeds and so changes their samples.
    std::mt19937_64 rng(2026 + family);
    std::vector<Input> v;
    for (int i = 0; i < n; ++i)
        v.push_back(draw(family, rng));
    return v;
}

// One Ferrari call on the model quartic, its constant term formed as the
// window used to: the yardstick for CenterTemperature on the same inputs.
void BM_Ferrari(benchmark::State &state)
{
    // The constant terms are computed before the loop, so the pow calls are not part of the time.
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
        ->Arg(PhysicalBelowMinimum)
        ->Arg(Radial)
        ->Arg(Wide)
        ->Arg(NearMinimum)
        ->Arg(SinkBoundary)
        ->Arg(SmallRoots)
        ->Arg(NearMidpoints)
        ->Arg(HugeK)
        ->Arg(TinySurfaceNearMidpoints)
        ->Arg(Hard);

// The worst case: each input of the hard family timed alone, its minimum
// over repeats (the cost without interference), and the slowest of those.
void BM_HardFamilySlowestInput(benchmark::State &state)
{
    const std::vector<Input> v = samples(Hard, 2000);
    double slowest = 0.0;
    Input worst {};
    for (auto _ : state) {
        for (const Input &in : v) {
            // The minimum drops repeats that were slowed by interrupts or cold caches. The maximum
            // must be taken over these minima, not over single timings, or one disturbed call
            // would decide the result.
            double best = inf;
            for (int k = 0; k < 15; ++k) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(Rodtherm::RadialTemperature(in.q, in.R, in.Ts, in.r));
                const auto end = std::chrono::steady_clock::now();
                best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count());
            }
            if (best > slowest) {
                slowest = best;
                worst = in;
            }
        }
    }
    state.counters["slowest_us"] = slowest;
    // Written to stderr to keep it out of the report on stdout. Seventeen digits let the input be
    // read back as the same doubles.
    std::fprintf(stderr, "slowest hard input: (%.17g, %.17g, %.17g, r = %.17g), %.2f us\n", worst.q, worst.R, worst.Ts,
                 worst.r, slowest);
}
// One iteration already makes 2000 * 15 = 30000 timed solves, so the library must not choose a
// larger count.
BENCHMARK(BM_HardFamilySlowestInput)->Iterations(1)->Unit(benchmark::kMillisecond);

// The slowest inputs known, each on its own.
void BM_KnownSlowInput(benchmark::State &state)
{
    static constexpr Input inputs[] = {
            {0x1.760b60b60b60cp-738, 0x1.8p-1, -0x1.0bbbe63e25e96p-690, 0.0},
    };
    const Input in = inputs[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(Rodtherm::RadialTemperature(in.q, in.R, in.Ts, in.r));
}
BENCHMARK(BM_KnownSlowInput)->ArgName("input")->Arg(0);

} // namespace
