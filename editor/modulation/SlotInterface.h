#pragma once

#include <array>
#include <cstdint>

#include "editor/modulation/DynamicInterface.h"
#include "foundation/Property.h"

class AbstractSlotController;

namespace gui {
class Bitmap;
class Image;
class UserInterface;
} // namespace gui

// The panel of one modulation slot: its controls edit the slot's target, level, bypass and
// invert parameters, its remove button removes the slot, and a warning sign shows while the
// slot is complete but ignored because it would modulate its own source. The product's panel
// builds and places the controls; the slot controller re-aims panels with setSlotIndex as
// slots come, go and move. UI thread.
class SlotInterface : public DynamicInterface {
public:
    enum ControlNumber : int { TargetControl = 0, SourceControl = 1, LevelControl = 2, BypassControl = 3,
                               InvertControl = 4, NumControls = 5 };
    // Help texts by control number, of the warning sign and of the remove button.
    static const char* const kControlHelp[NumControls];
    static const char* const kWarningHelp;
    static const char* const kRemoveHelp;

    explicit SlotInterface(AbstractSlotController* slotController);
    ~SlotInterface() override;

    Property<int> headingOffset{this, 0};

    // Stores the control under its number (out-of-range numbers are ignored) and gives it its
    // help text.
    void setControl(int number, gui::Control* control);
    gui::Control* control(int number) const;

    // Unbinds the slot shown so far, then binds the five parameters of `slot`.
    virtual void setSlotIndex(int slot);
    // Shows the warning sign exactly while the slot is complete, not bypassed and still
    // inactive by the matrix's loop rule (created on the first call).
    virtual void updateWarning();
    // Places the warning sign; the product centres it.
    virtual void placeWarning() {}
    virtual void slotHook() {}

    void remove() override;
    void paint(gui::Canvas& canvas) override;

    int getSlotIndex() const { return slotIndex; }
    gui::Image* getWarningSign() const { return warningSign; }
    AbstractSlotController* getSlotController() const { return slotController; }

    // 0 no filter, 1 shown by the filter, 2 filtered out; written by the slot controller.
    std::int32_t displayState = 0;
    gui::Bitmap* headingBitmap;
    bool ownsHeadingBitmap = false;
    std::int32_t initialWidth = 0;

protected:
    AbstractSlotController* slotController;
    std::array<gui::Control*, NumControls> controls{};
    std::int32_t slotIndex = 0;
    gui::Image* warningSign = nullptr;
};
