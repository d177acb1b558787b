#pragma once

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Animation.h"

namespace gui {

class Bitmap;

// Laid over a scrolling view, fades each shown edge into the background: a band along the edge
// whose opacity runs from nothing on the inner side to full at the outer edge. The band is a
// colour ramp, or a piece of a source bitmap (another bitmap at an offset, or the interface's
// shared background under the overlay) with an alpha ramp, cached per edge. Each edge fades in
// and out over 200 ms. The overlay tells which edge the pointer is over and takes presses on the
// visible part of the bands. UI thread.
class FadeOverlay : public AnimatedControl {
public:
    enum Edge : int { EdgeLeft = 0, EdgeRight = 1, EdgeTop = 2, EdgeBottom = 3, NoEdge = 4 };
    enum SourceMode : int { ColorRamps = 0, OtherBitmap = 1, SharedBackground = 2 };

    FadeOverlay(UserInterface* ui, Animator* animator);
    ~FadeOverlay() override;

    Property<Color> color{this, Color(0, 0, 0, 255)};
    // Extra length of the left, top, right and bottom bands.
    Property<Rect> edgeInsets{this, Rect()};
    Property<float> fadeLength{this, 16};
    DelegatingProperty<bool> showTop;
    DelegatingProperty<bool> showBottom;
    DelegatingProperty<bool> showRight;
    DelegatingProperty<bool> showLeft;

    // Fired when the look changed; the owner repaints on it.
    NotifyEvent appearanceChanged;
    NotifyEvent hoveredEdgeChanged;

    // Null gives colour ramps. The bitmap is not owned; the offset counts only for a bitmap
    // other than the interface's shared background, which follows the overlay's position.
    void setSourceBitmap(Bitmap* bitmap, Point offset);
    void showEdge(int edge, bool show);

    // The band of an edge in overlay coordinates.
    Rect band(int edge) const;
    bool edgeShown(int edge) const { return faders_[edge].shown; }
    int edgeAlpha(int edge) const { return faders_[edge].alpha; }
    int hoveredEdge() const { return hoveredEdge_; }
    int sourceMode() const { return sourceMode_; }
    Bitmap* cachedEdge(int edge) const { return cache_[edge]; }
    bool cacheValid() const { return cacheValid_; }

    void propertyChanged(AbstractProperty* property) override;
    int opacityAt(Point local) const override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void backingScaleChanged() override;
    void paint(Canvas& canvas) override;

private:
    struct EdgeFader {
        bool shown = false;
        int alpha = 0;
        int hiddenAlpha = 0;
        int shownAlpha = 255;
    };

    int edgeAt(Point local) const;
    void rebuildCache();

    EdgeFader faders_[4];
    int sourceMode_ = ColorRamps;
    Bitmap* source_ = nullptr;
    Point sourceOffset_;
    Bitmap* cache_[4] = {nullptr, nullptr, nullptr, nullptr};
    bool cacheValid_ = false;
    int hoveredEdge_ = NoEdge;
};

} // namespace gui
