#pragma once

#include <memory>
#include <string>

#include "editor/PresetListener.h"
#include "gui/Menu.h"
#include "gui/widgets/Button.h"
#include "plugin/presets/PresetManager.h"

class GenericPluginInterfaceBase;

namespace gui {
class Text;
} // namespace gui

// The A/B compare button: its text "A/B" shows the current slot bright and the other dim.
class ABButton : public gui::Button {
public:
    ABButton(gui::UserInterface* ui, Style* style);
    ~ABButton() override;

    // 0 = A, 1 = B; set by the toolbar.
    Property<int> state{this, 0};

    void propertyChanged(AbstractProperty* property) override;
    // Enabled: the first line split after the letter of A ("A/" and "B", or "A" and "/B" for
    // B), the current slot's run in the line's colour, the other at 90/255 of its alpha.
    // Disabled: the plain button text.
    void paintTextLines(gui::Canvas& canvas, gui::Point origin) override;
    // The two runs last painted (0 first, 1 second).
    const gui::Text* run(int index) const { return index == 0 ? firstRun_.get() : secondRun_.get(); }

private:
    std::unique_ptr<gui::Text> firstRun_;
    std::unique_ptr<gui::Text> secondRun_;
};

// A preset of a preset menu; choosing it tells its listener.
class PresetMenuItem : public gui::MenuItem {
public:
    PresetMenuItem(const std::string& itemTitle, PresetListener* listener, const PresetEntry& entry)
        : MenuItem(itemTitle), listener(listener), entry(entry) {}
    void choose() override;

    PresetListener* listener;
    // A copy: the folder's own entries go with its next scan, which may come before a choice.
    PresetEntry entry;
};

// An item of the MIDI menu's "Clear" submenu: "<controller>: <parameter name>"; choosing it
// removes the controller's mapping from the shared controller map.
class MidiMenuItem : public gui::MenuItem {
public:
    MidiMenuItem(GenericPluginInterfaceBase* editor, int controller, const std::string& parameterName);
    void choose() override;

    std::int32_t controller;
    GenericPluginInterfaceBase* editor;
};

// Fills `menu` with the folder's tree: a submenu per subfolder, then an item per preset
// (titled with its label when flags bit 0 is set, else its name); the submenus on the way to
// `currentPath` and the current preset's item are ticked. An empty folder gives the single
// disabled item "(No Presets)". What was in the menu is removed first.
void fillPresetMenu(gui::Menu* menu, const PresetFolder* folder, PresetListener* listener, int flags,
                    const std::string& currentPath);
