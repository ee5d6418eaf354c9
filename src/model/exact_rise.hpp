#pragma once

// The rise D = T - Ts of the model's root decided exactly, for the rise and
// the sensitivities.

#include "model/nearest_double.hpp"
#include "model/quartic.hpp"
#include "numerics/dyadic.hpp"

#include <cmath>

namespace Rodtherm::Model {

// The side of the exact rise D against the midpoint of the neighbours
// x < y (an infinity standing for +-2^1024), decided exactly: with p = Ts +
// that midpoint, on the rising branch p <= t* (F'(p) < 0) lies below the
// root, else F(p) - K has the sign of p - T; on the falling branch the
// mirror image.
//
// Capacity: a double lies in the window [-1074, 1024), a midpoint in
// [-1075, 1025), p in [-1075, 1026); each product by p adds at most 1026
// to the top and -1075 to the bottom, each sum 1 to the top, so F(p),
// F'(p) and F(p) - K (K as in dyadic.hpp) lie in [-4 * 1075, 4 * 1026 + 5):
// 8409 bits, far within a Dyadic's capacity.
class ExactRise
{
public:
    ExactRise(double q, double R, double Ts, double r, bool rising)
        : rising_(rising)
        , Ts_(Dyadic::fromDouble(Ts))
    {
        const Dyadic Q = Dyadic::fromDouble(q);
        const Dyadic vR = Dyadic::fromDouble(R);
        const Dyadic vr = Dyadic::fromDouble(r);
        K_ = F(Ts_) + Q * vR * vR - Q * vr * vr;
    }

    Side compare(double x, double y) const
    {
        const int s = against((value(x) + value(y)) * Dyadic::fromParts(1, -1));
        return s < 0 ? Side::Below : s == 0 ? Side::At : Side::Above;
    }

    // The sign of m - D.
    int against(const Dyadic &m) const
    {
        const Dyadic p = Ts_ + m;
        const int slope = slopeAt(p).sign();
        if (rising_ && slope <= 0)
            return -1;
        if (!rising_ && slope >= 0)
            return 1;
        return Rodtherm::compare(F(p), K_) * (rising_ ? 1 : -1);
    }

    // A double, +-2^1024 for an infinity.
    static Dyadic value(double x)
    {
        return std::isinf(x) ? Dyadic::fromParts(x > 0 ? 1 : -1, 1024) : Dyadic::fromDouble(x);
    }

    Dyadic F(const Dyadic &t) const { return (((t + b_) * t + c_) * t + d_) * t; }

    Dyadic slopeAt(const Dyadic &t) const { return ((Dyadic::fromParts(4, 0) * t + b3_) * t + c2_) * t + d_; }

    // F''(t) = (12 t + 6 b) t + 2 c.
    Dyadic curvatureAt(const Dyadic &t) const
    {
        return (Dyadic::fromParts(12, 0) * t + b_ * Dyadic::fromParts(6, 0)) * t + c2_;
    }

    const Dyadic &Ts() const { return Ts_; }

private:
    bool rising_;
    Dyadic Ts_;
    Dyadic b_ = Dyadic::fromDouble(kB), c_ = Dyadic::fromDouble(kC), d_ = Dyadic::fromDouble(kD);
    Dyadic b3_ = b_ * Dyadic::fromParts(3, 0), c2_ = c_ * Dyadic::fromParts(2, 0);
    Dyadic K_;
};

} // namespace Rodtherm::Model
