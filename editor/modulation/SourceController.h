#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Property.h"
#include "gui/Control.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ControlBar.h"

class AbstractParameterSetList;
class AbstractSlotController;
class ModulationMatrixPluginInterface;
class ModulationScrollStrip;
class SlotInterface;
class SourceContainer;
class SourceInterface;
class SourceSelectionBar;

namespace gui {
class Bitmap;
class Menu;
class MenuItem;
class PopupMenu;
} // namespace gui

// The editor's modulation section: the source selection bar on top, below it the scrolling
// strip of source containers with their slot columns, the Add Source menu, and the
// bookkeeping that keeps the source panels in step with the plug-in's source set lists. Every
// action ends in parameter changes of the plug-in and one undo step; the panels follow the
// parameters when the editor calls syncSourceInterfaces, never the other way round. UI thread.
class SourceController : public gui::Control {
public:
    struct SourceDescription {
        std::int32_t kindIndex;
        std::int32_t setIndex;
    };

    // The product's factory of the section's buttons and panels.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Kind 0 the Add Source button, 2 an Add Slot button, 3 an extra container button.
        virtual gui::Button* createSourceButton(SourceController* section, int kind) = 0;
        virtual gui::Button* createHeaderButton(SourceInterface* panel) = 0;
        virtual SourceInterface* createSourceInterface(SourceDescription description) = 0;
        virtual SlotInterface* createSlotInterface(AbstractSlotController* slotController) = 0;
    };

    struct SourceKind {
        AbstractParameterSetList* list; // not owned
        std::int32_t componentKind;     // -1: no component preset for new sets
        std::int32_t panelCount;
        std::int32_t sourcesPerSet;
    };

    // The row of containers, content of the strip's scroll area.
    class SourceBar : public gui::ControlBar {
    public:
        using ControlBar::ControlBar;
    };

    static const char* const kAddSourceHelp;

    // With no slot controller the section makes its own (a SourceSlotController). Owns it.
    SourceController(ModulationMatrixPluginInterface* editor, Listener* listener, AbstractSlotController* slotController,
                     gui::Button::Style* startStyle, gui::Button::Style* endStyle);
    ~SourceController() override;

    Property<float> panelBottomMargin{this, 0};
    Property<int> addSourceLabelLimit{this, 0};
    Property<std::string> hintWithSources{this, "Drag and drop a source to a target knob to create modulation connections"};
    Property<std::string> hintWithoutSources{this, "Click the Add Source button to create new modulation sources"};
    Property<float> addSlotOffset{this, 0};
    Property<float> addSlotGap{this, 0};
    Property<gui::Color> lineColor{this, gui::Color(0, 0, 0, 255)};
    Property<float> rowHeight{this, 0};
    Property<float> columnGap{this, 0};
    Property<float> slotColumnOffset{this, 0};
    Property<float> slotTopMargin{this, 0};
    Property<float> rowGap{this, 0};
    Property<gui::Color> separatorColor{this, gui::Color(0, 0, 0, 0)};
    Property<float> separatorInset{this, 0};

    // Registers a kind of source with its set list; the menu gets "New " + name.
    void addSourceKind(AbstractParameterSetList* list, const std::string& name, int componentKind, int sourcesPerSet);
    // (first source, source count) of a set of a kind; (0, 0) for an unknown kind.
    std::pair<int, int> sourceRangeOf(int kindIndex, int setIndex) const;
    // The strip position of a kind's set: the panels of the kinds before it, then the set.
    int containerPosition(int kindIndex, int setIndex) const;
    void onNewSourceChosen(gui::MenuItem* item);
    // Brings the panels in step with the set lists: new panels for new sets (the pending
    // addition animated in, with its default component preset and one undo step), surplus
    // ones deleted, every panel re-aimed and refreshed; then the slots are rebuilt.
    void syncSourceInterfaces();
    // The end of a panel's removal animation: the set goes, then one undo step.
    void finishSourceRemoval(int kindIndex, int setIndex);
    void sortSlots();
    void showAllSlots();
    void onStripChanged(void* sender);
    // Missing images load as nothing.
    void setImages(const std::string& sourceBackground, const std::string& scrollBar, const std::string& scrollBarHover);

    int opacityAt(gui::Point local) const override;
    void layout() override;
    // A tree torn down from above deletes the bar, strip and selection bar before this
    // control: they are forgotten as they go.
    void componentDeleted(gui::Component* component) override;

    bool hasPendingOperation() const {
        return pendingRemoval.first != -1 || pendingAddition.first != -1;
    }
    void clearPendingAddition() { pendingAddition = {-1, -1}; }
    // The containers of the strip, in strip order.
    std::vector<SourceContainer*> containers() const;

    ModulationMatrixPluginInterface* getEditor() const { return editor; }
    Listener* getListener() const { return listener; }
    AbstractSlotController* getSlotController() const { return slotController; }
    SourceSelectionBar* getSelectionBar() const { return selectionBar; }
    ModulationScrollStrip* getScrollStrip() const { return scrollStrip; }
    SourceBar* getSourceBar() const { return sourceBar; }
    gui::Bitmap* getSourceBackground() const { return sourceBackground.get(); }
    gui::PopupMenu* getAddSourceMenu() const { return addSourceMenu.get(); }
    const std::vector<SourceKind>& getKinds() const { return kinds; }
    const std::vector<std::int32_t>& getSourceKinds() const { return sourceKinds; }

    std::pair<int, int> pendingRemoval{-1, -1};
    std::pair<int, int> pendingAddition{-1, -1};
    gui::MenuItem* pendingAdditionItem = nullptr;
    std::int32_t sourceOffset = 0;

private:
    std::unique_ptr<gui::PopupMenu> addSourceMenu;
    ModulationMatrixPluginInterface* editor;
    Listener* listener;
    SourceSelectionBar* selectionBar;
    ModulationScrollStrip* scrollStrip;
    AbstractSlotController* slotController;
    std::unique_ptr<gui::Bitmap> sourceBackground;
    SourceBar* sourceBar;
    std::vector<SourceKind> kinds;
    std::vector<std::int32_t> sourceKinds;
    // Set by the destructor: the strip's notices no longer reach the selection bar.
    bool closing = false;
};
