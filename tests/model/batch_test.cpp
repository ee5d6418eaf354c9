#include "model/batch.hpp"
#include "model/center_temperature.hpp"

#include "support/float_match.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::sameDouble;

TEST(BatchTest, MatchesTheScalarFunctionOnPhysicalInputsAndEveryLength)
{
    std::mt19937_64 rng(18);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t n : {0u, 1u, 3u, 17u, 1001u}) {
        std::vector<double> q(n), R(n), Ts(n), r(n), out(n, -1.0), radial(n, -1.0);
        for (std::size_t i = 0; i < n; ++i) {
            q[i] = std::pow(10.0, 3 + 8 * unit(rng));
            R[i] = std::pow(10.0, -4 + 3 * unit(rng));
            Ts[i] = -1.8 + 3000 * unit(rng);
            r[i] = R[i] * (2 * unit(rng) - 1);
        }
        CenterTemperatures(q.data(), R.data(), Ts.data(), out.data(), n);
        RadialTemperatures(q.data(), R.data(), Ts.data(), r.data(), radial.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(sameDouble(out[i], CenterTemperature(q[i], R[i], Ts[i]))) << i;
            EXPECT_TRUE(sameDouble(radial[i], RadialTemperature(q[i], R[i], Ts[i], r[i]))) << i;
        }
    }
}

} // namespace
} // namespace Rodtherm
