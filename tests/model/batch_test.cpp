#include "model/batch.hpp"
#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"
#include "model/every_target.hpp"
#include "model/mpfr_oracle.hpp"
#include "model/sensitivities.hpp"
#include "model/sensitivities_batch.hpp"
#include "model/temperature_rise.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::EveryTarget;
using Testing::runnableTargets;
using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double dmin = std::numeric_limits<double>::min();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

struct Rows {
    std::vector<double> q, R, Ts, r;
    void add(double q_, double R_, double Ts_, double r_)
    {
        q.push_back(q_);
        R.push_back(R_);
        Ts.push_back(Ts_);
        r.push_back(r_);
    }
    std::size_t size() const { return q.size(); }
};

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

const double tStar = Testing::oracleMinimumPoint();

struct Family {
    const char *name;
    int count;
    // The least shares of rows that the quick test, and the vector code in
    // all, must certify themselves.
    double quickShare;
    double certifiedShare;
    std::function<void(std::mt19937_64 &, Rows &)> draw;
};

void PrintTo(const Family &f, std::ostream *os)
{
    *os << f.name;
}

// The families of the scalar tests, plus the inputs that decide the vector
// path's rounding test: physical roots a hair from a midpoint.
const Family families[] = {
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
             const double q = Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf));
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
             const double q = Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf));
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
             rows.add(Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0);
         }},
        {"RootsAtPowersOfTwo", 300, 0.0, 0.0,
         [](std::mt19937_64 &rng, Rows &rows) {
             const double x = std::ldexp(1.0, std::uniform_int_distribution<int>(-210, 70)(rng));
             const double Ts = std::bernoulli_distribution(0.5)(rng) ? physicalTs(rng) : logUniform(rng, -70, 20);
             const double R = std::bernoulli_distribution(0.5)(rng) ? 1.0 : logUniform(rng, -4, 1);
             const double lo = std::bernoulli_distribution(0.5)(rng) ? std::nextafter(x, -inf) : x;
             const double hi = lo == x ? std::nextafter(x, inf) : x;
             rows.add(nudged(rng, Testing::oraclePowerForMidpoint(R, Ts, lo, hi), 1), R, Ts, 0.0);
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
                 rows.add(Testing::oraclePowerForMidpoint(R, Ts, x, std::nextafter(x, inf)), R, Ts, 0.0);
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
             rows.add(nudged(rng, Testing::oracleBoundaryPower(R, Ts), 3), R, Ts, 0.0);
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

// The batch functions for rows [0, n), against the scalar functions.
int mismatches(const Rows &rows, std::size_t n, bool radial, const std::string &what)
{
    std::vector<double> out(n, 12345.0);
    if (radial)
        RadialTemperatures(rows.q.data(), rows.R.data(), rows.Ts.data(), rows.r.data(), out.data(), n);
    else
        CenterTemperatures(rows.q.data(), rows.R.data(), rows.Ts.data(), out.data(), n);
    int wrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double expected = radial ? RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i])
                                       : CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i]);
        if (!sameDouble(out[i], expected) && ++wrong <= 5)
            ADD_FAILURE() << what << ": row " << i << " (" << rows.q[i] << ", " << rows.R[i] << ", " << rows.Ts[i]
                          << ", r = " << rows.r[i] << ") gives " << out[i] << ", the scalar function " << expected;
    }
    return wrong;
}

// The family's rows, from a seed of the test's own.
Rows drawn(const Family &family, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    Rows rows;
    for (int i = 0; i < family.count; ++i)
        family.draw(rng, rows);
    return rows;
}

class BatchFamily : public ::testing::TestWithParam<Family>
{
};

TEST_P(BatchFamily, BitIdenticalToTheScalarFunctionUnderEveryTarget)
{
    const Family &family = GetParam();
    const Rows rows = drawn(family, 20261218);
    const std::vector<std::int64_t> targets = runnableTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        const EveryTarget forced(target);
        const std::string name = hwy::TargetName(target);
        ASSERT_EQ(BatchTarget(), target) << name;
        for (const bool radial : {false, true}) {
            EXPECT_EQ(mismatches(rows, rows.size(), radial, name), 0) << name << (radial ? " radial" : " centre");
        }
        const CertifiedCounts counts
                = CertifiedRows(rows.q.data(), rows.R.data(), rows.Ts.data(), rows.r.data(), rows.size());
        std::printf("%s %s: of %zu rows, %zu certified by the quick test, %zu by the vector code in all\n", family.name,
                    name.c_str(), rows.size(), counts.quick, counts.vector);
        EXPECT_GE(double(counts.quick), family.quickShare * double(rows.size())) << name;
        EXPECT_GE(double(counts.vector), family.certifiedShare * double(rows.size())) << name;
    }
}

// Each test, fed the doubles next to the scalar function's answer, certifies
// none of them, while it certifies the answer itself where the family says.
TEST_P(BatchFamily, NeitherTestCertifiesANeighbourOfTheRoot)
{
    const Family &family = GetParam();
    const Rows rows = drawn(family, 20261220);
    const std::size_t n = rows.size();
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        const std::string name = hwy::TargetName(target);
        for (const bool radial : {false, true}) {
            const double *r = radial ? rows.r.data() : nullptr;
            std::vector<double> root(n), below(n), above(n);
            for (std::size_t i = 0; i < n; ++i) {
                root[i] = radial ? RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i])
                                 : CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i]);
                below[i] = std::nextafter(root[i], -inf);
                above[i] = std::nextafter(root[i], inf);
            }
            for (const BatchTest test : {BatchTest::Quick, BatchTest::DoubleDouble, BatchTest::LargeRise}) {
                const std::string what = name + (radial ? " radial" : " centre")
                        + (test == BatchTest::Quick                  ? ", quick test"
                                   : test == BatchTest::DoubleDouble ? ", double-double test"
                                                                     : ", large-rise test");
                auto certified = [&](const std::vector<double> &x) {
                    return CertifiedCandidates(rows.q.data(), rows.R.data(), rows.Ts.data(), r, x.data(), n, test);
                };
                EXPECT_EQ(certified(below), 0u) << what;
                EXPECT_EQ(certified(above), 0u) << what;
                if (test == BatchTest::Quick) {
                    EXPECT_GE(double(certified(root)), family.quickShare * double(n)) << what;
                }
            }
        }
    }
}

// The rise: the scalar function against the MPFR oracle; the batch
// functions bit for bit against it under every target; the vector test
// certifies no neighbour of the right answer.
TEST_P(BatchFamily, RiseIsCorrectlyRoundedAndTheBatchBitIdentical)
{
    const Family &family = GetParam();
    const Rows rows = drawn(family, 20270104);
    const std::size_t n = rows.size();
    std::vector<double> expected(n), expectedRadial(n);
    int wrong = 0, declined = 0;
    for (std::size_t i = 0; i < n; ++i) {
        expected[i] = TemperatureRise(rows.q[i], rows.R[i], rows.Ts[i]);
        expectedRadial[i] = RadialTemperatureRise(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i]);
        for (const bool radial : {false, true}) {
            const double r = radial ? rows.r[i] : 0.0;
            const double got = radial ? expectedRadial[i] : expected[i];
            const Testing::OracleResult o = Testing::oracleRadialTemperatureRise(rows.q[i], rows.R[i], rows.Ts[i], r);
            if (o.trouble) {
                if (*o.trouble == "beyond the oracle's range")
                    ++declined;
                else
                    ADD_FAILURE() << "oracle cannot decide (" << rows.q[i] << ", " << rows.R[i] << ", " << rows.Ts[i]
                                  << ", r = " << r << "): " << *o.trouble;
            } else if (!sameDouble(got, o.value) && ++wrong <= 5) {
                ADD_FAILURE() << "rise of (" << rows.q[i] << ", " << rows.R[i] << ", " << rows.Ts[i] << ", r = " << r
                              << ") is " << got << ", correctly rounded " << o.value;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    std::printf("%s: %d of %zu rises beyond the oracle's range\n", family.name, declined, 2 * n);
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        const std::string name = hwy::TargetName(target);
        for (const bool radial : {false, true}) {
            std::vector<double> out(n, 12345.0);
            const std::vector<double> &want = radial ? expectedRadial : expected;
            if (radial)
                RadialTemperatureRises(rows.q.data(), rows.R.data(), rows.Ts.data(), rows.r.data(), out.data(), n);
            else
                TemperatureRises(rows.q.data(), rows.R.data(), rows.Ts.data(), out.data(), n);
            int mismatches = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!sameDouble(out[i], want[i]) && ++mismatches <= 5)
                    ADD_FAILURE() << name << (radial ? " radial" : " centre") << " row " << i << " gives " << out[i]
                                  << ", the scalar function " << want[i];
            }
            EXPECT_EQ(mismatches, 0) << name;
            const double *r = radial ? rows.r.data() : nullptr;
            std::vector<double> below(n), above(n);
            for (std::size_t i = 0; i < n; ++i) {
                below[i] = std::nextafter(want[i], -inf);
                above[i] = std::nextafter(want[i], inf);
            }
            for (const RiseTest test : {RiseTest::First, RiseTest::LargeRise}) {
                auto certified = [&](const std::vector<double> &x) {
                    return RiseCertifiedCandidates(rows.q.data(), rows.R.data(), rows.Ts.data(), r, x.data(), n, test);
                };
                const std::string what = name + (test == RiseTest::First ? " first test" : " large-rise test");
                EXPECT_EQ(certified(below), 0u) << what;
                EXPECT_EQ(certified(above), 0u) << what;
                std::printf("%s %s: certifies %zu of %zu right answers\n", family.name, what.c_str(), certified(want),
                            n);
            }
            const std::size_t certified = RiseCertifiedRows(rows.q.data(), rows.R.data(), rows.Ts.data(), r, n);
            std::printf("%s %s %s: the vector code certifies %zu of %zu rises\n", family.name, name.c_str(),
                        radial ? "radial" : "centre", certified, n);
            if (family.quickShare >= 0.9) {
                EXPECT_GE(double(certified), 0.9 * double(n)) << name;
            }
        }
    }
}

// The sensitivities at the exact root, correctly rounded against the MPFR
// oracle; the batch form bit for bit the scalar one under every target.
TEST_P(BatchFamily, SensitivitiesAreCorrectlyRoundedAtTheExactRoot)
{
    const Family &family = GetParam();
    const Rows rows = drawn(family, 20270105);
    const std::size_t n = rows.size();
    std::vector<Sensitivities> expected(n);
    int wrong = 0, declined = 0;
    for (std::size_t i = 0; i < n; ++i) {
        expected[i] = CenterSensitivities(rows.q[i], rows.R[i], rows.Ts[i]);
        const Testing::SensitivityOracle o = Testing::oracleSensitivities(rows.q[i], rows.R[i], rows.Ts[i]);
        if (o.trouble) {
            if (*o.trouble == "beyond the oracle's range")
                ++declined;
            else
                ADD_FAILURE() << "oracle cannot decide (" << rows.q[i] << ", " << rows.R[i] << ", " << rows.Ts[i]
                              << "): " << *o.trouble;
            continue;
        }
        const double got[3] = {expected[i].heat, expected[i].radius, expected[i].surface};
        const double want[3] = {o.heat, o.radius, o.surface};
        for (int k = 0; k < 3; ++k) {
            if (!sameDouble(got[k], want[k]) && ++wrong <= 5)
                ADD_FAILURE() << "sensitivity " << k << " of (" << rows.q[i] << ", " << rows.R[i] << ", " << rows.Ts[i]
                              << ") is " << got[k] << ", correctly rounded " << want[k];
        }
    }
    EXPECT_EQ(wrong, 0);
    std::printf("%s: %zu of %zu sensitivities by the double-double test, %d rods beyond the oracle's range\n",
                family.name, SensitivitiesCertified(rows.q.data(), rows.R.data(), rows.Ts.data(), n), 3 * n, declined);
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        std::vector<double> heat(n), radius(n), surface(n);
        CenterSensitivitiesOf(rows.q.data(), rows.R.data(), rows.Ts.data(), heat.data(), radius.data(), surface.data(),
                              n);
        int mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const bool same = sameDouble(heat[i], expected[i].heat) && sameDouble(radius[i], expected[i].radius)
                    && sameDouble(surface[i], expected[i].surface);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << hwy::TargetName(target) << " row " << i << " differs from the scalar function";
        }
        EXPECT_EQ(mismatches, 0) << hwy::TargetName(target);
        // The vector test carries physical rods itself.
        std::vector<double> rise(n);
        std::vector<unsigned char> certified(n);
        TemperatureRises(rows.q.data(), rows.R.data(), rows.Ts.data(), rise.data(), n);
        Model::CertifiedSensitivities(rows.q.data(), rows.R.data(), rows.Ts.data(), rise.data(), heat.data(),
                                      radius.data(), surface.data(), certified.data(), n);
        const auto vector = std::count(certified.begin(), certified.end(), 1);
        std::printf("%s %s: the vector code certifies the sensitivities of %td of %zu rods\n", family.name,
                    hwy::TargetName(target), vector, n);
        if (family.quickShare >= 0.9) {
            EXPECT_GE(double(vector), 0.9 * double(n)) << hwy::TargetName(target);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Model, BatchFamily, ::testing::ValuesIn(families), RodthermTest::ByName());

TEST(BatchTest, EveryLengthAndTailUnderEveryTarget)
{
    std::mt19937_64 rng(18);
    Rows rows;
    for (int i = 0; i < 40; ++i)
        families[i % 2 == 0 ? 0 : 5].draw(rng, rows);
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (std::size_t n = 0; n <= rows.size(); ++n) {
            EXPECT_EQ(mismatches(rows, n, false, hwy::TargetName(target)), 0) << n;
            EXPECT_EQ(mismatches(rows, n, true, hwy::TargetName(target)), 0) << n;
        }
        // n = 0 reads and writes nothing.
        CenterTemperatures(nullptr, nullptr, nullptr, nullptr, 0);
        RadialTemperatures(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
}

TEST(BatchTest, OutMayBeAnyOfTheInputs)
{
    std::mt19937_64 rng(19);
    Rows rows;
    for (int i = 0; i < 37; ++i)
        families[i % 3 == 0 ? 5 : 1].draw(rng, rows);
    const std::size_t n = rows.size();
    std::vector<double> expected(n), expectedRadial(n);
    for (std::size_t i = 0; i < n; ++i) {
        expected[i] = CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i]);
        expectedRadial[i] = RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i]);
    }
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (int which = 0; which < 4; ++which) {
            Rows copy = rows;
            std::vector<double> *inputs[] = {&copy.q, &copy.R, &copy.Ts, &copy.r};
            double *out = inputs[which]->data();
            if (which < 3) {
                CenterTemperatures(copy.q.data(), copy.R.data(), copy.Ts.data(), out, n);
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_TRUE(sameDouble(out[i], expected[i])) << hwy::TargetName(target) << " " << which << " " << i;
                copy = rows;
                out = inputs[which]->data();
            }
            RadialTemperatures(copy.q.data(), copy.R.data(), copy.Ts.data(), copy.r.data(), out, n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameDouble(out[i], expectedRadial[i]))
                        << hwy::TargetName(target) << " " << which << " " << i;
        }
    }
}

} // namespace
} // namespace Rodtherm
