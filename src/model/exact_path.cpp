#include "model/exact_path.hpp"

#include "model/nearest_double.hpp"
#include "model/starting_guess.hpp"
#include "numerics/dyadic.hpp"

#include <cmath>
#include <limits>

namespace Rodtherm::Model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class ExactModel
{
public:
    ExactModel(const Inputs &in, const Branch &branch)
        : b_(Dyadic::fromDouble(branch.b))
        , d_(Dyadic::fromDouble(branch.d))
    {
        const Dyadic q = Dyadic::fromDouble(in.q);
        const Dyadic R = Dyadic::fromDouble(in.R);
        const Dyadic r = Dyadic::fromDouble(in.r);
        // G(sigma Ts) = F(Ts).
        K_ = quarticPart(Dyadic::fromDouble(branch.sigma * in.Ts)) + q * R * R - q * r * r;
    }

    const Dyadic &K() const { return K_; }

    // Every midpoint asked lies above G's minimum point, where G rises.
    Side compare(double x, double y) const
    {
        const Dyadic m = (Dyadic::fromDouble(x) + upperValue(y)) * Dyadic::fromParts(1, -1);
        const int s = Rodtherm::compare(quarticPart(m), K_);
        return s < 0 ? Side::Below : s == 0 ? Side::At : Side::Above;
    }

    // K >= F(t*), decided on shrinking brackets lo < t* < hi on F's own
    // branch. F is convex there, so F(hi) - F'(hi) (hi - lo) <= F(t*) <=
    // F(hi). The loop ends: K equal to F(t*) would make t* a common root of
    // F' and F - K, which forces t* to be a binary fraction, and bisection
    // meets it exactly.
    bool rootExists() const
    {
        const Dyadic b = Dyadic::fromDouble(kB);
        const Dyadic c = Dyadic::fromDouble(kC);
        const Dyadic d = Dyadic::fromDouble(kD);
        const Dyadic b3 = b * Dyadic::fromParts(3, 0);
        const Dyadic c2 = c * Dyadic::fromParts(2, 0);
        const Dyadic four = Dyadic::fromParts(4, 0);
        auto F = [&](const Dyadic &t) { return (((t + b) * t + c) * t + d) * t; };
        auto slope = [&](const Dyadic &t) { return ((four * t + b3) * t + c2) * t + d; };
        Dyadic lo = Dyadic::fromDouble(kMinimumBelow);
        Dyadic hi = Dyadic::fromDouble(kMinimumAbove);
        const Dyadic half = Dyadic::fromParts(1, -1);
        for (;;) {
            const Dyadic Fhi = F(hi);
            if (Rodtherm::compare(K_, Fhi) >= 0)
                return true;
            if (Rodtherm::compare(K_, Fhi - slope(hi) * (hi - lo)) < 0)
                return false;
            const Dyadic mid = (lo + hi) * half;
            const int s = slope(mid).sign();
            if (s == 0)
                return Rodtherm::compare(K_, F(mid)) >= 0;
            (s < 0 ? lo : hi) = mid;
        }
    }

private:
    // A double, or 2^1024 standing for +inf: the boundary of rounding to it.
    static Dyadic upperValue(double y) { return std::isinf(y) ? Dyadic::fromParts(1, 1024) : Dyadic::fromDouble(y); }

    Dyadic quarticPart(const Dyadic &t) const { return (((t + b_) * t + c_) * t + d_) * t; }

    Dyadic b_, c_ = Dyadic::fromDouble(kC), d_;
    Dyadic K_;
};

} // namespace

double SolveExact(const Inputs &in, const Branch &branch, bool existenceKnown, double start)
{
    const ExactModel model(in, branch);
    if (!existenceKnown && !model.rootExists())
        return kNaN;
    if (std::isnan(start)) {
        const Dyadic::Estimate e = model.K().estimate();
        const double K = std::ldexp(e.mantissa, e.exponent);
        if (std::fabs(K - kLeastAbove) < 0x1p-20) {
            const Dyadic::Estimate gap
                    = (model.K() - Dyadic::fromDouble(kLeastHi) - Dyadic::fromDouble(kLeastLo)).estimate();
            start = MinimumGuess(branch, std::ldexp(gap.mantissa, gap.exponent));
        } else {
            start = NewtonGuess(branch, e.mantissa, e.exponent, kNaN, kNaN);
        }
        if (std::isnan(start))
            start = FerrariGuess(branch, e.mantissa, e.exponent);
    }
    // The exact comparison always decides.
    return NearestDouble(branch.lowest, kInf, start, [&](double a, double b) { return model.compare(a, b); })
            .value_or(kNaN);
}

} // namespace Rodtherm::Model
