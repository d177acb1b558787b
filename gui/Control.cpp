/*
 * Implements the control tree: children kept in paint order under an attached parent, and a frame
 * property from which the bound geometry properties are derived. Reactions to property changes
 * keep repaint and notification state in step with the frame. Repaints collect in a dirty
 * rectangle clipped to the control and are pushed into the parent's coordinates on update. An
 * opaque rectangle, built from the control's own opacity or from a merged cover of its children,
 * lets painting skip covered area. Changes reach the parent and registered observers through
 * childChanged, and since a callback may destroy the control, steps after one check a Watch first.
 */
#include "gui/Control.h"

#include <algorithm>
#include <cmath>

#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"

namespace gui {

using namespace rects;

Control::Control(UserInterface* ui) : Component(ui) {
    // Every setter writes frame, so frameChanged runs once per change. Example: with width 100,
    // setting center.x to 200 puts left at 150.
    center.bind(
        [this] {
            const Rect& f = frame.get();
            return Point(f.left + localRect_.width() / 2.0f, f.top + localRect_.height() / 2.0f);
        },
        [this](Point c) { setPosition(Point(c.x - localRect_.width() / 2.0f, c.y - localRect_.height() / 2.0f)); });
    height.bind([this] { return localRect_.height(); }, [this](float h) { setSize(localRect_.width(), h); });
    x.bind([this] { return frame.get().left; }, [this](float v) { setX(v); });
    position.bind([this] { return Point(frame.get().left, frame.get().top); }, [this](Point p) { setPosition(p); });
    size.bind([this] { return Point(localRect_.width(), localRect_.height()); }, [this](Point s) { setSize(s); });
    y.bind([this] { return frame.get().top; }, [this](float v) { setY(v); });
    width.bind([this] { return localRect_.width(); }, [this](float w) { setSize(w, localRect_.height()); });
}

Control::~Control() {
    // From here on the control makes no calls into its own (already destroyed) overrides or
    // event handlers, and watches of it answer dead.
    destroying_ = true;
    *alive_ = false;
    unlinkAll();
    observers_.clear();
    UserInterface* ui = userInterface();
    // While the interface is being destroyed, the root is left alone.
    if (ui != nullptr && !ui->destroying()) {
        RootControl* r = root();
        if (r != nullptr && r != this && !r->destroying_) {
            // The root must not hand a gesture end or a single click to a dead control.
            r->forgetControl(this);
            // Capture is released only when this control holds it.
            if (captureState_ != 0 && r->captureControl_ == this) r->setCapture(nullptr);
        }
    }
    // Set so that each orphaned child's parentChanged leaves the swapped-out list alone instead of
    // erasing from it.
    deletingChildren_ = true;
    std::vector<Control*> orphans;
    orphans.swap(children_);
    for (Control* child : orphans) {
        // A child listed here but attached elsewhere keeps its parent.
        if (child->attachedParent_ != this) continue;
        child->parent.value = nullptr;
        // The value is written directly and the reaction called by hand, so the child detaches and
        // reports ParentSet.
        child->propertyChanged(&child->parent);
    }
    if (parent.value != nullptr) {
        parent.value = nullptr;
        // Called directly, so the control leaves its parent's list, hover and focus, and the
        // parent repaints the vacated frame.
        parentChanged();
    }
}

Dialog::~Dialog() {
    // The children are deleted while the dialog is still whole, rather than being orphaned by the
    // Control destructor.
    deleteChildren();
}

RootControl* Control::root() const {
    UserInterface* ui = userInterface();
    return ui != nullptr ? ui->rootControl() : nullptr;
}

bool Control::interfaceDestroying() const {
    UserInterface* ui = userInterface();
    return ui == nullptr || ui->destroying();
}

// ---- Tree ----

void Control::setParent(Control* newParent) {
    // The reaction runs unconditionally, so setting the same parent again moves the control to the
    // parent's insertionIndex.
    parent.value = newParent;
    propertyChanged(&parent);
}

void Control::parentChanged() {
    Watch self(this);
    Control* old = attachedParent_;
    // A parent that is deleting its children has already taken this control off its list.
    if (old != nullptr && !old->deletingChildren_) {
        auto it = std::find(old->children_.begin(), old->children_.end(), this);
        if (it != old->children_.end()) old->children_.erase(it);
        Watch oldWatch(old);
        if (old->hoverChild_ == this) {
            setHoverTarget(nullptr);
            if (!oldWatch.alive()) return;
            // Hover falls back to the parent itself.
            old->hoverChild_ = old;
        }
        if (old->focusChild_ == this) old->focusChild_ = nullptr;
        // frameCopy_ still holds the frame in the old parent's coordinates, which is the area the
        // control vacates.
        old->invalidate(frameCopy_);
        old->childChanged(this, ChildRemoved);
        if (!oldWatch.alive()) return;
        old->updateOpaqueArea();
        if (!self.alive()) return;
    }
    attachedParent_ = parent.value;
    if (Control* p = attachedParent_; p != nullptr) {
        const int count = static_cast<int>(p->children_.size());
        const int index = p->insertionIndex;
        // An insertionIndex outside 0..count-1 appends, so the new child paints on top. Example:
        // index 1 among three children puts it second.
        if (index < 0 || index >= count) {
            p->children_.push_back(this);
        } else {
            p->children_.insert(p->children_.begin() + index, this);
        }
        Watch parentWatch(p);
        p->invalidate(frameCopy_);
        p->childChanged(this, ChildAdded);
        if (!parentWatch.alive()) return;
        p->updateOpaqueArea();
        if (!self.alive()) return;
    }
    tellParentAndObservers(ParentSet, false);
}

void Control::moveChild(Control* child, int index) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    const int count = static_cast<int>(children_.size());
    const int current = static_cast<int>(it - children_.begin());
    // index may equal count, which moves the child to the end.
    if (index < 0 || index > count || index == current) return;
    // Example: in A B C D, moving A to 3 erases it (B C D) and inserts it at 2, giving B C A D.
    children_.erase(it);
    // Above its own place the child lands just before the child that held the index.
    children_.insert(children_.begin() + (index < current ? index : index - 1), child);
}

void Control::deleteChildren() {
    deletingChildren_ = true;
    // Children are taken from the back and their subtrees emptied before each delete; with
    // deletingChildren_ set, each child's destructor leaves this list alone.
    while (!children_.empty()) {
        Control* child = children_.back();
        children_.pop_back();
        child->deleteChildren();
        delete child;
    }
    // A hover child that was set falls back to the control itself; childChanged then receives a
    // null child.
    if (hoverChild_ != nullptr) hoverChild_ = this;
    focusChild_ = nullptr;
    deletingChildren_ = false;
    Watch self(this);
    invalidate(localRect_);
    childChanged(nullptr, ChildRemoved);
    if (!self.alive()) return;
    updateOpaqueArea();
}

void Control::observeAncestors() {
    // Registers with every current ancestor and links to each one, so that when this control is
    // destroyed each ancestor drops it from its observers.
    for (Control* a = attachedParent_; a != nullptr; a = a->attachedParent_) {
        a->addObserver(this);
        watch(a);
    }
}

void Control::addObserver(Control* observer) {
    if (observer == nullptr) return;
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void Control::componentDeleted(Component* other) {
    // Removes a destroyed linked component from the observers, so tellParentAndObservers no longer
    // calls it.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), other), observers_.end());
}

void Control::tellParentAndObservers(int code, bool parentToo) {
    Watch self(this);
    if (parentToo && attachedParent_ != nullptr) {
        attachedParent_->childChanged(this, code);
        if (!self.alive()) return;
    }
    // An observer may add or remove observers while it is told.
    for (std::size_t i = 0; i < observers_.size(); ++i) {
        observers_[i]->childChanged(this, code);
        if (!self.alive()) return;
    }
}

// ---- Geometry ----

void Control::setBounds(float left, float top, float w, float h) {
    // Width and height become right and bottom: setBounds(10, 20, 100, 50) gives (10, 20, 110,
    // 70).
    frame = Rect(left, top, left + w, top + h);
}

void Control::setX(float value) {
    const Rect& f = frame.get();
    // The width comes from localRect_, the size at the last frame change.
    frame = Rect(value, f.top, value + localRect_.width(), f.bottom);
}

void Control::setY(float value) {
    const Rect& f = frame.get();
    frame = Rect(f.left, value, f.right, value + localRect_.height());
}

void Control::setPosition(Point p) {
    frame = Rect(p.x, p.y, p.x + localRect_.width(), p.y + localRect_.height());
}

void Control::setSize(float w, float h) {
    const Rect& f = frame.get();
    frame = Rect(f.left, f.top, f.left + w, f.top + h);
}

Point Control::absolutePosition() const {
    Point p;
    // Sums the frame offsets of this control and of each ancestor below the topmost one; the
    // topmost control's own frame is left out.
    for (const Control* c = this; c != nullptr && c->attachedParent_ != nullptr; c = c->attachedParent_) {
        p.x += c->frameCopy_.left;
        p.y += c->frameCopy_.top;
    }
    return p;
}

bool Control::isShowing() const {
    if (!visible.get() || alpha.get() <= 0) return false;
    Rect r = localRect_;
    if (isEmpty(r)) return false;
    // Clips the rectangle up the tree in each parent's coordinates. A parent with an empty local
    // rect does not clip.
    for (const Control* c = this; c->attachedParent_ != nullptr; c = c->attachedParent_) {
        const Control* p = c->attachedParent_;
        if (!p->visible.get() || p->alpha.get() <= 0) return false;
        r = offset(r, c->frameCopy_.left, c->frameCopy_.top);
        if (!isEmpty(p->localRect_)) r = intersect(r, p->localRect_);
        if (isEmpty(r)) return false;
    }
    return true;
}

bool Control::isPointShowing(Point local) const {
    if (!visible.get() || alpha.get() <= 0) return false;
    Rect r = localRect_;
    Point pt = local;
    // The same walk as isShowing, with the point carried along and tested against the clipped
    // rectangle at each level.
    if (!contains(r, pt)) return false;
    for (const Control* c = this; c->attachedParent_ != nullptr; c = c->attachedParent_) {
        const Control* p = c->attachedParent_;
        if (!p->visible.get() || p->alpha.get() <= 0) return false;
        r = offset(r, c->frameCopy_.left, c->frameCopy_.top);
        pt = Point(pt.x + c->frameCopy_.left, pt.y + c->frameCopy_.top);
        if (!isEmpty(p->localRect_)) r = intersect(r, p->localRect_);
        if (!contains(r, pt)) return false;
    }
    return true;
}

bool Control::hitTest(Point local) const {
    // Opacity and alpha each run 0..255, and the threshold is scaled by 255 to match their
    // product. Example: a threshold of 100 needs more than 25500, and alpha 128 at full opacity
    // gives 32640.
    return contains(localRect_, local) &&
           opacityAt(local) * alpha.get() > hitThreshold.get() * 255;
}

Control* Control::childAt(Point local) const {
    // Walks from the last child, the one painted on top, and returns the first direct child hit;
    // hidden and disabled children are skipped.
    for (std::size_t i = children_.size(); i-- > 0;) {
        Control* child = children_[i];
        if (!child->visible.get() || !child->enabled.get()) continue;
        Point p(local.x - child->frameCopy_.left, local.y - child->frameCopy_.top);
        if (child->hitTest(p)) return child;
    }
    return nullptr;
}

// ---- Property reactions ----

void Control::propertyChanged(AbstractProperty* property) {
    if (property == &frame) {
        frameChanged();
    } else if (property == &alpha) {
        Watch self(this);
        // invalidate does nothing for a fully transparent control, so wholeRepaint marks the area
        // directly. It still runs when the alpha drops to 0, so that what was drawn is cleared.
        if (visible.get()) {
            wholeRepaint();
            updateOpaqueArea();
            if (!self.alive()) return;
        }
        tellParentAndObservers(AlphaChanged, true);
    } else if (property == &visible) {
        Watch self(this);
        // Likewise the area repaints on both showing and hiding, as long as the alpha is above 0.
        if (alpha.get() > 0) {
            wholeRepaint();
            updateOpaqueArea();
            if (!self.alive()) return;
        }
        tellParentAndObservers(VisibilityChanged, true);
    } else if (property == &parent) {
        parentChanged();
    } else if (property == &opaque) {
        updateOpaqueArea();
    } else if (property == &backgroundColor) {
        invalidate(localRect_);
    }
}

void Control::frameChanged() {
    Watch self(this);
    bool sizeChanged = false;
    {
        UpdateGuard guard(this);
        // The old area is marked before localRect_ changes, and the new one after.
        invalidate(localRect_);
        const float oldWidth = localRect_.width();
        const float oldHeight = localRect_.height();
        const Rect f = frame.get();
        localRect_ = Rect(0.0f, 0.0f, f.width(), f.height());
        // What was pending keeps its place in the parent.
        if (!isEmpty(dirtyRect_))
            dirtyRect_ = offset(dirtyRect_, frameCopy_.left - f.left, frameCopy_.top - f.top);
        // Example for the shift above: moving left from 10 to 30 shifts a pending (0, 0, 5, 5) to
        // (-20, 0, -15, 5), the same place in the parent.
        frameCopy_ = f;
        invalidate(localRect_);
        const float newWidth = localRect_.width();
        const float newHeight = localRect_.height();
        // A change under 0.01 still counts when it crosses a whole number: 9.995 to 10.0 changes
        // the truncated width from 9 to 10.
        sizeChanged = std::fabs(newWidth - oldWidth) > 0.01f || std::fabs(newHeight - oldHeight) > 0.01f ||
                      std::trunc(newWidth) != std::trunc(oldWidth) || std::trunc(newHeight) != std::trunc(oldHeight);
        if (sizeChanged) {
            anchorChildren(oldWidth, oldHeight);
            if (self.alive()) layout();
            if (self.alive()) updateOpaqueArea();
            if (!self.alive()) {
                guard.dismiss();
                return;
            }
        }
    }
    if (!self.alive()) return;
    // A parent's cover is built from its children's positions: an opaque child that moved
    // would otherwise leave a stale cover behind, and painting would skip uncovered area.
    if (attachedParent_ != nullptr && !isEmpty(opaqueRect_)) {
        attachedParent_->updateOpaqueArea();
        if (!self.alive()) return;
    }
    tellParentAndObservers(FrameChanged, true);
}

void Control::wholeRepaint() {
    // Unlike invalidate, this makes no visibility or alpha test.
    dirtyRect_ = unite(dirtyRect_, localRect_);
    changed();
}

void Control::anchorChildren(float oldWidth, float oldHeight) {
    // Re-entry through a child's frame change is ignored.
    if (anchoring_) return;
    anchoring_ = true;
    Watch self(this);
    const float dw = localRect_.width() - oldWidth;
    const float dh = localRect_.height() - oldHeight;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Control* child = children_[i];
        const int a = child->anchors.get();
        // Anchors 3 (left and top only) keep the child's frame as it is, so the frame is not
        // written at all.
        if (a == 3) continue;
        Rect f = child->frame.get();
        // Right (bottom) alone moves, both stretch, neither centres, left (top) alone stays.
        if ((a & 4) != 0) {
            // Example: with dw = 20, anchors 4 moves a child from 10..50 to 30..70, anchors 5
            // stretches it to 10..70, and anchors 0 centres it at 20..60.
            f.right += dw;
            if ((a & 1) == 0) f.left += dw;
        } else if ((a & 1) == 0) {
            f.left += dw / 2.0f;
            f.right += dw / 2.0f;
        }
        if ((a & 8) != 0) {
            f.bottom += dh;
            if ((a & 2) == 0) f.top += dh;
        } else if ((a & 2) == 0) {
            f.top += dh / 2.0f;
            f.bottom += dh / 2.0f;
        }
        child->frame = f;
        if (!self.alive()) return;
    }
    anchoring_ = false;
}

// ---- Repaint requests and the opaque area ----

void Control::invalidate(Rect local) {
    // Hidden or fully transparent controls collect no dirty area, and the rectangle is clipped to
    // the control's bounds.
    if (!visible.get() || alpha.get() == 0) return;
    dirtyRect_ = unite(dirtyRect_, intersect(local, localRect_));
    changed();
}

void Control::update() {
    UpdatedObject::update();
    // The pending area is cleared before it is handed on, so a re-entrant change starts a fresh
    // one.
    if (!isEmpty(dirtyRect_)) {
        const Rect pending = dirtyRect_;
        dirtyRect_ = Rect();
        invalidateInParent(pending);
    }
}

void Control::invalidateInParent(Rect rect) {
    Control* p = attachedParent_;
    // A hidden or fully transparent parent takes no repaint, and the area is clipped to the
    // parent's bounds in its coordinates.
    if (p == nullptr || !p->visible.get() || p->alpha.get() < 1) return;
    Rect r = intersect(offset(rect, frameCopy_.left, frameCopy_.top), p->localRect_);
    p->dirtyRect_ = unite(p->dirtyRect_, r);
    p->changed();
}

bool Control::compareTopLeft(const Rect& a, const Rect& b) {
    // Orders by top, then by left, so the cover is built from top to bottom.
    return a.top < b.top || (a.top == b.top && a.left < b.left);
}

void Control::updateOpaqueArea() {
    std::vector<Rect> rects;
    for (Control* child : children_) {
        const Rect& o = child->opaqueRect_;
        if (!isEmpty(o)) rects.push_back(offset(o, child->frameCopy_.left, child->frameCopy_.top));
    }
    // stable_sort keeps child order for equal top-left corners.
    std::stable_sort(rects.begin(), rects.end(), compareTopLeft);
    Rect cover;
    for (const Rect& r : rects) {
        if (isEmpty(cover)) {
            cover = r;
        } else if (r.left > cover.right || r.right < cover.left || r.top > cover.bottom || r.bottom < cover.top) {
            // Rectangles that do not touch cannot be merged into one cover.
            cover = Rect();
        } else {
            // Touching rectangles give two candidates: a joins the horizontal spans over the
            // shared rows, and b joins the vertical spans over the shared columns. The larger
            // wins. Example: cover (0, 0, 100, 50) and r (0, 40, 100, 80) give a = (0, 40, 100,
            // 50) with area 1000 and b = (0, 0, 100, 80) with area 8000, so b is kept.
            const Rect a(std::min(r.left, cover.left), std::max(r.top, cover.top), std::max(r.right, cover.right),
                         std::min(r.bottom, cover.bottom));
            const Rect b(std::max(r.left, cover.left), std::min(r.top, cover.top), std::min(r.right, cover.right),
                         std::max(r.bottom, cover.bottom));
            auto area = [](const Rect& x) { return isEmpty(x) ? 0.0f : x.width() * x.height(); };
            cover = area(a) >= area(b) ? a : b;
        }
    }
    coverRect_ = intersect(cover, localRect_);
    Rect own;
    // Only a visible, fully opaque control covers anything: all of itself when opaque is set,
    // otherwise what its children cover.
    if (visible.get() && alpha.get() == 255) own = opaque.get() ? localRect_ : coverRect_;
    // An unchanged result stops here, so the parent is not told and the update goes no further up
    // the tree.
    if (!property_detail::differs(own, opaqueRect_)) return;
    opaqueRect_ = own;
    tellParentAndObservers(OpaqueAreaChanged, true);
}

Rect Control::subtractCover(Rect p, Rect cover) {
    const Rect c = intersect(cover, p);
    if (isEmpty(c)) return p;
    // Trims p only when the cover spans one whole side and reaches an edge; a cover in the middle
    // leaves p unchanged. Example: p (0, 0, 100, 100) less (0, 0, 30, 100) gives (30, 0, 100,
    // 100).
    if (c.top <= p.top && c.bottom >= p.bottom) {
        if (c.left <= p.left) {
            p.left = c.right;
        } else if (c.right >= p.right) {
            p.right = c.left;
        }
    } else if (c.left <= p.left && c.right >= p.right) {
        if (c.top <= p.top) {
            p.top = c.bottom;
        } else if (c.bottom >= p.bottom) {
            p.bottom = c.top;
        }
    }
    return p;
}

// ---- Default virtual operations ----

void Control::clicked() {
    clickedEvent.notify(this);
}

void Control::dragNotification(int phase) {
    // Only phase 2 fires the dropped event.
    if (phase == 2) droppedEvent.notify(this);
}

Rect Control::localBounds() const {
    return localRect_;
}

void Control::singleClicked() {
    singleClickedEvent.notify(this);
}

void Control::captureLost() {
    // Clears the capture state, which the destructor checks before releasing capture.
    captureState_ = 0;
}

void Control::paintInOverlay(Canvas& canvas, int /*state*/) {
    // The overlay state is ignored by default.
    paint(canvas);
}

void Control::rightClicked() {
    rightClickedEvent.notify(this);
}

void Control::doubleClicked() {
    doubleClickedEvent.notify(this);
}

int Control::opacityAt(Point /*local*/) const {
    // Fully opaque everywhere, so the default hit test depends only on alpha and the threshold.
    return 255;
}

bool Control::keyDown(int /*key*/, int /*character*/, int /*extra*/) {
    // False reports the key as not handled.
    return false;
}

void Control::mouseEntered() {
    mouseEnteredEvent.notify(this);
}

void Control::mouseExited() {
    mouseExitedEvent.notify(this);
}

bool Control::magnify(int /*phase*/, Point /*point*/, int /*flags*/, float /*magnification*/) {
    // The gesture and scroll defaults all report the event as not handled.
    return false;
}

bool Control::scrollLines(Point /*point*/, int /*flags*/, float /*value*/, int /*axis*/) {
    return false;
}

bool Control::scrollPixels(Point /*point*/, int /*flags*/, float /*value*/, int /*axis*/) {
    return false;
}

void Control::backingScaleChanged() {
    Watch self(this);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        // Passed down the whole tree; the Watch stops the walk if a child's reaction destroyed
        // this control.
        children_[i]->backingScaleChanged();
        if (!self.alive()) return;
    }
}

void Control::childChanged(Control* /*child*/, int code) {
    // A child's opaque change rebuilds this control's cover, which in turn may tell its own
    // parent.
    if (code == OpaqueAreaChanged) updateOpaqueArea();
}

void Control::layout() {
    // By default only the event fires; frameChanged calls this after anchoring whenever the size
    // changes.
    layoutEvent.notify(this);
}

} // namespace gui
