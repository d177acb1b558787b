#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/modulation/ModulationMatrixPluginInterface.h"
#include "foundation/GuiTypes.h"

class ModMatrixParamController;
class ModulationSlotParameterSetList;
class SlotInterface;
class SourceController;

namespace gui {
class Bitmap;
} // namespace gui

// Shows the modulation slots as slot panels: all of them, or those of a range of sources or
// of targets (clicking a target control filters by that target). Holds the filter, the
// per-slot display states and the listeners, and rebuilds the panels when a slot parameter
// changes. Every slot value is read and written through the plug-in's slot-parameter
// controller, so each edit is an ordinary parameter change. UI thread.
class AbstractSlotController : public ModulationMatrixPluginInterface::TargetListener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void slotListChanged(int slotsInUse) = 0;
    };

    // Registers itself with the editor's target listeners.
    explicit AbstractSlotController(ModulationMatrixPluginInterface* editor);
    // Leaves the editor's listeners and takes its handlers off every target control still
    // alive, so that neither can call it afterwards.
    ~AbstractSlotController() override;

    void assignmentChanged(AbstractPluginParameter* parameter, gui::ValueControl* control, int target, int change) override;

    virtual void setSourceRange(int start, int count);
    virtual void setTargetRange(gui::Rect rect, int start, int count);
    virtual void slotStateChanged(SlotInterface* panel) = 0;
    virtual SlotInterface* panelAt(int slot) const = 0;
    virtual int panelCount() const = 0;
    virtual void removeSlot(int slot) = 0;
    virtual void addListener(Listener* listener);
    void removeListener(Listener* listener);
    virtual void rangeChanged(bool /*wholeRange*/) {}
    virtual void rebuild(int slotsInUse, int changedSlot) = 0;

    // Drops both filters (the starts stay) and shows every slot.
    void clearFilter();
    // A parameter changed (-1: everything); rebuilds when it is a slot parameter.
    void update(int changedIndex);
    // One new slot per target, with the source, the default level, no bypass and no inversion
    // (target -1: none). Returns the panel index of the first new slot, or -1 (with a
    // message) when the slots would not fit.
    int connectSource(int source, const std::vector<int>& targets);

    void onTargetClicked(void* sender);
    void onTargetValueChanged(void* sender);

    bool hasFilter() const { return sourceCount > 0 || targetCount > 0; }
    // The display state of a slot in use, 0 outside.
    int slotState(int slot) const;
    ModMatrixParamController* paramController() const;
    ModulationSlotParameterSetList* slotList() const;
    ModulationMatrixPluginInterface* getEditor() const { return editor; }
    gui::Bitmap* getWarningBitmap() const { return warningBitmap.get(); }

    gui::Rect targetRect;
    std::int32_t sourceStart = -1;
    std::int32_t targetStart = -1;
    std::int32_t firstSlotTarget;
    ModulationMatrixPluginInterface* editor;
    std::int32_t lastSlotTarget;
    std::vector<Listener*> listeners;
    std::int32_t sourceCount = 0;
    std::int32_t targetCount = 0;
    std::vector<std::int32_t> slotStates;
    std::unique_ptr<gui::Bitmap> warningBitmap;

protected:
    // Whether the slot is in the active filter's range (false without a filter).
    bool inRange(int slot) const;
    // Step one of a rebuild: the display states of `count` slots, dropping a filter that
    // matches nothing or that the changed slot falls outside of.
    void computeStates(int count, int changedSlot);

private:
    struct WatchedControl {
        gui::ValueControl* control;
        gui::Control::Watch alive;
    };
    std::vector<WatchedControl> targetControls;
    std::shared_ptr<const bool> editorAlive;
};

// The slot controller of the modulation section: owns the slot panels and places them,
// grouped by source output, into the source containers of the section's strip.
class SourceSlotController : public AbstractSlotController {
public:
    SourceSlotController(ModulationMatrixPluginInterface* editor, SourceController* section);
    ~SourceSlotController() override;

    // The section never filters by source.
    void setSourceRange(int /*start*/, int /*count*/) override {}
    void slotStateChanged(SlotInterface* /*panel*/) override {}
    void rangeChanged(bool /*wholeRange*/) override {}
    SlotInterface* panelAt(int slot) const override;
    int panelCount() const override { return static_cast<int>(slotPanels.size()); }
    // Removes the slot's set (later slots move down), then records one undo step.
    void removeSlot(int slot) override;
    void rebuild(int slotsInUse, int changedSlot) override;

    SourceController* getSection() const { return sourceController; }

    std::vector<SlotInterface*> columnPanels;
    // A panel deleted with its container (when its source panel goes) reads as none.
    std::vector<SlotInterface*> slotPanels;
    std::vector<gui::Control::Watch> slotWatches;
    std::vector<std::int32_t> slotKeys;
    SourceController* sourceController;

private:
    void deletePanel(int slot);
    // Forgets panels that were deleted with their containers.
    void dropDeadPanels();
    void updateHint(int slotsInUse);
};
