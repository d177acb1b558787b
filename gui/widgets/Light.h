#pragma once

#include "foundation/Property.h"
#include "gui/Component.h"
#include "gui/Control.h"

namespace gui {

class Bitmap;
class Timer;

// An on/off indicator drawing the on or off image of a shared style. Its timer switches it off
// again, so an owner flashes it by setting `on` and enabling the timer with the wanted interval.
// UI thread.
class Light : public Control {
public:
    // The two images of a family of lights; outlives the lights that use it.
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);
        ~Style() override;

        Bitmap* offImage;
        Bitmap* onImage;
    };

    Light(UserInterface* ui, Style* style);
    ~Light() override;

    Property<bool> on{this, false};
    // The image point drawn at the light's origin; (-1, -1) draws the whole image.
    Point sourcePoint{-1.0f, -1.0f};

    Style* style() const { return style_; }
    Timer* timer() const { return timer_; }

    void propertyChanged(AbstractProperty* property) override;
    void paint(Canvas& canvas) override;

private:
    void timerFired();

    Style* style_;
    Timer* timer_;
};

} // namespace gui
