// Painting of the control tree: each control paints what its opaque children do not cover,
// then its children in order, each with the canvas moved into its coordinates. Runs on the
// UI thread, or on the render thread under the root's tree lock. A paint callback may
// destroy controls; the walk re-reads the child list and stops when its own control died.
#include "gui/Control.h"
#include "gui/Overlay.h"
#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace gui {

using namespace rects;

void Control::paint(Canvas& canvas) {
    const Color background = backgroundColor.get();
    if (background.alpha != 0) canvas.fillRect(localRect_, background);
}

void Control::paintTree(Canvas& canvas) {
    const Rect r = intersect(localRect_, canvas.clip.get());
    if (isEmpty(r)) return;
    Watch self(this);
    canvas.opacity = alpha.get() * canvas.opacity.get() / 255;
    Rect p = r;
    if (canvas.opacity.get() == 255) p = subtractCover(p, coverRect_);
    if (!isEmpty(p)) {
        canvas.clip = p;
        paint(canvas);
        if (!self.alive()) return;
    }
    canvas.clip = r;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Control* child = children_[i];
        if (!child->visible.get() || child->alpha.get() <= 0) continue;
        CanvasState saved(&canvas);
        const Rect& f = child->frameCopy_;
        canvas.clip = offset(canvas.clip.get(), -f.left, -f.top);
        const Point origin = canvas.origin.get();
        canvas.origin = Point(origin.x + f.left, origin.y + f.top);
        child->paintTree(canvas);
        saved.restore();
        if (!self.alive()) return;
    }
}

void RootControl::paint(Canvas& canvas) {
    Bitmap* background = userInterface()->backgroundBitmap();
    if (background->pixelWidth() < 1 || background->pixelHeight() < 1) {
        canvas.fillRect(localRect(), Color(0xC0, 0xC0, 0xC0, 0xFF));
        return;
    }
    canvas.drawBitmap(background, background->bounds(), Point(0.0f, 0.0f), 255);
}

void RootControl::paintPending(Bitmap& target) {
    if (isEmpty(pendingRegion_)) return;
    // Taken before painting: requests made while painting wait for the next frame.
    const Rect region = takePendingRegion();
    Canvas& canvas = target.canvas();
    canvas.clip = target.bounds();
    canvas.origin = Point(0.0f, 0.0f);
    canvas.clip = region;
    paintTree(canvas);
}

void Overlay::paint(Canvas& canvas) {
    canvas.fillRect(localRect(), tint.get());
    Watch self(this);
    const Point mine = absolutePosition();
    for (std::size_t i = 0; i < paintOrder_.size(); ++i) {
        const OrderEntry e = paintOrder_[i];
        CanvasState saved(&canvas);
        if (e.kind == 1) {
            VirtualGhostControl* g = virtualGhosts_[static_cast<std::size_t>(e.index)];
            if (g->isVisible()) g->paint(canvas);
        } else if (Control* c = realGhosts_[static_cast<std::size_t>(e.index)]; c != nullptr && c->isShowing()) {
            const Point at = c->absolutePosition();
            const float dx = at.x - mine.x + c->localRect().left;
            const float dy = at.y - mine.y + c->localRect().top;
            const Point origin = canvas.origin.get();
            canvas.origin = Point(origin.x + dx, origin.y + dy);
            canvas.clip = intersect(offset(canvas.clip.get(), -dx, -dy), c->localRect());
            c->paintInOverlay(canvas, ghostState(e.index));
        }
        saved.restore();
        if (!self.alive()) return;
    }
}

} // namespace gui
