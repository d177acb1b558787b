/*
 * Drives a horizontal scroll strip: a scroll area filling the strip, with two end buttons that
 * scroll it at an eased speed while they are pressed, hovered or dragged over. A button registers
 * with the animator when a new target speed arrives while it is at rest. Each animator step moves
 * the speed halfway to the target, turns the stopwatch's elapsed time into whole units of scrollX,
 * and carries the fraction over to the next step. The strip listens to the area's size and scroll
 * events to show or hide the buttons, and watches all three children so that a deletion clears its
 * pointer.
 */
#include "gui/widgets/ScrollStrip.h"

#include <cmath>

#include "gui/RectOps.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/widgets/ScrollArea.h"

namespace gui {

namespace {

// Target speeds within this distance of zero count as zero when the button decides whether to
// stop.
constexpr float kStripEpsilon = 1.1920929e-7f;
// Below this speed (units per second) a button whose target is 0 stops.
constexpr float kStopSpeed = 5.0f;
// Speed, signed by direction, while a drag-and-drop hovers over a button (phase 0); the dwell
// phase uses the faster value below.
constexpr float kDragEnterSpeed = 50.0f;
constexpr float kDragDwellSpeed = 150.0f;

} // namespace

// ---- ScrollButton ----

ScrollButton::ScrollButton(ScrollArea* area, int direction, Button::Style* style)
    : Button(area->userInterface(), style), area_(area), areaWatch_(area), direction_(direction),
      stopwatch_(area->userInterface()->createStopwatch()) {
    touchFlags = 0;
}

ScrollButton::~ScrollButton() {
    // Unregistered first: the animator must not step or cancel a half-destroyed button.
    if (running_ && runningOn_ != nullptr) runningOn_->remove(this);
    // The faded background cache belongs to the button; the image it was made from does not.
    delete cache_;
}

void ScrollButton::setBackgroundImage(Bitmap* image, Rect source) {
    image_ = image;
    imageSource_ = source;
}

void ScrollButton::setTargetSpeed(float speed) {
    // Without an animator nothing starts, and an unchanged target is ignored, so repeated pointer
    // moves at the same speed cost nothing.
    if (speed == targetSpeed_ || animator == nullptr) return;
    targetSpeed_ = speed;
    // While the button is already running only the target changes, and the next step eases towards
    // it.
    if (running_) return;
    // Starting from rest, the speed ramps up from zero, the leftover fraction is dropped and the
    // stopwatch restarts so the first step does not use stale time. The animator is remembered so
    // that stop and the destructor unregister from the same one even if the animator field changes
    // later.
    running_ = true;
    runningOn_ = animator;
    carry_ = 0.0f;
    currentSpeed_ = 0.0f;
    stopwatch_->reset();
    animator->add(this, this, static_cast<AnimatedObject*>(this));
}

void ScrollButton::stop() {
    if (!running_) return;
    Animator* a = runningOn_;
    if (a != nullptr) {
        a->remove(this); // calls cancel
    } else {
        cancel();
    }
}

// Only the running state is cleared; the speeds stay, and setTargetSpeed resets them on the next
// start.
void ScrollButton::cancel() {
    running_ = false;
    runningOn_ = nullptr;
}

void ScrollButton::step() {
    // Each step eases the speed halfway to the target: going from 0 towards 200, it becomes 100,
    // then 150, then 175.
    currentSpeed_ += (targetSpeed_ - currentSpeed_) * 0.5f;
    // The button stops only when the target is zero and the eased speed has dropped to 5 units per
    // second or less; a nonzero target keeps it running.
    if (std::fabs(targetSpeed_) <= kStripEpsilon && std::fabs(currentSpeed_) <= kStopSpeed) {
        stop();
        return;
    }
    // Distance is elapsed milliseconds times units per second divided by 1000, plus the carried
    // fraction. For example, 16 ms at 100 units/s gives 1.6, and with a carry of 0.5 that is 2.1,
    // so scrollX moves by 2 and 0.1 carries. Truncation towards zero gives a backward speed a
    // negative carry.
    const float d = static_cast<float>(stopwatch_->elapsed()) * currentSpeed_ * 0.001f + carry_;
    stopwatch_->reset();
    const float whole = std::trunc(d);
    carry_ = d - whole;
    // Only whole units are applied, and only while the area is still alive.
    if (whole != 0.0f && areaWatch_.alive()) area_->scrollX = area_->scrollX.get() + whole;
}

void ScrollButton::mouseDown(int button, Point point, int flags) {
    // The base handler can delete the button, so each override checks the watch before it touches
    // any member.
    Watch self(this);
    Button::mouseDown(button, point, flags);
    if (!self.alive()) return;
    held_ = true;
    // The press point is the origin of pressedSpeed. At the press point a Forward button runs at
    // 125 units per second (a Back one at -125), and each unit the pointer moves in the button's
    // direction adds 5.
    pressPoint_ = point;
    setTargetSpeed(pressedSpeed(point.x));
}

void ScrollButton::mouseMoved(Point point, int flags) {
    Watch self(this);
    Button::mouseMoved(point, flags);
    if (!self.alive()) return;
    // While the button is held the speed follows the pointer's distance from the press point;
    // otherwise it falls back to hoverSpeed when hovered, or to zero.
    setTargetSpeed(held_ ? pressedSpeed(point.x) : restingSpeed());
}

void ScrollButton::mouseEntered() {
    Watch self(this);
    Button::mouseEntered();
    if (!self.alive()) return;
    // The next pointer move replaces the speed with one from the pointer's position.
    setTargetSpeed(held_ ? pressedSpeed(0.0f) : restingSpeed());
}

void ScrollButton::mouseExited() {
    Watch self(this);
    Button::mouseExited();
    if (!self.alive()) return;
    setTargetSpeed(held_ ? pressedSpeed(0.0f) : restingSpeed());
}

void ScrollButton::mouseUp(int button, Point point, int flags) {
    Watch self(this);
    Button::mouseUp(button, point, flags);
    if (!self.alive()) return;
    // After release the button keeps running only to ease down, or at hoverSpeed while it is still
    // hovered.
    held_ = false;
    setTargetSpeed(restingSpeed());
}

void ScrollButton::dragNotification(int phase) {
    // A drag over the button scrolls; the dwell timer speeds it up. No click on a drop.
    if (phase == 0) {
        setTargetSpeed(kDragEnterSpeed * sign());
    } else if (phase == 1) {
        // A zero target lets the button ease down and stop.
        setTargetSpeed(0.0f);
    } else if (phase == 2) {
        setTargetSpeed(kDragDwellSpeed * sign());
    }
}

int ScrollButton::opacityAt(Point p) const {
    // Only the centred background style makes parts of the button report zero opacity; every other
    // style is opaque everywhere.
    if (backgroundStyle.get() != BackgroundCentred) return 255;
    const Rect& l = localRect();
    if (Bitmap* image = style()->image(Style::NormalBackground); image != nullptr) {
        const Rect b = image->bounds();
        // The normal background image is centred in the button, and points on it are opaque.
        const float x = (l.width() - b.width()) / 2.0f;
        const float y = (l.height() - b.height()) / 2.0f;
        if (rects::contains(Rect(x, y, x + b.width(), y + b.height()), p)) return 255;
    }
    // Outside the image, the half towards the content (the left half of a Forward button, the
    // right half of a Back one) reports opacity 0, and the outer half stays opaque.
    const bool innerHalf = direction_ == Forward ? p.x < l.width() / 2.0f : p.x >= l.width() / 2.0f;
    return innerHalf ? 0 : 255;
}

void ScrollButton::updateBackground() {
    const Gradient& g = gradient.get();
    // No cache is kept when there is no image and the gradient has zero or one stop; paint draws a
    // single stop as a ramp itself.
    if (g.stopCount() <= 1 && image_ == nullptr) {
        delete cache_;
        cache_ = nullptr;
        return;
    }
    UserInterface* ui = userInterface();
    if (cache_ == nullptr) cache_ = new Bitmap(&ui->deviceBacking());
    // With no stops the cache is the image piece faded by direction; image_ cannot be null here
    // because the branch above returned in that case. With two or more stops the gradient is
    // filled top to bottom at the button's size and faded the same way, and the image is ignored.
    if (g.stopCount() == 0) {
        cache_->copyWithFade(*image_, imageSource_, direction_);
        return;
    }
    Bitmap filled(&ui->deviceBacking());
    filled.setSize(localRect().width(), localRect().height());
    filled.clear();
    filled.fillGradient(g, filled.bounds(), DirectionBottom, 0.0f, 1.0f, 255);
    cache_->copyWithFade(filled, filled.bounds(), direction_);
}

void ScrollButton::propertyChanged(AbstractProperty* property) {
    Watch self(this);
    Button::propertyChanged(property);
    if (self.alive() && property == &gradient) updateBackground();
}

void ScrollButton::layout() {
    Watch self(this);
    Button::layout();
    // Layout rebuilds only when a gradient is in use, because the filled bitmap takes the button's
    // size.
    if (self.alive() && gradient.get().stopCount() > 0) updateBackground();
}

void ScrollButton::backingScaleChanged() {
    Watch self(this);
    Button::backingScaleChanged();
    // A new backing scale needs the cache rebuilt against the device backing.
    if (self.alive()) updateBackground();
}

void ScrollButton::paint(Canvas& canvas) {
    const Gradient& g = gradient.get();
    if (g.stopCount() == 1) {
        const Color c = g.stopColor(0);
        Color clear = c;
        clear.alpha = 0;
        Gradient ramp;
        ramp.addStop(clear, 0.0f);
        ramp.addStop(c, 1.0f);
        // Transparent towards the content, full at the outer edge.
        canvas.fillGradient(ramp, localRect(), direction_ == Forward ? DirectionRight : DirectionLeft, 0.0f, 1.0f, 255);
    } else if (cache_ != nullptr) {
        canvas.drawBitmapAt(cache_, Point(0, 0), 255);
    }
    // The button's own look is drawn over the background.
    Button::paint(canvas);
}

// ---- ScrollStrip ----

ScrollStrip::ScrollStrip(UserInterface* ui, Button::Style* backStyle, Button::Style* forwardStyle)
    : AnimatedControl(ui) {
    // The area is created first because both buttons take it. Watching all three children lets
    // componentDeleted null a pointer if that child is deleted elsewhere.
    area_ = new ScrollArea(ui);
    area_->setParent(this);
    area_->contentSizeChanged.addHandler(this, &ScrollStrip::areaChanged);
    area_->scrolled.addHandler(this, &ScrollStrip::areaChanged);
    back_ = new ScrollButton(area_, ScrollButton::Back, backStyle);
    back_->setParent(this);
    forward_ = new ScrollButton(area_, ScrollButton::Forward, forwardStyle);
    forward_->setParent(this);
    watch(area_);
    watch(back_);
    watch(forward_);
}

ScrollStrip::~ScrollStrip() {
    // Each pointer is cleared before its delete, so componentDeleted and any handler that runs
    // during the deletion see the child gone.
    Control* forward = forward_;
    forward_ = nullptr;
    delete forward;
    Control* back = back_;
    back_ = nullptr;
    delete back;
    ScrollArea* area = area_;
    area_ = nullptr;
    if (area != nullptr) {
        // The strip's content goes with the area that holds it.
        area->deleteChildren();
        delete area;
    }
    if (animator != nullptr) animator->removeControl(this);
}

void ScrollStrip::setAnimator(Animator* animatorToUse) {
    animator = animatorToUse;
    // The buttons need an animator before they can start scrolling, because setTargetSpeed ignores
    // calls without one.
    if (area_ != nullptr) area_->animator = animatorToUse;
    if (back_ != nullptr) back_->animator = animatorToUse;
    if (forward_ != nullptr) forward_->animator = animatorToUse;
}

void ScrollStrip::areaChanged(void* /*sender*/) {
    // Scroll and content size changes refresh the buttons only when they auto-hide.
    if (autoHideButtons.get()) updateButtons();
}

void ScrollStrip::updateButtons() {
    if (back_ == nullptr || forward_ == nullptr || area_ == nullptr) return;
    Watch self(this);
    const float content = area_->contentWidth.get();
    const float view = area_->localRect().width();
    // When there is nothing to scroll (content at most 0.001 wider than the view), both buttons
    // are hidden. Each assignment can run handlers, so later steps check again that the strip and
    // its children still exist.
    if (autoHideButtons.get() && content <= view + 0.001f) {
        back_->visible = false;
        if (self.alive() && forward_ != nullptr) forward_->visible = false;
        return;
    }
    const float margin = area_->marginX.get();
    const float x = area_->scrollX.get();
    // Back shows once the area is scrolled more than 0.25 from the start, and forward shows while
    // more than 0.25 remains before the end, with trailing space not counted. A positive margin
    // keeps both shown. For example, with content 500, trailing space 20 and view 300, forward
    // shows until scrollX passes 179.75.
    back_->visible = margin > 0.0f || x > 0.25f;
    if (!self.alive() || forward_ == nullptr || area_ == nullptr) return;
    forward_->visible = margin > 0.0f || x < content - area_->trailingSpace.get() - view - 0.25f;
}

void ScrollStrip::propertyChanged(AbstractProperty* property) {
    if (property == &autoHideButtons) {
        Watch self(this);
        // Auto-hiding buttons also switch on the area's margins when it is scrollable.
        if (area_ != nullptr) area_->marginsWhenScrollable = autoHideButtons.get();
        if (self.alive()) updateButtons();
        return;
    }
    Control::propertyChanged(property);
}

void ScrollStrip::componentDeleted(Component* other) {
    if (other == area_) area_ = nullptr;
    if (other == back_) back_ = nullptr;
    if (other == forward_) forward_ = nullptr;
    Control::componentDeleted(other);
}

void ScrollStrip::layout() {
    Watch self(this);
    Control::layout();
    if (!self.alive()) return;
    const Rect& l = localRect();
    // The area fills the strip, and each button keeps its width and is stretched to the strip's
    // height at its own end.
    if (area_ != nullptr) area_->frame = l;
    if (!self.alive()) return;
    if (back_ != nullptr) back_->setBounds(0, 0, back_->localRect().width(), l.height());
    if (!self.alive()) return;
    if (forward_ != nullptr)
        forward_->setBounds(l.width() - forward_->localRect().width(), 0, forward_->localRect().width(), l.height());
}

} // namespace gui
