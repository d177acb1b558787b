#pragma once

#include <memory>

#include "gui/Component.h"
#include "gui/ImageReference.h"
#include "gui/Alignment.h"
#include "gui/widgets/RolloverValueControl.h"

namespace gui {

// The rotary value control. A press on the body drags linearly (up raises the value), a press
// on the pointer's tip zone drags by angle, Ctrl resets to the default and the wheel steps.
// The pointer image is rendered rotated to the value's angle into a bitmap of the knob's own,
// only when the angle or the hover and drag state changed. A knob without a body image is a
// ring, hit and set by angle only. Angles are in turns, 0 straight up, clockwise.
class Knob : public RolloverValueControl {
public:
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);

        enum Image : int {
            BodyNormal = 0,
            BodyHover,
            PointerNormal,
            PointerHovered,
            PointerTipHovered,
            PointerDragging,
            ImageCount
        };

        Property<float> ringExtension{nullptr, 30.0f}; // degrees
        Property<float> outerRadius{nullptr, 0.0f};
        Property<float> innerRadius{nullptr, 2.0f};
        Property<float> inset{nullptr, 0.0f};
        Property<Rect> margins{nullptr, Rect()};

        ImageReference images[ImageCount];
        Bitmap* image(int index) const { return images[index].bitmap(); }
        bool hasBody() const;
    };

    Knob(UserInterface* ui, Style* style);
    ~Knob() override;

    Property<bool> velocity{this, true};
    Property<Orientation> orientation{this, Vertical};
    Property<bool> circularHit{nullptr, false};
    Property<bool> limitJumps{nullptr, true};
    Property<float> angleRange{this, 300.0f};  // degrees, 1..360
    Property<float> angleOffset{this, 0.0f};   // degrees, -359..359
    Property<bool> showDefaultWhenDisabled{this, false};
    Property<float> fineFactor{this, 0.1f};
    Property<Rect> boundsAdjust{nullptr, Rect()};

    float currentAngle = 0.0f;
    DragAccelerator accelerator;
    // 0 none, 1 linear, 2 angle.
    int dragMode = 0;
    // 0 outside, 1 over the knob, 2 over the pointer's tip zone.
    int hoverZone = 0;
    // The passage of an angle drag through the centre: 1 inside it, 2 after it.
    int angleState = 0;

    Style* style() const { return style_; }
    Bitmap* rotationBitmap() const { return rotation_.get(); }

    Rect localBounds() const override;
    void paintInOverlay(Canvas& canvas, int state) override;
    int opacityAt(Point local) const override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;
    void backingScaleChanged() override;
    void paint(Canvas& canvas) override;
    void constrainValue(AbstractProperty* property) override;

    virtual void setStyle(Style* style);
    // False only in fine mode on a knob with a body image.
    virtual bool angleDragAllowed(int flags) const;

    float angleForValue(int v) const;
    float angleAt(Point local) const;
    int valueAtAngle(float angle) const;
    bool inRingZone(Point local, float angle, float halfWidthDegrees) const;

private:
    void updatePointer();
    bool renderNeeded() const;
    void renderPointer();

    Style* style_;
    float startPointerAngle_ = 0.0f;
    float startMouseAngle_ = 0.0f;
    float lastCoordinate_ = 0.0f;
    std::unique_ptr<Bitmap> rotation_;
    float paintedAngle_ = -10.0f;
    bool paintedDragging_ = false;
    int paintedZone_ = 0;
};

} // namespace gui
