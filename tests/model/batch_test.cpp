#include "model/batch.hpp"
#include "model/batch_families.hpp"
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
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::EveryTarget;
using Testing::runnableTargets;
using Testing::sameDouble;

constexpr double inf = std::numeric_limits<double>::infinity();

using Testing::drawn;
using Testing::Family;
using Testing::Rows;

const std::span<const Family> families = Testing::batchFamilies();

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
        std::printf("%s %s: of %zu rows, %zu certified by the quick test, %zu by the double-double test, %zu by the "
                    "large-rise test\n",
                    family.name, name.c_str(), rows.size(), counts.quickTest, counts.doubleDoubleTest,
                    counts.largeRiseTest);
        EXPECT_GE(double(counts.quickTest), family.quickShare * double(rows.size())) << name;
        EXPECT_GE(double(counts.total()), family.certifiedShare * double(rows.size())) << name;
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
        // And in place: the outputs the inputs.
        std::vector<double> q = rows.q, R = rows.R, Ts = rows.Ts;
        CenterSensitivitiesOf(q.data(), R.data(), Ts.data(), q.data(), R.data(), Ts.data(), n);
        int mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const bool same = sameDouble(heat[i], expected[i].heat) && sameDouble(radius[i], expected[i].radius)
                    && sameDouble(surface[i], expected[i].surface) && sameDouble(q[i], expected[i].heat)
                    && sameDouble(R[i], expected[i].radius) && sameDouble(Ts[i], expected[i].surface);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << hwy::TargetName(target) << " row " << i << " differs from the scalar function";
        }
        EXPECT_EQ(mismatches, 0) << hwy::TargetName(target);
        // The vector tests carry physical rods themselves: the test for
        // small rises most, the one for large rises nearly all.
        std::vector<unsigned char> certified(n);
        Model::LargeRiseSensitivities(rows.q.data(), rows.R.data(), rows.Ts.data(), heat.data(), radius.data(),
                                      surface.data(), certified.data(), n);
        const auto vector = std::count(certified.begin(), certified.end(), 1);
        std::printf("%s %s: the vector code certifies the sensitivities of %td of %zu rods\n", family.name,
                    hwy::TargetName(target), vector, n);
        if (family.quickShare >= 0.9) {
            EXPECT_GE(double(vector), 0.9 * double(n)) << hwy::TargetName(target);
        }
    }
}

// Each vector test asked about candidates under every target: the
// correctly rounded values (from the oracle), of which it certifies most on
// physical rods, and their neighbours on either side, of which none.
TEST_P(BatchFamily, SensitivityTestsCertifyNoNeighbour)
{
    const Family &family = GetParam();
    const Rows rows = drawn(family, 20270104);
    std::vector<double> q, R, Ts, right[3];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Testing::SensitivityOracle o = Testing::oracleSensitivities(rows.q[i], rows.R[i], rows.Ts[i]);
        if (o.trouble || !std::isfinite(o.heat) || !std::isfinite(o.radius) || !std::isfinite(o.surface))
            continue;
        q.push_back(rows.q[i]);
        R.push_back(rows.R[i]);
        Ts.push_back(rows.Ts[i]);
        right[0].push_back(o.heat);
        right[1].push_back(o.radius);
        right[2].push_back(o.surface);
    }
    const std::size_t n = q.size();
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (const bool large : {false, true}) {
            const std::string name = std::string(hwy::TargetName(target)) + (large ? " large" : " small");
            std::vector<unsigned char> certified(n);
            Model::SensitivityCandidatesCertified(large, q.data(), R.data(), Ts.data(), right[0].data(),
                                                  right[1].data(), right[2].data(), certified.data(), n);
            const auto all = std::count(certified.begin(), certified.end(), 7);
            std::printf("%s %s: the test for %s rises certifies all three of %td of %zu rods\n", family.name,
                        name.c_str(), large ? "large" : "small", all, n);
            if (family.quickShare >= 0.9) {
                EXPECT_GE(double(all), 0.9 * double(n)) << name;
            }
            for (const double towards : {-inf, inf}) {
                std::vector<double> wrong[3];
                for (int k = 0; k < 3; ++k) {
                    for (const double x : right[k])
                        wrong[k].push_back(std::nextafter(x, towards));
                }
                Model::SensitivityCandidatesCertified(large, q.data(), R.data(), Ts.data(), wrong[0].data(),
                                                      wrong[1].data(), wrong[2].data(), certified.data(), n);
                int claimed = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    if (certified[i] != 0 && ++claimed <= 5)
                        ADD_FAILURE() << name << ": the neighbours (bits " << int(certified[i]) << ") of (" << q[i]
                                      << ", " << R[i] << ", " << Ts[i] << ")'s sensitivities certified";
                }
                EXPECT_EQ(claimed, 0) << name;
            }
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
