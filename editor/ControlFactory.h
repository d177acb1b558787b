#pragma once

#include <vector>

#include "gui/Control.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/Knob.h"
#include "editor/StandardControls.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

namespace gui {
class LevelButton;
class SelectButton;
class ToggleButton;
} // namespace gui

// One of the buttons around a knob that set its parameter to a stored value when clicked.
class HotspotButton : public gui::Button {
public:
    HotspotButton(gui::UserInterface* ui, Style* style, gui::Knob* knob, GenericPluginInterfaceBase* editor, float value)
        : Button(ui, style), knob(knob), editor(editor), value(value) {}

    // Sets the knob's parameter straight to `value` (no begin or end of edit) and records
    // one undo step.
    void clicked() override;

    gui::Knob* knob;
    GenericPluginInterfaceBase* editor;
    float value;
};

// Places the controls of an editor section: parents each to the current container at an
// offset from `origin`, or into a pending cell. A value record, copied freely to build a
// section in another container; it owns nothing. UI thread.
struct ControlFactory {
    gui::Control* container = nullptr;
    gui::Point origin;
    // A pending cell: the next placed control goes into it instead (used once, then cleared).
    gui::Control* nextTo = nullptr;
    gui::Point panelOrigin;
    GenericPluginInterfaceBase* editor = nullptr;
    gui::Control* panelParent = nullptr;

    // Into the cell when one is pending: the control spans the cell across the bar's axis
    // (vertical bar: its height; otherwise its width) and the cell takes the control's size
    // along it. Otherwise into `container` at origin + (x, y).
    void place(gui::Control* control, float x, float y);
    // A plain control under `panelParent` at panelOrigin + (x, y).
    gui::Control* createPanel(float x, float y, float width, float height);

    // place, then the editor's animator, the hit threshold 128 and the style's height with
    // the given width.
    void placeButton(gui::Button* button, float x, float y, float width);
    gui::Button* createButton(float x, float y, float width, gui::Button::Style* style);
    gui::Button* createIconButton(float x, float y, gui::Button::Style* style);
    // With the value display's handlers.
    gui::Knob* createKnob(float x, float y, gui::Knob::Style* style);
    gui::SelectButton* createSelectButton(float x, float y, gui::Button::Style* style);
    gui::ToggleButton* createToggleButton(float x, float y, gui::Button::Style* style);
    // "A/B" at (364, 9), 24 wide.
    ABButton* createABButton(gui::Button::Style* style);
    // Horizontal, at (15, 1), with the value display's handlers.
    gui::LevelButton* createLevelButton(gui::Button::Style* style);
    // Five buttons around the knob for the display values 2/3, 3/4, 1, 4/3 and 3/2 of the
    // parameter, each at the knob's pointer angle for that value, `style` width / 2 + the
    // knob style's outer radius + 10 from the knob's centre. `out`, when given, receives them.
    void createHotspotRing(gui::Knob* knob, AbstractPluginParameter* parameter, gui::Button::Style* style,
                           std::vector<HotspotButton*>* out);

    // Disabled controls are drawn at alpha 90.
    static void setControlEnabled(gui::Control* control, bool enabled);
};
