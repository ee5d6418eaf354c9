#include "numerics/complex.hpp"

#include <cmath>

namespace Rodtherm {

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
