#include "model/batch.hpp"
#include "model/batch_families.hpp"
#include "model/center_temperature.hpp"
#include "model/every_target.hpp"

#include "support/float_match.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::EveryTarget;
using Testing::Rows;
using Testing::runnableTargets;
using Testing::sameDouble;

// Rows of every family, so that each test of the kernel and the scalar
// function decide some of them.
Rows mixedRows(std::size_t n, std::uint64_t seed)
{
    const std::span<const Testing::Family> families = Testing::batchFamilies();
    std::mt19937_64 rng(seed);
    Rows rows;
    for (std::size_t i = 0; rows.size() < n; ++i)
        families[i % families.size()].draw(rng, rows);
    rows.q.resize(n);
    rows.R.resize(n);
    rows.Ts.resize(n);
    rows.r.resize(n);
    return rows;
}

// A column's doubles at a step of 1 or 2 among arbitrary bits, which the
// kernel must leave as they are.
struct Laid {
    std::vector<double> bits;
    std::size_t step;

    Laid(const std::vector<double> &values, std::size_t n, std::size_t step_, std::mt19937_64 &rng)
        : bits(n * step_ + 1)
        , step(step_)
    {
        for (double &x : bits)
            x = std::bit_cast<double>(rng());
        for (std::size_t i = 0; i < n; ++i)
            bits[i * step] = values[i];
    }
    DoubleColumn column() const { return {bits.data(), step}; }
    DoublePlaces places() { return {bits.data(), step}; }
};

bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Every combination of steps 1 and 2 for the inputs and the output, every
// length up to a few vectors and one past the lines fetched ahead, under
// every target: the scalar function's bits in the output's places, every
// other double of the arrays as it was.
TEST(BatchColumnsTest, EveryStepAndLengthGivesTheScalarBitsAndLeavesTheOtherDoubles)
{
    const Rows rows = mixedRows(300, 31);
    std::vector<double> centre(rows.size()), radial(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        centre[i] = CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i]);
        radial[i] = RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i]);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 41; ++n)
        lengths.push_back(n);
    lengths.push_back(rows.size());
    std::mt19937_64 rng(32);
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (unsigned steps = 0; steps < 32; ++steps) {
            auto step = [&](unsigned k) { return std::size_t((steps >> k) & 1) + 1; };
            for (const std::size_t n : lengths) {
                for (const bool isRadial : {false, true}) {
                    Laid q(rows.q, n, step(0), rng), R(rows.R, n, step(1), rng), Ts(rows.Ts, n, step(2), rng),
                            r(rows.r, n, step(3), rng), out(centre, n, step(4), rng);
                    const std::array<std::vector<double>, 4> inputs {q.bits, R.bits, Ts.bits, r.bits};
                    std::vector<double> want = out.bits;
                    for (std::size_t i = 0; i < n; ++i)
                        want[i * out.step] = isRadial ? radial[i] : centre[i];
                    for (std::size_t i = 0; i < n; ++i)
                        out.bits[i * out.step] = 12345.0;
                    if (isRadial)
                        RadialTemperatures(q.column(), R.column(), Ts.column(), r.column(), out.places(), n);
                    else
                        CenterTemperatures(q.column(), R.column(), Ts.column(), out.places(), n);
                    const std::string what = std::string(hwy::TargetName(target)) + " steps " + std::to_string(steps)
                            + " n " + std::to_string(n) + (isRadial ? " radial" : " centre");
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        if (!sameDouble(out.bits[i], want[i]) && ++wrong <= 3)
                            ADD_FAILURE() << what << ": double " << i << " is " << out.bits[i] << ", not " << want[i];
                    }
                    EXPECT_EQ(wrong, 0u) << what;
                    EXPECT_TRUE(sameBits(q.bits, inputs[0]) && sameBits(R.bits, inputs[1])
                                && sameBits(Ts.bits, inputs[2]) && sameBits(r.bits, inputs[3]))
                            << what << ": an input changed";
                }
            }
        }
    }
}

// The last place of every column just before a page that may be neither
// read nor written: a vector that reached the double after it (to load it
// with the rest, or to store it back) would fault.
TEST(BatchColumnsTest, EveryOtherDoubleUpToAnInaccessiblePage)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const Rows rows = mixedRows(41, 33);
    std::array<char *, 5> ends {};
    std::array<void *, 5> mapped {};
    for (std::size_t k = 0; k < 5; ++k) {
        mapped[k] = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped[k], MAP_FAILED);
        ends[k] = static_cast<char *>(mapped[k]) + page;
        ASSERT_EQ(mprotect(ends[k], page, PROT_NONE), 0);
    }
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (std::size_t n = 1; n <= rows.size(); ++n) {
            // The n-th place ends where the page does.
            std::array<double *, 5> at {};
            for (std::size_t k = 0; k < 5; ++k)
                at[k] = reinterpret_cast<double *>(ends[k]) - (2 * n - 1);
            const std::vector<double> *columns[] = {&rows.q, &rows.R, &rows.Ts, &rows.r};
            for (std::size_t k = 0; k < 4; ++k) {
                for (std::size_t i = 0; i < n; ++i)
                    at[k][2 * i] = (*columns[k])[i];
            }
            RadialTemperatures({at[0], 2}, {at[1], 2}, {at[2], 2}, {at[3], 2}, {at[4], 2}, n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameDouble(at[4][2 * i], RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i])))
                        << hwy::TargetName(target) << " n " << n << " row " << i;
            CenterTemperatures({at[0], 2}, {at[1], 2}, {at[2], 2}, {at[4], 2}, n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameDouble(at[4][2 * i], CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i])))
                        << hwy::TargetName(target) << " n " << n << " row " << i;
        }
    }
    for (void *m : mapped)
        munmap(m, 2 * page);
}

// out may be the very array of an input of the same step.
TEST(BatchColumnsTest, OutMayBeAnInputOfTheSameStep)
{
    const Rows rows = mixedRows(67, 34);
    const std::size_t n = rows.size();
    std::mt19937_64 rng(35);
    for (const std::int64_t target : runnableTargets()) {
        const EveryTarget forced(target);
        for (const std::size_t step : {std::size_t {1}, std::size_t {2}}) {
            for (int which = 0; which < 4; ++which) {
                Laid q(rows.q, n, step, rng), R(rows.R, n, step, rng), Ts(rows.Ts, n, step, rng),
                        r(rows.r, n, step, rng);
                Laid *laid[] = {&q, &R, &Ts, &r};
                RadialTemperatures(q.column(), R.column(), Ts.column(), r.column(), laid[which]->places(), n);
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_TRUE(sameDouble(laid[which]->bits[i * step],
                                           RadialTemperature(rows.q[i], rows.R[i], rows.Ts[i], rows.r[i])))
                            << hwy::TargetName(target) << " step " << step << " input " << which << " row " << i;
            }
        }
    }
}

} // namespace
} // namespace Rodtherm
