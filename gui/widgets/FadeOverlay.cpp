/*
 * Fades the edges of the area under it. Each of four edge bands is painted either as a colour ramp
 * or as a faded copy of a source bitmap, at the alpha its fader holds at that moment. showEdge
 * flips an edge's shown flag at once and animates its alpha, so hit tests follow the flag while
 * painting follows the alpha. Bitmap sources are copied by rebuildCache into one bitmap per edge,
 * made when first needed. Changes to geometry, source or backing scale only clear cacheValid_, and
 * the next paint rebuilds.
 */
#include "gui/widgets/FadeOverlay.h"

#include <cmath>

#include "gui/Gradient.h"
#include "gui/RectOps.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/AnimateInt.h"

namespace gui {

namespace {

constexpr int kEdgeFadeDuration = 200;

} // namespace

FadeOverlay::FadeOverlay(UserInterface* ui, Animator* animatorToUse) : AnimatedControl(ui) {
    animator = animatorToUse;
    // Any visible part of a band takes hits.
    hitThreshold = 1;
    // The four show properties read the shown flag and write through showEdge, so setting one
    // animates the edge just like a direct call.
    showLeft.bind([this] { return faders_[EdgeLeft].shown; }, [this](bool v) { showEdge(EdgeLeft, v); });
    showRight.bind([this] { return faders_[EdgeRight].shown; }, [this](bool v) { showEdge(EdgeRight, v); });
    showTop.bind([this] { return faders_[EdgeTop].shown; }, [this](bool v) { showEdge(EdgeTop, v); });
    showBottom.bind([this] { return faders_[EdgeBottom].shown; }, [this](bool v) { showEdge(EdgeBottom, v); });
}

FadeOverlay::~FadeOverlay() {
    for (Bitmap*& b : cache_) {
        delete b;
        b = nullptr;
    }
    if (animator != nullptr) {
        // Each fade was started with the address of a fader's alpha, so it is cancelled before
        // that storage goes away.
        for (EdgeFader& f : faders_) animator->cancel(&f.alpha);
    }
}

Rect FadeOverlay::band(int edge) const {
    const float w = localRect().width();
    const float h = localRect().height();
    const float l = fadeLength.get();
    const Rect& inset = edgeInsets.get();
    // Bands lie inside the overlay along each side, fadeLength plus that side's inset deep.
    // Example: width 200, fadeLength 16 and right inset 4 give Rect(180, 0, 200, h). An edge
    // outside 0..3 gives an empty rect.
    switch (edge) {
    case EdgeLeft:
        return Rect(0, 0, l + inset.left, h);
    case EdgeRight:
        return Rect(w - l - inset.right, 0, w, h);
    case EdgeTop:
        return Rect(0, 0, w, l + inset.top);
    case EdgeBottom:
        return Rect(0, h - l - inset.bottom, w, h);
    default:
        return Rect();
    }
}

void FadeOverlay::setSourceBitmap(Bitmap* bitmap, Point offset) {
    source_ = bitmap;
    cacheValid_ = false;
    UserInterface* ui = userInterface();
    if (bitmap != nullptr && ui != nullptr && bitmap == ui->backgroundBitmap()) {
        sourceMode_ = SharedBackground;
    } else if (bitmap != nullptr) {
        sourceMode_ = OtherBitmap;
        sourceOffset_ = offset;
    } else {
        sourceMode_ = ColorRamps;
    }
    appearanceChanged.notify(this);
}

void FadeOverlay::showEdge(int edge, bool show) {
    if (edge < 0 || edge > 3) return;
    EdgeFader& f = faders_[edge];
    if (f.shown == show) return;
    f.shown = show;
    // animateInt is handed this, and what it sets off may destroy the overlay, so nothing is
    // touched afterwards unless the overlay survived.
    Watch self(this);
    animateInt(animator, &f.alpha, show ? f.shownAlpha : f.hiddenAlpha, this, kEdgeFadeDuration, 1);
    if (!self.alive()) return;
    // rebuildCache skips edges whose alpha is 0, so an edge that was hidden at the last rebuild
    // has no bitmap and the cache must be built again.
    if (show && cache_[edge] == nullptr) {
        cacheValid_ = false;
        appearanceChanged.notify(this);
    }
}

void FadeOverlay::propertyChanged(AbstractProperty* property) {
    Watch self(this);
    Control::propertyChanged(property);
    if (!self.alive()) return;
    // Colour only affects ramps, so it repaints without clearing the cache; a frame change clears
    // the cache but sends no notice here.
    if (property == &frame || property == &fadeLength || property == &edgeInsets) cacheValid_ = false;
    if (property == &fadeLength || property == &edgeInsets || property == &color) appearanceChanged.notify(this);
}

int FadeOverlay::edgeAt(Point p) const {
    // Checked left, right, top, bottom, so in a corner where shown bands overlap the first one
    // wins. An edge that is fading out takes no hits, because its flag is already false.
    for (int edge = 0; edge < 4; ++edge) {
        if (faders_[edge].shown && rects::contains(band(edge), p)) return edge;
    }
    return NoEdge;
}

int FadeOverlay::opacityAt(Point p) const {
    const int edge = edgeAt(p);
    if (edge == NoEdge) return 0;
    const Rect b = band(edge);
    const bool horizontal = edge == EdgeLeft || edge == EdgeRight;
    const float length = horizontal ? b.width() : b.height();
    // t runs 0..1 from the band's left or top. Example: a left band 20 wide and x = 5 give t =
    // 0.25 and opacity 191. The ramp ignores the fader's alpha at that moment.
    const float t = length > 0.0f ? (horizontal ? p.x - b.left : p.y - b.top) / length : 0.0f;
    const float opacity = edge == EdgeLeft || edge == EdgeTop ? (1.0f - t) * 255.0f : t * 255.0f;
    return static_cast<int>(opacity);
}

void FadeOverlay::mouseMoved(Point point, int flags) {
    Watch self(this);
    Control::mouseMoved(point, flags);
    if (!self.alive()) return;
    const int edge = edgeAt(point);
    if (edge == hoveredEdge_) return;
    hoveredEdge_ = edge;
    hoveredEdgeChanged.notify(this);
}

void FadeOverlay::mouseExited() {
    hoveredEdge_ = NoEdge;
    Watch self(this);
    hoveredEdgeChanged.notify(this);
    if (self.alive()) Control::mouseExited();
}

void FadeOverlay::backingScaleChanged() {
    Watch self(this);
    Control::backingScaleChanged();
    // The cached bitmaps were made for the old backing scale.
    if (self.alive()) cacheValid_ = false;
}

void FadeOverlay::rebuildCache() {
    UserInterface* ui = userInterface();
    Point shift = sourceOffset_;
    // The piece of the shared background is offset by the overlay's absolute position, not by the
    // stored offset.
    if (sourceMode_ == SharedBackground) shift = absolutePosition();
    for (int edge = 0; edge < 4; ++edge) {
        const Rect b = band(edge);
        // Skipped edges keep any bitmap they already had. source_ is non-null here because paint
        // calls this only outside ColorRamps and with a source.
        if (rects::isEmpty(b) || faders_[edge].alpha == 0) continue;
        if (cache_[edge] == nullptr) cache_[edge] = new Bitmap(ui != nullptr ? &ui->deviceBacking() : nullptr);
        cache_[edge]->copyWithFade(*source_, rects::offset(b, shift.x, shift.y), edge);
    }
    cacheValid_ = true;
}

void FadeOverlay::paint(Canvas& canvas) {
    for (int edge = 0; edge < 4; ++edge) {
        const Rect b = band(edge);
        const int a = faders_[edge].alpha;
        if (rects::isEmpty(b) || a == 0) continue;
        if (sourceMode_ == ColorRamps || source_ == nullptr) {
            const Color c = color.get();
            Color full = c;
            // The fade alpha scales the colour's own alpha: c.alpha 200 at a = 128 gives
            // round(100.4) = 100.
            full.alpha = static_cast<std::uint8_t>(std::lround(static_cast<float>(c.alpha) * static_cast<float>(a) / 255.0f));
            Color clear = c;
            clear.alpha = 0;
            Gradient ramp;
            ramp.addStop(clear, 0.0f);
            ramp.addStop(full, 1.0f);
            canvas.fillGradient(ramp, b, edge, 0.0f, 1.0f, 255);
            continue;
        }
        if (!cacheValid_) rebuildCache();
        if (cache_[edge] != nullptr) canvas.drawBitmapAt(cache_[edge], b.topLeft(), a);
    }
}

} // namespace gui
