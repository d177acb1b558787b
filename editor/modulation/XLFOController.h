#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/GuiTypes.h"
#include "foundation/Property.h"
#include "gui/Animation.h"
#include "gui/Curve.h"
#include "gui/widgets/Switch.h"

class AbstractParameterSetList;
class AbstractPluginParameter;
class GenericPluginInterfaceBase;
class XLFOStepSliderStyle;

namespace gui {
class Bitmap;
class Text;
} // namespace gui

// The graphical editor of one XLFO's steps: up to 16 vertical step sliders side by side, each
// drawing the glide from its value to the next step's, over a thin wrapping handle for the
// XLFO's phase offset that spans the steps in use. Fewer steps are wider; a change of the step
// count animates the widths over 200 ms. Steps are selected by click, Ctrl+click and
// Shift+click; dragging a selected step moves every selected step. All parameter access goes
// through the editor object. UI thread only.
class XLFOController : public gui::Control {
public:
    static constexpr int kSliders = 16;

    class StepSlider;

    // The panel right of the steps while a step is selected: a Value knob that sets every
    // selected step to one value, and Glide, Glide Curve and Random controls bound to the last
    // selected step and copied to the other selected ones; Hide, Remove Step and Add Step.
    class StepInterface : public gui::Control {
    public:
        enum Button : int { HideButton = 0, RemoveButton = 1, AddButton = 2 };
        enum Kind : int { ValueControl = 0, GlideControl = 1, GlideCurveControl = 2, RandomControl = 3 };

        // With a background image name the panel shows that image and takes its size.
        StepInterface(gui::UserInterface* ui, const std::string& background);
        ~StepInterface() override;

        void setButton(gui::Control* control, int n);
        void setControl(int n, gui::ValueControl* control);
        void bindStep(int step);
        void unbindStep();
        // After every change of the selection, the step count or the parameters.
        virtual void refresh();
        void forwardGesture(gui::ValueControl* control, int phase);
        void buttonClicked(gui::Control* button);

        void componentDeleted(gui::Component* other) override;
        void layout() override;

        std::array<gui::Control*, 3> buttons{};
        // The width at the first layout: the width while shown.
        int naturalWidth = -1;
        XLFOController* controller = nullptr;
        std::array<gui::ValueControl*, 4> controls{};
        int boundStep = -1;

    protected:
        AbstractPluginParameter* stepParameterOf(int kind, int step) const;
    };

    // The glide from one step's value to the next step's, in the slider's pixels.
    class StepCurve : public gui::Curve {
    public:
        explicit StepCurve(StepSlider* slider) : slider(slider) {}
        float valueAt(float x) const override;
        // From the parameters, for the controller's step count.
        void update();
        // The shape at x in steps (0 the left, 1 the right edge of this step), continued into
        // the neighbouring steps' curves; 1 at the top.
        float shapeAt(float x) const;

        float startValue = 0.0f;
        float glide = 0.0f;
        int glideCurve = 0;
        float yOffset = 0.0f;
        StepSlider* slider;
        float xScale = 0.0f;
        float span = 0.0f;
        int width = 0;
        float difference = 0.0f;
    };

    // One step: a vertical slider of the step's Value (-1 at the bottom, 1 at the top) with
    // the step number on its handle and the step's glide curve.
    class StepSlider : public gui::Switch {
    public:
        StepSlider(XLFOController* controller, XLFOStepSliderStyle* style, int index);
        ~StepSlider() override;

        // Quantises the value to 25 levels.
        Property<bool> snap{this, false};

        void setSelected(int state);
        bool isRandom() const;
        void paintCurve(gui::Canvas& canvas);
        // The area that takes presses: the handle, or for a random step the centred band of
        // handle height across the slider.
        gui::Rect hitArea() const;

        void propertyChanged(AbstractProperty* property) override;
        int opacityAt(gui::Point local) const override;
        void mouseDown(int button, gui::Point point, int flags) override;
        void mouseMoved(gui::Point point, int flags) override;
        void mouseUp(int button, gui::Point point, int flags) override;
        void paint(gui::Canvas& canvas) override;
        int modifierMode(int flags) override;
        bool hitHandle(gui::Point local) const override;
        bool isDiscrete() const override { return false; }

        int handleHeight = 0;
        gui::Point pressPoint;
        int pressFlags = 0;
        bool pressedOnHitArea = false;
        StepCurve curve;
        const int index;
        bool moved = false;
        XLFOController* controller;
        int selected = 0;
        XLFOStepSliderStyle* stepStyle;
        std::unique_ptr<gui::Text> stepNumberText;
    };

    // The wrapping handle of the XLFO's phase offset; presses beside the handle fall through.
    class PhaseOffsetSlider : public gui::ValueControl {
    public:
        explicit PhaseOffsetSlider(XLFOController* controller);
        ~PhaseOffsetSlider() override;

        // The handle's left edge for the current value.
        float handleX() const;
        bool hitsHandle(gui::Point local) const;

        gui::Rect localBounds() const override;
        void paintInOverlay(gui::Canvas& canvas, int state) override;
        int opacityAt(gui::Point local) const override;
        void mouseDown(int button, gui::Point point, int flags) override;
        void mouseExited() override;
        void mouseMoved(gui::Point point, int flags) override;
        void mouseUp(int button, gui::Point point, int flags) override;
        void paint(gui::Canvas& canvas) override;
        void layout() override;
        void constrainValue(AbstractProperty* property) override;

        bool hovered = false;
        gui::Point pressPoint;
        int pressFlags = 0;
        bool dragging = false;
        float lastX = 0.0f;
        gui::DragAccelerator accelerator;
        XLFOController* controller;
        // Positions in the interface's shared image list: the handle and the hovered handle.
        int images[2] = {7, 8};

    private:
        void paintHandle(gui::Canvas& canvas, bool hover);
        void setHovered(bool on);
    };

    // Width changes over 200 ms with smoothstep easing.
    class ResizeAnimation : public gui::Animation {
    public:
        explicit ResizeAnimation(XLFOController* controller);
        void apply(float progress) override;

        XLFOController* controller;
        int startWidth = 0;
        int startInterfaceX = 0;
        int startInterfaceWidth = 0;
        std::array<int, kSliders> startWidths{};
    };

    // `curveDot` names the image drawn at the start of every step curve. The step interface
    // (owned from here on; may be null) becomes a child.
    XLFOController(GenericPluginInterfaceBase* editor, XLFOStepSliderStyle* style, StepInterface* stepInterface,
                   const std::string& curveDot);
    ~XLFOController() override;

    Property<gui::Color> curveLineColour{this, gui::Color(255, 255, 255, 255)};
    Property<gui::Color> curveFillColour{this, gui::Color(0, 0, 0, 15)};
    Property<int> maxStepWidth{this, 50};
    Property<int> minStepWidth{this, 16};
    Property<gui::Color> stepNumberColour{this, gui::Color(0, 0, 0, 255)};
    Property<gui::Color> selectedStepNumberColour{this, gui::Color(0, 0, 0, 255)};
    Property<int> sliderTop{this, 0};
    // x is added to the step interface's left edge, y is its top.
    Property<gui::Point> stepInterfaceOffset{this, gui::Point()};

    // Step width for n steps in use: the maximum for one step, the minimum for sixteen.
    int stepWidth(int n) const;

    void setParameters(AbstractParameterSetList* steps, int valueIndex, int glideIndex, int glideCurveIndex,
                       int randomIndex, int perStep, int xlfoGlideIndex, int snapIndex, int phaseOffsetIndex,
                       int phaseOffsetTarget);
    void layoutSteps(int n);
    void setStepCount(int n);
    void refreshSteps();
    void startResize();
    void deselectAllExcept(int k);
    int lastSelectedStep() const;
    // After a slider's selection changed.
    void selectionChanged(StepSlider* slider);

    // Step n's parameter of a kind given by its step-0 index; null outside the table.
    AbstractPluginParameter* stepParameter(int step0Index, int step) const;
    AbstractPluginParameter* parameterAt(int index) const;
    bool snapOn() const;

    void propertyChanged(AbstractProperty* property) override;
    void componentDeleted(gui::Component* other) override;
    void mouseDown(int button, gui::Point point, int flags) override;
    void paint(gui::Canvas& canvas) override;
    void layout() override;

    int shownSelectedStep = 0;
    ResizeAnimation* resizeAnimation = nullptr;
    std::unique_ptr<gui::Bitmap> curveDot;
    int xlfoGlideParameter = -1;
    int snapParameter = -1;
    GenericPluginInterfaceBase* editor;
    int stepCount = kSliders;
    int parametersPerStep = 0;
    int phaseOffsetParameter = -1;
    PhaseOffsetSlider* phaseOffsetSlider = nullptr;
    AbstractParameterSetList* stepList = nullptr;
    std::array<StepSlider*, kSliders> sliders{};
    XLFOStepSliderStyle* sliderStyle;
    // Position of the step background in the interface's shared image list; below 0 none.
    int backgroundImage = 6;
    int valueParameter = -1;
    int glideParameter = -1;
    int glideCurveParameter = -1;
    int randomParameter = -1;
    StepInterface* stepInterface = nullptr;

private:
    // The step interface's width for the current selection: its natural width while a step
    // is selected, else 0.
    int stepInterfaceWidth() const;
    void updateShownStep();
    void finishResize();
    // Stops a running resize where it is, without laying out its end.
    void dropResize();
};
