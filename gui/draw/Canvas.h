#pragma once

#include "foundation/Property.h"
#include "gui/draw/ICanvas.h"

namespace gui {

class Bitmap;
class Text;

// The drawing entry that controls receive: holds a clip rectangle, an opacity and an origin
// and forwards every call to its target with coordinates moved to the snapped origin,
// clipped, and with alphas multiplied by the opacity. The clip is in local coordinates
// (relative to the origin); a new canvas has an empty clip and draws nothing.
class Canvas : public ICanvas {
public:
    explicit Canvas(ICanvas* target) : target(target) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Property<Rect> clip;
    Property<int> opacity{nullptr, 255};
    Property<Point> origin;
    ICanvas* target;

    void drawBitmap(IBitmap* bitmap, const Rect& target, Point source, int alpha) override;
    void drawMaskedBitmap(IBitmap* bitmap, const Rect& target, Point source, IBitmap* mask, Point maskSource,
                          int alpha) override;
    void drawCurve(const CurveStyle& style, const Rect& target, const Rect& area, Point offset, int orientation,
                   int alpha) override;
    void drawCurveColumns(int mode, ICurve* curve, const Rect& target, const Rect& band, Point offset, Color first,
                          Color second, float minimumFraction) override;
    void fillGradient(const IGradient& gradient, const Rect& rect, int direction, float start, float end,
                      int alpha) override;
    void drawLine(const Rect* clip, Point from, Point to, Color color, float width) override;
    void fillRect(const Rect& rect, Color color) override;
    IDeviceBacking* deviceBacking() override;
    Color colorAt(Point point) override;
    void plot(Point point, Color color) override;

    // The whole bitmap with its top-left corner at `point`.
    void drawBitmapAt(IBitmap* bitmap, Point point, int alpha);
    // The text's rendered bitmap, whole, at (x, y + the text's vertical offset).
    void drawText(Text& text, Point point, int alpha);
    // `rect` is both target and curve area; the alpha is the canvas opacity.
    void drawCurve(const CurveStyle& style, const Rect& rect, Point offset, int orientation);
    void drawCurveFilled(ICurve* curve, const Rect& rect, Point offset, Color lineColor, Color colorAbove,
                         Color colorBelow, float lineWidth, int orientation);
    // Paints `source` (logical, in the bitmap) into `target` of another size: square end caps
    // at least `minimumCap` thick and a tiled middle; both directions give nine pieces.
    void drawStretchedBitmap(Bitmap* bitmap, const Rect& source, const Rect& target, int alpha, float minimumCap);
    // Stretches each half of the bitmap (split along axis 0 = x, 1 = y) into the matching half
    // of the target.
    void drawStretchedBitmapHalves(Bitmap* bitmap, const Rect& target, int alpha, float minimumCap, int axis);
    // Dashes and gaps of `dashLength`; 0 draws one solid strip, a negative length nothing.
    void drawHorizontalDashedLine(float x1, float y, float x2, Color color, float thickness, float dashLength);
    void drawVerticalDashedLine(float x, float y1, float y2, Color color, float thickness, float dashLength);
    // Four strips just outside the rectangle.
    void drawFrame(const Rect& rect, Color color, float thickness);

private:
    struct Frame {
        float sx;   // snapped origin
        float sy;
        Rect clip;  // clip shifted by the snapping residue, local coordinates
    };
    Frame frame();
    int multiplyAlpha(int alpha) const;
};

// For hit tests: the bitmap point that a stretched drawing shows at `point` (relative to the
// target's top-left corner).
Point stretchedBitmapSourcePoint(Point point, const Bitmap* bitmap, const Rect& target, float minimumCap);

// The saved clip, opacity and origin of a canvas; made on the heap before painting a child
// and given back with restore.
class CanvasState {
public:
    explicit CanvasState(Canvas* canvas);
    void restore();

private:
    Canvas* canvas_;
    Rect clip_;
    int opacity_;
    Point origin_;
};

} // namespace gui
