#include "model/batch.hpp"
#include "model/batch_families.hpp"
#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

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

// Every target this machine runs, one at a time, then the default again.
std::vector<std::int64_t> runnableTargets()
{
    std::vector<std::int64_t> targets;
    const std::int64_t supported = hwy::SupportedTargets();
    for (std::int64_t bit = 1; bit != 0 && bit <= HWY_SCALAR; bit <<= 1) {
        if ((supported & bit) != 0 && (HWY_TARGETS & bit) != 0)
            targets.push_back(bit);
    }
    return targets;
}

class EveryTarget
{
public:
    explicit EveryTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }
    ~EveryTarget() { hwy::SetSupportedTargetsForTest(0); }
    EveryTarget(const EveryTarget &) = delete;
    EveryTarget &operator=(const EveryTarget &) = delete;
};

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
