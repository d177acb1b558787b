/*
 * Evaluates and fits cubics y(x) for drawing. The fitting routines only write the power-basis
 * coefficients a to d, which valueAt then reads. A CubicSegment's end points are set separately
 * and hold its value outside them.
 */
#include "gui/Curve.h"

#include <algorithm>

namespace gui {

float Cubic::valueAt(float x) const {
    const double v = x;
    const double v2 = v * v;
    // Equals a + b x + c x^2 + d x^3, grouped so that x^2 is computed once.
    return static_cast<float>((v2 * d + b) * v + v2 * c + a);
}

void Cubic::fitPointsAndSlopes(double x1, double y1, double s1, double x2, double y2, double s2) {
    const double g = x2 * x2;
    const double h = x1 * x1;
    const double l = 3 * h;
    const double e = x2 - x1;
    const double m = x2 * g - x1 * h - l * e;
    const double o = y2 - y1 + s1 * e;
    const double r = 2 * x1 * e + h - g;
    // Solves the four linear conditions (two values, two derivatives) for c first, then gets d, b
    // and a by back substitution.
    c = ((s1 - s2) * m - (3 * g - l) * o) / ((3 * g - l) * r + 2 * e * m);
    d = (c * r + o) / m;
    b = -s1 - d * l - 2 * x1 * c;
    a = y1 - x1 * h * d - c * h - b * x1;
}

void Cubic::fitSmoothSegment(Cubic& cubic, Point p0, Point p1, Point p2, Point p3) {
    const double x1 = p1.x;
    const double y1 = p1.y;
    const double x2 = p2.x;
    const double y2 = p2.y;
    const double dy = y2 - y1;
    // Bezier control values one and two thirds along; equal to the end values they give
    // flat tangents.
    double g = y1;
    double h = y2;
    if (x2 > x1) {
        const double width = x2 - x1;
        // The incoming slope is blended only when p1 lies strictly between p0 and p2. The slope is
        // scaled to this segment's width. E.g. y0 -3, y1 0, y2 3 at equal spacing gives r 3 and g
        // 1, a straight line.
        if ((p0.y < y1 && y1 < y2) || (p0.y > y1 && y1 > y2)) {
            const double r = (y1 - p0.y) * width / std::max(x1 - p0.x, 1.0);
            g = y1 + (2.0 / 3.0) * dy * r / (dy + r);
        }
        if ((y1 < y2 && y2 < p3.y) || (y1 > y2 && y2 > p3.y)) {
            const double r = (p3.y - y2) * width / std::max(p3.x - x2, 1.0);
            h = y2 - (2.0 / 3.0) * dy * r / (dy + r);
        }
    }
    // Expands the Bezier polynomial y1 + k1 t + k2 t^2 + k3 t^3, with t = (x - x1) / width, by
    // substituting t = L x + u.
    const double L = 1.0 / std::max(x2 - x1, 1.0);
    const double k3 = 3 * g - y1 - 3 * h + y2;
    const double k2 = 3 * y1 - 6 * g + 3 * h;
    const double k1 = 3 * g - 3 * y1;
    const double u = -x1 * L;
    cubic.d = L * L * L * k3;
    cubic.c = 3 * k3 * L * L * u + k2 * L * L;
    cubic.b = 3 * k3 * L * u * u + 2 * k2 * L * u + k1 * L;
    cubic.a = k3 * u * u * u + k2 * u * u + k1 * u + y1;
}

float CubicSegment::valueAt(float x) const {
    if (x <= x1) return y1;
    if (x >= x2) return y2;
    return Cubic::valueAt(x);
}

} // namespace gui
