#include "model/center_temperature.hpp"
#include "model/solve_path.hpp"
#include "numerics/dyadic.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

// Every allocation of this test program is counted: the exact arithmetic and
// the temperature functions must make none.
namespace {
std::atomic<long> gAllocations {0};
}

void *operator new(std::size_t size)
{
    ++gAllocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace Rodtherm {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;

// A value leaves its digits beyond those in use as they are, so stale
// digits must never be read: the tests fill the stack that the arithmetic is
// about to use with a pattern first.
[[gnu::noinline]] void poisonStack()
{
    volatile unsigned char junk[1 << 15];
    for (volatile unsigned char &c : junk)
        c = 0xa5;
}

Dyadic D(double x)
{
    return Dyadic::fromDouble(x);
}

// MPFR values wide enough that every step below is exact, which each test
// checks through MPFR's inexact flag.
class Exact
{
public:
    Exact() { mpfr_init2(v_, 60000); }
    explicit Exact(double x)
        : Exact()
    {
        mpfr_set_d(v_, x, MPFR_RNDN);
    }
    Exact(const Exact &o)
        : Exact()
    {
        mpfr_set(v_, o.v_, MPFR_RNDN);
    }
    Exact &operator=(const Exact &o)
    {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~Exact() { mpfr_clear(v_); }

    friend Exact operator+(const Exact &a, const Exact &b)
    {
        Exact r;
        mpfr_add(r.v_, a.v_, b.v_, MPFR_RNDN);
        return r;
    }
    friend Exact operator-(const Exact &a, const Exact &b)
    {
        Exact r;
        mpfr_sub(r.v_, a.v_, b.v_, MPFR_RNDN);
        return r;
    }
    friend Exact operator*(const Exact &a, const Exact &b)
    {
        Exact r;
        mpfr_mul(r.v_, a.v_, b.v_, MPFR_RNDN);
        return r;
    }
    int sign() const { return mpfr_sgn(v_); }
    friend int compare(const Exact &a, const Exact &b)
    {
        const int c = mpfr_cmp(a.v_, b.v_);
        return c > 0 ? 1 : c < 0 ? -1 : 0;
    }

private:
    mpfr_t v_;
};

// The same expressions in both arithmetics. A double, or 2^1024 standing for
// +inf as the upper end of a midpoint.
Dyadic value(double x, Dyadic *)
{
    return std::isinf(x) ? Dyadic::fromParts(1, 1024) : D(x);
}

Exact value(double x, Exact *)
{
    return std::isinf(x) ? Exact(0x1p1023) * Exact(2.0) : Exact(x);
}

template<class T> T v(double x)
{
    return value(x, static_cast<T *>(nullptr));
}

// F in the model's Horner form, and K expanded term by term: two routes.
template<class T> T quartic(const T &t)
{
    return (((t + v<T>(kB)) * t + v<T>(kC)) * t + v<T>(kD)) * t;
}

template<class T> T slope(const T &t)
{
    return ((v<T>(4.0) * t + v<T>(3.0) * v<T>(kB)) * t + v<T>(2.0) * v<T>(kC)) * t + v<T>(kD);
}

template<class T> T rightHandSide(double Ts, double q, double R, double r)
{
    const T t = v<T>(Ts);
    const T t2 = t * t;
    return t2 * t2 + v<T>(kB) * t2 * t + v<T>(kC) * t2 + v<T>(kD) * t + v<T>(q) * v<T>(R) * v<T>(R)
            - v<T>(q) * v<T>(r) * v<T>(r);
}

template<class T> T midpoint(double x, double y)
{
    return (v<T>(x) + v<T>(y)) * v<T>(0.5);
}

struct Probe {
    const char *what;
    double x, y; // F at their midpoint
    double Ts, q, R, r; // against F(Ts) + q (R^2 - r^2)
};

// F(m) - K at the ends of the double range, many cancelling down to their
// lowest bits: x = y = Ts makes F(m) = F(Ts) by other routes, and leaves the
// sign to q (R^2 - r^2), tiny against F.
const Probe kProbes[] = {
        {"top: F(m) at DBL_MAX cancels, a subnormal cube decides", kMax, kMax, kMax, kTiny, kTiny, 0.0},
        {"top, negative side", -kMax, -kMax, -kMax, -kTiny, kTiny, 0.0},
        {"above DBL_MAX, halfway to 2^1024", kMax, kInf, kMax, kMax, kMax, 0.0},
        {"midpoint against K one ulp of m away", std::nextafter(kMax, 0.0), kMax, kMax, -kTiny, kTiny, kMax},
        {"bottom: the least midpoint against a huge heat", 0.0, kTiny, 0.0, kMax, kMax, std::nextafter(kMax, 0.0)},
        {"bottom: F(m) at denorm_min cancels, a subnormal cube decides", kTiny, kTiny, kTiny, kTiny, kTiny, 0.0},
        {"widest: F at a subnormal midpoint against DBL_MAX^3 that cancels", kTiny, 2 * kTiny, 0.0, kMax, kMax, kMax},
        {"R and r neighbours at the top", 1.0, 1.0, 1.0, kTiny, kMax, std::nextafter(kMax, 0.0)},
        {"R and r neighbours at the bottom", -3.0, -3.0, -3.0, -kMax, 2 * kTiny, kTiny},
        {"near F's minimum", -1.8745099380923649, -1.8745099380923647, -1.8745099380923647, kTiny, 1.0, 0.0},
        {"mixed: large m, subnormal Ts, heat makes up the rest", 0x1p300, 0x1p300, kTiny, 0x1p600, 0x1p300, 0.0},
};

TEST(DyadicTest, WidestDifferencesMatchMpfr)
{
    for (const Probe &p : kProbes) {
        mpfr_clear_inexflag();
        const int expected = (quartic(midpoint<Exact>(p.x, p.y)) - rightHandSide<Exact>(p.Ts, p.q, p.R, p.r)).sign();
        ASSERT_FALSE(mpfr_inexflag_p()) << p.what;
        poisonStack();
        const Dyadic m = midpoint<Dyadic>(p.x, p.y);
        const Dyadic K = rightHandSide<Dyadic>(p.Ts, p.q, p.R, p.r);
        EXPECT_EQ((quartic(m) - K).sign(), expected) << p.what;
        EXPECT_EQ(compare(quartic(m), K), expected) << p.what;
        EXPECT_EQ(compare(K, quartic(m)), -expected) << p.what;
    }
}

// Products and sums of extremes: each case is a sum of signed products of
// doubles, with what the oracle says about its sign.
struct Term {
    double sign;
    std::vector<double> factors;
};

template<class T> T sumOfProducts(const std::vector<Term> &terms)
{
    T sum = v<T>(0.0);
    for (const Term &t : terms) {
        T p = v<T>(t.sign);
        for (const double f : t.factors)
            p = p * v<T>(f);
        sum = sum + p;
    }
    return sum;
}

TEST(DyadicTest, ProductsAndSumsOfExtremesMatchMpfr)
{
    const double below = std::nextafter(kMax, 0.0);
    const std::vector<Term> cases[] = {
            {{1, {kMax, kMax, kMax, kMax}}, {-1, {kMax, kMax, kMax, below}}, {-1, {kMax, kMax, kMax, kMax - below}}},
            {{1, {kMax, kMax, kMax, kMax}}, {1, {kTiny, kTiny, kTiny, kTiny}}, {-1, {kMax, kMax, kMax, kMax}}},
            {{1, {kMax, kMax, kMax, kMax}}, {-1, {kTiny, kTiny, kTiny, kTiny}}, {-1, {kMax, kMax, kMax, kMax}}},
            {{1, {kMax, kTiny}}, {-1, {0x1p-50}}},
            {{1, {kMax, kTiny}}, {-1, {0x1p-51}}, {-1, {0x1p-51, 1 - 0x1p-52}}},
            {{1, {kTiny, kTiny, kTiny, kTiny, kMax, kMax, kMax, kMax}}, {-1, {0x1p-200, 0x1p-4}}},
            {{1, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
             {-1, {kTiny, kTiny, kTiny, kTiny, kTiny, kTiny, kTiny, kTiny}}},
            {{-1, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
             {1, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
             {-1, {kTiny, kTiny, kTiny, kTiny, kTiny, kTiny, kTiny, kTiny}}},
            {{1, {-kMax, -kMax, -kMax}}, {1, {kMax, kMax, kMax}}},
            {{1, {1.0 + 0x1p-52, 1.0 - 0x1p-53}}, {-1, {1.0}}, {-1, {0x1p-53}}, {1, {0x1p-105}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        mpfr_clear_inexflag();
        const int expected = sumOfProducts<Exact>(cases[i]).sign();
        ASSERT_FALSE(mpfr_inexflag_p()) << "case " << i;
        poisonStack();
        EXPECT_EQ(sumOfProducts<Dyadic>(cases[i]).sign(), expected) << "case " << i;
    }
}

// compare() reads magnitudes from the top without forming a - b: the same
// values with their bits at other places within the limbs, against MPFR.
TEST(DyadicTest, CompareMatchesMpfr)
{
    const double values[] = {0.0, -0.0,   kTiny,        -kTiny, kMax,    -kMax, 1.0,  -1.0, 0x1p-1022,
                             1.5, 0x1p31, 0x1p32 - 1.0, 3.0,    1.0 / 3, 0.1,   -0.1, 1e300};
    const double shifts[] = {1.0, 0.5, 0x1p-31, 0x1p33, 0x1p-1074, 0x1p1000};
    for (const double x : values) {
        for (const double y : values) {
            for (const double s : shifts) {
                // x s and y s, and x s + tiny against y s: a difference at the last bit.
                const Dyadic a = D(x) * D(s);
                const Dyadic b = D(y) * D(s);
                const Exact ea = Exact(x) * Exact(s);
                const Exact eb = Exact(y) * Exact(s);
                EXPECT_EQ(compare(a, b), compare(ea, eb)) << x << ' ' << y << ' ' << s;
                EXPECT_EQ(compare(a, b), (a - b).sign()) << x << ' ' << y << ' ' << s;
                const Dyadic c = a + D(kTiny) * D(kTiny);
                const Exact ec = ea + Exact(kTiny) * Exact(kTiny);
                EXPECT_EQ(compare(c, b), compare(ec, eb)) << x << ' ' << y << ' ' << s;
                EXPECT_EQ(compare(b, c), compare(eb, ec)) << x << ' ' << y << ' ' << s;
            }
        }
    }
}

// The sign of a*b + c*d - e*f with MPFR, wide enough to be exact.
int mpfrSign(double a, double b, double c, double d, double e, double f)
{
    return (Exact(a) * Exact(b) + Exact(c) * Exact(d) - Exact(e) * Exact(f)).sign();
}

int dyadicSign(double a, double b, double c, double d, double e, double f)
{
    return (D(a) * D(b) + D(c) * D(d) - D(e) * D(f)).sign();
}

double wide(std::mt19937_64 &rng)
{
    const double m = std::uniform_real_distribution<double>(-1, 1)(rng);
    return std::ldexp(m, std::uniform_int_distribution<int>(-1074, 1023)(rng));
}

TEST(DyadicTest, SignsOfSumsOfProductsMatchMpfr)
{
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        double v[6];
        for (double &x : v)
            x = wide(rng);
        // Near cancellation: e*f close to a*b, and exactly equal now and then.
        if (i % 3 == 0) {
            v[4] = v[0];
            v[5] = std::nextafter(v[1], i % 2 ? 0.0 : 1.0);
            v[2] = i % 6 == 0 ? 0.0 : std::ldexp(v[2], -600);
        }
        if (i % 16 == 0)
            poisonStack();
        ASSERT_EQ(dyadicSign(v[0], v[1], v[2], v[3], v[4], v[5]), mpfrSign(v[0], v[1], v[2], v[3], v[4], v[5]))
                << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << ' ' << v[4] << ' ' << v[5];
    }
}

TEST(DyadicTest, ExactCancellationIsZero)
{
    const Dyadic a = D(0.1);
    const Dyadic b = D(-3e300);
    EXPECT_EQ((a * b - b * a).sign(), 0);
    EXPECT_EQ((a + b - a - b).sign(), 0);
    EXPECT_EQ(Dyadic().sign(), 0);
    EXPECT_EQ(D(-0.0).sign(), 0);
    EXPECT_EQ(compare(D(-0.0), Dyadic()), 0);
}

TEST(DyadicTest, PartsCoverTheWholeIntegerRange)
{
    const Dyadic least = Dyadic::fromParts(std::numeric_limits<std::int64_t>::min(), 0);
    EXPECT_EQ(least.sign(), -1);
    EXPECT_EQ((least + Dyadic::fromParts(1, 63)).sign(), 0);
    EXPECT_EQ(compare(Dyadic::fromParts(3, -1), D(1.5)), 0);
    EXPECT_EQ(compare(D(kTiny), Dyadic::fromParts(1, -1074)), 0);
    EXPECT_EQ(compare(D(kMax), Dyadic::fromParts(1, 1024) - Dyadic::fromParts(1, 971)), 0);
}

TEST(DyadicTest, EstimateIsCloseToTheValue)
{
    const Dyadic x = D(1e103) * D(-7e200) + D(3.0);
    const Dyadic::Estimate e = x.estimate();
    EXPECT_NEAR(std::ldexp(e.mantissa, e.exponent - 1000) / std::ldexp(-7e303, -1000), 1.0, 1e-15);
}

// The existence decision's widest step, which the capacity is derived from:
// hi with bits down to 2^-6635 beside t*, K with bits down to 2^-4296 beside
// F(t*). The bounds F(hi) and F(hi) - F'(hi) (hi - lo) against K, as MPFR says.
TEST(DyadicTest, WidestBisectionStepFitsAndMatchesMpfr)
{
    const double t = -1.8745099380923647;
    // hi = t + 2^-6635 and lo = hi - 2^-6635 as products of doubles.
    auto hiOf = [&](auto tag) {
        using T = decltype(tag);
        return v<T>(t)
                + v<T>(0x1p-1000) * v<T>(0x1p-1000) * v<T>(0x1p-1000) * v<T>(0x1p-1000) * v<T>(0x1p-1000)
                * v<T>(0x1p-1000) * v<T>(0x1p-635);
    };
    const Dyadic hi = hiOf(Dyadic());
    const Exact ehi = hiOf(Exact());
    const Dyadic step = hi - D(t);
    const Exact estep = ehi - Exact(t);
    for (const double q : {-36.996498786728, -36.996498786728004, -37.0}) {
        // K = F(2^-1074) + q: its lowest bit is 2^-4296.
        mpfr_clear_inexflag();
        const Exact eK = rightHandSide<Exact>(kTiny, q, 1.0, 0.0);
        const Exact eF = quartic(ehi);
        const Exact eLower = eF - slope(ehi) * estep;
        const Exact emid = (ehi + (ehi - estep)) * Exact(0.5);
        const int midSlope = slope(emid).sign();
        ASSERT_FALSE(mpfr_inexflag_p());
        const Dyadic K = rightHandSide<Dyadic>(kTiny, q, 1.0, 0.0);
        const Dyadic F = quartic(hi);
        EXPECT_EQ(compare(K, F), compare(eK, eF)) << q;
        EXPECT_EQ(compare(K, F - slope(hi) * step), compare(eK, eLower)) << q;
        const Dyadic mid = (hi + (hi - step)) * D(0.5);
        EXPECT_EQ(slope(mid).sign(), midSlope) << q;
        EXPECT_EQ(compare(K, quartic(mid)), compare(eK, quartic(emid))) << q;
    }
}

// Beyond the capacity the process stops rather than going on with a
// truncated value: squaring DBL_MAX ten times needs 54272 bits.
TEST(DyadicDeathTest, OverflowingTheCapacityStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto square = [] {
        Dyadic x = D(kMax);
        for (int i = 0; i < 10; ++i)
            x = x * x;
        return x.sign();
    };
    EXPECT_DEATH(square(), "");
    // One squaring fewer fits.
    Dyadic x = D(kMax);
    for (int i = 0; i < 9; ++i)
        x = x * x;
    EXPECT_EQ(x.sign(), 1);
}

TEST(DyadicTest, ArithmeticAllocatesNothing)
{
    const long before = gAllocations.load();
    int signs = 0;
    for (const Probe &p : kProbes) {
        const Dyadic m = midpoint<Dyadic>(p.x, p.y);
        const Dyadic K = rightHandSide<Dyadic>(p.Ts, p.q, p.R, p.r);
        Dyadic copy;
        copy = quartic(m) - K;
        signs += copy.sign() + compare(slope(m), K) + static_cast<int>(K.estimate().exponent != 0);
    }
    EXPECT_EQ(gAllocations.load() - before, 0) << signs;
}

// The temperature functions allocate nothing on any path: inputs over the
// whole range, beside F's minimum and at the existence boundary, where the
// exact evaluation decides when the rounded one cannot.
TEST(DyadicTest, TemperaturesAllocateNothing)
{
    std::mt19937_64 rng(17);
    struct Input {
        double q, R, Ts, r;
    };
    std::vector<Input> inputs = {
            {7.25088190858267e-71, -6.351822561852028e-70, 0.0, 0.0},
            {-36.996498786728, 1.0, 0.0, 0.0},
            {-36.996498786728004, 1.0, 0.0, 0.0},
            {kMax, kMax, kMax, 0.0},
            {-kMax, kMax, -kMax, kTiny},
            {kTiny, kTiny, kTiny, kTiny},
            {1e8, 0.005, 500.0, 0.0025},
    };
    for (int i = 0; i < 300; ++i)
        inputs.push_back({wide(rng), wide(rng), wide(rng), i % 2 ? 0.0 : wide(rng)});
    int exact = 0;
    for (const Input &in : inputs)
        exact += TraceRadialTemperature(in.q, in.R, in.Ts, in.r).path == SolvePath::Exact;
    const long before = gAllocations.load();
    double sum = 0;
    for (const Input &in : inputs)
        sum += RadialTemperature(in.q, in.R, in.Ts, in.r) + CenterTemperature(in.q, in.R, in.Ts);
    EXPECT_EQ(gAllocations.load() - before, 0) << sum;
    RecordProperty("exact_path_inputs", exact);
}

} // namespace
} // namespace Rodtherm
