#pragma once

#include <string>

#include "gui/Alignment.h"
#include "gui/Component.h"
#include "gui/widgets/RolloverValueControl.h"

namespace gui {

class ImageResources;

// The slider of the toolkit: a handle moving along a track, horizontal when the control is
// wider than high. Below 100 steps it is a multi-position switch (the handle snaps to steps, a
// click on the track jumps to the step under the pointer, a slow handle drag slides to each
// step in 75 ms); from 100 steps on it is continuous (Ctrl resets, a press on the track drags
// with velocity). Handle and track have their own hover fades. UI thread only.
class Switch : public RolloverValueControl {
public:
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);
        ~Style() override;

        // Only the handle is hit, and the bounds are the handle's rectangle.
        Property<bool> handleOnlyHit{nullptr, false};

        // Loads the handle images, the track (an empty name leaves it without pixels) and the
        // track hover image (only for a non-empty name).
        void loadImages(const std::string& track, const std::string& trackHover, const std::string& handle,
                        const std::string& handleHover);
        void loadImages(const std::string& track, const std::string& trackHover, const std::string& handle,
                        const std::string& handleHover, const ImageResources& resources);

        // Owned; the hover and second-track images may be null.
        Bitmap* track = nullptr;
        Bitmap* trackHover = nullptr;
        Bitmap* handle = nullptr;
        Bitmap* handleHover = nullptr;
        // Filled in by derived styles: a second track drawn on one side of the handle.
        Bitmap* secondTrack = nullptr;
        Bitmap* secondTrackHover = nullptr;
    };

    Switch(UserInterface* ui, Style* style);
    ~Switch() override;

    Property<bool> fitLengthToSteps{this, true};
    Property<float> startMargin{this, 0.0f};
    Property<float> endMargin{this, 0.0f};
    // The side of the handle that the second track fills.
    Property<Direction> direction{this, DirectionTop};
    Property<bool> stretchTrack{this, false};

    NotifyEvent hoverValueChanged;

    int animateHandle = 0;
    Point handlePosition;
    RolloverManager trackRollover;
    float trackLength = 0.0f;
    bool dragging = false;
    int accumulatedValue = 0;
    DragAccelerator accelerator;
    // Set by the envelope editor so that the next movement counts as 0.
    bool skipNextDelta = false;
    // 0 horizontal, 1 vertical.
    int axis = 1;
    // The step under the pointer, minimum - 1 outside.
    int hoverValue = -1;

    Style* style() const { return style_; }

    Rect localBounds() const override;
    int opacityAt(Point local) const override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;
    void paint(Canvas& canvas) override;
    void layout() override;
    void constrainValue(AbstractProperty* property) override;

    virtual bool hitHandle(Point local) const;
    virtual bool isDiscrete() const;
    virtual void updateHover(Point local);

    // The handle's top-left offset along the axis for a point, or -1 outside.
    float trackPosition(Point local) const;

private:
    float handleLength() const;
    Rect handleRect() const;
    void computeTrackLength();
    void updateHandlePosition();
    void fitLength();
    void setHoverValue(Point local);
    int stepAt(float position) const;

    Style* style_;
    bool savedVelocity_ = false;
    Point lastPoint_;
};

} // namespace gui
