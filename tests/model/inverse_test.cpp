#include "model/center_temperature.hpp"
#include "model/every_target.hpp"
#include "model/inverse.hpp"
#include "model/inverse_batch.hpp"
#include "model/mpfr_oracle.hpp"
#include "model/mpfr_real.hpp"

#include "support/float_match.hpp"
#include "support/named_rows.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

using Testing::sameDouble;
using Testing::ulpDistance;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double dmin = std::numeric_limits<double>::min();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

using Testing::show;

// ---- An MPFR oracle for the quotient and the square root: the exact
// rational from exact sums, a candidate from a 400-bit value, confirmed by
// exact signs at the midpoints on either side.

// Every sum and product below fits in kExactBits: the terms span about 2^-4300 to 2^4100.
using Testing::Exactness;
using Testing::Real;

void exactF(mpfr_ptr out, double t, Exactness &ex)
{
    Real x;
    ex(mpfr_set_d(x.get(), t, MPFR_RNDN));
    ex(mpfr_add_d(out, x.get(), 2.9e-06, MPFR_RNDN));
    ex(mpfr_mul(out, out, x.get(), MPFR_RNDN));
    ex(mpfr_add_d(out, out, -0.0124, MPFR_RNDN));
    ex(mpfr_mul(out, out, x.get(), MPFR_RNDN));
    ex(mpfr_add_d(out, out, 26.3, MPFR_RNDN));
    ex(mpfr_mul(out, out, x.get(), MPFR_RNDN));
}

// F(T) - F(Ts) + q (R^2 - r^2), exactly.
void heatBalance(mpfr_ptr out, double q, double R, double Ts, double T, double r, Exactness &ex)
{
    Real f, term;
    exactF(out, T, ex);
    exactF(f.get(), Ts, ex);
    ex(mpfr_sub(out, out, f.get(), MPFR_RNDN));
    ex(mpfr_set_d(term.get(), R, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), R, MPFR_RNDN));
    ex(mpfr_set_d(f.get(), r, MPFR_RNDN));
    ex(mpfr_mul_d(f.get(), f.get(), r, MPFR_RNDN));
    ex(mpfr_sub(term.get(), term.get(), f.get(), MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), q, MPFR_RNDN));
    ex(mpfr_add(out, out, term.get(), MPFR_RNDN));
}

// The midpoint of neighbours x < y, y = +inf standing for 2^1024.
void midpoint(mpfr_ptr out, double x, double y, Exactness &ex)
{
    if (std::isinf(y))
        ex(mpfr_set_ui_2exp(out, 1, 1024, MPFR_RNDN));
    else
        ex(mpfr_set_d(out, y, MPFR_RNDN));
    ex(mpfr_add_d(out, out, x, MPFR_RNDN));
    ex(mpfr_div_2ui(out, out, 1, MPFR_RNDN));
}

struct Oracle {
    double value = nan;
    std::optional<std::string> trouble;
};

// The double nearest v* >= 0 from a candidate c, given the sign of m - v*
// for an exact midpoint m.
Oracle confirmNearest(double c, const std::function<int(mpfr_srcptr)> &against)
{
    Exactness ex;
    Real m;
    for (int i = 0; i < 8; ++i) {
        if (!std::isinf(c)) {
            const double up = std::nextafter(c, inf);
            midpoint(m.get(), c, up, ex);
            const int s = against(m.get());
            if (s < 0) {
                c = up;
                continue;
            }
            if (s == 0)
                return {(std::bit_cast<std::uint64_t>(c) & 1) == 0 ? c : up, {}};
        }
        if (c > 0.0) {
            const double down = std::nextafter(c, 0.0);
            midpoint(m.get(), down, c, ex);
            const int s = against(m.get());
            if (s > 0) {
                c = down;
                continue;
            }
            if (s == 0)
                return {(std::bit_cast<std::uint64_t>(c) & 1) == 0 ? c : down, {}};
        }
        if (ex.inexact)
            return {nan, "inexact midpoint"};
        return {c, {}};
    }
    return {nan, "rounding not confirmed"};
}

bool sameBranch(double T, double Ts)
{
    return Testing::oracleAgainstMinimumPoint(T) == Testing::oracleAgainstMinimumPoint(Ts);
}

Oracle oracleHeatDensity(double R, double Ts, double T, double r)
{
    if (!std::isfinite(R) || !std::isfinite(Ts) || !std::isfinite(T) || !std::isfinite(r) || !sameBranch(T, Ts))
        return {nan, {}};
    Exactness ex;
    Real heat, area;
    heatBalance(heat.get(), 0.0, 0.0, Ts, T, 0.0, ex);
    heatBalance(area.get(), 1.0, R, 0.0, 0.0, r, ex);
    if (ex.inexact)
        return {nan, "not exact"};
    if (mpfr_zero_p(area.get()))
        return {nan, {}};
    if (mpfr_zero_p(heat.get()))
        return {0.0, {}};
    const bool negative = mpfr_sgn(heat.get()) != mpfr_sgn(area.get());
    mpfr_abs(heat.get(), heat.get(), MPFR_RNDN);
    mpfr_abs(area.get(), area.get(), MPFR_RNDN);
    Real v(400);
    mpfr_div(v.get(), heat.get(), area.get(), MPFR_RNDN);
    Oracle o = confirmNearest(mpfr_get_d(v.get(), MPFR_RNDN), [&](mpfr_srcptr m) {
        Real p;
        Exactness e;
        e(mpfr_mul(p.get(), m, area.get(), MPFR_RNDN));
        return e.inexact ? 99 : mpfr_cmp(p.get(), heat.get());
    });
    if (negative)
        o.value = -o.value;
    return o;
}

Oracle oracleRadius(double q, double Ts, double T, double r)
{
    if (!std::isfinite(q) || !std::isfinite(Ts) || !std::isfinite(T) || !std::isfinite(r) || !sameBranch(T, Ts)
        || q == 0.0)
        return {nan, {}};
    Exactness ex;
    Real p;
    // q R^2 = F(T) - F(Ts) + q r^2.
    heatBalance(p.get(), -q, 0.0, Ts, T, r, ex);
    if (ex.inexact)
        return {nan, "not exact"};
    if (mpfr_zero_p(p.get()))
        return {0.0, {}};
    if ((mpfr_sgn(p.get()) > 0) != (q > 0))
        return {nan, {}};
    mpfr_abs(p.get(), p.get(), MPFR_RNDN);
    const double a = std::fabs(q);
    Real v(400);
    mpfr_div_d(v.get(), p.get(), a, MPFR_RNDN);
    mpfr_sqrt(v.get(), v.get(), MPFR_RNDN);
    return confirmNearest(mpfr_get_d(v.get(), MPFR_RNDN), [&](mpfr_srcptr m) {
        Real s;
        Exactness e;
        e(mpfr_mul(s.get(), m, m, MPFR_RNDN));
        e(mpfr_mul_d(s.get(), s.get(), a, MPFR_RNDN));
        return e.inexact ? 99 : mpfr_cmp(s.get(), p.get());
    });
}

// An r that puts the exact quotient within about k 2^-53 ulp of the midpoint
// k ulps above (F(T) - F(Ts)) / R^2: r^2 = R^2 - (F(T) - F(Ts)) / m is small
// against R^2, so rounding r barely moves the quotient. Such inputs defeat
// any rounding test that is not certified.
double radiusForQuotientMidpoint(double R, double Ts, double T, int k)
{
    Exactness ex;
    Real heat, v(400), m(400);
    heatBalance(heat.get(), 0.0, 0.0, Ts, T, 0.0, ex);
    mpfr_div_d(v.get(), heat.get(), R, MPFR_RNDN);
    mpfr_div_d(v.get(), v.get(), R, MPFR_RNDN);
    double c = mpfr_get_d(v.get(), MPFR_RNDN);
    for (int i = 0; i < k; ++i)
        c = std::nextafter(c, inf);
    midpoint(m.get(), c, std::nextafter(c, inf), ex);
    // r^2 = R^2 - heat / m
    mpfr_div(v.get(), heat.get(), m.get(), MPFR_RNDN);
    Real R2(400);
    mpfr_set_d(R2.get(), R, MPFR_RNDN);
    mpfr_mul_d(R2.get(), R2.get(), R, MPFR_RNDN);
    mpfr_sub(v.get(), R2.get(), v.get(), MPFR_RNDN);
    mpfr_sqrt(v.get(), v.get(), MPFR_RNDN);
    return mpfr_get_d(v.get(), MPFR_RNDN);
}

// A q that puts the exact radius within about k 2^-53 ulp of the midpoint m
// just above r, k ulps above: q = (F(T) - F(Ts)) / (m^2 - r^2).
double powerForRadiusMidpoint(double Ts, double T, double r, int k)
{
    Exactness ex;
    Real heat, m(400), v(400);
    heatBalance(heat.get(), 0.0, 0.0, Ts, T, 0.0, ex);
    double c = r;
    for (int i = 0; i < k; ++i)
        c = std::nextafter(c, inf);
    midpoint(m.get(), c, std::nextafter(c, inf), ex);
    mpfr_mul(m.get(), m.get(), m.get(), MPFR_RNDN);
    mpfr_set_d(v.get(), r, MPFR_RNDN);
    mpfr_mul_d(v.get(), v.get(), r, MPFR_RNDN);
    mpfr_sub(m.get(), m.get(), v.get(), MPFR_RNDN);
    mpfr_div(v.get(), heat.get(), m.get(), MPFR_RNDN);
    return mpfr_get_d(v.get(), MPFR_RNDN);
}

// ---- Families of inputs: all four of q, R, Ts, T (and r); each inverse
// reads the three it needs.

struct Case {
    double q, R, Ts, T, r;
};

std::string show(const Case &c)
{
    return "(q " + show(c.q) + ", R " + show(c.R) + ", Ts " + show(c.Ts) + ", T " + show(c.T) + ", r " + show(c.r)
            + ")";
}

double logUniform(std::mt19937_64 &rng, double lo, double hi)
{
    return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(rng));
}

bool coin(std::mt19937_64 &rng, double p = 0.5)
{
    return std::bernoulli_distribution(p)(rng);
}

double signedWide(std::mt19937_64 &rng)
{
    static constexpr double specials[]
            = {0.0, -0.0, dmax, -dmax, tiny, -tiny, dmin, -dmin, 1.0, -1.0, -1.8745099380923647, -1.8745099380923649};
    if (coin(rng, 0.1))
        return specials[std::uniform_int_distribution<std::size_t>(0, std::size(specials) - 1)(rng)];
    const double x = std::min(logUniform(rng, -320.0, 320.0), dmax);
    return coin(rng) ? -x : x;
}

const double tStar = Testing::oracleMinimumPoint();

struct Family {
    const char *name;
    int count;
    std::function<Case(std::mt19937_64 &)> draw;
};

void PrintTo(const Family &f, std::ostream *os)
{
    *os << f.name;
}

const Family families[] = {
        {"Physical", 1500,
         [](std::mt19937_64 &rng) {
             // A forward solve gives T; sometimes a cooler centre (a sink), a
             // radial point, or T drawn on its own.
             Case c {logUniform(rng, 3, 11) * (coin(rng, 0.1) ? -1 : 1), logUniform(rng, -4, -1),
                     std::uniform_real_distribution<double>(0, 3000)(rng), 0, 0};
             if (coin(rng, 0.3))
                 c.r = std::uniform_real_distribution<double>(0, 1)(rng) * c.R;
             c.T = coin(rng, 0.8) ? RadialTemperature(c.q, c.R, c.Ts, c.r) : c.Ts + logUniform(rng, -9, 3);
             return c;
         }},
        {"Wide", 1500,
         [](std::mt19937_64 &rng) {
             Case c {signedWide(rng), signedWide(rng), signedWide(rng), signedWide(rng), 0};
             if (coin(rng, 0.3))
                 c.r = signedWide(rng);
             if (coin(rng, 0.3))
                 c.T = RadialTemperature(c.q, c.R, c.Ts, c.r);
             return c;
         }},
        {"NearMinimum", 1000,
         [](std::mt19937_64 &rng) {
             auto near = [&] { return tStar + (coin(rng) ? 1 : -1) * logUniform(rng, -16, 0); };
             Case c {(coin(rng) ? 1 : -1) * logUniform(rng, -30, 2), std::uniform_real_distribution<double>(0, 1)(rng),
                     near(), near(), 0};
             if (coin(rng))
                 c.T = RadialTemperature(c.q, c.R, c.Ts, c.r);
             return c;
         }},
        {"NearMidpoint", 1000,
         [](std::mt19937_64 &rng) {
             // Physical inputs whose quotient (with r) or radius (with q) lies
             // a tiny fraction of an ulp from a rounding boundary.
             Case c {0, logUniform(rng, -4, -1), std::uniform_real_distribution<double>(0, 3000)(rng), 0, 0};
             c.T = c.Ts + logUniform(rng, -6, 3) * (coin(rng, 0.1) ? -1 : 1);
             const int k = std::uniform_int_distribution<int>(1, 1024)(rng);
             if (coin(rng)) {
                 c.r = radiusForQuotientMidpoint(c.R, c.Ts, c.T, k);
                 c.q = 1e8;
             } else {
                 c.r = c.R * std::uniform_real_distribution<double>(0, 1)(rng);
                 c.q = powerForRadiusMidpoint(c.Ts, c.T, c.r, k);
             }
             return c;
         }},
        {"RangeEnds", 1000,
         [](std::mt19937_64 &rng) {
             // Quotients and roots that overflow or underflow, or nearly.
             auto edge = [&] {
                 return std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng),
                                   std::uniform_int_distribution<int>(-1074, 1023)(rng));
             };
             Case c {edge(), edge(), std::uniform_real_distribution<double>(-1.8, 3000)(rng), 0, 0};
             c.T = coin(rng) ? c.Ts + edge() : RadialTemperature(c.q, c.R, c.Ts, c.r);
             if (!std::isfinite(c.T))
                 c.T = dmax;
             return c;
         }},
};

class InverseFamily : public ::testing::TestWithParam<Family>
{
};

std::vector<Case> draw(const Family &family)
{
    std::mt19937_64 rng(20261221);
    std::vector<Case> cases;
    for (int i = 0; i < family.count; ++i)
        cases.push_back(family.draw(rng));
    return cases;
}

struct Count {
    int wrong = 0, nan = 0;
};

void check(Count &count, const char *what, const Case &c, double got, const Oracle &expected)
{
    if (expected.trouble) {
        ADD_FAILURE() << "oracle cannot decide " << what << " for " << show(c) << ": " << *expected.trouble;
        return;
    }
    count.nan += std::isnan(expected.value) ? 1 : 0;
    if (!sameDouble(got, expected.value) && ++count.wrong <= 5)
        ADD_FAILURE() << what << show(c) << " gives " << show(got) << ", correctly rounded " << show(expected.value);
}

TEST_P(InverseFamily, HeatDensityIsTheCorrectlyRoundedQuotient)
{
    Count count;
    for (const Case &c : draw(GetParam())) {
        check(count, "q", c, RadialHeatDensity(c.R, c.Ts, c.T, c.r), oracleHeatDensity(c.R, c.Ts, c.T, c.r));
        if (c.r == 0.0 && !sameDouble(HeatDensity(c.R, c.Ts, c.T), RadialHeatDensity(c.R, c.Ts, c.T, 0.0)))
            ADD_FAILURE() << "HeatDensity differs for " << show(c);
    }
    EXPECT_EQ(count.wrong, 0);
    std::printf("no solution %d of %d\n", count.nan, GetParam().count);
}

TEST_P(InverseFamily, RadiusIsTheCorrectlyRoundedSquareRoot)
{
    Count count;
    for (const Case &c : draw(GetParam())) {
        check(count, "R", c, RadialRadius(c.q, c.Ts, c.T, c.r), oracleRadius(c.q, c.Ts, c.T, c.r));
        if (c.r == 0.0 && !sameDouble(Radius(c.q, c.Ts, c.T), RadialRadius(c.q, c.Ts, c.T, 0.0)))
            ADD_FAILURE() << "Radius differs for " << show(c);
    }
    EXPECT_EQ(count.wrong, 0);
    std::printf("no solution %d of %d\n", count.nan, GetParam().count);
}

TEST_P(InverseFamily, SurfaceTemperatureIsTheCorrectlyRoundedRootOnTsSide)
{
    Count count;
    for (const Case &c : draw(GetParam())) {
        const Testing::OracleResult o = Testing::oracleRadialTemperature(-c.q, c.R, c.T, c.r);
        check(count, "Ts", c, RadialSurfaceTemperature(c.q, c.R, c.T, c.r), {o.value, o.trouble});
        if (c.r == 0.0 && !sameDouble(SurfaceTemperature(c.q, c.R, c.T), RadialSurfaceTemperature(c.q, c.R, c.T, 0.0)))
            ADD_FAILURE() << "SurfaceTemperature differs for " << show(c);
    }
    EXPECT_EQ(count.wrong, 0);
    std::printf("no solution %d of %d\n", count.nan, GetParam().count);
}

// The forward result at an inverse result's neighbours brackets T: the
// inverse's one rounding is all that separates the round trip from T.
TEST_P(InverseFamily, ForwardResultsAtTheNeighboursBracketT)
{
    struct Inverse {
        const char *name;
        std::function<double(const Case &)> solve;
        std::function<double(const Case &, double)> forward;
    };
    const Inverse inverses[] = {
            {"q", [](const Case &c) { return RadialHeatDensity(c.R, c.Ts, c.T, c.r); },
             [](const Case &c, double x) { return RadialTemperature(x, c.R, c.Ts, c.r); }},
            {"R", [](const Case &c) { return RadialRadius(c.q, c.Ts, c.T, c.r); },
             [](const Case &c, double x) { return RadialTemperature(c.q, x, c.Ts, c.r); }},
            {"Ts", [](const Case &c) { return RadialSurfaceTemperature(c.q, c.R, c.T, c.r); },
             [](const Case &c, double x) { return RadialTemperature(c.q, c.R, x, c.r); }},
    };
    int bracketed = 0;
    for (const Case &c : draw(GetParam())) {
        for (const Inverse &inverse : inverses) {
            const double x = inverse.solve(c);
            if (!std::isfinite(x))
                continue;
            const double below = inverse.forward(c, std::nextafter(x, -inf));
            const double above = inverse.forward(c, std::nextafter(x, inf));
            // Only neighbours whose root stays on T's branch bracket it.
            auto usable = [&](double t) { return !std::isnan(t) && sameBranch(t, c.T); };
            if (!usable(below) || !usable(above) || (inverse.name[0] == 'R' && x == 0.0))
                continue;
            // A surface temperature across t* puts the forward root on the other branch.
            if (inverse.name[0] == 'T'
                && !(sameBranch(std::nextafter(x, -inf), c.T) && sameBranch(std::nextafter(x, inf), c.T)))
                continue;
            ++bracketed;
            EXPECT_TRUE(std::fmin(below, above) <= c.T && c.T <= std::fmax(below, above))
                    << inverse.name << show(c) << " = " << show(x) << ": forward " << show(below) << ", "
                    << show(above);
        }
    }
    EXPECT_GT(bracketed, GetParam().count / 4);
}

// The cases as the arrays of the batch functions.
struct Columns {
    std::vector<double> q, R, Ts, T, r;
    explicit Columns(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            q.push_back(c.q);
            R.push_back(c.R);
            Ts.push_back(c.Ts);
            T.push_back(c.T);
            r.push_back(c.r);
        }
    }
};

// A batch function and its scalar function, on columns; out may be an input.
struct BatchInverse {
    const char *name;
    std::function<void(Columns &, double *out, std::size_t n)> batch;
    std::function<double(const Columns &, std::size_t i)> scalar;
};

const BatchInverse batchInverses[] = {
        {"HeatDensities",
         [](Columns &c, double *out, std::size_t n) { HeatDensities(c.R.data(), c.Ts.data(), c.T.data(), out, n); },
         [](const Columns &c, std::size_t i) { return HeatDensity(c.R[i], c.Ts[i], c.T[i]); }},
        {"RadialHeatDensities",
         [](Columns &c, double *out, std::size_t n) {
             RadialHeatDensities(c.R.data(), c.Ts.data(), c.T.data(), c.r.data(), out, n);
         },
         [](const Columns &c, std::size_t i) { return RadialHeatDensity(c.R[i], c.Ts[i], c.T[i], c.r[i]); }},
        {"Radii", [](Columns &c, double *out, std::size_t n) { Radii(c.q.data(), c.Ts.data(), c.T.data(), out, n); },
         [](const Columns &c, std::size_t i) { return Radius(c.q[i], c.Ts[i], c.T[i]); }},
        {"RadialRadii",
         [](Columns &c, double *out, std::size_t n) {
             RadialRadii(c.q.data(), c.Ts.data(), c.T.data(), c.r.data(), out, n);
         },
         [](const Columns &c, std::size_t i) { return RadialRadius(c.q[i], c.Ts[i], c.T[i], c.r[i]); }},
        {"SurfaceTemperatures",
         [](Columns &c, double *out, std::size_t n) {
             SurfaceTemperatures(c.q.data(), c.R.data(), c.T.data(), out, n);
         },
         [](const Columns &c, std::size_t i) { return SurfaceTemperature(c.q[i], c.R[i], c.T[i]); }},
        {"RadialSurfaceTemperatures",
         [](Columns &c, double *out, std::size_t n) {
             RadialSurfaceTemperatures(c.q.data(), c.R.data(), c.T.data(), c.r.data(), out, n);
         },
         [](const Columns &c, std::size_t i) { return RadialSurfaceTemperature(c.q[i], c.R[i], c.T[i], c.r[i]); }},
};

// Rows [0, n) of a batch function against its scalar function.
int batchMismatches(const BatchInverse &inverse, Columns &columns, std::size_t n, const std::string &what)
{
    std::vector<double> out(n, 12345.0);
    inverse.batch(columns, out.data(), n);
    int wrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double expected = inverse.scalar(columns, i);
        if (!sameDouble(out[i], expected) && ++wrong <= 5)
            ADD_FAILURE() << what << " " << inverse.name << " row " << i << " "
                          << show(Case {columns.q[i], columns.R[i], columns.Ts[i], columns.T[i], columns.r[i]})
                          << " gives " << show(out[i]) << ", the scalar function " << show(expected);
    }
    return wrong;
}

// The batch functions give their scalar functions' bits on every family
// under every Highway target; the vector code carries physical rows itself.
TEST_P(InverseFamily, BatchFunctionsAreBitIdenticalUnderEveryTarget)
{
    Columns columns(draw(GetParam()));
    const std::size_t n = columns.q.size();
    const std::vector<std::int64_t> targets = Testing::runnableTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        const Testing::EveryTarget forced(target);
        const std::string name = hwy::TargetName(target);
        for (const BatchInverse &inverse : batchInverses)
            EXPECT_EQ(batchMismatches(inverse, columns, n, name), 0) << name << " " << inverse.name;
        const std::size_t q = InverseCertifiedRows(InverseKind::HeatDensity, columns.R.data(), columns.Ts.data(),
                                                   columns.T.data(), columns.r.data(), n);
        const std::size_t R = InverseCertifiedRows(InverseKind::Radius, columns.q.data(), columns.Ts.data(),
                                                   columns.T.data(), columns.r.data(), n);
        std::printf("%s %s: of %zu rows the vector code certifies %zu for q, %zu for R\n", GetParam().name,
                    name.c_str(), n, q, R);
        // Fed the neighbours of the scalar function's answers, the vector test
        // certifies none; fed the answers, most physical ones.
        for (const InverseKind kind : {InverseKind::HeatDensity, InverseKind::Radius}) {
            const bool radius = kind == InverseKind::Radius;
            const double *a = radius ? columns.q.data() : columns.R.data();
            std::vector<double> right(n), below(n), above(n);
            for (std::size_t i = 0; i < n; ++i) {
                right[i] = radius ? RadialRadius(columns.q[i], columns.Ts[i], columns.T[i], columns.r[i])
                                  : RadialHeatDensity(columns.R[i], columns.Ts[i], columns.T[i], columns.r[i]);
                below[i] = std::nextafter(right[i], -inf);
                above[i] = std::nextafter(right[i], inf);
            }
            auto certified = [&](const std::vector<double> &x) {
                return InverseCertifiedCandidates(kind, a, columns.Ts.data(), columns.T.data(), columns.r.data(),
                                                  x.data(), n);
            };
            EXPECT_EQ(certified(below), 0u) << name << (radius ? " R" : " q");
            EXPECT_EQ(certified(above), 0u) << name << (radius ? " R" : " q");
            if (std::string(GetParam().name) == "Physical") {
                EXPECT_GE(double(certified(right)), 0.9 * double(n)) << name << (radius ? " R" : " q");
            }
        }
        if (std::string(GetParam().name) == "Physical") {
            EXPECT_GE(double(q), 0.95 * double(n)) << name;
            EXPECT_GE(double(R), 0.9 * double(n)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inverse, InverseFamily, ::testing::ValuesIn(families), RodthermTest::ByName());

// Where F is convex (0.05 <= Ts <= T <= 1e6, r = 0, q > 0) the round trip
// lands on T or a neighbouring double for q and Ts, within 2 ulp for R.
TEST(InverseTest, PhysicalRoundTripsStayWithinTheStatedUlps)
{
    std::mt19937_64 rng(31);
    int exact[3] = {0, 0, 0};
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) {
        const double q = logUniform(rng, 3, 11), R = logUniform(rng, -4, -1);
        const double Ts = std::uniform_real_distribution<double>(0.05, 3000)(rng);
        const double T = coin(rng) ? CenterTemperature(q, R, Ts) : std::fmin(Ts + logUniform(rng, -6, 6), 1e6);
        const Case c {q, R, Ts, T, 0};
        const std::uint64_t d[3] = {
                ulpDistance(CenterTemperature(HeatDensity(R, Ts, T), R, Ts), T),
                ulpDistance(CenterTemperature(q, Radius(q, Ts, T), Ts), T),
                ulpDistance(CenterTemperature(q, R, SurfaceTemperature(q, R, T)), T),
        };
        ASSERT_LE(d[0], 1u) << "q " << show(c);
        ASSERT_LE(d[1], 2u) << "R " << show(c);
        if (SurfaceTemperature(q, R, T) >= 0.05) {
            ASSERT_LE(d[2], 1u) << "Ts " << show(c);
        }
        for (int k = 0; k < 3; ++k)
            exact[k] += d[k] == 0 ? 1 : 0;
    }
    std::printf("round trips exact: q %d, R %d, Ts %d of %d\n", exact[0], exact[1], exact[2], count);
}

// Every length through the vector loop and its padded tail, and out as
// each input in turn, under every target.
TEST(InverseTest, BatchFunctionsTakeEveryLengthAndOutAsAnInput)
{
    std::mt19937_64 rng(41);
    std::vector<Case> cases;
    for (int i = 0; i < 40; ++i)
        cases.push_back(families[i % 3 == 0 ? 1 : 0].draw(rng));
    for (const std::int64_t target : Testing::runnableTargets()) {
        const Testing::EveryTarget forced(target);
        const std::string name = hwy::TargetName(target);
        for (const BatchInverse &inverse : batchInverses) {
            Columns columns(cases);
            for (std::size_t n = 0; n <= cases.size(); ++n)
                EXPECT_EQ(batchMismatches(inverse, columns, n, name), 0) << n;
            std::vector<double> expected;
            for (std::size_t i = 0; i < cases.size(); ++i)
                expected.push_back(inverse.scalar(columns, i));
            for (std::vector<double> Columns::*input :
                 {&Columns::q, &Columns::R, &Columns::Ts, &Columns::T, &Columns::r}) {
                Columns copy(cases);
                double *out = (copy.*input).data();
                inverse.batch(copy, out, cases.size());
                for (std::size_t i = 0; i < cases.size(); ++i)
                    EXPECT_TRUE(sameDouble(out[i], expected[i])) << name << " " << inverse.name << " row " << i;
            }
        }
    }
}

struct Row {
    const char *name;
    double q, R, Ts, T;
    // What each inverse gives; NaN where none exists. Values written as
    // "oracle" come from the oracle alone.
    double expectQ, expectR, expectTs;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

constexpr double oracle = -12345.0;

class InverseRows : public ::testing::TestWithParam<Row>
{
};

TEST_P(InverseRows, MatchTheOracleAndTheStatedValues)
{
    const Row &row = GetParam();
    const double q = HeatDensity(row.R, row.Ts, row.T);
    const double R = Radius(row.q, row.Ts, row.T);
    const double Ts = SurfaceTemperature(row.q, row.R, row.T);
    const Oracle oq = oracleHeatDensity(row.R, row.Ts, row.T, 0.0);
    const Oracle oR = oracleRadius(row.q, row.Ts, row.T, 0.0);
    const Testing::OracleResult oTs = Testing::oracleRadialTemperature(-row.q, row.R, row.T, 0.0);
    ASSERT_FALSE(oq.trouble || oR.trouble || oTs.trouble);
    EXPECT_TRUE(sameDouble(q, oq.value)) << "q " << show(q) << ", correctly rounded " << show(oq.value);
    EXPECT_TRUE(sameDouble(R, oR.value)) << "R " << show(R) << ", correctly rounded " << show(oR.value);
    EXPECT_TRUE(sameDouble(Ts, oTs.value)) << "Ts " << show(Ts) << ", correctly rounded " << show(oTs.value);
    if (row.expectQ != oracle) {
        EXPECT_TRUE(sameDouble(q, row.expectQ)) << "q " << show(q);
    }
    if (row.expectR != oracle) {
        EXPECT_TRUE(sameDouble(R, row.expectR)) << "R " << show(R);
    }
    if (row.expectTs != oracle) {
        EXPECT_TRUE(sameDouble(Ts, row.expectTs)) << "Ts " << show(Ts);
    }
}

INSTANTIATE_TEST_SUITE_P(Inverse, InverseRows,
                         ::testing::Values(
                                 // clang-format off
                Row {"Reference", 1e8, 0.005, 500, 500.00000499999976, oracle, oracle, oracle},
                Row {"NoRise", 1e8, 0.005, 500, 500, 0.0, 0.0, oracle},
                Row {"CentreBelowSurface", 1e8, 0.005, 500, 499, oracle, nan, oracle},
                Row {"NoRadius", 1e8, 0, 500, 501, nan, oracle, 501},
                Row {"NoPower", 0, 0.005, 500, 501, oracle, nan, 501},
                Row {"NothingAtAll", 0, 0, 500, 500, nan, nan, 500},
                Row {"OppositeBranches", 1e8, 0.005, -1.8745099380923649, -1.8745099380923647, nan, nan, oracle},
                Row {"SurfaceBelowLeastValue", 1e8, 1, 0, 0, 0.0, 0.0, nan},
                Row {"NaNInput", nan, nan, nan, 500, nan, nan, nan},
                Row {"InfiniteT", 1e8, 0.005, 500, inf, nan, nan, nan},
                Row {"InfiniteSurface", 1e8, 0.005, inf, 500, nan, nan, oracle},
                Row {"QuotientOverflows", 1, tiny, 0, dmax, inf, oracle, oracle},
                Row {"QuotientUnderflows", 1, dmax, 0, tiny, 0.0, oracle, oracle},
                Row {"RadiusOverflows", tiny, 1, 0, dmax, oracle, inf, oracle},
                Row {"LowerBranch", 1, 1, -3, -4, oracle, oracle, oracle}),
                         // clang-format on
                         RodthermTest::ByName());

} // namespace
} // namespace Rodtherm
