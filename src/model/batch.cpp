// The batch kernel: a vector solve with a certified rounding test, and the
// scalar function for every lane the test does not certify.

#include "model/batch.hpp"

#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"

#include <cstddef>
#include <cstdint>

#ifdef RODTHERM_HAVE_HIGHWAY
// Compiled once per target that Highway supports here; the right one is
// chosen at run time (or, with RODTHERM_HIGHWAY_STATIC, at compile time).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/batch.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The model's coefficients, as in the scalar function: F(T) = T^4 + b T^3 + c T^2 + d T.
constexpr double kB = 2.9e-06;
constexpr double kC = -0.0124;
constexpr double kD = 26.3;
// The double just above F's minimum t* = -1.8745099380923647007...: every
// double from here up lies where F' > 0.
constexpr double kAboveMinimum = -1.8745099380923647;

template<class D> using Vec = hn::Vec<D>;
template<class D> using Mask = hn::Mask<D>;

// x == 0 or lo <= |x| <= hi; false for NaN.
template<class D> Mask<D> zeroOrWithin(D d, Vec<D> x, double lo, double hi)
{
    const Vec<D> a = hn::Abs(x);
    return hn::Or(hn::Eq(x, hn::Zero(d)), hn::And(hn::Ge(a, hn::Set(d, lo)), hn::Le(a, hn::Set(d, hi))));
}

// Whether x + y is exact in floating point: the error term of TwoSum is 0.
template<class D> Mask<D> sumIsExact(D d, Vec<D> x, Vec<D> y)
{
    const Vec<D> s = hn::Add(x, y);
    const Vec<D> yy = hn::Sub(s, x);
    const Vec<D> e = hn::Add(hn::Sub(x, hn::Sub(s, yy)), hn::Sub(y, yy));
    return hn::Eq(e, hn::Zero(d));
}

// The temperatures at radii r (0 for the centre) of a vector of rods, and
// the lanes where each is certainly the correctly rounded root on the
// rising branch of F, which for Ts >= t* is the function's answer.
//
// With H = q (R^2 - r^2) = q (|R| - |r|)(|R| + |r|), the root is T = Ts + D
// where D solves Phi(D) = F(Ts + D) - F(Ts) - H = 0, and exactly
//     F(Ts + t) - F(Ts) = t (P1 + t (P2 + t (P3 + t)))
// with P1 = F'(Ts), P2 = F''(Ts)/2 = 6 Ts^2 + 3b Ts + c, P3 = F'''(Ts)/6 =
// 4 Ts + b. In this form the rounding errors scale with the rise D, not
// with F(Ts), so plain doubles resolve the root to a fraction of an ulp
// whenever D is small against T (all physical inputs). A candidate x is
// then certified by the signs of Phi at the two midpoints around it.
template<class D> Vec<D> solveLanes(D d, Vec<D> q, Vec<D> R, Vec<D> Ts, Vec<D> r, Mask<D> &certified)
{
    using DU = hn::RebindToUnsigned<D>;
    const DU du;

    // The range where the bounds below are derived: every input zero or
    // within [2^-300, 2^300], Ts above t* and within 2^60, |Ts| zero or at
    // least 2^-200 (NaN and infinities fail these). Then |R| - |r| is zero
    // or at least 2^-352 (a multiple of ulp(2^-300)), q (|R| - |r|) at least
    // 2^-652 and H zero or at least 2^-1004: no product of H underflows, and
    // |H| <= 2^902 does not overflow.
    Mask<D> ok = hn::And(hn::And(zeroOrWithin(d, q, 0x1p-300, 0x1p300), zeroOrWithin(d, R, 0x1p-300, 0x1p300)),
                         zeroOrWithin(d, r, 0x1p-300, 0x1p300));
    ok = hn::And(ok, hn::And(hn::Ge(Ts, hn::Set(d, kAboveMinimum)), zeroOrWithin(d, Ts, 0x1p-200, 0x1p60)));

    const Vec<D> Ra = hn::Abs(R);
    const Vec<D> ra = hn::Abs(r);
    const Vec<D> H = hn::Mul(hn::Mul(q, hn::Sub(Ra, ra)), hn::Add(Ra, ra));

    const Vec<D> b = hn::Set(d, kB);
    const Vec<D> b3 = hn::Set(d, 3.0 * kB); // one rounding of 3b, counted below
    const Vec<D> c = hn::Set(d, kC);
    const Vec<D> c2 = hn::Set(d, 2.0 * kC); // exact
    const Vec<D> dd = hn::Set(d, kD);
    const Vec<D> four = hn::Set(d, 4.0);
    const Vec<D> six = hn::Set(d, 6.0);
    const Vec<D> P3 = hn::Add(hn::Mul(four, Ts), b);
    const Vec<D> P2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, Ts), b3), Ts), c);
    const Vec<D> P1 = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, Ts), b3), Ts), c2), Ts), dd);

    // Newton's method on Phi from the linear guess H / F'(Ts); for physical
    // inputs that guess is already within about 1e-8 of D relatively, and
    // two steps are far below an ulp. Any x will do: the test is on x.
    Vec<D> rise = hn::Div(H, P1);
    const Vec<D> two = hn::Set(d, 2.0);
    const Vec<D> three = hn::Set(d, 3.0);
    for (int i = 0; i < 2; ++i) {
        const Vec<D> G = hn::Add(P1, hn::Mul(rise, hn::Add(P2, hn::Mul(rise, hn::Add(P3, rise)))));
        const Vec<D> slopeG = hn::Add(P2, hn::Mul(rise, hn::Add(hn::Mul(two, P3), hn::Mul(three, rise))));
        const Vec<D> phi = hn::Sub(hn::Mul(rise, G), H);
        const Vec<D> slope = hn::Add(G, hn::Mul(rise, slopeG));
        rise = hn::Sub(rise, hn::Div(phi, slope));
    }
    const Vec<D> x = hn::Add(Ts, rise);

    // 2^-200 <= |x| <= 2^60: x is normal, and so are its neighbours.
    ok = hn::And(ok, hn::And(hn::Ge(hn::Abs(x), hn::Set(d, 0x1p-200)), hn::Le(hn::Abs(x), hn::Set(d, 0x1p60))));
    // The neighbours of x, one step either way in the bit pattern.
    const auto bits = hn::BitCast(du, x);
    const auto one = hn::Set(du, 1);
    const Mask<D> negative = hn::Lt(x, hn::Zero(d));
    const auto plus = hn::BitCast(d, hn::Add(bits, one));
    const auto minus = hn::BitCast(d, hn::Sub(bits, one));
    const Vec<D> up = hn::IfThenElse(negative, minus, plus);
    const Vec<D> down = hn::IfThenElse(negative, plus, minus);
    // Half-gaps: neighbours differ exactly (Sterbenz), and halving a normal is exact.
    const Vec<D> half = hn::Set(d, 0.5);
    const Vec<D> halfUp = hn::Mul(hn::Sub(up, x), half);
    const Vec<D> halfDown = hn::Mul(hn::Sub(x, down), half);
    // The midpoints x - halfDown > down >= kAboveMinimum > t*: F rises
    // between them, and a sign change there puts the one root above t*
    // strictly between the midpoints, so x is that root correctly rounded.
    ok = hn::And(ok, hn::Ge(down, hn::Set(d, kAboveMinimum)));

    // lo = (x - halfDown) - Ts and hi = (x + halfUp) - Ts, the midpoints'
    // offsets from Ts, each computed exactly or the lane not certified.
    const Vec<D> e = hn::Sub(x, Ts);
    const Vec<D> lo = hn::Sub(e, halfDown);
    const Vec<D> hi = hn::Add(e, halfUp);
    ok = hn::And(ok,
                 hn::And(sumIsExact(d, x, hn::Neg(Ts)),
                         hn::And(sumIsExact(d, e, hn::Neg(halfDown)), sumIsExact(d, e, halfUp))));

    // Phi(t) for t = lo, hi, with the expression below. Its rounding error:
    // by the standard bound for expressions of + and * (Higham, Accuracy
    // and Stability, 2nd ed., sec. 3.1), the computed value is the sum of
    // the monomials of the expression as written, each times a factor
    // within gamma_k = k u / (1 - k u) of 1 (u = 2^-53), k the number of
    // roundings on its path from the leaves. Leaves: Ts, t, q, |R| -+ |r|
    // (their one rounding counted) and the constants. Roundings on the
    // longest paths: P3 2 (4 Ts counted though exact), P2 4, P1 6; then
    // P3 + t 3, * t 4, + P2 5, * t 6, + P1 7, * t 8; H 3; the difference 9.
    // So |error| <= gamma_9 M, M the same expression over the magnitudes of
    // the leaves with every - made +:
    //     M = |t| (A1 + |t| (A2 + |t| (A3 + |t|))) + |H|,
    // A3 = 4|Ts| + |b|, A2 = (6|Ts| + 3|b|)|Ts| + |c|, A1 = ((4|Ts| + 3|b|)|Ts| + 2|c|)|Ts| + d.
    // Computed over nonnegative numbers, each node of M loses at most a
    // factor (1 - u) per rounding (and |H| computed is |H|(1 +- gamma_3)), so
    // the computed M' >= M (1 - gamma_9), and gamma_9 M <= gamma_9 M' / (1 - gamma_9)
    // < 9.0001 u M' < 2^-49.8 M'. Underflow: |t| >= 2^-254 (t is a nonzero
    // multiple of 2^-254, a midpoint not being a double and Ts a multiple of
    // 2^-252), the sums are exact when tiny, and each of the ten products
    // here adds at most 2^-1075, carried through at most three factors of
    // size <= 2^62 and two of 2^60: below 2^-887 in all. The bound used,
    // B = 2^-49 M' + 2^-880 rounded, is at least 2^-49.8 M' + 2^-881, so a
    // computed Phi beyond +-B has the sign of the exact one. No overflow:
    // every value is below 2^910.
    const Vec<D> aTs = hn::Abs(Ts);
    const Vec<D> A3 = hn::Add(hn::Mul(four, aTs), b);
    const Vec<D> A2 = hn::Add(hn::Mul(hn::Add(hn::Mul(six, aTs), b3), aTs), hn::Neg(c));
    const Vec<D> A1 = hn::Add(hn::Mul(hn::Add(hn::Mul(hn::Add(hn::Mul(four, aTs), b3), aTs), hn::Neg(c2)), aTs), dd);
    const Vec<D> aH = hn::Abs(H);
    const Vec<D> scale = hn::Set(d, 0x1p-49);
    const Vec<D> floor = hn::Set(d, 0x1p-880);
    auto phi = [&](Vec<D> t) {
        return hn::Sub(hn::Mul(t, hn::Add(P1, hn::Mul(t, hn::Add(P2, hn::Mul(t, hn::Add(P3, t)))))), H);
    };
    auto bound = [&](Vec<D> t) {
        const Vec<D> a = hn::Abs(t);
        const Vec<D> M = hn::Add(hn::Mul(a, hn::Add(A1, hn::Mul(a, hn::Add(A2, hn::Mul(a, hn::Add(A3, a)))))), aH);
        return hn::Add(hn::Mul(scale, M), floor);
    };
    ok = hn::And(ok, hn::And(hn::Lt(phi(lo), hn::Neg(bound(lo))), hn::Gt(phi(hi), bound(hi))));
    certified = ok;
    return x;
}

template<bool kRadial>
void solveAll(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const Vec<decltype(d)> vq = hn::LoadU(d, q + i);
        const Vec<decltype(d)> vR = hn::LoadU(d, R + i);
        const Vec<decltype(d)> vTs = hn::LoadU(d, Ts + i);
        const Vec<decltype(d)> vr = kRadial ? hn::LoadU(d, r + i) : hn::Zero(d);
        Mask<decltype(d)> certified;
        const Vec<decltype(d)> x = solveLanes(d, vq, vR, vTs, vr, certified);
        if (HWY_LIKELY(hn::AllTrue(d, certified))) {
            hn::StoreU(x, d, out + i);
            continue;
        }
        // The inputs are kept before out, which may be one of them, is written.
        alignas(64) double sq[kMaxLanes], sR[kMaxLanes], sTs[kMaxLanes], sr[kMaxLanes], done[kMaxLanes];
        hn::StoreU(vq, d, sq);
        hn::StoreU(vR, d, sR);
        hn::StoreU(vTs, d, sTs);
        hn::StoreU(vr, d, sr);
        hn::StoreU(hn::IfThenElseZero(certified, hn::Set(d, 1.0)), d, done);
        hn::StoreU(x, d, out + i);
        for (std::size_t j = 0; j < N; ++j) {
            if (done[j] != 1.0)
                out[i + j] = kRadial ? RadialTemperature(sq[j], sR[j], sTs[j], sr[j])
                                     : CenterTemperature(sq[j], sR[j], sTs[j]);
        }
    }
    for (; i < n; ++i)
        out[i] = kRadial ? RadialTemperature(q[i], R[i], Ts[i], r[i]) : CenterTemperature(q[i], R[i], Ts[i]);
}

void CenterBlock(const double *q, const double *R, const double *Ts, double *out, std::size_t n)
{
    solveAll<false>(q, R, Ts, nullptr, out, n);
}

void RadialBlock(const double *q, const double *R, const double *Ts, const double *r, double *out, std::size_t n)
{
    solveAll<true>(q, R, Ts, r, out, n);
}

std::size_t CountCertified(const double *q, const double *R, const double *Ts, const double *r, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t count = 0;
    for (std::size_t i = 0; i + N <= n; i += N) {
        Mask<decltype(d)> certified;
        solveLanes(d, hn::LoadU(d, q + i), hn::LoadU(d, R + i), hn::LoadU(d, Ts + i),
                   r ? hn::LoadU(d, r + i) : hn::Zero(d), certified);
        count += hn::CountTrue(d, certified);
    }
    return count;
}

std::int64_t Target()
{
    return HWY_TARGET;
}

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if !defined(RODTHERM_HAVE_HIGHWAY) || HWY_ONCE
namespace Rodtherm {

#ifdef RODTHERM_HAVE_HIGHWAY
#ifdef RODTHERM_HIGHWAY_STATIC
#define RODTHERM_DISPATCH(name) HWY_STATIC_DISPATCH(name)
#else
HWY_EXPORT(CenterBlock);
HWY_EXPORT(RadialBlock);
HWY_EXPORT(CountCertified);
HWY_EXPORT(Target);
#define RODTHERM_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#endif

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    RODTHERM_DISPATCH(CenterBlock)(q, R, Ts, out, n);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    RODTHERM_DISPATCH(RadialBlock)(q, R, Ts, r, out, n);
}
std::size_t CertifiedRows(const double *q, const double *R, const double *Ts, const double *r, std::size_t n) noexcept
{
    return RODTHERM_DISPATCH(CountCertified)(q, R, Ts, r, n);
}

std::int64_t BatchTarget() noexcept
{
    return RODTHERM_DISPATCH(Target)();
}
#else
// Without Highway, the scalar loop.
std::size_t CertifiedRows(const double *, const double *, const double *, const double *, std::size_t) noexcept
{
    return 0;
}

std::int64_t BatchTarget() noexcept
{
    return 0;
}

void CenterTemperatures(const double *q, const double *R, const double *Ts, double *out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = CenterTemperature(q[i], R[i], Ts[i]);
}

void RadialTemperatures(const double *q, const double *R, const double *Ts, const double *r, double *out,
                        std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = RadialTemperature(q[i], R[i], Ts[i], r[i]);
}
#endif

} // namespace Rodtherm
#endif
