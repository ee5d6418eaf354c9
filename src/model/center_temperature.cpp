#include "model/center_temperature.hpp"

#include "model/exact_path.hpp"
#include "model/fast_path.hpp"
#include "model/quartic.hpp"
#include "model/scaled_path.hpp"
#include "model/solve_path.hpp"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The bounds of both paths are for binary64 rounded to nearest, each
// operation on its own.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53);
static_assert(FLT_EVAL_METHOD == 0, "no excess precision");

namespace Rodtherm {

namespace {

using namespace Model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Kept out of line, so that no arithmetic of it moves across the change of
// rounding mode around the call.
[[gnu::noinline]] TracedTemperature solveRoundingToNearest(const Inputs &in)
{
    // Inputs in the plain fast path's own range are finite: the common case
    // tests no more.
    const bool moderateRoot = moderate(in.Ts, kRootLimit);
    const bool moderateHeat = moderateInputs(in);
    const bool moderateAll = moderateRoot & moderateHeat;
    if (!moderateAll && (!std::isfinite(in.q) || !std::isfinite(in.R) || !std::isfinite(in.Ts) || !std::isfinite(in.r)))
        return {kNaN, SolvePath::Direct};
    const int heat = heatSign(in);
    // Without heat, Ts itself is the root on its own side of t*.
    if (heat == 0)
        return {in.Ts, SolvePath::Direct};

    const Branch &branch = branchOf(in.Ts);
    // With heat K > F(Ts) >= F(t*): a root exists.
    bool existenceKnown = heat > 0;
    double start = kNaN;
    // The plain fast path first, unless Ts is so close to 0 that the root
    // may be too: then, and where the plain one cannot decide, the scaled
    // one, which a few comparisons rule out.
    const bool nearZero = std::fabs(in.Ts) <= 0x1p-92;
    const bool plain = moderateAll || FastPathApplies(in);
    // What the plain fast path decides; what it leaves, it leaves to the exact
    // path as a start and as what is known of existence.
    auto plainPath = [&]() -> std::optional<TracedTemperature> {
        const FastOutcome fast = SolveFast(in, branch, existenceKnown);
        if (fast.kind == FastOutcome::Root)
            return TracedTemperature {branch.sigma * fast.value, SolvePath::Fast};
        if (fast.kind == FastOutcome::NoRoot)
            return TracedTemperature {kNaN, SolvePath::Fast};
        existenceKnown = fast.existenceKnown;
        start = fast.guess;
        return std::nullopt;
    };
    if (plain && !nearZero)
        if (const auto decided = plainPath())
            return *decided;
    if (ScaledMayApply(in, branch)) {
        const FastOutcome scaled = SolveScaled(in, branch);
        if (scaled.kind == FastOutcome::Root)
            return {branch.sigma * scaled.value, SolvePath::Fast};
        if (scaled.kind == FastOutcome::NoRoot)
            return {kNaN, SolvePath::Fast};
    }
    if (plain && nearZero)
        if (const auto decided = plainPath())
            return *decided;
    return {branch.sigma * SolveExact(in, branch, existenceKnown, start), SolvePath::Exact};
}

// Whether doubles round to nearest now. On x86-64 they are SSE arithmetic,
// whose mode MXCSR holds (fesetround sets it with the x87 one): one read
// instead of a library call.
bool roundingToNearest()
{
#if defined(__x86_64__) && defined(__SSE2__)
    return (_mm_getcsr() & 0x6000u) == 0;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

TracedTemperature solve(const Inputs &in)
{
    // Both paths need rounding to nearest; the caller's mode comes back.
    if (roundingToNearest())
        return solveRoundingToNearest(in);
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const TracedTemperature t = solveRoundingToNearest(in);
    std::fesetround(mode);
    return t;
}

} // namespace

TracedTemperature TraceRadialTemperature(double q, double R, double Ts, double r)
{
    return solve({q, R, Ts, r});
}

double CenterTemperature(double q, double R, double Ts) noexcept
{
    return solve({q, R, Ts, 0.0}).value;
}

double RadialTemperature(double q, double R, double Ts, double r) noexcept
{
    return solve({q, R, Ts, r}).value;
}

} // namespace Rodtherm
