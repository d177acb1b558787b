#pragma once

#include <cstdint>
#include <functional>

#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Animation.h"
#include "gui/widgets/Button.h"

namespace gui {

class ScrollArea;

// Animates one scroll position of an area (clamped to its limits on every step), registered
// under the area so that the area's destruction cancels it. `ended` runs whenever the animation
// goes (completion, replacement or cancellation), so holders can forget it.
class ScrollPositionAnimation : public ControlAnimation {
public:
    ScrollPositionAnimation(Animator* animator, ScrollArea* area, LimitedProperty<float>* position, float end,
                            bool repaint);
    void apply(float progress) override;
    void cancel() override;

    std::function<void()> ended;

private:
    LimitedProperty<float>* position_;
    float start_;
    float end_;
    bool repaint_;
};

// A container that scrolls its children (the content) inside its rectangle. Positions are in
// interface units per axis; the content children move by the change of the snapped offset.
// Scrolled by wheel and trackpad gestures, touch drags with a fling, content drags handed over
// by a child, an optional horizontal scroll bar with a paging gutter, and by programs.
// UI thread.
class ScrollArea : public AnimatedControl {
public:
    class ScrollBar;
    class ScrollBarGutter;

    enum DragMode : int { DragNone = 0, DragScrollBar = 1, DragContent = 2, DragGesture = 3, DragTouch = 4 };
    enum FlingState : int { FlingIdle = 0, Flinging = 1, FlingInterrupted = 2 };

    explicit ScrollArea(UserInterface* ui);
    ~ScrollArea() override;

    Property<bool> unbounded{this, false};
    Property<bool> marginsWhenScrollable{this, false};
    Property<bool> autoContentSize{this, true};
    Property<bool> showGutters{this, false};
    Property<float> marginX{this, 0};
    Property<float> insetX{this, 0};
    // Extra content width at the end that wheel, touch and bring-into-view stop short of.
    Property<float> trailingSpace{this, 0};
    LimitedProperty<float> scrollX{this, 0.0f, 0.0f, 0.0f};
    Property<float> contentWidth{this, 0};
    Property<Rect> viewInsets{nullptr, Rect()};
    Property<float> marginY{this, 0};
    Property<float> insetY{this, 0};
    LimitedProperty<float> scrollY{this, 0.0f, 0.0f, 0.0f};
    Property<float> contentHeight{this, 0};

    NotifyEvent contentSizeChanged;
    NotifyEvent scrolled;

    // Set by a content control before it hands its drag to the area (DragContent), and by the
    // scroll bar when it is pressed (DragScrollBar, with the dragged bar).
    int dragMode = DragNone;

    void scrollToShow(Control* child, bool animate);
    // Brings a child, or with null the content bounds, into the target (area coordinates).
    void scrollRectVisible(Control* child, Rect target, bool animate);
    void scrollToInsets();
    // Replaces (and deletes) the horizontal scroll bar; the area takes ownership.
    void setHorizontalScrollBar(ScrollBar* bar);
    void setScrollXLimited(float x);
    // Starts a scroll-bar drag: the next pointer moves move the bar's position.
    void setDraggedBar(Control* bar) { draggedBar_ = bar; }

    ScrollBar* horizontalScrollBar() const { return bars_[0]; }
    ScrollBarGutter* horizontalGutter() const { return gutters_[0]; }
    Control* draggedBar() const { return draggedBar_; }
    int flingState() const { return flingState_; }
    Point velocity() const { return velocity_; }
    // The union of the content children's frames; empty when there are none.
    Rect contentBounds() const;
    bool isContentChild(const Control* child) const;

    void propertyChanged(AbstractProperty* property) override;
    void handleMessage(int message, int parameter) override;
    void componentDeleted(Component* other) override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;
    void childChanged(Control* child, int code) override;
    void layout() override;
    void touch(const TouchEvent& event, Point point) override;
    void longPress(Point) override {}

    void updateContentSize();
    void updateLimits();
    void repositionContent();
    void updateScrollBars();
    void updateGutters();

    // Scroll position helpers of the gutter.
    LimitedProperty<float>& position(int axis) { return axis == 0 ? scrollX : scrollY; }
    float viewLength(int axis) const { return axis == 0 ? localRect().width() : localRect().height(); }
    float contentLength(int axis) const { return axis == 0 ? contentWidth.get() : contentHeight.get(); }

private:
    void cancelPositionAnimations();
    void fling();
    void flingEnded(void* sender);
    // Seconds on the interface's millisecond clock, whole milliseconds.
    double now() const;
    bool holdsCapture() const;

    ScrollBar* bars_[2] = {nullptr, nullptr};
    ScrollBarGutter* gutters_[2] = {nullptr, nullptr};
    Control* draggedBar_ = nullptr;
    int flingState_ = FlingIdle;
    Point pressPoint_;
    float pressScroll_[2] = {0, 0};
    Point lastPoint_;
    double lastMoveTime_ = 0.0;
    Point velocity_;
    Point applied_;
};

// The draggable thumb of a scroll area; its look comes from its button style. A press hands the
// pointer to the area, which moves the position while the bar shows its hover look.
class ScrollArea::ScrollBar : public Button {
public:
    ScrollBar(UserInterface* ui, Button::Style* style) : Button(ui, style) {}
    void mouseDown(int button, Point point, int flags) override;
};

// The strip behind a scroll bar: a press pages towards the pointer, and holding it for 500 ms
// makes the thumb follow the pointer. Takes presses although it draws nothing.
class ScrollArea::ScrollBarGutter : public AnimatedControl {
public:
    explicit ScrollBarGutter(ScrollArea* area);
    ~ScrollBarGutter() override;

    void mouseDown(int button, Point point, int flags) override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;

    Timer* timer() const { return timer_; }
    bool pressed() const { return pressed_; }
    bool following() const { return following_; }
    ScrollPositionAnimation* animation() const { return animation_; }

private:
    int axis() const { return localRect().width() <= localRect().height() ? 1 : 0; }
    void timerFired();
    void scrollTowardsPointer();
    void scrollTo(float target, bool animate);
    void dropAnimation();

    ScrollPositionAnimation* animation_ = nullptr;
    ScrollArea* area_;
    Point pointer_;
    Timer* timer_;
    bool pressed_ = false;
    bool following_ = false;
};

} // namespace gui
