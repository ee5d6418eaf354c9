// The exact arithmetic against MPFR on the same decisions, and the
// temperature on inputs that only the exact evaluation decides.

#include "model/center_temperature.hpp"
#include "model/solve_path.hpp"
#include "numerics/dyadic.hpp"

#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using Rodtherm::Dyadic;

constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;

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

// Inputs over the whole range of doubles, and with each the midpoint next to
// its root: the comparison the exact search makes last.
struct Case {
    Input in;
    double lo, hi;
};

std::vector<Case> wideCases()
{
    std::mt19937_64 rng(2026);
    std::vector<Case> v;
    while (v.size() < 1024) {
        const Input in {sign(rng) * logUniform(rng, -300, 300), sign(rng) * logUniform(rng, -300, 300),
                        sign(rng) * logUniform(rng, -300, 300), 0.0};
        const Rodtherm::TracedTemperature t = Rodtherm::TraceRadialTemperature(in.q, in.R, in.Ts, in.r);
        if (t.path != Rodtherm::SolvePath::Exact || !std::isfinite(t.value))
            continue;
        const double next = std::nextafter(t.value, HUGE_VAL);
        if (std::isfinite(next))
            v.push_back({in, t.value, next});
    }
    return v;
}

Dyadic quarticPart(const Dyadic &t)
{
    return (((t + Dyadic::fromDouble(kB)) * t + Dyadic::fromDouble(kC)) * t + Dyadic::fromDouble(kD)) * t;
}

// sign(F(m) - F(Ts) - q R^2) with m the midpoint of lo and hi.
void BM_DyadicMidpointSign(benchmark::State &state)
{
    const std::vector<Case> v = wideCases();
    std::size_t i = 0;
    for (auto _ : state) {
        const Case &c = v[i];
        const Dyadic R = Dyadic::fromDouble(c.in.R);
        const Dyadic K = quarticPart(Dyadic::fromDouble(c.in.Ts)) + Dyadic::fromDouble(c.in.q) * R * R;
        const Dyadic m = (Dyadic::fromDouble(c.lo) + Dyadic::fromDouble(c.hi)) * Dyadic::fromParts(1, -1);
        benchmark::DoNotOptimize(Rodtherm::compare(quarticPart(m), K));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_DyadicMidpointSign);

// Binary exponent of x, for a precision that keeps every MPFR step exact.
long binade(double x)
{
    int e = 0;
    std::frexp(x, &e);
    return e;
}

// The same decision in MPFR, each value at the precision that holds it exactly.
void BM_MpfrMidpointSign(benchmark::State &state)
{
    const std::vector<Case> v = wideCases();
    std::vector<mpfr_prec_t> precision;
    for (const Case &c : v) {
        // x in [2^(e-1), 2^e) with its lowest bit at 2^(e-54) or above: F(x)
        // and its partial sums lie below 2^(4 max(e, 2) + 8) and have no bit
        // below 2^(4 min(e - 54, -70)), b having none below 2^-70.
        auto top = [](double x) { return 4 * std::max(binade(x), 2L) + 8; };
        auto bottom = [](double x) { return 4 * std::min(binade(x) - 54, -70L); };
        const long heat = binade(c.in.q) + 2 * binade(c.in.R);
        const long high = std::max({top(c.lo), top(c.hi), top(c.in.Ts), heat});
        const long low = std::min({bottom(c.lo), bottom(c.hi), bottom(c.in.Ts), heat - 3 * 54});
        precision.push_back(high - low + 2);
    }
    mpfr_t m, t, k;
    mpfr_inits2(64, m, t, k, static_cast<mpfr_ptr>(nullptr));
    auto quartic = [](mpfr_t out, mpfr_t x) {
        mpfr_add_d(out, x, kB, MPFR_RNDN);
        mpfr_mul(out, out, x, MPFR_RNDN);
        mpfr_add_d(out, out, kC, MPFR_RNDN);
        mpfr_mul(out, out, x, MPFR_RNDN);
        mpfr_add_d(out, out, kD, MPFR_RNDN);
        mpfr_mul(out, out, x, MPFR_RNDN);
    };
    std::size_t i = 0;
    for (auto _ : state) {
        const Case &c = v[i];
        mpfr_set_prec(m, precision[i]);
        mpfr_set_prec(t, precision[i]);
        mpfr_set_prec(k, precision[i]);
        mpfr_set_d(m, c.in.Ts, MPFR_RNDN);
        quartic(k, m);
        mpfr_set_d(t, c.in.q, MPFR_RNDN);
        mpfr_mul_d(t, t, c.in.R, MPFR_RNDN);
        mpfr_mul_d(t, t, c.in.R, MPFR_RNDN);
        mpfr_add(k, k, t, MPFR_RNDN);
        mpfr_set_d(m, c.lo, MPFR_RNDN);
        mpfr_add_d(m, m, c.hi, MPFR_RNDN);
        mpfr_div_2ui(m, m, 1, MPFR_RNDN);
        quartic(t, m);
        benchmark::DoNotOptimize(mpfr_cmp(t, k));
        i = (i + 1) % v.size();
    }
    mpfr_clears(m, t, k, static_cast<mpfr_ptr>(nullptr));
}
BENCHMARK(BM_MpfrMidpointSign);

// The whole solve, on inputs over the whole range that the exact evaluation decides.
void BM_ExactPathTemperature(benchmark::State &state)
{
    const std::vector<Case> v = wideCases();
    std::size_t i = 0;
    for (auto _ : state) {
        const Input &in = v[i].in;
        benchmark::DoNotOptimize(Rodtherm::RadialTemperature(in.q, in.R, in.Ts, in.r));
        i = (i + 1) % v.size();
    }
}
BENCHMARK(BM_ExactPathTemperature);

// A root below 2^-100, which took over a hundred exact comparisons.
void BM_SmallRootTemperature(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Rodtherm::CenterTemperature(7.25088190858267e-71, -6.351822561852028e-70, 0.0));
}
BENCHMARK(BM_SmallRootTemperature);

} // namespace
