#include "model/batch_families.hpp"

#include "model/center_temperature.hpp"
#include "model/mpfr_oracle.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace Rodtherm::Testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double dmin = std::numeric_limits<double>::min();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

double logUniform(std::mt19937_64 &rng, double lo, double hi)
{
    return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
}

double anySign(std::mt19937_64 &rng, double x)
{
    return std::bernoulli_distribution(0.5)(rng) ? -x : x;
}

double nudged(std::mt19937_64 &rng, double x, int most)
{
    for (int k = std::uniform_int_distribution<int>(-most, most)(rng); k != 0; k += k < 0 ? 1 : -1)
        x = std::nextafter(x, k < 0 ? -inf : inf);
    return x;
}

double physicalTs(std::mt19937_64 &rng)
{
    return std::uniform_real_distribution<double>(-1.8, 3000)(rng);
}

const double tStar = oracleMinimumPoint();

// The families of the scalar tests, plus the inputs that decide the vector
// path's rounding test: physical roots a hair from a midpoint.
const Family familyTable[] = {
        {"Physical", 4000, 0.95, 0.98,
         [](std::mt19937_64 &rng, Rows &rows) {
             rows.add(logUniform(rng, 3, 11), logUniform(rng, -4, -1), physicalTs(rng), 0.0);
         }},
        {"PhysicalRadial", 4000, 0.95, 0.98,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double R = logUniform(rng, -4, -1);
             const double r = std::bernoulli_distribution(0.1)(rng)
                     ? (std::bernoulli_distribution(0.5)(rng) ? R : -R)
                     : std::uniform_real_distribution<double>(-2, 2)(rng) * R;
             rows.add(anySign(rng, logUniform(rng, 3, 11)), R, physicalTs(rng), r);
         }},
        {"PhysicalNearMidpoint", 1500, 0.3, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             // The root within about 2^-50 ulp of a midpoint, then the
             // power density moved by 2^-56 to 2^-36 of itself, which moves
             // the root across the band where the rounding test decides.
             const double R = logUniform(rng, -4, -1);
             const double Ts = physicalTs(rng);
             const double x = nudged(rng, CenterTemperature(logUniform(rng, 3, 11), R, Ts), 2);
             const double q = oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf));
             const double shift = anySign(rng, std::ldexp(1.0, -std::uniform_int_distribution<int>(36, 56)(rng)));
             rows.add(std::bernoulli_distribution(0.2)(rng) ? q : q * (1.0 + shift), R, Ts, 0.0);
         }},
        {"LargeRiseNearMidpoint", 1500, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             // The same where the rise is a large part of the root, so that
             // the rounding errors of the vector path are as large as the
             // distance to the midpoint: the error bound decides.
             const double R = logUniform(rng, -3, -1);
             const double Ts = std::uniform_real_distribution<double>(-1.8, 100)(rng);
             const double x = nudged(rng, CenterTemperature(logUniform(rng, 7, 11), R, Ts), 2);
             const double q = oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf));
             const double shift = anySign(rng, std::ldexp(1.0, -std::uniform_int_distribution<int>(40, 60)(rng)));
             rows.add(std::bernoulli_distribution(0.2)(rng) ? q : q * (1.0 + shift), R, Ts, 0.0);
         }},
        {"NearMidpoint", 1000, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double Ts = std::bernoulli_distribution(0.5)(rng)
                     ? physicalTs(rng)
                     : (std::bernoulli_distribution(0.8)(rng) ? 1 : -1) * logUniform(rng, -40, 40);
             const double x = nudged(rng, Ts, 4);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             rows.add(oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0);
         }},
        {"RootsAtPowersOfTwo", 300, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double x = std::ldexp(1.0, std::uniform_int_distribution<int>(-210, 70)(rng));
             const double Ts = std::bernoulli_distribution(0.5)(rng) ? physicalTs(rng) : logUniform(rng, -70, 20);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             const double lo = std::bernoulli_distribution(0.5)(rng) ? std::nextafter(x, -inf) : x;
             const double hi = lo == x ? std::nextafter(x, inf) : x;
             rows.add(nudged(rng, oraclePowerForMidpoint(R, Ts, lo, hi), 1), R, Ts, 0.0);
         }},
        {"Wide", 1000, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             auto wide = [&] {
                 static constexpr double specials[]
                         = {0.0, -0.0, dmax, -dmax, tiny, -tiny, dmin, -dmin, 1.0, -1.0, inf, -inf, nan};
                 if (std::bernoulli_distribution(0.1)(rng))
                     return specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)];
                 return anySign(rng, std::min(logUniform(rng, -320, 320), dmax));
             };
             rows.add(wide(), wide(), wide(), std::bernoulli_distribution(0.3)(rng) ? wide() : 0.0);
         }},
        {"RangeEdges", 1000, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             // Inputs on the edges of the vector path's range, and roots on
             // the edges of its range for x.
             auto edge = [&](int e) {
                 return nudged(rng,
                               std::ldexp(std::bernoulli_distribution(0.5)(rng) ? 1.0 : -1.0,
                                          std::bernoulli_distribution(0.5)(rng) ? e : -e),
                               2);
             };
             std::bernoulli_distribution often(0.4);
             const double Ts = often(rng) ? edge(std::bernoulli_distribution(0.5)(rng) ? 60 : 200) : physicalTs(rng);
             const double R = often(rng) ? edge(300) : logUniform(rng, -4, -1);
             if (often(rng)) {
                 const double x = std::fabs(edge(std::bernoulli_distribution(0.5)(rng) ? 60 : 200));
                 rows.add(oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0);
                 return;
             }
             rows.add(often(rng) ? edge(300) : logUniform(rng, 3, 11), R, Ts, often(rng) ? edge(300) : 0.0);
         }},
        {"NearMinimum", 800, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double Ts = tStar + anySign(rng, logUniform(rng, -16, -1));
             rows.add(anySign(rng, logUniform(rng, -30, 0)), std::uniform_real_distribution<double>(0, 1)(rng), Ts,
                      0.0);
         }},
        {"SinkBoundary", 1000, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double Ts = std::uniform_real_distribution<double>(-1.8, 50)(rng);
             const double R = logUniform(rng, -3, 1);
             rows.add(nudged(rng, oracleBoundaryPower(R, Ts), 3), R, Ts, 0.0);
         }},
        {"TinyHeatAgainstTs", 1000, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             // Heat far below Ts's spacing in F, down to none that the root
             // shows: T0 - Ts from doubles is 0 or a few ulps of Ts.
             const double Ts = std::bernoulli_distribution(0.7)(rng) ? physicalTs(rng) : logUniform(rng, -5, 12);
             const double R = logUniform(rng, -4, 0);
             const double heat = logUniform(rng, -40, 2) * std::fabs(Ts);
             rows.add(anySign(rng, heat / (R * R)), R, Ts, std::bernoulli_distribution(0.3)(rng) ? R / 2 : 0.0);
         }},
        {"NoHeatAndSmallRoots", 600, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double Ts = std::bernoulli_distribution(0.3)(rng)
                     ? anySign(rng, logUniform(rng, -220, -180))
                     : (std::bernoulli_distribution(0.5)(rng) ? 0.0 : -0.0);
             const double q = std::bernoulli_distribution(0.2)(rng) ? 0.0 : anySign(rng, logUniform(rng, -320, 0));
             rows.add(q, std::bernoulli_distribution(0.5)(rng) ? 1.0 : 0.0, Ts, 0.0);
         }},
};

} // namespace

void PrintTo(const Family &f, std::ostream *os)
{
    *os << f.name;
}

std::span<const Family> batchFamilies()
{
    return familyTable;
}

// The family's rows, from a seed of the caller's own.
Rows drawn(const Family &family, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    Rows rows;
    for (int i = 0; i < family.count; ++i)
        family.draw(rng, rows);
    return rows;
}

} // namespace Rodtherm::Testing
