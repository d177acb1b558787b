#include "dsp/sr/EllipticFunctions.h"

#include <cmath>
#include <numbers>

double jacobiAmplitude(double u, double m) {
    constexpr int maxSteps = 16;
    double a[maxSteps + 1];
    double c[maxSteps + 1];
    a[0] = 1.0;
    double b = std::sqrt(1.0 - m);
    c[0] = std::sqrt(m);
    int n = 0;
    while (n < maxSteps && !(c[n] / a[n] < 1e-8)) {
        a[n + 1] = (a[n] + b) * 0.5;
        c[n + 1] = (a[n] - b) * 0.5;
        b = std::sqrt(a[n] * b);
        ++n;
    }
    double phi = std::ldexp(a[n] * u, n);
    for (int i = n; i >= 1; --i) phi = (phi + std::asin(c[i] / a[i] * std::sin(phi))) * 0.5;
    return phi;
}

double ellipticIntegralF(double x, double kc) {
    if (x == 0.0) return 0.0;
    // The iteration below measures the angle from the positive axis, so a negative tangent
    // would land in the second quadrant; F is odd in phi, so fold the sign out instead.
    if (x < 0.0) return -ellipticIntegralF(-x, kc);
    kc = std::fabs(kc);
    // k = 1: the iteration cannot converge (kc stays 0), but the integral has a closed form.
    if (kc == 0.0) return std::asinh(x);
    double y = 1.0 / x;
    double m = 1.0;
    double l = 0.0;
    for (int step = 0; step < 16; ++step) {
        const double e = m * kc;
        const double g = m;
        m += kc;
        y -= e / y;
        if (y == 0.0) y = std::sqrt(e) * 1e-10;
        if (std::fabs(g - kc) >= 1.2e-7 * m) {
            kc = 2.0 * std::sqrt(e);
            l = 2.0 * l + (y < 0.0 ? 1.0 : 0.0);
        } else {
            break;
        }
    }
    if (y < 0.0) l += 1.0;
    return (std::atan(m / y) + l * std::numbers::pi) / m;
}
