#pragma once

#include "editor/modulation/SlotInterface.h"
#include "editor/product/TorvexInterface.h"

namespace gui {
class Image;
class SelectButton;
class ToggleButton;
} // namespace gui

// One modulation slot in the product's section: invert toggle, level control showing the
// chosen target's name, Target selector, remove button, and Bypass toggle, with a dimming layer
// over the controls while the slot is bypassed and a highlight while the slot filter picks the
// slot. Its Target menu offers only targets that exist now. UI thread.
class TorvexInterface::TorvexSlotInterface : public SlotInterface {
public:
    static constexpr float kBypassLayerWidth = 110.0f;
    static constexpr float kBypassLayerHeight = 19.0f;

    explicit TorvexSlotInterface(TorvexInterface* editor);
    ~TorvexSlotInterface() override;

    void updateWarning() override;
    void setSlotIndex(int slot) override;
    void placeWarning() override;

    gui::Image* activeOverlay = nullptr;
    gui::ToggleButton* bypassButton = nullptr;
    gui::Image* bypassLayer = nullptr;
    TorvexInterface* editor;
    gui::SelectButton* targetButton = nullptr;
};
