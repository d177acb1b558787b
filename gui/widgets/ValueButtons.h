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
    // Shows the value in the first text line, then paints as a button.
    void paint(Canvas& canvas) override;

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

// A float value button that draws a level bar up to its value's position, from the style's
// icon images, over its backgrounds. Its normal and hover looks are rendered into two cached
// bitmaps only when the value, size, scale, style or level settings change; painting blends
// them. UI thread only.
class LevelButton : public FloatValueButton {
public:
    LevelButton(UserInterface* ui, Style* style);
    ~LevelButton() override;

    // The bar image is revealed at its natural size instead of stretched.
    Property<bool> naturalLevelImage{this, false};
    Property<float> levelMargin{this, 0.0f};
    Property<int> levelOffset{this, 0};
    Property<bool> showLevel{this, true};

    void paintInOverlay(Canvas& canvas, int state) override;
    void backingScaleChanged() override;
    void layout() override;
    void constrainValue(AbstractProperty* property) override;
    void setStyle(Style* style) override;

    // The bar's right edge for the current value.
    float levelEdge() const;
    Bitmap* normalImage() const { return normal_.get(); }
    Bitmap* hoverImage() const { return hover_.get(); }

private:
    void renderLevelImages();
    void paintLevel(Canvas& canvas, Bitmap* bar, int alpha);

    std::unique_ptr<Bitmap> hover_;
    std::unique_ptr<Bitmap> normal_;
};

} // namespace gui
