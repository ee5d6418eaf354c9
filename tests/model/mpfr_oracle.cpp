#include "model/mpfr_oracle.hpp"
#include "model/mpfr_real.hpp"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rodtherm::Testing {

namespace {

constexpr mpfr_prec_t kSearchBits = 400;

// G(t) - K, and G'(t), at the precision of out, where G(t) = F(sigma t):
// F itself for sigma = 1, its mirror image for sigma = -1.
void quartic(mpfr_ptr out, mpfr_srcptr t, mpfr_srcptr K, Exactness &ex, int sigma = 1)
{
    Real acc(mpfr_get_prec(out));
    ex(mpfr_add_d(acc.get(), t, sigma * 2.9e-06, MPFR_RNDN));
    ex(mpfr_mul(acc.get(), acc.get(), t, MPFR_RNDN));
    ex(mpfr_add_d(acc.get(), acc.get(), -0.0124, MPFR_RNDN));
    ex(mpfr_mul(acc.get(), acc.get(), t, MPFR_RNDN));
    ex(mpfr_add_d(acc.get(), acc.get(), sigma * 26.3, MPFR_RNDN));
    ex(mpfr_mul(acc.get(), acc.get(), t, MPFR_RNDN));
    ex(mpfr_sub(out, acc.get(), K, MPFR_RNDN));
}

void slope(mpfr_ptr out, mpfr_srcptr t, Exactness &ex, int sigma = 1)
{
    Real acc(mpfr_get_prec(out));
    Real b3(sigma * 2.9e-06, 64);
    ex(mpfr_mul_ui(b3.get(), b3.get(), 3, MPFR_RNDN));
    ex(mpfr_mul_ui(acc.get(), t, 4, MPFR_RNDN));
    ex(mpfr_add(acc.get(), acc.get(), b3.get(), MPFR_RNDN));
    ex(mpfr_mul(acc.get(), acc.get(), t, MPFR_RNDN));
    ex(mpfr_add_d(acc.get(), acc.get(), 2 * -0.0124, MPFR_RNDN));
    ex(mpfr_mul(acc.get(), acc.get(), t, MPFR_RNDN));
    ex(mpfr_add_d(out, acc.get(), sigma * 26.3, MPFR_RNDN));
}

struct Minimum {
    Real point {kSearchBits};
    Real value {kSearchBits};
    Minimum()
    {
        Exactness ignored;
        Real zero(0.0, kSearchBits);
        Real f(kSearchBits), fp(kSearchBits), step(kSearchBits);
        mpfr_set_d(point.get(), -1.87, MPFR_RNDN);
        for (int i = 0; i < 40; ++i) {
            // Newton on F', with F'' = 12 t^2 + 6 b t + 2 c.
            slope(fp.get(), point.get(), ignored);
            mpfr_mul(f.get(), point.get(), point.get(), MPFR_RNDN);
            mpfr_mul_ui(f.get(), f.get(), 12, MPFR_RNDN);
            mpfr_mul_d(step.get(), point.get(), 6 * 2.9e-06, MPFR_RNDN);
            mpfr_add(f.get(), f.get(), step.get(), MPFR_RNDN);
            mpfr_add_d(f.get(), f.get(), 2 * -0.0124, MPFR_RNDN);
            mpfr_div(step.get(), fp.get(), f.get(), MPFR_RNDN);
            mpfr_sub(point.get(), point.get(), step.get(), MPFR_RNDN);
        }
        quartic(value.get(), point.get(), zero.get(), ignored);
    }
};

const Minimum &minimum()
{
    static const Minimum m;
    return m;
}

// The sign of U - m for the largest root U of G(u) = K, given m exactly.
int rootAgainst(mpfr_srcptr m, mpfr_srcptr K, Exactness &ex, int sigma)
{
    Real v;
    slope(v.get(), m, ex, sigma);
    if (mpfr_sgn(v.get()) < 0)
        return 1; // m below G's minimum point, so below U
    quartic(v.get(), m, K, ex, sigma);
    return -mpfr_sgn(v.get());
}

double up(double x)
{
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

double down(double x)
{
    return std::nextafter(x, -std::numeric_limits<double>::infinity());
}

// The midpoint between the neighbours a < b; b may be +inf, which stands
// for 2^1024 there.
void midpoint(mpfr_ptr out, double a, double b, Exactness &ex)
{
    Real hi(64);
    if (std::isinf(b))
        mpfr_set_ui_2exp(hi.get(), 1, 1024, MPFR_RNDN);
    else
        ex(mpfr_set_d(hi.get(), b, MPFR_RNDN));
    ex(mpfr_add_d(out, hi.get(), a, MPFR_RNDN));
    ex(mpfr_div_2ui(out, out, 1, MPFR_RNDN));
}

bool evenBits(double x)
{
    return (std::bit_cast<std::uint64_t>(x) & 1u) == 0;
}

} // namespace

double oracleProfileRadius(double R, long long i, long long n)
{
    Real exactProduct(200), quotient(53);
    mpfr_set_d(exactProduct.get(), std::fabs(R), MPFR_RNDN);
    mpfr_mul_si(exactProduct.get(), exactProduct.get(), i, MPFR_RNDN);
    // Rounded once to 53 bits within the exponent range of doubles, where
    // subnormals have fewer.
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    const int inexact = mpfr_div_si(quotient.get(), exactProduct.get(), n, MPFR_RNDN);
    mpfr_subnormalize(quotient.get(), inexact, MPFR_RNDN);
    const double x = mpfr_get_d(quotient.get(), MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return x;
}

double oracleMinimumPoint()
{
    return mpfr_get_d(minimum().point.get(), MPFR_RNDN);
}

// A double is never within 2^-300 of these irrational values.
int oracleAgainstMinimumPoint(double x)
{
    return -mpfr_cmp_d(minimum().point.get(), x);
}

int oracleAgainstLeastValue(double y)
{
    return -mpfr_cmp_d(minimum().value.get(), y);
}

double oracleBoundaryPower(double R, double Ts)
{
    Exactness ignored;
    Real zero(0.0, kSearchBits), ts(Ts, kSearchBits), f(kSearchBits);
    quartic(f.get(), ts.get(), zero.get(), ignored);
    mpfr_sub(f.get(), minimum().value.get(), f.get(), MPFR_RNDN);
    mpfr_div_d(f.get(), f.get(), R, MPFR_RNDN);
    mpfr_div_d(f.get(), f.get(), R, MPFR_RNDN);
    return mpfr_get_d(f.get(), MPFR_RNDN);
}

double oraclePowerForMidpoint(double R, double Ts, double x, double y)
{
    Exactness ignored;
    Real zero(0.0, kExactBits), ts(Ts, kExactBits), m(kExactBits), f(kExactBits), g(kExactBits);
    midpoint(m.get(), x, y, ignored);
    quartic(f.get(), m.get(), zero.get(), ignored);
    quartic(g.get(), ts.get(), zero.get(), ignored);
    mpfr_sub(f.get(), f.get(), g.get(), MPFR_RNDN);
    mpfr_div_d(f.get(), f.get(), R, MPFR_RNDN);
    mpfr_div_d(f.get(), f.get(), R, MPFR_RNDN);
    return mpfr_get_d(f.get(), MPFR_RNDN);
}

OracleHeat oracleRadialPowerForMidpoint(double Ts, double x, double y)
{
    Exactness ignored;
    Real zero(0.0, kExactBits), ts(Ts, kExactBits), m(kExactBits), f(kExactBits), g(kExactBits);
    midpoint(m.get(), x, y, ignored);
    quartic(f.get(), m.get(), zero.get(), ignored);
    quartic(g.get(), ts.get(), zero.get(), ignored);
    mpfr_sub(f.get(), f.get(), g.get(), MPFR_RNDN);
    // q no smaller than the heat, then 1 - r^2 = heat / q <= 1.
    const double q = mpfr_get_d(f.get(), MPFR_RNDA);
    mpfr_div_d(f.get(), f.get(), q, MPFR_RNDN);
    mpfr_ui_sub(f.get(), 1, f.get(), MPFR_RNDN);
    mpfr_sqrt(f.get(), f.get(), MPFR_RNDN);
    return {q, mpfr_get_d(f.get(), MPFR_RNDN)};
}

OracleResult oracleRadialTemperature(double q, double R, double Ts, double r)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(q) || !std::isfinite(R) || !std::isfinite(Ts) || !std::isfinite(r))
        return {nan, {}};
    Exactness ex;

    // K = F(Ts) + q R^2 - q r^2, exactly.
    Real K, term;
    Real zero(0.0, kExactBits);
    Real ts(Ts, kExactBits);
    quartic(K.get(), ts.get(), zero.get(), ex);
    ex(mpfr_set_d(term.get(), q, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), R, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), R, MPFR_RNDN));
    ex(mpfr_add(K.get(), K.get(), term.get(), MPFR_RNDN));
    ex(mpfr_set_d(term.get(), q, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), r, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), r, MPFR_RNDN));
    ex(mpfr_sub(K.get(), K.get(), term.get(), MPFR_RNDN));
    if (ex.inexact)
        return {nan, "K not exact"};

    // No heat: Ts itself is the root on its own side of t*.
    const bool noHeat = q == 0.0 || std::fabs(R) == std::fabs(r);
    if (noHeat)
        return {Ts, {}};
    // The root on Ts's side of t*: U, the largest root of G(u) = F(sigma u)
    // = K, gives T = sigma U.
    const int sigma = mpfr_cmp_d(minimum().point.get(), Ts) < 0 ? 1 : -1;

    // A real root exists iff K >= F(t*).
    Real gap(kSearchBits);
    mpfr_sub(gap.get(), K.get(), minimum().value.get(), MPFR_RNDN);
    if (mpfr_zero_p(gap.get()) || mpfr_get_exp(gap.get()) < -300)
        return {nan, "too close to F's least value"};
    if (mpfr_sgn(gap.get()) < 0)
        return {nan, {}};

    // Locate U on [sigma t*, hi] by Newton's method kept inside a bracket.
    Exactness ignored;
    Real lo(kSearchBits), hi(kSearchBits), x(kSearchBits), p(kSearchBits), dp(kSearchBits), next(kSearchBits);
    Real Ks(kSearchBits);
    mpfr_set(Ks.get(), K.get(), MPFR_RNDN);
    mpfr_mul_si(lo.get(), minimum().point.get(), sigma, MPFR_RNDN);
    mpfr_abs(hi.get(), Ks.get(), MPFR_RNDN);
    mpfr_rootn_ui(hi.get(), hi.get(), 4, MPFR_RNDU);
    mpfr_mul_2ui(hi.get(), hi.get(), 1, MPFR_RNDU);
    mpfr_add_ui(hi.get(), hi.get(), 4, MPFR_RNDU);
    quartic(p.get(), hi.get(), Ks.get(), ignored, sigma);
    if (mpfr_sgn(p.get()) <= 0)
        return {nan, "no upper bracket"};
    mpfr_set(x.get(), hi.get(), MPFR_RNDN);
    for (int i = 0; i < 5000; ++i) {
        quartic(p.get(), x.get(), Ks.get(), ignored, sigma);
        if (mpfr_zero_p(p.get()))
            break;
        mpfr_set(mpfr_sgn(p.get()) > 0 ? hi.get() : lo.get(), x.get(), MPFR_RNDN);
        slope(dp.get(), x.get(), ignored, sigma);
        mpfr_div(next.get(), p.get(), dp.get(), MPFR_RNDN);
        mpfr_sub(next.get(), x.get(), next.get(), MPFR_RNDN);
        if (!(mpfr_greater_p(next.get(), lo.get()) && mpfr_less_p(next.get(), hi.get()))) {
            mpfr_add(next.get(), lo.get(), hi.get(), MPFR_RNDN);
            mpfr_div_2ui(next.get(), next.get(), 1, MPFR_RNDN);
        }
        if (mpfr_equal_p(next.get(), x.get()))
            break;
        mpfr_set(x.get(), next.get(), MPFR_RNDN);
    }
    double t = mpfr_get_d(x.get(), MPFR_RNDN);

    // Confirm with exact signs: U within (mid(down t, t), mid(t, up t)].
    Real m(kExactBits);
    for (int i = 0; i < 8; ++i) {
        if (!std::isinf(t)) {
            midpoint(m.get(), t, up(t), ex);
            const int s = rootAgainst(m.get(), K.get(), ex, sigma);
            if (s > 0) {
                t = up(t);
                continue;
            }
            if (s == 0)
                return {sigma * (evenBits(t) ? t : up(t)),
                        ex.inexact ? std::optional<std::string>("inexact") : std::nullopt};
        }
        const double below = down(t);
        midpoint(m.get(), below, t, ex);
        const int s = rootAgainst(m.get(), K.get(), ex, sigma);
        if (s < 0) {
            t = below;
            continue;
        }
        if (s == 0)
            return {sigma * (evenBits(t) ? t : below),
                    ex.inexact ? std::optional<std::string>("inexact") : std::nullopt};
        if (ex.inexact)
            return {nan, "inexact"};
        // A root that rounds to zero keeps its sign.
        if (t == 0.0)
            t = mpfr_sgn(K.get()) < 0 ? -0.0 : 0.0;
        return {sigma * t, {}};
    }
    return {nan, "rounding not confirmed"};
}

namespace {

// K = F(Ts) + q R^2 - q r^2 exactly, and the rise D = T - Ts to kSearchBits
// by Newton's method on Phi(D) = F(Ts + D) - K, evaluated at kExactBits,
// from the rounded root's difference T - Ts or, where that is 0, from
// H / F'(Ts). Exactness of K goes to ex.
void riseNear(double q, double R, double Ts, double r, double T, mpfr_ptr K, mpfr_ptr D, Exactness &ex)
{
    Real term;
    Real zero(0.0, kExactBits);
    Real ts(Ts, kExactBits);
    quartic(K, ts.get(), zero.get(), ex);
    ex(mpfr_set_d(term.get(), q, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), R, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), R, MPFR_RNDN));
    ex(mpfr_add(K, K, term.get(), MPFR_RNDN));
    ex(mpfr_set_d(term.get(), q, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), r, MPFR_RNDN));
    ex(mpfr_mul_d(term.get(), term.get(), r, MPFR_RNDN));
    ex(mpfr_sub(K, K, term.get(), MPFR_RNDN));
    Exactness ignored;
    Real p(kExactBits), f(kExactBits), fp(kSearchBits), step(kSearchBits);
    mpfr_set_d(D, T, MPFR_RNDN);
    mpfr_sub_d(D, D, Ts, MPFR_RNDN);
    if (mpfr_zero_p(D)) {
        quartic(f.get(), ts.get(), K, ignored);
        slope(fp.get(), ts.get(), ignored);
        mpfr_div(D, f.get(), fp.get(), MPFR_RNDN);
        mpfr_neg(D, D, MPFR_RNDN);
    }
    for (int i = 0; i < 200; ++i) {
        // Rounded where the rise is far below Ts's last bit: Newton only
        // needs to come close.
        mpfr_add_d(p.get(), D, Ts, MPFR_RNDN);
        quartic(f.get(), p.get(), K, ignored);
        if (mpfr_zero_p(f.get()))
            break;
        slope(fp.get(), p.get(), ignored);
        mpfr_div(step.get(), f.get(), fp.get(), MPFR_RNDN);
        mpfr_sub(step.get(), D, step.get(), MPFR_RNDN);
        if (mpfr_equal_p(step.get(), D))
            break;
        mpfr_set(D, step.get(), MPFR_RNDN);
    }
}

} // namespace

OracleResult oracleRadialTemperatureRise(double q, double R, double Ts, double r)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const OracleResult T = oracleRadialTemperature(q, R, Ts, r);
    if (T.trouble || std::isnan(T.value))
        return T;
    if (q == 0.0 || std::fabs(R) == std::fabs(r))
        return {0.0, {}};
    if (!(std::fabs(T.value) < 0x1p999) || !(std::fabs(Ts) < 0x1p999))
        return {nan, "beyond the oracle's range"};
    Exactness ex;
    Real K, D(kSearchBits), p(kExactBits);
    riseNear(q, R, Ts, r, T.value, K.get(), D.get(), ex);
    const int sigma = mpfr_cmp_d(minimum().point.get(), Ts) < 0 ? 1 : -1;
    // The heat's sign, times sigma, is the rise's.
    const int sign = sigma * ((q > 0.0) == (std::fabs(R) > std::fabs(r)) ? 1 : -1);
    double t = mpfr_get_d(D.get(), MPFR_RNDN);
    if (t == 0.0)
        t = sign < 0 ? -0.0 : 0.0;

    // The side of midpoint m against the exact rise: below it, 0 at it, above it 1.
    auto against = [&](mpfr_srcptr m) {
        ex(mpfr_add_d(p.get(), m, Ts, MPFR_RNDN));
        Real v;
        slope(v.get(), p.get(), ex);
        if (sigma > 0 && mpfr_sgn(v.get()) <= 0)
            return -1;
        if (sigma < 0 && mpfr_sgn(v.get()) >= 0)
            return 1;
        quartic(v.get(), p.get(), K.get(), ex);
        return sigma * mpfr_sgn(v.get());
    };
    Real m(kExactBits);
    for (int i = 0; i < 8; ++i) {
        midpoint(m.get(), t, up(t), ex);
        int s = against(m.get());
        if (s < 0) {
            t = up(t);
            continue;
        }
        if (s == 0)
            return {evenBits(t) ? t : up(t), ex.inexact ? std::optional<std::string>("inexact") : std::nullopt};
        midpoint(m.get(), down(t), t, ex);
        s = against(m.get());
        if (s > 0) {
            t = down(t);
            continue;
        }
        if (s == 0)
            return {evenBits(t) ? t : down(t), ex.inexact ? std::optional<std::string>("inexact") : std::nullopt};
        if (ex.inexact)
            return {nan, "inexact"};
        if (t == 0.0)
            t = sign < 0 ? -0.0 : 0.0;
        return {t, {}};
    }
    return {nan, "rounding not confirmed"};
}

SensitivityOracle oracleSensitivities(double q, double R, double Ts)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const OracleResult T = oracleRadialTemperature(q, R, Ts, 0.0);
    if (T.trouble)
        return {nan, nan, nan, T.trouble};
    if (std::isnan(T.value))
        return {nan, nan, nan, {}};
    if (!(std::fabs(T.value) < 0x1p999) || !(std::fabs(Ts) < 0x1p999))
        return {nan, nan, nan, "beyond the oracle's range"};
    Exactness ex;
    Real K, D(kSearchBits), root(kExactBits), S(kSearchBits), v(kSearchBits);
    riseNear(q, R, Ts, 0.0, T.value, K.get(), D.get(), ex);
    if (q == 0.0 || R == 0.0)
        mpfr_set_zero(D.get(), 1);
    ex(mpfr_add_d(root.get(), D.get(), Ts, MPFR_RNDN));
    Exactness rounded400;
    slope(S.get(), root.get(), rounded400);
    if (ex.inexact)
        return {nan, nan, nan, "inexact"};
    // Rounded once from kSearchBits (400) bits: a double midpoint within
    // 2^-340 of the value is left aside.
    auto rounded = [&](mpfr_srcptr n) {
        if (mpfr_zero_p(n))
            return 0.0;
        mpfr_div(v.get(), n, S.get(), MPFR_RNDN);
        return mpfr_get_d(v.get(), MPFR_RNDN);
    };
    Real n(kSearchBits);
    mpfr_set_d(n.get(), R, MPFR_RNDN);
    mpfr_mul_d(n.get(), n.get(), R, MPFR_RNDN);
    const double heat = rounded(n.get());
    mpfr_set_d(n.get(), q, MPFR_RNDN);
    mpfr_mul_2ui(n.get(), n.get(), 1, MPFR_RNDN);
    mpfr_mul_d(n.get(), n.get(), R, MPFR_RNDN);
    const double radius = rounded(n.get());
    Real ts(Ts, kExactBits);
    slope(n.get(), ts.get(), rounded400);
    const double surface = rounded(n.get());
    return {heat, radius, surface, {}};
}

} // namespace Rodtherm::Testing
