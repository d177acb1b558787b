#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Property.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ValueControl.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

// A button that edits up to four parameters by dragging: horizontal movement drives the
// parameter of slot 0 (X), vertical movement slot 1 (Y), and while the reset modifier (Ctrl)
// is held slots 2 and 3 take their places. Each axis runs its own value gesture through its own
// accelerator and every change goes through the editor's gesture call, so automation, undo and
// the value display work as for knobs. UI thread.
class ParameterButton : public gui::Button {
public:
    // Flag of applyGesture: hold the slot at its start value (the other axis of a locked drag).
    static constexpr int kHoldAtStart = 4;

    ParameterButton(GenericPluginInterfaceBase* editor, Style* style);
    ~ParameterButton() override;

    // Differing from the Shift state, a drag moves only along its dominant direction.
    Property<bool> axisLock{this, false};
    // A press only arms; the drag begins after a move of more than 4 units.
    Property<bool> dragAfterMove{this, true};
    // A change starts from the clamped current value and reports the step actually made.
    Property<bool> clampRelative{this, true};

    // Binds a slot (0 to 3; null unbinds) and takes its range.
    void setParameter(int slot, AbstractPluginParameter* parameter);
    AbstractPluginParameter* parameter(int slot) const;
    void refreshRange(int slot);
    // The slot's value from its parameter: the choice index, or the normalized value x 65536.
    int readCurrent(int slot);
    // The indices of the bound parameters when the point lies on the button.
    void parametersAt(gui::Point point, std::vector<int>& list) const;

    virtual void parameterChanged(int index);
    virtual void valueRange(int slot, int& minimum, int& maximum);
    virtual void valueMoved(int /*direction*/, int /*value*/, int /*previous*/) {}
    virtual void clickedWithFlags(int flags);
    virtual void resetToDefaults();

    int applyGesture(int phase, int pointer, int delta, int flags) override;
    void gesture(int /*phase*/, int /*delta*/) override {}
    void mouseDown(int button, gui::Point point, int flags) override;
    void mouseMoved(gui::Point point, int flags) override;
    void mouseUp(int button, gui::Point point, int flags) override;
    bool scroll(int phase, gui::Point point, int flags, gui::Point speed, gui::Point distance) override;

    int dragState() const { return dragState_; }
    int heldAxis() const { return heldAxis_; }
    int runningValue(int slot) const { return running_[static_cast<std::size_t>(slot & 3)]; }
    gui::DragAccelerator& accelerator(int slot) { return *accelerators_[static_cast<std::size_t>(slot & 3)]; }
    int slotMinimum(int slot) const { return minima_[static_cast<std::size_t>(slot & 3)]; }
    int slotMaximum(int slot) const { return maxima_[static_cast<std::size_t>(slot & 3)]; }

protected:
    // The slot an axis drives now.
    int slotOfAxis(int axis) const;
    void axisGesture(int phase, int axis, float delta, int flags);
    bool midiLearnActive() const;
    // The value a slot position stands for: the index, or the parameter value of e / 65536.
    float parameterValue(int slot, int position) const;

    GenericPluginInterfaceBase* editor;
    bool alternatePair = false;
    bool dragging_ = false;

private:
    void beginAxes(int flags);
    void endAxes(int flags);

    std::array<std::unique_ptr<gui::DragAccelerator>, 4> accelerators_;
    int heldAxis_ = -1;
    float largestDx_ = 0.0f;
    float largestDy_ = 0.0f;
    gui::Point pressPoint_;
    gui::Point lastPoint_;
    int dragState_ = 0;
    std::array<int, 4> maxima_{};
    std::array<int, 4> minima_{};
    std::array<AbstractPluginParameter*, 4> parameters_{};
    std::array<int, 4> start_{};
    std::array<int, 4> running_{};
};

// The pad of an XY controller source: bound to the source's X and Y parameters, it draws two
// axes and a handle at the current position, follows the pointer one to one and can be
// dragged from anywhere on it.
class XYControllerButton : public ParameterButton {
public:
    XYControllerButton(GenericPluginInterfaceBase* editor, Style* style);
    ~XYControllerButton() override;

    Property<gui::Rect> insets{this, gui::Rect()};
    Property<int> handleAlpha{this, 255};
    Property<gui::Color> lineColor{this, gui::Color(255, 255, 255, 60)};

    // Not owned: an image of the shared list.
    void setHandleImage(gui::Bitmap* image);
    // -1: no mask.
    void setMaskImageIndex(int index);
    gui::Point handlePosition() const { return handle_; }
    gui::Rect innerRect() const { return inner_; }
    void updateGeometry();
    void updateHandle();

    void propertyChanged(AbstractProperty* property) override;
    void paintInOverlay(gui::Canvas& canvas, int state) override;
    void paint(gui::Canvas& canvas) override;
    void doubleClicked() override;
    void backingScaleChanged() override;
    void layout() override;
    int applyGesture(int phase, int pointer, int delta, int flags) override;
    void valueRange(int slot, int& minimum, int& maximum) override;
    void valueMoved(int direction, int value, int previous) override;

private:
    void rebuildMask();

    gui::Bitmap* handleImage_ = nullptr;
    gui::Point handle_;
    std::unique_ptr<gui::Bitmap> mask_;
    int maskIndex_ = -1;
    gui::Rect inner_;
};
