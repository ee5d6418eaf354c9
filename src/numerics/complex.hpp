#pragma once

// Complex arithmetic with fully specified IEEE behaviour.
//
// Every product, sum, difference and quotient is rounded on its own, in the
// order written in complex.cpp; results in the last bits and in degenerate
// cases (zeros, infinities, NaN) depend on it, so no library complex type is
// used. None of these functions throws.

#include <cmath>
#include <limits>

namespace Rodtherm {

struct Complex {
    double re = 0.0;
    double im = 0.0;

    // New parts are always computed from the old values of both parts.
    Complex &operator+=(Complex w);
    Complex &operator-=(Complex w);
    Complex &operator*=(Complex w); // plain four-product formula
    Complex &operator*=(double k);
    Complex &operator/=(double k);
    // Smith's method. A divisor with a NaN part, or a NaN or zero scaled
    // denominator, gives (NaN, NaN); (0, 0) divides both parts by zero.
    Complex &operator/=(Complex w);
};

Complex operator-(Complex z);
Complex operator+(Complex z, Complex w);
Complex operator-(Complex z, Complex w);
Complex operator*(Complex z, Complex w);
Complex operator*(Complex z, double k);
Complex operator/(Complex z, Complex w);
Complex operator/(Complex z, double k);

// Squared modulus, im*im + re*re.
double norm(Complex z);

// Two-argument arc tangent that is NaN when both arguments are infinite.
double atan2n(double y, double x);

// Principal n-th root: modulus hypot(re, im) to the power 1/n, argument
// atan2n(im, re)/n. A zero or NaN modulus gives (0, 0).
Complex sqrtn(Complex x, double n);

// Definitions: small enough to inline, so the solver pays no calls.

inline Complex &Complex::operator+=(Complex w)
{
    re = w.re + re;
    im = w.im + im;
    return *this;
}

inline Complex &Complex::operator-=(Complex w)
{
    re = re - w.re;
    im = im - w.im;
    return *this;
}

inline Complex &Complex::operator*=(Complex w)
{
    const double r = re * w.re - im * w.im;
    im = im * w.re + re * w.im;
    re = r;
    return *this;
}

inline Complex &Complex::operator*=(double k)
{
    re = k * re;
    im = im * k;
    return *this;
}

inline Complex &Complex::operator/=(double k)
{
    re = re / k;
    im = im / k;
    return *this;
}

inline Complex &Complex::operator/=(Complex w)
{
    const double c = w.re;
    const double d = w.im;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(c) || std::isnan(d)) {
        re = im = nan;
    } else if (std::fabs(d) < std::fabs(c)) {
        const double r = d / c;
        const double den = r * d + c;
        if (std::isnan(den) || den == 0.0) {
            re = im = nan;
        } else {
            const double nr = (im * r + re) / den;
            im = (im - re * r) / den;
            re = nr;
        }
    } else if (d == 0.0) {
        re = re / c;
        im = im / c;
    } else {
        const double r = c / d;
        const double den = r * c + d;
        if (std::isnan(den) || den == 0.0) {
            re = im = nan;
        } else {
            const double nr = (re * r + im) / den;
            im = (im * r - re) / den;
            re = nr;
        }
    }
    return *this;
}

inline Complex operator-(Complex z)
{
    return {-z.re, -z.im};
}

inline Complex operator+(Complex z, Complex w)
{
    return z += w;
}

inline Complex operator-(Complex z, Complex w)
{
    return z -= w;
}

inline Complex operator*(Complex z, Complex w)
{
    return z *= w;
}

inline Complex operator*(Complex z, double k)
{
    return z *= k;
}

inline Complex operator/(Complex z, Complex w)
{
    return z /= w;
}

inline Complex operator/(Complex z, double k)
{
    return z /= k;
}

inline double norm(Complex z)
{
    return z.im * z.im + z.re * z.re;
}

} // namespace Rodtherm
