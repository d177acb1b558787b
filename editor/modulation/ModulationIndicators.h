#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/ControlChangeManager.h"
#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "editor/modulation/SlotControllers.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "gui/Alignment.h"
#include "gui/Component.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ControlBar.h"
#include "gui/widgets/ToggleButton.h"

class ModulationIndicatorManager;
class SourceController;

namespace gui {
class Timer;
} // namespace gui

// The toggle that shows or hides the modulation section. It can flash its hover look for
// 250 ms to show where the section opens (a modulation indicator clicked while it is hidden).
class ModulationButton : public gui::ToggleButton {
public:
    ModulationButton(gui::UserInterface* ui, Style* style);
    ~ModulationButton() override;

    void flash();
    void endFlash(void* sender);

    gui::Timer* flashTimer() const { return timer; }

private:
    gui::Timer* timer;
};

// A small button at a corner of a target control while a slot targets what the control stands
// for; clicking it shows only the slots responsible. Never laid out by a control bar.
class ModulationIndicator : public gui::Button, public gui::FlexibleInfo {
public:
    static const char* const kHelp;

    // Makes companions for the controls of visible indicators (none by default).
    class CompanionFactory {
    public:
        virtual ~CompanionFactory() = default;
        virtual gui::Control* createCompanion(ModulationIndicator* indicator, gui::Control* control) = 0;
    };

    ModulationIndicator(ModulationIndicatorManager* manager, gui::Control* control, Style* style);
    ~ModulationIndicator() override;

    Property<gui::Alignment> horizontalAlignment;
    Property<gui::Layout> verticalAlignment;
    Property<bool> placementOn{this, true};
    Property<int> primaryControl{this, 0};
    Property<gui::Point> offset;
    // Fired when the indicator becomes visible.
    NotifyEvent shown;

    // Places it at its last control's corner (while placementOn).
    void place();
    void updateVisibility();
    // Appends a control (watched and observed) and places the indicator again.
    void addControl(gui::Control* control);
    void insertControlFront(gui::Control* control);
    // Keeps the first n controls.
    void cutControls(int n);
    gui::Control* primary() const;
    const std::vector<gui::Control*>& getControls() const { return controls; }

    void propertyChanged(AbstractProperty* property) override;
    // Any message deletes the indicator (posted when its primary control went).
    void handleMessage(int message, int parameter) override;
    void componentDeleted(gui::Component* component) override;
    void clicked() override;
    void paintInOverlay(gui::Canvas& canvas, int state) override;
    void paint(gui::Canvas& canvas) override;
    void childChanged(gui::Control* child, int code) override;

    std::int32_t firstTarget = -1;
    std::vector<gui::Control*> companions;
    ModulationIndicatorManager* manager;
    std::int32_t count = 1;
    std::int32_t parameterIndex = -1;
    std::int32_t kindBits = 0;
    // 0 not modulated, 1 modulated, 2 modulated and exactly its targets are the slot filter.
    std::int32_t state = 0;

private:
    void observe(gui::Control* control);

    std::vector<gui::Control*> controls;
};

// Creates, moves and deletes the modulation indicators as controls are bound to and unbound
// from targets, recomputes which targets are modulated after every change of the slot list,
// and tells each source drag button whether a slot uses its source. UI thread.
class ModulationIndicatorManager : public gui::Component,
                                   public AbstractSlotController::Listener,
                                   public ModulationMatrixPluginInterface::TargetListener,
                                   public gui::DeviceBacking::BackingScaleListener {
public:
    explicit ModulationIndicatorManager(SourceController* section);
    ~ModulationIndicatorManager() override;

    Property<gui::Alignment> horizontalAlignment{this, gui::AlignRight};
    Property<gui::Layout> verticalAlignment{this, gui::LayoutTop};
    Property<gui::Point> offset{this, gui::Point()};

    ModulationIndicator* addIndicator(gui::Control* control, int firstTarget, int count);
    bool tryJoin(gui::Control* control, int target);
    void refresh(ModulationIndicator* indicator);
    // The indicator made for a parameter's control; null outside the table.
    ModulationIndicator* indicatorOf(int parameterIndex) const;

    void assignmentChanged(AbstractPluginParameter* parameter, gui::ValueControl* control, int target, int change) override;
    void slotListChanged(int slotsInUse) override;
    void backingScaleChanged() override;

    SourceController* getSection() const;
    AbstractSlotController* slotController() const;
    ModulationMatrixPluginInterface* getEditor() const { return editor; }
    gui::Button::Style* getStyle() const { return style; }
    const std::vector<ModulationIndicator*>& getIndicators() const { return indicators; }
    int targetKind(int target) const;
    int slotsOfSource(int source) const;

    std::int32_t suppressCount = 0;
    bool groupNext = false;
    ModulationIndicator* lastIndicator = nullptr;
    std::vector<ModulationIndicator::CompanionFactory*> companionFactories;
    ModulationButton* modulationButton = nullptr;

private:
    friend class ModulationIndicator;
    void forget(ModulationIndicator* indicator);

    std::vector<ModulationIndicator*> indicators;
    // Registered with the interface, which deletes it with the other components.
    gui::Button::Style* style;
    ModulationMatrixPluginInterface* editor;
    std::shared_ptr<const bool> editorAlive;
    std::vector<ModulationIndicator*> byParameter;
    SourceController* section;
    gui::Control::Watch sectionWatch;
    std::vector<std::int32_t> slotsPerSource;
    std::vector<std::int32_t> targetKinds;
};

// Switches an indicator's targets with the channel layout (mono or stereo targets of one
// control).
class NumChannelsModulationIndicatorDelegate : public ControlChangeManager::ChannelLayoutDelegate {
public:
    NumChannelsModulationIndicatorDelegate(int channelCount, ModulationIndicator* indicator, int firstTarget, int count)
        : channelCount(channelCount), indicator(indicator), indicatorWatch(indicator), firstTarget(firstTarget),
          count(count) {}
    // Nothing once the indicator has gone.
    void layoutChanged(int layoutIndex) override;

    std::int32_t channelCount;
    ModulationIndicator* indicator;
    gui::Control::Watch indicatorWatch;
    std::int32_t firstTarget;
    std::int32_t count;
};
