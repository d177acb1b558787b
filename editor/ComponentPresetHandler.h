#pragma once

#include <cstdint>
#include <memory>

#include "editor/PresetListener.h"

class GenericPluginInterface;
class PresetManager;

namespace gui {
class Menu;
class PopupMenu;
} // namespace gui

// The preset menu of one component instance (a band, a modulation source): lists the presets
// of the instance's kind, loads a chosen one into that instance only, saves the instance to a
// file and as the kind's default. The menu is rebuilt every time it opens. UI thread.
class ComponentPresetHandler : public PresetListener {
public:
    // Takes ownership of the menu (made by the platform delegate).
    ComponentPresetHandler(int index, int kind, GenericPluginInterface* ownerInterface, gui::PopupMenu* menu);
    ~ComponentPresetHandler() override;

    // Loads the chosen preset into this instance; an error is shown and records no undo step.
    void presetChosen(const PresetEntry& entry) override;

    // Rescans the kind's folder and fills the menu: the presets, "Save As..." and "Save As
    // Default".
    void buildMenu();
    // The save dialog in the kind's folder with the kind's extension; the folder is rescanned
    // afterwards, also when the dialog was cancelled.
    void showSaveDialog();
    // Writes the instance to "Default" with the kind's extension in the kind's folder; a
    // failure is silent.
    void saveAsDefaultComponentPreset();

    gui::PopupMenu* menu() const { return menu_.get(); }
    PresetManager* presetManager() const;

    const std::int32_t index;
    const std::int32_t kind;
    GenericPluginInterface* const ownerInterface;

private:
    void rescan();

    std::unique_ptr<gui::PopupMenu> menu_;
};
