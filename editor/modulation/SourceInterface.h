#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/modulation/DynamicInterface.h"
#include "editor/modulation/ModulationDrag.h"
#include "foundation/Property.h"
#include "gui/widgets/Button.h"

class SourceController;
class SourceInterface;

// The panel of one modulation source set (one XY controller, XLFO, envelope generator,
// envelope follower or MIDI source) in the section's strip: its remove button, one drag
// button per output, and what the product's panel adds. Re-aimed with setSetIndex when sets
// before it are removed. UI thread.
class SourceInterface : public DynamicInterface {
public:
    static const char* const kRemoveHelp;

    SourceInterface(SourceController* section, int kindIndex, int setIndex, gui::Button::Style* dragButtonStyle,
                    gui::Button::Style* removeButtonStyle);
    ~SourceInterface() override;

    Property<int> slotColumnX;

    // Asks the slot controller to show this panel's sources only.
    virtual void showOwnSlots();
    virtual bool hasHeader() const { return false; }
    // Called by the container after its own layout.
    virtual void containerLayout() {}
    virtual void updateFromParameters() {}
    // Stores a new set index (recomputing the sources), then unbinds every control; the
    // product's panels bind to the new set afterwards.
    virtual void setSetIndex(int index);
    virtual void setHook() {}

    void setName(const std::string& text);
    // The removal of this panel's source: animated out of the strip, then the set is removed
    // (which clears or re-aims the slots that used it) and one undo step is recorded.
    void remove() override;
    void paint(gui::Canvas& canvas) override;

    SourceController* getSection() const { return sourceController; }
    const std::vector<SourceDragButton*>& getDragButtons() const { return dragButtons; }
    const std::string& getName() const { return name; }
    int getKindIndex() const { return kindIndex; }
    int getSetIndex() const { return setIndex; }

    std::int32_t firstSource = 0;
    std::int32_t sourceCount = 0;

protected:
    void computeSources();

    SourceController* sourceController;
    std::vector<SourceDragButton*> dragButtons;
    gui::Button::Style* dragButtonStyle;
    std::string name;
    std::int32_t kindIndex;
    std::int32_t setIndex;
};
