#pragma once

// Complex arithmetic with fully specified IEEE behaviour.
//
// Every product, sum, difference and quotient is rounded on its own, in the
// order written in complex.cpp; results in the last bits and in degenerate
// cases (zeros, infinities, NaN) depend on it, so no library complex type is
// used. None of these functions throws.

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

} // namespace Rodtherm
