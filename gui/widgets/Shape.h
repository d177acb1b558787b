#pragma once

#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Control.h"
#include "gui/Gradient.h"

namespace gui {

class Bitmap;

// A decorative rectangle: a frame of one colour just inside the control, a fill of another and
// optionally a gradient over the inside, which by default is rendered once into a cached bitmap
// at device resolution and copied at each paint. UI thread.
class Shape : public Control {
public:
    enum GradientType : int { GradientCached = 0, GradientDirect = 1 };

    Shape(UserInterface* ui, Color fill);
    ~Shape() override;

    Property<Color> fillColor;
    Property<Color> borderColor{this, Color(0, 0, 0, 255)};
    Property<float> borderWidth{this, 0};
    Property<Gradient> gradient{this, Gradient()};
    Property<Direction> gradientDirection{this, DirectionBottom};
    Property<GradientType> gradientType{this, GradientCached};

    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    void paint(Canvas& canvas) override;
    void layout() override;

    const Bitmap* cachedGradient() const { return cache_; }

private:
    Rect innerRect() const;
    void rebuildCache();

    Bitmap* cache_ = nullptr;
};

// Shows a bitmap at its natural size (optionally sizing the control to it, with a source offset
// and a hole left undrawn), stretched with fixed end caps, or centred with stretched edges, and
// takes hits only where the bitmap's pixel under the pointer is opaque enough. UI thread.
class Image : public Control {
public:
    enum StretchMode : int { Natural = 0, NaturalKeepSize = 1, Stretched = 2, CentredStretchedEdges = 3 };

    // With a bitmap the image shows it without owning it and takes its size; with null it owns
    // an empty bitmap that the owner loads an image into.
    Image(UserInterface* ui, Bitmap* bitmap);
    ~Image() override;

    Property<Point> minimumOffset{this, Point()};
    Property<float> capSize{this, 0};
    Property<StretchMode> stretchMode{this, Natural};

    // Set by the owner, followed by updateOpaque.
    Rect hole;
    Point sourceOffset;

    Bitmap* bitmap() const { return bitmap_; }
    bool ownsBitmap() const { return ownsBitmap_; }
    void updateOpaque();

    void propertyChanged(AbstractProperty* property) override;
    int opacityAt(Point local) const override;
    void paint(Canvas& canvas) override;
    void layout() override;

private:
    void bitmapChanged(void* sender);
    Point centredOrigin() const;

    Bitmap* bitmap_;
    bool ownsBitmap_;
};

} // namespace gui
