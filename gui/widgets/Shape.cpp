/*
 * Shape and Image are two decorative controls. Shape paints a border frame, a fill and an optional
 * gradient. It keeps the gradient in a bitmap it owns, and rebuilds that bitmap when the border or
 * gradient properties change, after layout and after a backing-scale change. Image paints a bitmap
 * in one of four stretch modes. It keeps its opaque flag in step with the bitmap's size, offset
 * and hole, and answers hit tests from the alpha of the pixel under the point. Each override that
 * calls a base method first, and then its own work, checks with Watch that the control still
 * exists before that work.
 */
#include "gui/widgets/Shape.h"

#include <algorithm>
#include <cmath>

#include "gui/RectOps.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

namespace {

// Rect edges are compared with a tolerance of 0.001, so float rounding does not make a covering
// bitmap count as uncovering.
bool sameWithin(float a, float b) {
    return std::fabs(a - b) <= 0.001f;
}

int alphaOf(Color c) {
    return c.alpha;
}

} // namespace

// ---- Shape ----

Shape::Shape(UserInterface* ui, Color fill) : Control(ui), fillColor(this, fill) {}

// The cached gradient bitmap belongs to the shape.
Shape::~Shape() {
    delete cache_;
}

// The border is inset on every side. For example, a 100x40 control with a 3-pixel border gives
// (3,3,97,37). A border of 25 on the same control collapses the rect, and an empty Rect is
// returned instead.
Rect Shape::innerRect() const {
    const float b = borderWidth.get();
    const Rect& l = localRect();
    const Rect inner(l.left + b, l.top + b, l.right - b, l.bottom - b);
    return rects::isEmpty(inner) ? Rect() : inner;
}

void Shape::rebuildCache() {
    const Gradient& g = gradient.get();
    // With no stops, or in direct mode, the cache is freed. paint then sees a null cache and draws
    // the gradient itself on each paint.
    if (g.stopCount() == 0 || gradientType.get() == GradientDirect) {
        delete cache_;
        cache_ = nullptr;
        return;
    }
    if (cache_ == nullptr) {
        UserInterface* ui = userInterface();
        cache_ = new Bitmap(ui != nullptr ? &ui->deviceBacking() : nullptr);
    }
    const float b = borderWidth.get();
    // The cache matches the inner area, clamped at zero. For example, 100x40 with a border of 3
    // gives a 94x34 bitmap.
    cache_->setSize(std::max(0.0f, localRect().width() - 2.0f * b), std::max(0.0f, localRect().height() - 2.0f * b));
    cache_->clear();
    cache_->fillGradient(g, cache_->bounds(), gradientDirection.get(), 0.0f, 1.0f, 255);
}

void Shape::propertyChanged(AbstractProperty* property) {
    // Only these properties change the cached pixels. Fill and border colour only need a repaint.
    const bool cached = property == &borderWidth || property == &gradient || property == &gradientDirection ||
                        property == &gradientType;
    if (cached) rebuildCache();
    if (cached || property == &fillColor || property == &borderColor) invalidate(localRect());
    Control::propertyChanged(property);
}

void Shape::backingScaleChanged() {
    // The base call may delete this control, so the cache is rebuilt only if it survived.
    Watch self(this);
    Control::backingScaleChanged();
    if (self.alive()) rebuildCache();
}

void Shape::layout() {
    Watch self(this);
    Control::layout();
    if (self.alive()) rebuildCache();
}

void Shape::paint(Canvas& canvas) {
    const Rect inner = innerRect();
    // Painting goes in layers: the frame first, then the fill (skipped when fully transparent),
    // then the gradient on top.
    if (borderWidth.get() > 0.0f) canvas.drawFrame(inner, borderColor.get(), borderWidth.get());
    if (alphaOf(fillColor.get()) != 0) canvas.fillRect(inner, fillColor.get());
    if (cache_ != nullptr) {
        // A cached gradient is only copied. Without a cache, any stops are filled straight into
        // the inner rect.
        canvas.drawBitmapAt(cache_, inner.topLeft(), 255);
    } else if (gradient.get().stopCount() > 0) {
        canvas.fillGradient(gradient.get(), inner, gradientDirection.get(), 0.0f, 1.0f, 255);
    }
}

// ---- Image ----

Image::Image(UserInterface* ui, Bitmap* bitmap) : Control(ui), bitmap_(bitmap), ownsBitmap_(bitmap == nullptr) {
    // A bitmap passed in sizes the control and is not owned. A null argument creates an owned
    // bitmap, and only that bitmap gets the changed handler.
    if (bitmap_ != nullptr) {
        setSize(bitmap_->bounds().width(), bitmap_->bounds().height());
    } else {
        bitmap_ = new Bitmap(ui != nullptr ? &ui->deviceBacking() : nullptr);
        bitmap_->changed.setHandler(this, &Image::bitmapChanged);
    }
}

Image::~Image() {
    // Only an owned bitmap is deleted. A borrowed one stays with its caller.
    if (ownsBitmap_) delete bitmap_;
}

void Image::bitmapChanged(void* /*sender*/) {
    Watch self(this);
    // setSize and updateOpaque may delete the control. The guard is dismissed before each early
    // return, so it does not touch a dead control.
    UpdateGuard guard(this);
    if (stretchMode.get() == Natural) setSize(bitmap_->bounds().width(), bitmap_->bounds().height());
    if (!self.alive()) {
        guard.dismiss();
        return;
    }
    updateOpaque();
    if (!self.alive()) {
        guard.dismiss();
        return;
    }
    invalidate(localRect());
}

void Image::updateOpaque() {
    const Rect& l = localRect();
    // The bitmap's bounds are shifted by the source offset and clipped to the control. For
    // example, a 200x50 bitmap at offset (20,0) in a 150x50 control gives (-20,0,180,50), which
    // clips to the whole control and so covers it.
    Rect covered = rects::offset(bitmap_->bounds(), -sourceOffset.x, -sourceOffset.y);
    covered = rects::intersect(covered, l);
    const bool covers = sameWithin(covered.left, l.left) && sameWithin(covered.top, l.top) &&
                        sameWithin(covered.right, l.right) && sameWithin(covered.bottom, l.bottom);
    const int mode = stretchMode.get();
    bool result = false;
    // Opaque needs a bitmap without transparency and no hole. It also needs one of three things:
    // full cover, stretching, or centred edges at the control's full height.
    if (!bitmap_->hasTransparency.get() && rects::isEmpty(hole)) {
        result = covers || mode == Stretched ||
                 (mode == CentredStretchedEdges && sameWithin(bitmap_->bounds().height(), l.height()));
    }
    opaque = result;
}

void Image::propertyChanged(AbstractProperty* property) {
    // Only the stretch mode changes the opaque flag. Cap size and minimum offset only change the
    // pixels.
    if (property == &stretchMode) updateOpaque();
    if (property == &stretchMode || property == &capSize || property == &minimumOffset) invalidate(localRect());
    Control::propertyChanged(property);
}

void Image::layout() {
    Watch self(this);
    Control::layout();
    if (self.alive()) updateOpaque();
}

Point Image::centredOrigin() const {
    const Rect b = bitmap_->bounds();
    const Point& minimum = minimumOffset.get();
    // The bitmap is centred but kept at or past minimumOffset. For example, a 100-wide control
    // with a 60-wide bitmap gives x = 20, and a minimum of 30 gives 30. A bitmap wider than the
    // control gives a negative x that the minimum can lift.
    return Point(std::max((localRect().width() - b.width()) / 2.0f, minimum.x),
                 std::max((localRect().height() - b.height()) / 2.0f, minimum.y));
}

void Image::paint(Canvas& canvas) {
    const Rect b = bitmap_->bounds();
    const float w = localRect().width();
    const float h = localRect().height();
    switch (stretchMode.get()) {
    case Natural:
    case NaturalKeepSize:
        if (hole.width() > 0.0f && hole.height() > 0.0f) {
            // The area outside the hole is split into four bands: full-width above, left and right
            // beside it, and full-width below. Each band copies the bitmap pixels at its own
            // position plus the source offset.
            const Rect bands[4] = {
                Rect(0, 0, w, hole.top),
                Rect(0, hole.top, hole.left, hole.bottom),
                Rect(hole.right, hole.top, w, hole.bottom),
                Rect(0, hole.bottom, w, h),
            };
            // A band with no extent, such as a hole touching the top edge, is skipped.
            const bool present[4] = {hole.top > 0.0f, hole.left > 0.0f, w > hole.right, hole.bottom < h};
            for (int i = 0; i < 4; ++i) {
                if (!present[i]) continue;
                const Rect& band = bands[i];
                canvas.drawBitmap(bitmap_, band, Point(band.left + sourceOffset.x, band.top + sourceOffset.y), 255);
            }
        } else {
            canvas.drawBitmapAt(bitmap_, Point(-sourceOffset.x, -sourceOffset.y), 255);
        }
        return;
    case Stretched:
        canvas.drawStretchedBitmap(bitmap_, b, localRect(), 255, capSize.get());
        return;
    default: {
        const Point at = centredOrigin();
        canvas.drawBitmapAt(bitmap_, at, 255);
        if (stretchMode.get() != CentredStretchedEdges) return;
        float n = std::trunc(capSize.get());
        // The edge strips are n pixels wide, 32 when the cap size is 0, with a cap of n/4 (8 for
        // 32). The bitmap's first n columns stretch over the gap on the left, and its last n
        // columns over the gap on the right.
        if (n == 0.0f) n = 32.0f;
        const float cap = static_cast<float>(static_cast<int>(n) / 4);
        if (at.x > 0.0f)
            canvas.drawStretchedBitmap(bitmap_, Rect(0, 0, n, b.height()), Rect(0, at.y, at.x, at.y + b.height()), 255,
                                       cap);
        if (w > at.x + b.width())
            canvas.drawStretchedBitmap(bitmap_, Rect(b.width() - n, 0, b.width(), b.height()),
                                       Rect(at.x + b.width(), at.y, w, at.y + b.height()), 255, cap);
        return;
    }
    }
}

int Image::opacityAt(Point p) const {
    switch (stretchMode.get()) {
    case Natural:
    case NaturalKeepSize:
        // A point inside the hole is never hit, because nothing is painted there.
        if (!rects::isEmpty(hole) && rects::contains(hole, p)) return 0;
        return bitmap_->colorAt(Point(p.x + sourceOffset.x, p.y + sourceOffset.y)).alpha;
    case Stretched:
        return bitmap_->colorAt(stretchedBitmapSourcePoint(p, bitmap_, localRect(), capSize.get())).alpha;
    default: {
        const Point at = centredOrigin();
        const float bw = bitmap_->bounds().width();
        // In the centred modes the column is clamped to the bitmap, so points over the stretched
        // edges take the alpha of the edge column. The row is not clamped.
        const float x = std::max(0.0f, std::min(p.x - at.x, bw - 1.0f));
        return bitmap_->colorAt(Point(x, p.y - at.y)).alpha;
    }
    }
}

} // namespace gui
