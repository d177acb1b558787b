#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/widgets/ValueControl.h"

class AbstractPluginParameter;
class GenericPlugin;
class ParameterValueDisplay;

namespace gui {
class Control;
class PopupButton;
class SelectButtonBase;
} // namespace gui

// Binds the editor's value controls to the plug-in's parameters: one binding record per
// parameter index. Turns a bound control's gestures into begin, edit and end calls on the
// plug-in, moves linked parameters with the control that heads their chain, keeps each bound
// control's position and link indicator in step with its parameter, and shows or hides
// controls when the channel layout changes. The first base of every editor, so the manager is
// the editor object itself. UI thread only; no lock (the plug-in serialises its own calls).
class ControlChangeManager : public gui::ValueControlListener {
public:
    enum LinkMode : int {
        // The follower receives the value passed along the chain.
        Value = 0,
        // The follower moves by the head control's step count from its own position.
        Steps = 1,
        // The follower moves by its parameter's moveRelative from the head's start value.
        Relative = 2,
    };

    // Gesture phases of a value control.
    enum Phase : int { Begin = 0, Change = 1, End = 2 };

    struct Binding {
        gui::ValueControl* control = nullptr; // not owned
        std::int32_t next = -1;
        // -1 for a chain head or an unlinked parameter.
        std::int32_t previous = -1;
        // A follower's start for the running linked gesture: its position in the head
        // control's steps, or (Relative) its value.
        float snapshot = 0.0f;
        bool snapshotTaken = false;
        // A begin-edit went to the plug-in and its end-edit has not yet.
        bool editOpen = false;
        std::int32_t linkMode = Value;
    };

    // Shows or hides controls for a channel layout. Owned by the manager.
    class ChannelLayoutDelegate {
    public:
        virtual ~ChannelLayoutDelegate() = default;
        virtual void layoutChanged(int layoutIndex) = 0;
    };

    // Shows its control while the layout's channel count compares with `number` as
    // `comparison` says (0 equal, 1 different, 2 at least, anything else at most).
    class NumChannelsControlDelegate : public ChannelLayoutDelegate {
    public:
        NumChannelsControlDelegate(ControlChangeManager* manager, int number, int comparison, gui::Control* control)
            : manager(manager), number(number), comparison(comparison), control(control) {}
        void layoutChanged(int layoutIndex) override;
        virtual void channelCountChanged(int count);

        ControlChangeManager* manager;
        std::int32_t number;
        std::int32_t comparison;
        gui::Control* control;
    };

    // A control of a parameter that exists only for some channel counts; the binding itself
    // is made by the subclass below.
    class NumChannelsParameterControlDelegate : public NumChannelsControlDelegate {
    public:
        NumChannelsParameterControlDelegate(ControlChangeManager* manager, int number, int comparison, gui::Control* control,
                                            AbstractPluginParameter* parameter, int targetIndex)
            : NumChannelsControlDelegate(manager, number, comparison, control), parameter(parameter), targetIndex(targetIndex) {}

        AbstractPluginParameter* parameter;
        std::int32_t targetIndex;
    };

    // One item of a pop-up button whose control is shown for some channel counts only: when
    // the count matches, the control is bound to its parameter and becomes the button's item
    // at `itemIndex` (with `itemData` as the item's area, button coordinates).
    class NumChannelsPopupControlDelegate : public NumChannelsParameterControlDelegate {
    public:
        NumChannelsPopupControlDelegate(ControlChangeManager* manager, int number, int comparison, gui::Control* control,
                                        AbstractPluginParameter* parameter, int targetIndex, gui::PopupButton* popupButton,
                                        int itemIndex = 0)
            : NumChannelsParameterControlDelegate(manager, number, comparison, control, parameter, targetIndex),
              itemIndex(itemIndex), popupButton(popupButton) {}
        void channelCountChanged(int count) override;

        std::int32_t itemIndex;
        // left, top, right, bottom of the item's area; all zero: the whole button.
        float itemData[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        gui::PopupButton* popupButton;
    };

    explicit ControlChangeManager(GenericPlugin* plugin);
    ControlChangeManager(const ControlChangeManager&) = delete;
    ControlChangeManager& operator=(const ControlChangeManager&) = delete;

    // gui::ValueControlListener
    int linkedStepLimit(gui::ValueControl* control, int delta) override;
    void valueControlGesture(gui::ValueControl* control, int phase, int delta) override;

    ~ControlChangeManager() override;

    // Makes `follower` follow the parameter of `headControl` (inserted right after the head).
    virtual void linkParameter(AbstractPluginParameter* follower, gui::ValueControl* headControl, int linkMode);
    virtual void unassignControl(gui::ValueControl* control);
    // On a head or an unlinked parameter: releases `control` when it is the parameter's and
    // dissolves the chain. On a follower: takes it out of its chain only.
    virtual void unlinkParameter(AbstractPluginParameter* parameter, gui::ValueControl* control);
    virtual void controlGesture(gui::ValueControl* control, AbstractPluginParameter* parameter, int phase, int delta);
    // The plug-in calls of one phase for one parameter.
    virtual void applyGesture(int phase, int index, float value);
    virtual void valueDisplayShown() {}
    // Binds `control` (none releases the parameter's control). The target index is for the
    // modulation layer.
    virtual void assignControl(AbstractPluginParameter* parameter, gui::ValueControl* control, int targetIndex);
    virtual void channelLayoutChanged();
    // -1: every parameter of the bound range.
    virtual void refreshParameter(int index);
    // Called after every change of a binding.
    virtual void bindingsChanged() {}

    // False when the parameter has no control (or the index is outside the table).
    bool refreshControl(int index);
    void updateLinkIndicator(int index);
    // Runs a phase for the parameter and every parameter linked after it.
    void propagateChange(int phase, int index, float value, int delta);

    static void configureControl(gui::ValueControl* control, const AbstractPluginParameter* parameter);
    // One item per integer from the parameter's minimum to its maximum, with its text.
    static void fillSelectButton(gui::SelectButtonBase* button, const AbstractPluginParameter* parameter);

    void addMonoOnlyControl(gui::Control* control);
    void addStereoOnlyControl(gui::Control* control);
    void addChannelDelegate(ChannelLayoutDelegate* delegate);
    void deleteChannelDelegates();

    // The channel count of one of the framework's channel layouts; 0 outside the table.
    static int channelCountOfLayout(int layoutIndex);

    // Whether the layout's channel count compares with `number` as `comparison` says.
    static bool channelCountMatches(int count, int number, int comparison);
    // Null outside the table.
    const Binding* binding(int index) const { return validIndex(index) ? &bindings[static_cast<std::size_t>(index)] : nullptr; }
    int bindingCount() const { return static_cast<int>(bindings.size()); }
    bool validIndex(int index) const { return index >= 0 && index < static_cast<int>(bindings.size()); }
    GenericPlugin* getPlugin() const { return plugin; }

    // Set by the value display while it shows parameters of this manager; not owned.
    ParameterValueDisplay* valueDisplay = nullptr;
    std::vector<std::unique_ptr<ChannelLayoutDelegate>> channelDelegates;
    std::vector<Binding> bindings;
    // Half-open index range holding every parameter with a bound control; empty when equal.
    std::int32_t firstBound = 0;
    std::int32_t endBound = 0;
    GenericPlugin* plugin;

private:
    AbstractPluginParameter* parameterAt(int index) const;
    // The follower's position in the head control's steps.
    static float stepPosition(const gui::ValueControl* head, float normalized);
};
