#include "numerics/complex.hpp"

#include <cmath>

namespace Rodtherm {

Complex &Complex::operator+=(Complex w)
{
    re = w.re + re;
    im = w.im + im;
    return *this;
}

Complex &Complex::operator-=(Complex w)
{
    re = re - w.re;
    im = im - w.im;
    return *this;
}

Complex &Complex::operator*=(Complex w)
{
    const double r = re * w.re - im * w.im;
    im = im * w.re + re * w.im;
    re = r;
    return *this;
}

Complex &Complex::operator*=(double k)
{
    re = k * re;
    im = im * k;
    return *this;
}

Complex &Complex::operator/=(double k)
{
    re = re / k;
    im = im / k;
    return *this;
}

Complex &Complex::operator/=(Complex w)
{
    const double c = w.re;
    const double d = w.im;
    constexpr double nan = NAN;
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

Complex operator-(Complex z)
{
    return {-z.re, -z.im};
}

Complex operator+(Complex z, Complex w)
{
    return z += w;
}

Complex operator-(Complex z, Complex w)
{
    return z -= w;
}

Complex operator*(Complex z, Complex w)
{
    return z *= w;
}

Complex operator*(Complex z, double k)
{
    return z *= k;
}

Complex operator/(Complex z, Complex w)
{
    return z /= w;
}

Complex operator/(Complex z, double k)
{
    return z /= k;
}

double norm(Complex z)
{
    return z.im * z.im + z.re * z.re;
}

double atan2n(double y, double x)
{
    // glibc answers a multiple of pi/4 here; the solver relies on NaN.
    if (std::isinf(y) && std::isinf(x))
        return NAN;
    return std::atan2(y, x);
}

Complex sqrtn(Complex x, double n)
{
    double m = std::hypot(x.re, x.im);
    if (!(m > 0.0))
        return {};
    const double k = 1.0 / n;
    m = std::pow(m, k);
    const double phi = atan2n(x.im, x.re) * k;
    return {std::cos(phi) * m, std::sin(phi) * m};
}

} // namespace Rodtherm
