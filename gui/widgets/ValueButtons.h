#pragma once

#include <memory>

#include "gui/Alignment.h"
#include "gui/widgets/Button.h"

namespace gui {

// A button that works like a small slider over whole numbers: dragging up or turning the
// wheel steps its value by one per `pixelsPerStep` units (ten times faster with Shift). Its
// first text line shows the value. UI thread only.
class IntValueButton : public Button {
public:
    IntValueButton(UserInterface* ui, Style* style);

    Property<float> pixelsPerStep{this, 10.0f};
    bool dragging = false;
    DragAccelerator accelerator;

    void constrainValue(AbstractProperty* property) override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;

private:
    void updateDragScale();
    float lastY_ = 0.0f;
};

// A button dragged along its orientation (up or right raises the value), optionally snapping
// to a coarser grid of `stepsOverride` steps, and optionally handing a sideways drag to its
// parent (a scroll strip it sits in). UI thread only.
class FloatValueButton : public Button {
public:
    FloatValueButton(UserInterface* ui, Style* style);

    Property<bool> passCrossDragToParent{nullptr, false};
    Property<Orientation> orientation{nullptr, Vertical};
    // 0: the range's own steps.
    Property<int> stepsOverride{this, 0};
    bool dragging = false;
    // Its press point is in root coordinates.
    DragAccelerator accelerator;

    void constrainValue(AbstractProperty* property) override;
    void mouseDown(int button, Point point, int flags) override;
    void mouseMoved(Point point, int flags) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;

    // A delta put onto the grid of `stepsOverride` steps: the first step from between grid
    // points goes to the neighbouring grid point in its direction.
    int quantize(int delta) const;

private:
    float lastCoordinate_ = 0.0f;
};

} // namespace gui
