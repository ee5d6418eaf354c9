// An audit of the model's numerical contracts against an oracle of its own:
// exact dyadic rationals on GMP integers and a search over the doubles that
// only ever asks exact questions. It shares no code with the model or with
// the other oracle, so the two cannot agree by sharing a mistake.

#include "model/batch.hpp"
#include "model/center_temperature.hpp"
#include "model/inverse.hpp"

#include "support/float_match.hpp"
#include <gmpxx.h>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace Rodtherm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// ---------------------------------------------------------------- exact numbers

// m * 2^e, kept with m odd (or m = 0, e = 0).
struct Dyadic {
    mpz_class m;
    long e = 0;
};

Dyadic normal(mpz_class m, long e)
{
    if (m == 0)
        return {0, 0};
    const mp_bitcnt_t zeros = mpz_scan1(m.get_mpz_t(), 0);
    mpz_tdiv_q_2exp(m.get_mpz_t(), m.get_mpz_t(), zeros);
    return {m, e + static_cast<long>(zeros)};
}

Dyadic exact(double x) // x finite
{
    int e = 0;
    const double f = std::frexp(x, &e);
    return normal(mpz_class(static_cast<long>(std::ldexp(f, 53))), e - 53);
}

Dyadic operator*(const Dyadic &a, const Dyadic &b)
{
    return normal(a.m * b.m, a.e + b.e);
}

Dyadic operator-(const Dyadic &a)
{
    return {-a.m, a.e};
}

Dyadic operator+(const Dyadic &a, const Dyadic &b)
{
    if (a.m == 0)
        return b;
    if (b.m == 0)
        return a;
    const long e = std::min(a.e, b.e);
    mpz_class x = a.m, y = b.m;
    mpz_mul_2exp(x.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(a.e - e));
    mpz_mul_2exp(y.get_mpz_t(), y.get_mpz_t(), static_cast<mp_bitcnt_t>(b.e - e));
    return normal(x + y, e);
}

Dyadic operator-(const Dyadic &a, const Dyadic &b)
{
    return a + -b;
}

int sign(const Dyadic &a)
{
    return sgn(a.m);
}

int compare(const Dyadic &a, const Dyadic &b)
{
    return sign(a - b);
}

Dyadic half(const Dyadic &a)
{
    return a.m == 0 ? a : Dyadic {a.m, a.e - 1};
}

// An approximation, for building inputs only.
double approximate(const Dyadic &a)
{
    if (a.m == 0)
        return 0.0;
    const long bits = static_cast<long>(mpz_sizeinbase(a.m.get_mpz_t(), 2));
    mpz_class top = abs(a.m);
    long e = a.e;
    if (bits > 60) {
        mpz_tdiv_q_2exp(top.get_mpz_t(), top.get_mpz_t(), static_cast<mp_bitcnt_t>(bits - 60));
        e += bits - 60;
    }
    const double x = std::ldexp(static_cast<double>(top.get_ui()), static_cast<int>(std::clamp(e, -5000L, 5000L)));
    return a.m < 0 ? -x : x;
}

// The model: F(T) = T^4 + b T^3 + c T^2 + d T with b, c, d the doubles nearest
// 2.9e-06, -0.0124 and 26.3 (the compiler rounds the literals to nearest).
const Dyadic kB = exact(2.9e-06);
const Dyadic kC = exact(-0.0124);
const Dyadic kD = exact(26.3);

Dyadic F(const Dyadic &x)
{
    return (((x + kB) * x + kC) * x + kD) * x;
}

Dyadic dF(const Dyadic &x) // F'(x) = ((4x + 3b) x + 2c) x + d
{
    const Dyadic four = exact(4.0), three = exact(3.0), two = exact(2.0);
    return ((four * x + three * kB) * x + two * kC) * x + kD;
}

// The sign of x - t*, t* F's only critical point (F' has one real root:
// its local minimum, at about 0.0455, is about 26.3 > 0). t* is irrational,
// so a dyadic never equals it.
int sideOfMinimum(const Dyadic &x)
{
    const double a = approximate(x);
    if (a > -1.87)
        return 1;
    if (a < -1.88)
        return -1;
    return sign(dF(x));
}

// t* in a shrinking dyadic bracket, and F(t*) between two bounds: F is convex
// there (F''(t*) is about 42), so F(t*) >= F(hi) - F'(hi) (hi - lo), and
// F(t*) <= min(F(lo), F(hi)).
class Minimum
{
public:
    Minimum()
    {
        lo = exact(-1.875);
        hi = exact(-1.874);
        for (int i = 0; i < 200; ++i)
            refine();
    }

    // Whether K >= F(t*), decided exactly (K is dyadic, F(t*) is not).
    bool reachable(const Dyadic &K)
    {
        for (int i = 0; i < 20000; ++i) {
            const Dyadic Flo = F(lo), Fhi = F(hi);
            const Dyadic upper = compare(Flo, Fhi) < 0 ? Flo : Fhi;
            const Dyadic lower = Fhi - dF(hi) * (hi - lo);
            if (compare(K, upper) >= 0)
                return true;
            if (compare(K, lower) < 0)
                return false;
            refine();
        }
        ADD_FAILURE() << "existence undecided";
        return false;
    }

    Dyadic value() const { return F(hi); } // within 2^-390 or so
    Dyadic point() const { return hi; }

private:
    void refine()
    {
        const Dyadic mid = half(lo + hi);
        (sign(dF(mid)) < 0 ? lo : hi) = mid;
    }

    Dyadic lo, hi;
};

Minimum &minimum()
{
    static Minimum m;
    return m;
}

// ---------------------------------------------------------------- the search

// Doubles in order as integers, both zeros as 0.
std::int64_t order(double x)
{
    if (x == 0.0)
        return 0;
    const auto bits = std::bit_cast<std::int64_t>(std::fabs(x));
    return x < 0 ? -bits : bits;
}

double fromOrder(std::int64_t k)
{
    return k < 0 ? -std::bit_cast<double>(-k) : std::bit_cast<double>(k);
}

// 2^1024 - 2^970: the midpoint between the largest double and 2^1024, where
// rounding to nearest-even goes to infinity.
const Dyadic kOverflow = normal((mpz_class(1) << 54) - 1, 970);

// sign(y - root) for an exact y: the root is only ever asked about.
using Probe = std::function<int(const Dyadic &)>;

// The double nearest the root, ties to even, infinities beyond the range, a
// zero signed as the root. lo <= root unless lo = -max, root <= hi unless
// hi = max. hint (if a double) is where the search starts.
double nearest(double lo, double hi, double hint, const Probe &probe)
{
    if (probe(exact(lo)) > 0)
        return lo == -kMax && probe(-kOverflow) >= 0 ? -kInf : lo;
    const int top = probe(exact(hi));
    if (top < 0)
        return hi == kMax && probe(kOverflow) <= 0 ? kInf : hi;
    if (top == 0)
        return hi;
    // probe(a) <= 0 < probe(b); a, b as orders.
    std::int64_t a = order(lo), b = order(hi);
    auto ask = [&](std::int64_t k) { return probe(exact(fromOrder(k))); };
    auto span = [](std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
    };
    auto step = [](std::int64_t x, std::uint64_t n) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + n);
    };
    if (std::isfinite(hint) && order(hint) > a && order(hint) < b) {
        const std::int64_t h = order(hint);
        if (ask(h) <= 0) {
            a = h;
            for (std::uint64_t n = 1; span(a, b) > 1; n *= 2) {
                const std::int64_t j = span(a, b) > n ? step(a, n) : b;
                if (j == b)
                    break;
                if (ask(j) > 0) {
                    b = j;
                    break;
                }
                a = j;
            }
        } else {
            b = h;
            for (std::uint64_t n = 1; span(a, b) > 1; n *= 2) {
                const std::int64_t j = span(a, b) > n ? step(b, -n) : a;
                if (j == a)
                    break;
                if (ask(j) <= 0) {
                    a = j;
                    break;
                }
                b = j;
            }
        }
    }
    while (span(a, b) > 1) {
        const std::int64_t mid = step(a, span(a, b) / 2);
        (ask(mid) <= 0 ? a : b) = mid;
    }
    double x = fromOrder(a);
    const double y = fromOrder(b);
    if (ask(a) != 0) {
        const int s = probe(half(exact(x) + exact(y)));
        if (s < 0 || (s == 0 && (std::bit_cast<std::uint64_t>(y) & 1) == 0))
            x = y;
    }
    if (x == 0.0)
        return probe(exact(0.0)) > 0 ? -0.0 : 0.0;
    return x;
}

// The largest double below t*, by bisection over the doubles.
double belowMinimum()
{
    std::int64_t a = order(-1.875), b = order(-1.874); // t* between
    while (b - a > 1) {
        const std::int64_t mid = a + (b - a) / 2;
        (sideOfMinimum(exact(fromOrder(mid))) < 0 ? a : b) = mid;
    }
    return fromOrder(a);
}
const double kBelowMinimum = belowMinimum();
const double kAboveMinimum = std::nextafter(kBelowMinimum, kInf);

// ---------------------------------------------------------------- the oracles

bool finite(std::initializer_list<double> xs)
{
    for (double x : xs)
        if (!std::isfinite(x))
            return false;
    return true;
}

// The root of F(T) = F(Ts) + q (R^2 - r^2) on Ts's side of t*, correctly
// rounded; NaN where there is none.
double radialOracle(double q, double R, double Ts, double r, double hint = kNaN)
{
    if (!finite({q, R, Ts, r}))
        return kNaN;
    const Dyadic H = exact(q) * (exact(R) * exact(R) - exact(r) * exact(r));
    if (sign(H) == 0)
        return Ts;
    const Dyadic K = F(exact(Ts)) + H;
    if (!minimum().reachable(K))
        return kNaN;
    if (sideOfMinimum(exact(Ts)) > 0)
        return nearest(kBelowMinimum, kMax, hint,
                       [&](const Dyadic &y) { return sideOfMinimum(y) < 0 ? -1 : compare(F(y), K); });
    return nearest(-kMax, kAboveMinimum, hint,
                   [&](const Dyadic &y) { return sideOfMinimum(y) > 0 ? 1 : compare(K, F(y)); });
}

bool sameSide(double a, double b)
{
    return sideOfMinimum(exact(a)) == sideOfMinimum(exact(b));
}

// q = (F(T) - F(Ts)) / (R^2 - r^2).
double heatOracle(double R, double Ts, double T, double r, double hint = kNaN)
{
    if (!finite({R, Ts, T, r}) || !sameSide(T, Ts))
        return kNaN;
    const Dyadic den = exact(R) * exact(R) - exact(r) * exact(r);
    if (sign(den) == 0)
        return kNaN;
    const Dyadic num = F(exact(T)) - F(exact(Ts));
    const int s = sign(den);
    return nearest(-kMax, kMax, hint, [&](const Dyadic &y) { return s * compare(y * den, num); });
}

// R >= 0 with R^2 = r^2 + (F(T) - F(Ts)) / q.
double radiusOracle(double q, double Ts, double T, double r, double hint = kNaN)
{
    if (!finite({q, Ts, T, r}) || !sameSide(T, Ts) || q == 0.0)
        return kNaN;
    const Dyadic Q = exact(q), r2 = exact(r) * exact(r);
    const Dyadic num = F(exact(T)) - F(exact(Ts));
    const int s = sign(Q);
    if (s * sign(r2 * Q + num) < 0)
        return kNaN;
    return nearest(0.0, kMax, hint, [&](const Dyadic &y) { return s * compare((y * y - r2) * Q, num); });
}

double surfaceOracle(double q, double R, double T, double r, double hint = kNaN)
{
    return radialOracle(-q, R, T, r, hint);
}

// ---------------------------------------------------------------- checks

bool same(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

using Testing::show;

constexpr std::array<int, 4> kModes = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

std::string modeName(int mode)
{
    switch (mode) {
    case FE_TONEAREST:
        return "to nearest";
    case FE_UPWARD:
        return "upward";
    case FE_DOWNWARD:
        return "downward";
    default:
        return "toward zero";
    }
}

// Flags NumPy would turn into RuntimeWarnings (underflow it ignores by
// default, inexact always); counted, as the ufunc loops keep the caller's.
constexpr int kLoudFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Runs f under a caller's mode with clear flags; reports a changed mode and
// the flags raised, and leaves the thread to nearest.
struct Call {
    double value;
    bool modeKept;
    int flags;
};

Call callUnder(int mode, const std::function<double()> &f)
{
    std::fesetround(mode);
    std::feclearexcept(FE_ALL_EXCEPT);
    const double v = f();
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    const bool kept = std::fegetround() == mode;
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    return {v, kept, flags};
}

struct Input {
    double q, R, Ts, r;
};

std::string show(const Input &x)
{
    return "(q " + show(x.q) + ", R " + show(x.R) + ", Ts " + show(x.Ts) + ", r " + show(x.r) + ")";
}

// ---------------------------------------------------------------- families

using Rng = std::mt19937_64;

double uniform(Rng &rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double logUniform(Rng &rng, double lo, double hi)
{
    return std::pow(10.0, uniform(rng, lo, hi));
}

double signed_(Rng &rng, double x)
{
    return rng() % 2 ? -x : x;
}

// Any double but NaN and infinities, the ends and zeros weighted up.
double wide(Rng &rng)
{
    switch (rng() % 20) {
    case 0:
        return signed_(rng, 0.0);
    case 1:
        return signed_(rng, kTiny * static_cast<double>(rng() % 4096 + 1));
    case 2:
        return signed_(rng, rng() % 2 ? kMax : std::nextafter(kMax, 0.0));
    case 3:
        return signed_(rng, std::numeric_limits<double>::min());
    default: {
        const double x = logUniform(rng, -323.5, 308.25);
        return signed_(rng, std::isfinite(x) ? x : kMax);
    }
    }
}

double nudge(double x, long k)
{
    for (; k != 0; k += k < 0 ? 1 : -1)
        x = std::nextafter(x, k < 0 ? -kInf : kInf);
    return x;
}

// The double q for which q R^2 is nearest H (approximately).
double heatFor(const Dyadic &H, double R)
{
    return approximate(H) / (R * R);
}

struct Family {
    const char *name;
    int count;
    std::function<Input(Rng &)> make;
};

std::vector<Family> families()
{
    std::vector<Family> all;
    all.push_back({"physical", 3000, [](Rng &g) {
                       const double R = logUniform(g, -4, std::log10(0.05));
                       const double r = g() % 3 == 0 ? uniform(g, 0, R) : 0.0;
                       return Input {logUniform(g, 6, 10), R, uniform(g, -200, 3000), r};
                   }});
    all.push_back({"whole range", 3000, [](Rng &g) {
                       return Input {wide(g), wide(g), wide(g), g() % 3 == 0 ? wide(g) : 0.0};
                   }});
    all.push_back({"Ts beside t*", 2000, [](Rng &g) {
                       const double Ts = g() % 2
                               ? nudge(g() % 2 ? kBelowMinimum : kAboveMinimum, static_cast<long>(g() % 2001) - 1000)
                               : -1.8745099380923647 + signed_(g, logUniform(g, -15, 0));
                       const double R = logUniform(g, -4, -1);
                       return Input {signed_(g, logUniform(g, -3, 9)) / (R * R) * logUniform(g, -12, -3), R, Ts,
                                     g() % 4 == 0 ? uniform(g, 0, 2 * R) : 0.0};
                   }});
    all.push_back({"heat sinks at the existence boundary", 2000, [](Rng &g) {
                       // K = F(Ts) + q R^2 a hair above or below F(t*): Ts near
                       // t* makes F(Ts) - F(t*) small, so rounding q is small too.
                       const double Ts = g() % 4 == 0 ? uniform(g, -50, 50)
                                                      : -1.8745099380923647 + signed_(g, logUniform(g, -12, -1));
                       const double R = g() % 2 ? 1.0 : logUniform(g, -3, 0);
                       const Dyadic gap = exact(signed_(g, logUniform(g, -40, -8)));
                       const Dyadic H = minimum().value() - F(exact(Ts)) + gap;
                       return Input {heatFor(H, R), R, Ts, 0.0};
                   }});
    all.push_back({"r beyond R", 2000, [](Rng &g) {
                       const double R = g() % 4 == 0 ? wide(g) : logUniform(g, -4, -1);
                       const double r = std::fabs(R) * uniform(g, 1.0, 3.0) + (g() % 8 == 0 ? 0.0 : kTiny);
                       const double q = g() % 4 == 0 ? wide(g) : signed_(g, logUniform(g, 5, 10));
                       return Input {q, R, g() % 3 == 0 ? wide(g) : uniform(g, -300, 3000), r};
                   }});
    all.push_back({"near midpoints", 2000, [](Rng &g) {
                       // The root within about 2^-100 relative of the midpoint
                       // above a double x: q R^2 = F(m) - F(Ts), with a rise
                       // m - Ts that is small against m.
                       const double x = g() % 3 == 0 ? signed_(g, logUniform(g, -300, 75)) : uniform(g, -1000, 3000);
                       const double up = std::nextafter(x, kInf);
                       const Dyadic m = half(exact(x) + exact(up));
                       const long back = g() % 2 ? 0 : static_cast<long>(g() % 100000);
                       const double Ts = nudge(x, -back);
                       const double R = g() % 2 ? 1.0 : logUniform(g, -3, -1);
                       const double q = heatFor(F(m) - F(exact(Ts)), R);
                       return Input {nudge(q, static_cast<long>(g() % 3) - 1), R, Ts, 0.0};
                   }});
    all.push_back({"tiny roots", 2000, [](Rng &g) {
                       const double Ts = g() % 2 ? signed_(g, 0.0) : signed_(g, kTiny * static_cast<double>(g() % 64));
                       const double R = logUniform(g, -160, 0);
                       const double H = signed_(g, logUniform(g, -325, -280));
                       const double q = H / (R * R);
                       return Input {std::isfinite(q) ? q : kMax, R, Ts, 0.0};
                   }});
    all.push_back({"huge K", 2000, [](Rng &g) {
                       const double Ts = g() % 3 == 0 ? 0.0 : signed_(g, logUniform(g, 100, 308.25));
                       return Input {signed_(g, logUniform(g, 100, 308)), logUniform(g, 50, 154),
                                     std::isfinite(Ts) ? Ts : kMax, g() % 4 == 0 ? logUniform(g, 50, 154) : 0.0};
                   }});
    return all;
}

std::vector<Input> generate(const Family &family, std::uint64_t seed)
{
    Rng rng(seed);
    std::vector<Input> rows;
    for (int i = 0; i < family.count; ++i)
        rows.push_back(family.make(rng));
    return rows;
}

// Cases that have failed or sit on an edge, kept in every run.
const std::vector<Input> kKnown = {
        {7.25088190858267e-71, -6.351822561852028e-70, 0.0, 0.0},
        {0.0, 0.0, -10.0, 0.0},
        {1e8, 0.005, -500.0, 0.0},
        {-1e-323, 1.0, 0.0, 0.0},
        {-1e-323, 1.0, -0.0, 0.0},
        {1e-323, 1.0, -0.0, 0.0},
        {kMax, kMax, kMax, 0.0},
        {-kMax, kMax, -kMax, 0.0},
        {kMax, kMax, -kMax, 0.0},
        {-kMax, kMax, kMax, 0.0},
        {kMax, kMax, 0.0, 0.0},
        {-kMax, kMax, 0.0, 0.0},
        {1.0, 1.0, 0.0, kMax},
        {0.0, 1.0, -0.0, 0.0},
        {5.0, 1.0, -0.0, 1.0},
};

// Oracles for every input of a family, computed once, to nearest.
struct Expected {
    std::vector<Input> rows;
    std::vector<double> center, radial;
};

Expected expected(const std::vector<Input> &rows)
{
    Expected e {rows, {}, {}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Input &x = rows[i];
        // Every tenth row from scratch, the rest from the model's answer: the
        // search decides by exact questions either way.
        const bool scratch = i % 10 == 0;
        e.center.push_back(radialOracle(x.q, x.R, x.Ts, 0.0, scratch ? kNaN : CenterTemperature(x.q, x.R, x.Ts)));
        e.radial.push_back(radialOracle(x.q, x.R, x.Ts, x.r, scratch ? kNaN : RadialTemperature(x.q, x.R, x.Ts, x.r)));
    }
    return e;
}

// ---------------------------------------------------------------- tests

TEST(ContractAuditOracle, SearchAgreesWithIeeeQuotientsAndRoots)
{
    Rng g(17);
    for (int i = 0; i < 1500; ++i) {
        const double a = wide(g), b = i % 7 == 0 ? 3.0 : wide(g);
        if (a == 0.0 || b == 0.0) // the sign of an exact zero is IEEE's rule, not rounding
            continue;
        const int s = b < 0 ? -1 : 1;
        const double q
                = nearest(-kMax, kMax, kNaN, [&](const Dyadic &y) { return s * compare(y * exact(b), exact(a)); });
        ASSERT_TRUE(same(q, a / b)) << show(a) << " / " << show(b) << ": " << show(q);
        const double x = std::fabs(a);
        const double root = nearest(0.0, kMax, kNaN, [&](const Dyadic &y) { return compare(y * y, exact(x)); });
        ASSERT_TRUE(same(root, std::sqrt(x))) << show(x) << ": " << show(root);
    }
}

TEST(ContractAuditOracle, KnownRoots)
{
    // No heat: Ts itself. F(1) = 1 + b + c + d, so K = F(0) + F(1) (rounded)
    // lands beside 1.
    EXPECT_TRUE(same(radialOracle(0.0, 1.0, -10.0, 0.0), -10.0));
    EXPECT_NEAR(radialOracle(approximate(F(exact(1.0))), 1.0, 0.0, 0.0), 1.0, 1e-14);
    // The side: below t* the smallest root.
    EXPECT_LT(radialOracle(0.0, 1.0, -10.0, 1.0), -1.8745);
    EXPECT_TRUE(std::isnan(radialOracle(-1e3, 1.0, 0.0, 0.0)));
    EXPECT_LT(kBelowMinimum, -1.87450993809236);
    EXPECT_GT(kAboveMinimum, -1.87450993809237);
}

class ForwardAudit : public ::testing::TestWithParam<int>
{
};

TEST_P(ForwardAudit, CorrectlyRoundedUnderEveryCallerMode)
{
    const Family family = families()[static_cast<std::size_t>(GetParam())];
    std::vector<Input> rows = generate(family, 2026 + static_cast<std::uint64_t>(GetParam()));
    if (GetParam() == 0)
        rows.insert(rows.end(), kKnown.begin(), kKnown.end());
    const Expected e = expected(rows);
    int wrong = 0, modeChanged = 0, loud = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Input &x = rows[i];
        for (const int mode : kModes) {
            const Call c = callUnder(mode, [&] { return CenterTemperature(x.q, x.R, x.Ts); });
            const Call rr = callUnder(mode, [&] { return RadialTemperature(x.q, x.R, x.Ts, x.r); });
            for (const auto &[call, want, what] : {std::tuple {c, e.center[i], "CenterTemperature"},
                                                   std::tuple {rr, e.radial[i], "RadialTemperature"}}) {
                if (!same(call.value, want) && ++wrong <= 10)
                    ADD_FAILURE() << family.name << ": " << what << show(x) << " " << modeName(mode) << " gives "
                                  << show(call.value) << ", exactly rounded " << show(want);
                if (!call.modeKept && ++modeChanged <= 3)
                    ADD_FAILURE() << what << show(x) << " changes the caller's mode " << modeName(mode);
                loud += (call.flags & kLoudFlags) != 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(modeChanged, 0);
    int nans = 0, zeros = 0;
    for (const double t : e.center) {
        nans += std::isnan(t);
        zeros += t == 0.0;
    }
    std::printf("%s: %zu rows, %d NaN, %d zero centre results; %d calls raise invalid, division or overflow\n",
                family.name, rows.size(), nans, zeros, loud);
}

TEST(ContractAuditOracle, NearMidpointRowsAreNearMidpoints)
{
    // Most rows of that family put the root within 2^-60 (relative) of the
    // midpoint between two doubles: |F(m) - K| < 2^-60 |m F'(m)|.
    Family family = families()[5];
    family.count = 500;
    const std::vector<Input> rows = generate(family, 2031);
    int near = 0;
    for (const Input &x : rows) {
        const double t = radialOracle(x.q, x.R, x.Ts, 0.0, CenterTemperature(x.q, x.R, x.Ts));
        if (!std::isfinite(t) || t == 0.0)
            continue;
        const double u = std::nextafter(t, kInf), v = std::nextafter(t, -kInf);
        const Dyadic K = F(exact(x.Ts)) + exact(x.q) * exact(x.R) * exact(x.R);
        for (const double w : {u, v}) {
            const Dyadic m = half(exact(t) + exact(w));
            const Dyadic gap = F(m) - K;
            const Dyadic scale = m * dF(m) * exact(0x1p-60);
            const Dyadic absGap = sign(gap) < 0 ? -gap : gap, absScale = sign(scale) < 0 ? -scale : scale;
            near += compare(absGap, absScale) < 0;
        }
    }
    EXPECT_GT(near, static_cast<int>(rows.size()) * 3 / 4);
    std::printf("near midpoints: %d of %zu within 2^-60\n", near, rows.size());
}

// Named by their families, so that a failure says which.
std::string familyName(const ::testing::TestParamInfo<int> &info)
{
    std::string name;
    bool upper = true;
    for (const char c : std::string(families()[static_cast<std::size_t>(info.param)].name)) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum)
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = !alnum;
    }
    return name;
}

const int kFamilies = static_cast<int>(families().size());

INSTANTIATE_TEST_SUITE_P(Families, ForwardAudit, ::testing::Range(0, kFamilies), familyName);

std::vector<std::int64_t> runnableTargets()
{
    std::vector<std::int64_t> targets;
    const std::int64_t supported = hwy::SupportedTargets();
    for (std::int64_t bit = 1; bit != 0 && bit <= HWY_SCALAR; bit <<= 1)
        if ((supported & bit) != 0 && (HWY_TARGETS & bit) != 0)
            targets.push_back(bit);
    return targets;
}

TEST(BatchAudit, EveryTargetEveryCallerModeMatchesTheOracleBitForBit)
{
    std::vector<Input> rows(kKnown);
    int k = 0;
    for (const Family &family : families()) {
        Family small = family;
        small.count = 600;
        const std::vector<Input> part = generate(small, 7 + static_cast<std::uint64_t>(k++));
        rows.insert(rows.end(), part.begin(), part.end());
    }
    const Expected e = expected(rows);
    std::vector<double> q, R, Ts, r;
    for (const Input &x : rows) {
        q.push_back(x.q);
        R.push_back(x.R);
        Ts.push_back(x.Ts);
        r.push_back(x.r);
    }
    const std::size_t n = rows.size();
    const auto targets = runnableTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        for (const int mode : kModes) {
            std::vector<double> center(n), radial(n);
            const Call c = callUnder(mode, [&] {
                CenterTemperatures(q.data(), R.data(), Ts.data(), center.data(), n);
                RadialTemperatures(q.data(), R.data(), Ts.data(), r.data(), radial.data(), n);
                return 0.0;
            });
            EXPECT_TRUE(c.modeKept) << hwy::TargetName(target) << " " << modeName(mode);
            int wrong = 0;
            for (std::size_t i = 0; i < n; ++i) {
                for (const auto &[got, want, what] : {std::tuple {center[i], e.center[i], "CenterTemperatures"},
                                                      std::tuple {radial[i], e.radial[i], "RadialTemperatures"}})
                    if (!same(got, want) && ++wrong <= 5)
                        ADD_FAILURE() << hwy::TargetName(target) << " " << modeName(mode) << ": " << what
                                      << show(rows[i]) << " gives " << show(got) << ", exactly rounded " << show(want);
            }
            EXPECT_EQ(wrong, 0) << hwy::TargetName(target) << " " << modeName(mode);
        }
        // The output may be an input's own array.
        std::vector<double> inPlace = Ts;
        callUnder(FE_UPWARD, [&] {
            RadialTemperatures(q.data(), R.data(), inPlace.data(), r.data(), inPlace.data(), n);
            return 0.0;
        });
        int wrong = 0;
        for (std::size_t i = 0; i < n; ++i)
            wrong += !same(inPlace[i], e.radial[i]);
        EXPECT_EQ(wrong, 0) << hwy::TargetName(target) << ", out = Ts";
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(BatchAudit, RoundedToFloatDoesNotDependOnTheCallersMode)
{
    // At the double results and at float midpoints beside them, where the
    // root's side is decided exactly.
    int k = 0, differ = 0;
    for (const Family &family : families()) {
        Family small = family;
        small.count = 300;
        for (const Input &x : generate(small, 31 + static_cast<std::uint64_t>(k++))) {
            const double t = RadialTemperature(x.q, x.R, x.Ts, x.r);
            const float f = static_cast<float>(t);
            const float g = std::nextafter(f, kInf);
            const double mid = std::isfinite(g) ? (static_cast<double>(f) + static_cast<double>(g)) / 2 : t;
            for (const double y : {t, mid}) {
                const float want = RoundedToFloat(y, x.q, x.R, x.Ts, x.r);
                for (const int mode : kModes) {
                    const Call c = callUnder(mode, [&] { return RoundedToFloat(y, x.q, x.R, x.Ts, x.r); });
                    const float got = static_cast<float>(c.value);
                    if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want)
                        && !(std::isnan(got) && std::isnan(want)) && ++differ <= 5)
                        ADD_FAILURE() << family.name << show(x) << " at " << show(y) << " " << modeName(mode) << ": "
                                      << show(got) << ", to nearest " << show(want);
                    EXPECT_TRUE(c.modeKept);
                }
            }
        }
    }
    EXPECT_EQ(differ, 0);
}

TEST(ProfileRadiusAudit, TheDoubleNearestTheExactRadiusUnderEveryCallerMode)
{
    struct Case {
        double R;
        long long i, n;
    };
    // Ties among the subnormals (to even), and the top of the range.
    std::vector<Case> cases
            = {{kTiny, 1, 2}, {3 * kTiny, 1, 2}, {5 * kTiny, 1, 2}, {-7 * kTiny, 1, 2}, {kMax, 1, 3},
               {kMax, 2, 3},  {-kMax, 5, 7},     {kMax, 1, 2},      {0x1p-1022, 1, 3},  {kTiny, 1, 1LL << 62}};
    Rng g(41);
    for (int k = 0; k < 3000; ++k) {
        const long long n = k % 3 == 0 ? 1 + static_cast<long long>(g() % 10)
                : k % 3 == 1           ? 1 + static_cast<long long>(g() % 100000000)
                                       : static_cast<long long>(g() >> 2) | 1;
        const long long i
                = k % 5 == 0 ? (k % 2 ? 0 : n) : static_cast<long long>(g() % static_cast<std::uint64_t>(n + 1));
        cases.push_back({wide(g), i, n});
    }
    int wrong = 0;
    for (const Case &row : cases) {
        const double R = row.R;
        const long long i = row.i, n = row.n;
        const Dyadic N = normal(mpz_class(static_cast<long>(n)), 0);
        const Dyadic I = normal(mpz_class(static_cast<long>(i)), 0);
        const Dyadic radius = exact(std::fabs(R)) * I;
        const double want = nearest(0.0, kMax, kNaN, [&](const Dyadic &y) { return compare(y * N, radius); });
        for (const int mode : kModes) {
            const Call c = callUnder(mode, [&] { return ProfileRadius(R, i, n); });
            if (!same(c.value, want) && ++wrong <= 5)
                ADD_FAILURE() << "ProfileRadius(" << show(R) << ", " << i << ", " << n << ") " << modeName(mode)
                              << " gives " << show(c.value) << ", exactly rounded " << show(want);
            EXPECT_TRUE(c.modeKept);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The float nearest an exact value v, given its float midpoint m and the
// sign of m - v.
float nearestFloatAt(double m, int side)
{
    float a = static_cast<float>(m), b = a; // m is no float: a is one of its neighbours
    if (static_cast<double>(a) < m)
        b = std::nextafter(a, static_cast<float>(kInf));
    else
        a = std::nextafter(b, -static_cast<float>(kInf));
    if (side == 0)
        side = (std::bit_cast<std::uint32_t>(a) & 1u) == 0 ? 1 : -1;
    return side > 0 ? a : b;
}

double floatMidpointNear(double v)
{
    const float f = static_cast<float>(v);
    return (static_cast<double>(f) + static_cast<double>(std::nextafter(f, static_cast<float>(kInf)))) / 2;
}

TEST(InverseFloatAudit, FloatResultsAtFloatMidpointsUnderEveryCallerMode)
{
    // Inputs for which the correctly rounded q or R is itself a float
    // midpoint, where rounding it again would go wrong about half the time.
    Rng g(23);
    int heatCases = 0, radiusCases = 0, castWrong = 0, wrong = 0;
    for (int i = 0; i < 150; ++i) {
        const bool above = g() % 2;
        const double Ts = above ? uniform(g, -1.8, 2500) : uniform(g, -2500, -2);
        const double T = nudge(
                Ts, signed_(g, 1.0) > 0 ? 1 + static_cast<long>(g() % 1000000) : -1 - static_cast<long>(g() % 1000000));
        if (!sameSide(T, Ts))
            continue;
        const Dyadic N = F(exact(T)) - F(exact(Ts));
        const double n = approximate(N);
        auto check = [&](const char *what, double x, int side, float got) {
            const float want = nearestFloatAt(x, side);
            castWrong += static_cast<float>(x) != want;
            if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want) && ++wrong <= 5)
                ADD_FAILURE() << what << " at Ts " << show(Ts) << ", T " << show(T) << ", x " << show(x) << ": "
                              << show(got) << ", nearest " << show(want);
        };
        // q = N / R^2 at a float midpoint m: R near sqrt(N / m), nudged.
        const double m = floatMidpointNear(n / 1e-5);
        const double R0 = std::sqrt(n / m);
        for (long k = -40; k <= 40; ++k) {
            const double R = nudge(R0, k);
            const double x = HeatDensity(R, Ts, T);
            if (x != m || !same(x, heatOracle(R, Ts, T, 0.0, x)))
                continue;
            ++heatCases;
            const int side = compare(exact(x) * exact(R) * exact(R), N);
            for (const int mode : kModes) {
                const Call c = callUnder(mode, [&] { return RadialHeatDensityToFloat(x, R, Ts, T, 0.0); });
                check("RadialHeatDensityToFloat", x, side, static_cast<float>(c.value));
            }
            break;
        }
        // R = sqrt(N / q) at a float midpoint m: q near N / m^2, nudged.
        const double mR = floatMidpointNear(std::sqrt(std::fabs(n) / 1e8));
        const double q0 = n / (mR * mR);
        for (long k = -40; k <= 40; ++k) {
            const double q = nudge(q0, k);
            const double x = Radius(q, Ts, T);
            if (x != mR || !same(x, radiusOracle(q, Ts, T, 0.0, x)))
                continue;
            ++radiusCases;
            const int side = compare(exact(x) * exact(x) * exact(q), N) * (q > 0 ? 1 : -1);
            for (const int mode : kModes) {
                const Call c = callUnder(mode, [&] { return RadialRadiusToFloat(x, q, Ts, T, 0.0); });
                check("RadialRadiusToFloat", x, side, static_cast<float>(c.value));
            }
            break;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(heatCases, 40);
    EXPECT_GT(radiusCases, 40);
    EXPECT_GT(castWrong, 20); // the family is hard
    std::printf("float midpoints: %d q, %d R; a second rounding wrong in %d of the checks\n", heatCases, radiusCases,
                castWrong);
}

// The inverses at the forward results (and at their neighbours, where
// rounding boundaries lie), and at wide inputs.
class InverseAudit : public ::testing::TestWithParam<int>
{
};

TEST_P(InverseAudit, CorrectlyRoundedUnderEveryCallerMode)
{
    Family family = families()[static_cast<std::size_t>(GetParam())];
    family.count = std::min(family.count, 700);
    const std::vector<Input> forward = generate(family, 99 + static_cast<std::uint64_t>(GetParam()));
    Rng g(5 + static_cast<std::uint64_t>(GetParam()));
    int wrong = 0, modeChanged = 0, loud = 0;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        const Input &x = forward[i];
        double T = radialOracle(x.q, x.R, x.Ts, x.r, RadialTemperature(x.q, x.R, x.Ts, x.r));
        if (std::isnan(T) || g() % 4 == 0)
            T = g() % 2 ? wide(g) : x.Ts + signed_(g, logUniform(g, -10, 3));
        T = nudge(T, static_cast<long>(g() % 3) - 1);
        const bool scratch = i % 10 == 0;
        auto hint = [&](double v) { return scratch ? kNaN : v; };
        struct Case {
            const char *what;
            std::function<double()> f;
            double want;
        };
        const std::vector<Case> cases = {
                {"RadialHeatDensity", [&] { return RadialHeatDensity(x.R, x.Ts, T, x.r); },
                 heatOracle(x.R, x.Ts, T, x.r, hint(RadialHeatDensity(x.R, x.Ts, T, x.r)))},
                {"HeatDensity", [&] { return HeatDensity(x.R, x.Ts, T); },
                 heatOracle(x.R, x.Ts, T, 0.0, hint(HeatDensity(x.R, x.Ts, T)))},
                {"RadialRadius", [&] { return RadialRadius(x.q, x.Ts, T, x.r); },
                 radiusOracle(x.q, x.Ts, T, x.r, hint(RadialRadius(x.q, x.Ts, T, x.r)))},
                {"Radius", [&] { return Radius(x.q, x.Ts, T); },
                 radiusOracle(x.q, x.Ts, T, 0.0, hint(Radius(x.q, x.Ts, T)))},
                {"RadialSurfaceTemperature", [&] { return RadialSurfaceTemperature(x.q, x.R, T, x.r); },
                 surfaceOracle(x.q, x.R, T, x.r, hint(RadialSurfaceTemperature(x.q, x.R, T, x.r)))},
                {"SurfaceTemperature", [&] { return SurfaceTemperature(x.q, x.R, T); },
                 surfaceOracle(x.q, x.R, T, 0.0, hint(SurfaceTemperature(x.q, x.R, T)))},
        };
        for (const Case &c : cases) {
            for (const int mode : kModes) {
                const Call call = callUnder(mode, c.f);
                if (!same(call.value, c.want) && ++wrong <= 10)
                    ADD_FAILURE() << family.name << ": " << c.what << show(x) << " T " << show(T) << " "
                                  << modeName(mode) << " gives " << show(call.value) << ", exactly rounded "
                                  << show(c.want);
                if (!call.modeKept && ++modeChanged <= 3)
                    ADD_FAILURE() << c.what << " changes the caller's mode " << modeName(mode);
                loud += (call.flags & kLoudFlags) != 0;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(modeChanged, 0);
    std::printf("%s: %zu rows, 6 inverses each; %d calls raise invalid, division or overflow\n", family.name,
                forward.size(), loud);
}

INSTANTIATE_TEST_SUITE_P(Families, InverseAudit, ::testing::Range(0, kFamilies), familyName);

} // namespace
} // namespace Rodtherm
