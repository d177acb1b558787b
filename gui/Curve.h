#pragma once

#include "foundation/GuiTypes.h"

namespace gui {

// y as a function of x, stroked and filled by the canvas.
class ICurve {
public:
    virtual ~ICurve() = default;
    virtual float valueAt(float x) const = 0;
    // Passed on to the devices' curve samplers; every curve here answers false.
    virtual bool isDiscrete() const = 0;
};

class Curve : public ICurve {
public:
    bool isDiscrete() const override { return false; }
};

// y = a + b x + c x^2 + d x^3, evaluated in double.
class Cubic : public Curve {
public:
    Cubic() = default;
    Cubic(double a, double b, double c, double d) : a(a), b(b), c(c), d(d) {}

    float valueAt(float x) const override;

    // Passes through (x1, y1) and (x2, y2) with derivative -s1 at x1 and -s2 at x2: the
    // slopes are given negated, as screen slopes with y growing downwards.
    void fitPointsAndSlopes(double x1, double y1, double s1, double x2, double y2, double s2);
    // Fits `cubic` to the segment from p1 to p2 so that it never overshoots its
    // neighbours p0 and p3; a point that is a peak, a dip or level with a neighbour gets a
    // flat tangent.
    static void fitSmoothSegment(Cubic& cubic, Point p0, Point p1, Point p2, Point p3);

    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
};

// A cubic held at its end values outside [x1, x2]; the owner sets the ends after fitting.
class CubicSegment : public Cubic {
public:
    float valueAt(float x) const override;

    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
};

} // namespace gui
