#pragma once

#include <cstdint>
#include <memory>

#include "foundation/IntervalTimer.h"
#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Animation.h"
#include "gui/Gradient.h"
#include "gui/widgets/Button.h"

namespace gui {

class Bitmap;
class ScrollArea;

// A button over one end of a scroll strip: held, it scrolls the area continuously, faster the
// further the pointer is dragged in its direction; a drag-and-drop hovering over it scrolls too.
// Behind its own look it paints a background fading out towards the content: a colour ramp, or
// a gradient or a piece of a background image faded horizontally (cached). It is stepped by the
// animator while it scrolls. UI thread.
class ScrollButton : public Button, public AnimatedObject {
public:
    enum ScrollDirection : int { Back = 0, Forward = 1 };

    ScrollButton(ScrollArea* area, int direction, Button::Style* style);
    ~ScrollButton() override;

    Property<Gradient> gradient{this, Gradient()};
    // Speed while the pointer hovers without pressing (units per second).
    Property<float> hoverSpeed{nullptr, 0};

    // The piece of an image (not owned) behind the button; call updateBackground afterwards.
    void setBackgroundImage(Bitmap* image, Rect source);
    void updateBackground();
    void setTargetSpeed(float speed);

    int direction() const { return direction_; }
    float targetSpeed() const { return targetSpeed_; }
    float currentSpeed() const { return currentSpeed_; }
    float carry() const { return carry_; }
    bool running() const { return running_; }
    bool held() const { return held_; }
    Bitmap* cachedBackground() const { return cache_; }
    ScrollArea* area() const { return area_; }

    void propertyChanged(AbstractProperty* property) override;
    void dragNotification(int phase) override;
    int opacityAt(Point local) const override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    void backingScaleChanged() override;
    void paint(Canvas& canvas) override;
    void layout() override;

    // AnimatedObject: one scrolling step per animator tick.
    void step() override;
    // Unregistered by the animator: the button stops.
    void cancel() override;

private:
    float sign() const { return direction_ == Forward ? 1.0f : -1.0f; }
    float pressedSpeed(float x) const { return (x - pressPoint_.x + 25.0f * sign()) * 5.0f; }
    float restingSpeed() const { return hovered ? hoverSpeed.get() : 0.0f; }
    void stop();

    ScrollArea* area_;
    Control::Watch areaWatch_;
    Bitmap* cache_ = nullptr;
    Bitmap* image_ = nullptr;
    Rect imageSource_;
    int direction_;
    float targetSpeed_ = 0.0f;
    bool held_ = false;
    float carry_ = 0.0f;
    bool running_ = false;
    Animator* runningOn_ = nullptr;
    float currentSpeed_ = 0.0f;
    std::unique_ptr<IntervalTimer> stopwatch_;
    Point pressPoint_;
};

// A horizontal strip: a scroll area filling it and two scroll buttons over its ends, which can
// hide themselves when there is nothing to scroll in their direction. UI thread.
class ScrollStrip : public AnimatedControl {
public:
    ScrollStrip(UserInterface* ui, Button::Style* backStyle, Button::Style* forwardStyle);
    ~ScrollStrip() override;

    Property<bool> autoHideButtons{this, false};

    ScrollArea* area() const { return area_; }
    ScrollButton* backButton() const { return back_; }
    ScrollButton* forwardButton() const { return forward_; }

    // Passes the animator on to the area and both buttons.
    void setAnimator(Animator* animatorToUse);
    void updateButtons();

    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(Component* other) override;
    void layout() override;

private:
    void areaChanged(void* sender);

    ScrollArea* area_;
    ScrollButton* back_;
    ScrollButton* forward_;
};

} // namespace gui
