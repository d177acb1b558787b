/*
 * Implements the tinted overlay, the drop-target list and the drag gesture built on them. Ghosts
 * share one index space: real controls first, then virtual ghosts. The paint order keeps a leading
 * section ahead of appended entries, and hit tests walk it from the top down. A DragStage turns
 * the manager's targets into ghosts, takes the mouse with a synthetic press, reports enter, leave,
 * dwell and drop to the hovered ghost, and then has itself deleted through a posted message. Any
 * callback may delete the overlay, so each one is followed by a Watch check.
 */
#include "gui/Overlay.h"

#include <algorithm>

#include "gui/RectOps.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/UserInterface.h"

namespace gui {

namespace {

// Fade-in time in milliseconds used by show.
constexpr int kShowFadeMs = 150;
// Interval of the drag stage's hover timer, which is enabled only while a ghost is entered.
constexpr int kDwellMs = 400;

} // namespace

bool Overlay::VirtualGhostControl::contains(Point point) const {
    return rects::contains(bounds(), point);
}

// ---- Overlay ----

Overlay::Overlay(UserInterface* ui) : AnimatedControl(ui) {}

// Only virtual ghosts are owned. Real ghosts stay with their parents.
Overlay::~Overlay() {
    for (VirtualGhostControl* g : virtualGhosts_) delete g;
    virtualGhosts_.clear();
}

// Entries of destroyed controls hold null, so those indices also give null.
Control* Overlay::realGhost(int index) const {
    return index >= 0 && index < realGhostCount() ? realGhosts_[static_cast<std::size_t>(index)] : nullptr;
}

// Virtual ghosts follow the real ones: with 3 real ghosts, index 4 maps to virtualGhosts_[1], and
// any index below 3 gives null.
Overlay::VirtualGhostControl* Overlay::virtualGhost(int index) const {
    const int v = index - realGhostCount();
    return v >= 0 && v < static_cast<int>(virtualGhosts_.size()) ? virtualGhosts_[static_cast<std::size_t>(v)] : nullptr;
}

// Without a root nothing happens. The fade starts at alpha 1 and rises to 255 over kShowFadeMs.
void Overlay::show() {
    RootControl* r = root();
    if (r == nullptr) return;
    setParent(r);
    frame = r->localRect();
    anchors = 15;
    if (animator != nullptr) {
        alpha = 1;
        FadeAnimation::fadeTo(animator, this, 255, kShowFadeMs);
    }
}

// Setting alpha can run handlers that delete the overlay, hence the Watch. With an animator, the
// fade's finished event carries on to finishAndDelete.
void Overlay::close() {
    if (animator == nullptr) {
        Watch self(this);
        alpha = 0;
        if (self.alive()) finishAndDelete();
        return;
    }
    auto* fade = new FadeAnimation(animator, this, 0);
    fade->finishedEvent.addHandlerFunc([this](void*) { finishAndDelete(); });
}

// Deletion is posted as message 0 so that the overlay is not freed while the current event is
// still using it. Without a user interface it is not deleted at all.
void Overlay::finishAndDelete() {
    Watch self(this);
    finishedEvent.notify(this);
    if (!self.alive()) return;
    if (UserInterface* ui = userInterface(); ui != nullptr) ui->postMessage(this, 0, UserInterface::UIQueue);
}

void Overlay::handleMessage(int message, int /*parameter*/) {
    if (message == 0) delete this;
}

// A null control gets no index. hitModes_ stays parallel to realGhosts_. Order 0 keeps leading
// ghosts in their adding order: [A, B] with leading_ 1, adding C gives [A, C, B] and leading_ 2.
// The watch lets componentDeleted null the entry.
void Overlay::addGhost(Control* control, int hitMode, int order) {
    if (control == nullptr) return;
    const int index = realGhostCount();
    realGhosts_.push_back(control);
    hitModes_.push_back(hitMode);
    if (order == 0) {
        paintOrder_.insert(paintOrder_.begin() + leading_, OrderEntry{index, 0});
        ++leading_;
    } else if (order == 1) {
        paintOrder_.push_back(OrderEntry{index, 0});
    }
    watch(control);
}

// Virtual entries are always appended, so they paint over and out-hit every leading entry.
void Overlay::addVirtualGhost(VirtualGhostControl* ghost) {
    if (ghost == nullptr) return;
    virtualGhosts_.push_back(ghost);
    paintOrder_.push_back(OrderEntry{static_cast<int>(virtualGhosts_.size()) - 1, 1});
}

// Moves the entry to the top of the leading section, still below appended entries. Example: [A, B,
// C] with leading_ 2, bringing A gives [B, A, C] with leading_ still 2. An appended entry joins
// the leading section and leading_ grows by one.
void Overlay::bringToFront(Control* control) {
    auto ghost = std::find(realGhosts_.begin(), realGhosts_.end(), control);
    if (control == nullptr || ghost == realGhosts_.end()) return;
    const int index = static_cast<int>(ghost - realGhosts_.begin());
    auto entry = std::find_if(paintOrder_.begin(), paintOrder_.end(),
                              [index](const OrderEntry& e) { return e.kind == 0 && e.index == index; });
    if (entry == paintOrder_.end()) return;
    const int position = static_cast<int>(entry - paintOrder_.begin());
    paintOrder_.erase(entry);
    if (position < leading_) --leading_;
    paintOrder_.insert(paintOrder_.begin() + leading_, OrderEntry{index, 0});
    ++leading_;
}

// Walks from the last entry so the topmost ghost wins. Real ghosts are tested in their own
// coordinates. HitRectangle only needs the local rect, while other modes need the control to be
// visible, enabled and to accept hitTest. Either way the point must also lie within localBounds.
int Overlay::ghostAt(Point point) const {
    for (std::size_t i = paintOrder_.size(); i-- > 0;) {
        const OrderEntry& e = paintOrder_[i];
        if (e.kind == 1) {
            VirtualGhostControl* g = virtualGhosts_[static_cast<std::size_t>(e.index)];
            if (g->isVisible() && g->contains(point)) return realGhostCount() + e.index;
            continue;
        }
        Control* c = realGhosts_[static_cast<std::size_t>(e.index)];
        if (c == nullptr || !c->isShowing()) continue;
        const Point origin = c->absolutePosition();
        const Point local(point.x - origin.x, point.y - origin.y);
        const int mode = hitModes_[static_cast<std::size_t>(e.index)];
        const bool hit = mode == HitRectangle ? rects::contains(c->localRect(), local)
                                              : c->visible.get() && c->enabled.get() && c->hitTest(local);
        if (!hit || !rects::contains(c->localBounds(), local)) continue;
        return mode == HitBlocking ? -1 : e.index;
    }
    return -1;
}

// Virtual bounds are already in overlay coordinates and are used as they are.
Point Overlay::ghostCenter(int index) const {
    if (VirtualGhostControl* v = virtualGhost(index); v != nullptr) {
        const Rect b = v->bounds();
        return Point((b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f);
    }
    Control* c = realGhost(index);
    if (c == nullptr) return Point();
    const Rect b = c->localBounds();
    const Point origin = c->absolutePosition();
    Point centre((b.left + b.right) / 2.0f + origin.x, (b.top + b.bottom) / 2.0f + origin.y);
    // A smaller companion ghost inside this one (the next two by index) moves the centre down.
    for (int next = index + 1; next <= index + 2 && next < realGhostCount(); ++next) {
        Control* other = realGhost(next);
        if (other == nullptr || !other->visible.get() || other->attachedParent() != c->attachedParent()) continue;
        const Rect& f = c->frame.get();
        const Rect& o = other->frame.get();
        // Frames compare directly because both controls share the attached parent.
        if (o.left >= f.left && o.top >= f.top && o.right <= f.right && o.bottom <= f.bottom) {
            const Rect ob = other->localBounds();
            // Example: heights 40 and 20 move the centre down by 60 / 4 - 1 = 14.
            centre.y = centre.y + (b.height() + ob.height()) / 4.0f - 1.0f;
            break;
        }
    }
    return centre;
}

int Overlay::ghostState(int /*index*/) const {
    return 0;
}

// A tint change repaints the whole overlay. Other properties go to the base.
void Overlay::propertyChanged(AbstractProperty* property) {
    if (property == &tint) {
        invalidate(localRect());
        return;
    }
    AnimatedControl::propertyChanged(property);
}

bool Overlay::ghostDestroyed(const Control* control) const {
    return std::find(destroyedGhosts_.begin(), destroyedGhosts_.end(), control) != destroyedGhosts_.end();
}

// Entries are nulled, not erased, so the indices in paintOrder_ and hitModes_ stay valid. The
// address is kept for ghostDestroyed.
void Overlay::componentDeleted(Component* other) {
    for (Control*& g : realGhosts_) {
        if (g == other) {
            g = nullptr;
            destroyedGhosts_.push_back(other);
        }
    }
    AnimatedControl::componentDeleted(other);
}

// ---- Drag manager ----

void DragManager::addTarget(Control* control, int flag, int hitMode) {
    // Other flags go before the first flag-1 entry: [X0, Y1] plus Z0 gives [X0, Z0, Y1].
    if (flag == 1) {
        targets_.push_back(Target{control, flag, hitMode});
        return;
    }
    auto firstLate = std::find_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.flag == 1; });
    targets_.insert(firstLate, Target{control, flag, hitMode});
}

void DragManager::removeTarget(Control* control) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [control](const Target& t) { return t.control == control; }),
                   targets_.end());
}

// ---- Drag stage ----

DragStage::DragStage(UserInterface* ui, DragManager* manager) : Overlay(ui), manager_(manager) {
    // Watched so that componentDeleted clears hoverTimer_ if the timer is destroyed first.
    hoverTimer_ = ui->createTimer();
    watch(hoverTimer_);
    hoverTimer_->interval = kDwellMs;
    hoverTimer_->firedEvent.setHandlerFunc([this](void*) { hoverTimerFired(); });
}

// The member is nulled before the delete so that it never points at a timer being destroyed. The
// stage owns the drag object.
DragStage::~DragStage() {
    Timer* timer = hoverTimer_;
    hoverTimer_ = nullptr;
    delete timer;
    delete dragObject_;
    dragObject_ = nullptr;
}

int DragStage::ghostState(int index) const {
    return index == hovered_ ? 2 : 1;
}

// Passing the current object again keeps it. addTargets runs target handlers that may delete the
// stage. The source is watched only at the end, so that componentDeleted clears source_.
void DragStage::beginDrag(Control* source, DragObject* object) {
    if (manager_ != nullptr) manager_->dragging = true;
    source_ = source;
    if (object != dragObject_) {
        delete dragObject_;
        dragObject_ = object;
    }
    Watch self(this);
    addTargets();
    if (!self.alive()) return;
    hitThreshold = 0; // takes every pointer event over its area
    show();
    RootControl* r = root();
    if (r == nullptr) return;
    if (source != nullptr) {
        Watch sourceWatch(source);
        // The source's press ends outside every control, so that it gives no click.
        if (r->captureControl() == source) r->setCapture(nullptr);
        if (!self.alive()) return;
        if (sourceWatch.alive()) source->dispatchMouseUp(LeftButton, Point(-1.0f, -1.0f), 0);
        if (!self.alive()) return;
    }
    // A press at the root's corner lands on the stage (topmost) and gives it the capture.
    r->mouseDownFromWindow(LeftButton, Point(0.0f, 0.0f), InputFlags::LeftButton);
    if (!self.alive()) return;
    if (source_ != nullptr) watch(source_);
}

// Works on a copy because handlers may change the manager's list. Targets become leading ghosts in
// list order, so flag-1 targets paint over the others and win hits.
void DragStage::addTargets() {
    if (manager_ == nullptr) return;
    const std::vector<DragManager::Target> targets = manager_->targets();
    for (const DragManager::Target& t : targets) {
        addGhost(t.control, t.hitMode, 0);
        t.control->dragNotification(3);
    }
}

// Runs before hovered_ changes on Left and after it on Entered, so it always sees the ghost
// concerned. The area repainted is the ghost's rect moved into the stage's coordinates. The base
// answer is always false, so no drop is accepted unless this is overridden.
bool DragStage::hoverChanged(int phase, Point /*point*/) {
    if (phase != Entered && phase != Left) return false;
    if (Control* ghost = realGhost(hovered_); ghost != nullptr) {
        Watch self(this);
        ghost->dragNotification(phase == Entered ? 0 : 1);
        if (!self.alive()) return false;
        // The ghost may have gone while it was told.
        ghost = realGhost(hovered_);
        if (ghost != nullptr && visible.get() && alpha.get() > 0) {
            const Point origin = ghost->absolutePosition();
            const Point mine = absolutePosition();
            invalidate(rects::offset(ghost->localRect(), origin.x - mine.x, origin.y - mine.y));
        }
    }
    if (hoverTimer_ != nullptr) hoverTimer_->enabled = phase == Entered;
    return false;
}

// Stopping the timer makes the dwell fire once per entry.
void DragStage::hoverTimerFired() {
    if (hoverTimer_ != nullptr) hoverTimer_->stop();
    if (hovered_ < 0) return;
    // A ghost whose control was destroyed has an empty entry and gets nothing.
    if (Control* ghost = realGhost(hovered_); ghost != nullptr) {
        ghost->dragNotification(2);
    } else if (VirtualGhostControl* v = virtualGhost(hovered_); v != nullptr) {
        v->dropNotice();
    }
}

// Overridable. The default fires the finished event and posts the deletion.
void DragStage::finished() {
    finishAndDelete();
}

// Ignored after the drop. A blocking ghost gives -1, which counts as hovering nothing.
void DragStage::mouseMoved(Point point, int /*flags*/) {
    if (finishState_ != Running) return;
    Watch self(this);
    const Point origin = absolutePosition();
    const int g = ghostAt(Point(point.x + origin.x, point.y + origin.y));
    if (g != hovered_) {
        if (hovered_ != -1) {
            hoverChanged(Left, point);
            if (!self.alive()) return;
        }
        hovered_ = g;
        if (g != -1) hoverChanged(Entered, point);
        return;
    }
    hoverChanged(MovedOver, point);
}

// Targets get 4 in manager order. finished only posts the deletion, so the stage can still stop
// taking input and send the root a move at the release point, letting the control under the
// pointer update.
void DragStage::mouseUp(int /*button*/, Point point, int /*flags*/) {
    if (finishState_ != Running) return;
    Watch self(this);
    const bool accepted = hoverChanged(Dropped, point);
    if (!self.alive()) return;
    finishState_ = accepted ? Accepted : NotAccepted;
    if (manager_ != nullptr) manager_->dragging = false;
    if (hoverTimer_ != nullptr) hoverTimer_->stop();
    if (manager_ != nullptr) {
        const std::vector<DragManager::Target> targets = manager_->targets();
        for (const DragManager::Target& t : targets) {
            // A target destroyed during the drag (and not yet removed by its owner) is skipped.
            if (ghostDestroyed(t.control)) continue;
            t.control->dragNotification(4);
            if (!self.alive()) return;
        }
    }
    finished();
    if (!self.alive()) return;
    hitThreshold = 255; // no longer takes input
    if (RootControl* r = root(); r != nullptr) {
        const Point origin = absolutePosition();
        r->mouseMoveFromWindow(Point(point.x + origin.x, point.y + origin.y), 0);
    }
}

// Clears its own references before the base nulls the ghost entries.
void DragStage::componentDeleted(Component* other) {
    if (other == source_) source_ = nullptr;
    if (other == hoverTimer_) hoverTimer_ = nullptr;
    Overlay::componentDeleted(other);
}

} // namespace gui
