// The batch kernel on physical inputs under each instruction set this machine
// runs, against the loop over the scalar function, in one run, on one core:
//   taskset -c 2 build/bench/rodtherm_batch_bench
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// "ns_per_element" is the figure to read; "quickTest", "doubleDoubleTest" and
// "largeRiseTest" are the shares of rows each test certifies itself.

#include "model/batch.hpp"
#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Columns {
    std::vector<double> q, R, Ts, out;
};

// Physical inputs, as in the core benchmark: q 1e3..1e11 W/m^3, R 0.1..100 mm,
// Ts -1.8..3000 degrees C. 2^16 rows: the arrays stay in the L2 cache.
const Columns &physical()
{
    static const Columns columns = [] {
        std::mt19937_64 rng(2026);
        auto logUniform = [&](double lo, double hi) {
            return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
        };
        Columns c;
        for (int i = 0; i < 1 << 16; ++i) {
            c.q.push_back(logUniform(3, 11));
            c.R.push_back(logUniform(-4, -1));
            c.Ts.push_back(std::uniform_real_distribution<double>(-1.8, 3000)(rng));
        }
        c.out.resize(c.q.size());
        return c;
    }();
    return columns;
}

void report(benchmark::State &state, std::size_t n)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    state.counters["ns_per_element"] = benchmark::Counter(
            static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScalarLoop(benchmark::State &state)
{
    Columns c = physical();
    const std::size_t n = c.q.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i)
            c.out[i] = Rodtherm::CenterTemperature(c.q[i], c.R[i], c.Ts[i]);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    report(state, n);
}
BENCHMARK(BM_ScalarLoop)->Unit(benchmark::kMicrosecond);

void batch(benchmark::State &state, std::int64_t target)
{
    Columns c = physical();
    const std::size_t n = c.q.size();
    hwy::SetSupportedTargetsForTest(target);
    for (auto _ : state) {
        Rodtherm::CenterTemperatures(c.q.data(), c.R.data(), c.Ts.data(), c.out.data(), n);
        benchmark::DoNotOptimize(c.out.data());
        benchmark::ClobberMemory();
    }
    const Rodtherm::CertifiedCounts counts = Rodtherm::CertifiedRows(c.q.data(), c.R.data(), c.Ts.data(), nullptr, n);
    hwy::SetSupportedTargetsForTest(0);
    report(state, n);
    state.counters["quickTest"] = static_cast<double>(counts.quickTest) / static_cast<double>(n);
    state.counters["doubleDoubleTest"] = static_cast<double>(counts.doubleDoubleTest) / static_cast<double>(n);
    state.counters["largeRiseTest"] = static_cast<double>(counts.largeRiseTest) / static_cast<double>(n);
}

// One benchmark per target that this machine runs and the kernel is built for.
const int registered = [] {
    const std::int64_t supported = hwy::SupportedTargets();
    for (std::int64_t bit = 1; bit != 0 && bit <= HWY_SCALAR; bit <<= 1) {
        if ((supported & bit) != 0 && (HWY_TARGETS & bit) != 0)
            benchmark::RegisterBenchmark((std::string("BM_Batch/") + hwy::TargetName(bit)).c_str(), batch, bit)
                    ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

} // namespace
