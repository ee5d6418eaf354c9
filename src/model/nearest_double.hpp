#pragma once

// The double nearest the root of an increasing function, ties to even, found
// by asking on which side of the root the midpoints between neighbouring
// doubles lie. The caller's comparison decides every midpoint, exactly or
// with a certified bound; the search only orders the questions: galloping
// from a starting guess, then bisection. At most about 2 x 64 questions for
// any guess, 2 or 3 for a guess that is already the answer.

#include "numerics/bit_cast.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace Rodtherm {

// How the midpoint between two neighbouring doubles lies against the root.
enum class Side {
    Below, // the midpoint is less than the root
    At,
    Above,
    Unknown, // the comparison cannot decide
};

// Doubles in order as integers: neighbours differ by one, both zeros are 0,
// -inf and +inf are the ends. Not for NaN.
constexpr std::int64_t DoubleOrder(double x)
{
    const auto bits = bitCast<std::int64_t>(x);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
}

constexpr double DoubleFromOrder(std::int64_t k)
{
    return bitCast<double>(k < 0 ? std::numeric_limits<std::int64_t>::min() - k : k);
}

// The double nearest the root T within [low, high] (low <= high, neither
// NaN): nearest to T, ties to the even neighbour, and low or high where T
// rounds outside the range.
//
// compare(x, y) is asked only for neighbours x < y with low <= x and
// y <= high, and gives the side of their midpoint (x + y) / 2 against T; an
// infinite x or y stands there for +-2^1024, the boundary of rounding to
// it. When the answer is a zero it is also asked compare(-0.0, +0.0), the
// side of 0 itself, which gives the zero its sign: -0 when T < 0.
//
// start is where the search begins (NaN: at 0); it is clamped to the range.
// Nothing when compare answers Unknown to a question that matters.
template<class Compare>
std::optional<double> NearestDouble(double low, double high, double start, const Compare &compare)
{
    using Order = std::int64_t;
    const Order first = DoubleOrder(low);
    const Order last = DoubleOrder(high);
    // b - a for a <= b: the orders span more than the signed range.
    auto distance = [](Order a, Order b) { return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a); };
    auto plus = [](Order a, std::uint64_t n) { return static_cast<Order>(static_cast<std::uint64_t>(a) + n); };
    auto minus = [](Order a, std::uint64_t n) { return static_cast<Order>(static_cast<std::uint64_t>(a) - n); };
    // The side of the midpoint between the doubles of order k and k + 1;
    // first - 1 and last stand for the midpoints just outside the range.
    auto side = [&](Order k) {
        if (k == first - 1)
            return Side::Below;
        if (k == last)
            return Side::Above;
        return compare(DoubleFromOrder(k), DoubleFromOrder(k + 1));
    };

    // Invariant: side(below) is Below, side(above) is At or Above.
    Order below = first - 1;
    Order above = last;
    Side aboveSide = Side::Above;
    const Order k
            = std::isnan(start) ? std::clamp(Order {0}, first, last) : std::clamp(DoubleOrder(start), first, last);
    Side s = side(k);
    if (s == Side::Unknown)
        return std::nullopt;
    if (s == Side::Below) {
        below = k;
        for (std::uint64_t step = 1;; step *= 2) {
            const Order j = distance(below, last) > step ? plus(below, step) : last;
            s = side(j);
            if (s == Side::Unknown)
                return std::nullopt;
            if (s != Side::Below) {
                above = j;
                aboveSide = s;
                break;
            }
            below = j;
        }
    } else {
        above = k;
        aboveSide = s;
        for (std::uint64_t step = 1;; step *= 2) {
            const Order j = distance(first - 1, above) > step ? minus(above, step) : first - 1;
            s = side(j);
            if (s == Side::Unknown)
                return std::nullopt;
            if (s == Side::Below) {
                below = j;
                break;
            }
            above = j;
            aboveSide = s;
        }
    }
    while (distance(below, above) > 1) {
        const Order mid = plus(below, distance(below, above) / 2);
        s = side(mid);
        if (s == Side::Unknown)
            return std::nullopt;
        if (s == Side::Below) {
            below = mid;
        } else {
            above = mid;
            aboveSide = s;
        }
    }
    // T lies in (mid(above - 1), mid(above)]; a tie on the upper end goes to
    // the neighbour whose bit pattern is even. At is never the side of last.
    Order answer = above;
    if (aboveSide == Side::At && (bitCast<std::uint64_t>(DoubleFromOrder(answer)) & 1u) != 0)
        ++answer;
    const double x = DoubleFromOrder(answer);
    if (x != 0.0)
        return x;
    s = compare(-0.0, 0.0);
    if (s == Side::Unknown)
        return std::nullopt;
    return s == Side::Above ? -0.0 : 0.0;
}

} // namespace Rodtherm
