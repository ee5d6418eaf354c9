/*
 * Solves a quartic in closed form over complex numbers. Ferrari scales it to leading coefficient
 * 1, takes y from FerrariResolvent, and solves the two quadratics that y yields.
 */
#include "numerics/ferrari.hpp"

#include <cmath>

namespace Rodtherm {

namespace {

constexpr Complex w1 {-0.5, 0.8660254037844386};
constexpr Complex w2 {-0.5, -0.8660254037844386};
constexpr double smallestNormal = 2.2250738585072014e-308;

} // namespace

Complex FerrariResolvent(Complex b, Complex c, Complex d, Complex e)
{
    const Complex Q1 = ((c * c + e * 12.0) - (b * 3.0) * d) / 9.0;
    const Complex Q2
            = (((((d * 27.0) * d + ((c * 2.0) * c) * c) + ((b * 27.0) * b) * e) - (c * 72.0) * e) - ((b * 9.0) * c) * d)
            / 54.0;
    const Complex Q3 = sqrtn(Q2 * Q2 - (Q1 * Q1) * Q1, 2.0);

    Complex A = Q2 + Q3;
    Complex B = Q2 - Q3;
    // The larger of the two avoids cancellation between Q2 and Q3; B is then rebuilt from Q1.
    A = norm(B) > norm(A) ? sqrtn(B, 3.0) : sqrtn(A, 3.0);

    Complex y = c / 3.0;
    if (norm(A) > 0.0) {
        B = Q1 / A;
        double best = 0.0;
        for (int i = 0; i < 3; ++i) {
            const Complex candidate = (A + B) + c / 3.0;
            // w1 * w2 = 1, so A * B stays Q1, as Cardano's formula requires.
            A *= w1;
            B *= w2;
            const double score = norm(b * b + (candidate - c) * 4.0);
            // For t^4 - 5t^2 + 4 the candidates are 4, -4 and -5; 4 wins with splitting term 36.
            if (i == 0 || best < score) {
                y = candidate;
                best = score;
            }
        }
    }

    return y;
}

void Ferrari(std::array<Complex, 4> &x, Complex a, Complex b, Complex c, Complex d, Complex e)
{
    a = Complex {1.0, 0.0} / a;
    b *= a;
    c *= a;
    d *= a;
    e *= a;

    const Complex y = FerrariResolvent(b, c, d, e);
    const Complex D = sqrtn(b * b + (y - c) * 4.0, 2.0);
    const double nD = norm(D);
    // NaN fails every comparison, hence its own test.
    if (nD < smallestNormal || std::isnan(nD)) {
        const Complex s = sqrtn(b * b - y * 8.0, 2.0);
        x[0] = (-b + s) / 4.0;
        x[1] = (-b - s) / 4.0;
        return;
    }

    // D divides here, so the near-zero case must have returned already.
    const Complex F = (b * y - d * 2.0) / D;
    const Complex bpD = b + D;
    const Complex s1 = sqrtn(bpD * bpD - (y + F) * 8.0, 2.0);
    x[0] = (-bpD + s1) / 4.0;
    x[1] = (-bpD - s1) / 4.0;
    const Complex bmD = b - D;
    const Complex s2 = sqrtn(bmD * bmD - (y - F) * 8.0, 2.0);
    x[2] = (-bmD + s2) / 4.0;
    x[3] = (-bmD - s2) / 4.0;
}

} // namespace Rodtherm
