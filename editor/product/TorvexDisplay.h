#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/LevelDisplay.h"
#include "editor/ParameterValueDisplay.h"
#include "editor/product/BandSoloMuteButton.h"
#include "editor/product/SpectrumPresenter.h"
#include "foundation/IntervalTimer.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/widgets/Button.h"

class AbstractParameterSetList;
class AbstractPluginParameter;
class GenericPluginInterfaceBase;
class ModulationIndicatorManager;
class SpectrumSource;

namespace gui {
class Bitmap;
}

class TorvexDisplay;

// The button that follows the pointer between crossovers and adds a band where it is clicked.
class AddBandButton : public gui::Button {
public:
    AddBandButton(gui::UserInterface* ui, TorvexDisplay* display);
    // The display's hover logic goes on while the pointer is over the button.
    void mouseMoved(gui::Point point, int flags) override;

    TorvexDisplay* display;
};

// The band strip at the top of the product editor: frequency from 20 Hz to 20 kHz on a log
// scale across, level in dB down from the top. Per active band a column lit by its Drive, a
// level line with a handle, a crossover handle on its upper edge and solo and mute buttons;
// behind them the output spectrum as bars with peak hold. The user drags crossovers (never
// closer than 80 pixels), levels and (with Ctrl) drive, selects bands by click, Shift, Ctrl
// and rubber band, turns drive with the wheel and adds bands with the Add Band button. Every
// edit is a begin, change and end gesture on the editor. While a pointer gesture runs the
// geometry belongs to the pointer and parameter changes do not move it. UI thread only.
class TorvexDisplay : public LevelDisplay, public ParameterValueDisplay::Listener, public BandSoloMuteButton::Display {
public:
    enum MouseMode : int {
        Idle = 0,
        PressedHandle,
        DragLevel,
        DragCrossovers,
        Pressed,
        PressedToggle,
        PressedRange,
        PressedEmpty,
        RubberBand
    };
    enum ParameterKind : int { CrossoverKind = 0, DriveKind = 1, LevelKind = 2, StateKind = 3 };
    enum Image : int {
        BandDrivenBackground = 0,
        AnalyzerBar,
        BandLevelLine,
        ButtonBandLevelNormal,
        ButtonBandLevelSelected,
        ButtonBandLevelActive,
        ImageCount
    };
    static constexpr const char* kImageNames[ImageCount] = {
        "BandDrivenBackground.png",   "AnalyzerBar.png",           "BandLevelLine.png",
        "ButtonBandLevelNormal.png", "ButtonBandLevelSelected.png", "ButtonBandLevelActive.png"};
    // Closest two crossovers may come, in pixels; also the Add Band button's distance from
    // crossovers and the display's edges.
    static constexpr int kMinimumBandWidth = 80;
    static constexpr int kTargetsPerBand = 13;
    static constexpr int kFirstBandTarget = 5;

    struct BandEntry {
        int hoverAlpha = 0;
        // x of the band's upper crossover; the display width for the last band.
        int right = 0;
        int selectionAlpha = 0;
        int levelY = 0;
        gui::Rect handle;
        // Drive as normalised value x 255.
        int drive = 0;
        float levelAccumulator = 0.0f;
        float driveAccumulator = 0.0f;
        int pressRight = 0;
        bool selected = false;
        bool driveGestureOpen = false;
        bool levelGestureOpen = false;
    };

    struct AnalyzerColumn {
        float levelY = 0.0f;
        float peakY = 0.0f;
        // ms, 0..1000
        int holdTime = 0;
        // 0..160
        int peakAlpha = 0;
    };

    // A crossover handle: its value is the pixel position of the crossover, which the
    // editor's binding maps onto the band's Crossover Frequency.
    class SplitButton : public gui::Button {
    public:
        SplitButton(gui::UserInterface* ui, TorvexDisplay* display, int band, gui::Button::Style* style);
        void mouseDown(int button, gui::Point point, int flags) override;
        void mouseMoved(gui::Point point, int flags) override;
        void mouseUp(int button, gui::Point point, int flags) override;

        const int band;
        TorvexDisplay* const display;
        // In display coordinates.
        float lastX = 0.0f;
        float lastY = 0.0f;
    };

    // Lets a modulation source being dragged make a band current by resting on it; takes no
    // pointer input outside a drag.
    class BandHoverTarget : public gui::Control {
    public:
        BandHoverTarget(gui::UserInterface* ui, TorvexDisplay* display, int band);
        void dragNotification(int phase) override;
        void paintInOverlay(gui::Canvas& canvas, int state) override;

        TorvexDisplay* const display;
        const int band;
    };

    // `editor` gives the interface and the animator; `spectrum` (not owned, may be null) is
    // the analyser's measurement that the presenter reads; `indicators` (not owned, may be
    // null) puts a modulation indicator on each band for its thirteen targets.
    TorvexDisplay(GenericPluginInterfaceBase* editor, SpectrumSource* spectrum, ModulationIndicatorManager* indicators = nullptr);
    ~TorvexDisplay() override;

    Property<int> columnWidth{this, 0};
    Property<int> currentBand{this, -1};
    Property<float> maxLogFrequency{this, 14.287712f};
    Property<int> levelTop{this, 0};
    Property<float> minLogFrequency{this, 4.321928f};
    Property<int> levelBottom{this, 100};
    Property<int> columnStep{this, 1};
    NotifyEvent selectionChanged;
    NotifyEvent centerChanged;

    // The six images by name; a missing image stays empty and draws nothing.
    void loadImages();
    gui::Bitmap* image(int which) const { return images_[static_cast<std::size_t>(which)].get(); }

    // Styles of the per-band buttons, from the editor; not owned. Set before rebuildBandControls.
    gui::Button::Style* splitStyle = nullptr;
    gui::Button::Style* soloStyle = nullptr;
    gui::Button::Style* muteStyle = nullptr;

    // Once, after the images and properties: one hover target, split button and solo and mute
    // button per band set, each split button bound to its band's Crossover Frequency.
    void rebuildBandControls(AbstractParameterSetList* bands, AbstractPluginParameter* crossover,
                             AbstractPluginParameter* drive, AbstractPluginParameter* level,
                             AbstractPluginParameter* state);
    // After a change of `parameterIndex` (-1: everything, also after bands were added or removed).
    void updateBandGeometry(int parameterIndex);
    void updateSplitRanges();
    // Band n's parameter of a kind; null outside the band sets.
    AbstractPluginParameter* bandParameter(int band, int kind) const;

    void setBandSelected(int band, bool on);
    void selectCurrentOnly();
    void selectRange();
    void toggleSelection();
    void addBand();

    // Mapping between parameter values and pixels.
    int crossoverToPixel(float logFrequency) const;
    float pixelToCrossover(float x) const;
    int levelToPixel(float value) const;
    float pixelToLevel(float y) const;

    int handleAt(gui::Point point) const;
    int bandAt(float x) const;
    void setHoveredHandle(int band);
    void updateSoloMuteAlpha();
    void updateSelectionCenter();
    void updateColumns(int elapsedMs);

    // ParameterValueDisplay::Listener: the hovered handle's Level. A typed value is one
    // complete edit, moving the members of its knob's linked group as the editor does; the
    // display sits below the handle.
    void valueEdited(ParameterValueDisplay* display, int line, float value) override;
    bool isLineEditable(ParameterValueDisplay* display, int line) override;
    bool parseValueText(ParameterValueDisplay* display, int line, const std::string& text, float& value) override;
    void placeDisplay(ParameterValueDisplay* display) override;

    // BandSoloMuteButton::Display
    GenericPluginInterfaceBase* editor() override { return editor_; }
    int bandCount() override { return static_cast<int>(entries.size()); }
    AbstractPluginParameter* stateParameter(int band) override { return bandParameter(band, StateKind); }
    BandSoloMuteButton* soloMuteButton(int band, int kind) override;
    bool isBandPresent(int band) override { return band >= 0 && band < bandCount(); }

    // gui::Control
    void propertyChanged(AbstractProperty* property) override;
    int opacityAt(gui::Point local) const override;
    void mouseDown(int button, gui::Point point, int flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point point, int flags) override;
    void mouseUp(int button, gui::Point point, int flags) override;
    bool scroll(int phase, gui::Point point, int flags, gui::Point speed, gui::Point distance) override;
    void paint(gui::Canvas& canvas) override;
    void layout() override;
    // gui::AnimatedObject
    void step() override;

    struct BandControls {
        SplitButton* split = nullptr;
        BandSoloMuteButton* solo = nullptr;
        BandSoloMuteButton* mute = nullptr;
    };

    SpectrumPresenter presenter;
    std::vector<BandEntry> entries;
    std::vector<AnalyzerColumn> columns;
    std::vector<BandControls> bandControls;
    std::vector<BandHoverTarget*> hoverTargets;
    ModulationIndicatorManager* indicatorManager;
    AddBandButton* addBandButton = nullptr;
    AbstractParameterSetList* bandList = nullptr;
    std::array<int, 4> offsets{{-1, -1, -1, -1}};
    int hoveredHandle = -1;
    int draggedSplit = -1;
    int pressedBand = -1;
    int leftRoom = 0;
    int rightRoom = 0;
    int firstMoved = -1;
    int lastMoved = -1;
    float dragTotal = 0.0f;
    gui::Point lastPointer{-1.0f, -1.0f};
    gui::Point pressPoint;
    MouseMode mouseMode = Idle;
    int wheelBand = -1;
    gui::Rect rubberBand;
    float selectionCenter = 0.0f;
    bool centerDirty = false;
    bool selectionDirty = false;
    int valueDisplayBand = -1;

protected:
    void update() override;

private:
    int leftOf(int band) const { return band > 0 ? entries[static_cast<std::size_t>(band - 1)].right : 0; }
    void placeBandControls(int band);
    void syncEntryCount(int count);
    void driveStepLimits(const std::vector<int>& bands, float& lower, float& upper) const;
    void dragLevel(float dy, int flags);
    void dragCrossovers(float dx);
    void beginDrag(gui::Point point);
    void endGestures();
    void gesture(int phase, int band, int kind, float value);
    float driveValue(const BandEntry& entry) const;
    void fadeEntry(int* key, int target, int ms);
    // The editor's value display while it shows this display's Level; null otherwise.
    ParameterValueDisplay* ownValueDisplay() const;

    GenericPluginInterfaceBase* editor_;
    SpectrumSource* spectrum_;
    std::array<std::unique_ptr<gui::Bitmap>, ImageCount> images_;
    std::unique_ptr<IntervalTimer> stopwatch_;
    bool ctrlHeld_ = false;
};
