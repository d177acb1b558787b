#include "editor/StandardControls.h"

#include <algorithm>

#include "editor/GenericPluginInterfaceBase.h"
#include "gui/Text.h"
#include "gui/draw/Canvas.h"
#include "plugin/ControllerMapping.h"
#include "plugin/GenericPlugin.h"

// ---- A/B button ----

ABButton::ABButton(gui::UserInterface* ui, Style* style)
    : Button(ui, style), firstRun_(ui->platformDelegate()->createText()), secondRun_(ui->platformDelegate()->createText()) {}

ABButton::~ABButton() = default;

void ABButton::propertyChanged(AbstractProperty* property) {
    if (property == &state) {
        invalidate(localRect());
        return;
    }
    Button::propertyChanged(property);
}

namespace {
// A limit of 0 means none: a run with no room left still gets a limit.
constexpr float kLeastRoom = 0.01f;

// The colour's alpha at 90/255, rounded as the integer blend of the drawing code.
std::uint8_t dimmed(std::uint8_t alpha) {
    const int t = alpha * 90 + 128;
    return static_cast<std::uint8_t>((t + t / 256) / 256);
}
} // namespace

void ABButton::paintTextLines(gui::Canvas& canvas, gui::Point origin) {
    gui::Text* line = textLine(0);
    if (!enabled.get() || line == nullptr || firstRun_ == nullptr || secondRun_ == nullptr) {
        Button::paintTextLines(canvas, origin);
        return;
    }
    const std::string& text = line->text.get();
    const int current = state.get() == 0 ? 0 : 1;
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(2 - current), text.size());
    firstRun_->setStyledText(*line, text.substr(0, split));
    secondRun_->setStyledText(*line, text.substr(split));
    const gui::Color colour = line->color.get();
    gui::Color dim = colour;
    dim.alpha = dimmed(colour.alpha);
    // The run that holds the current slot's letter is the bright one.
    firstRun_->color = current == 0 ? colour : dim;
    secondRun_->color = current == 0 ? dim : colour;
    firstRun_->bold = line->bold.get();
    secondRun_->bold = line->bold.get();
    // Both runs share the room the button leaves its line: the second one gets what the first
    // leaves, so a narrow button cuts the text instead of drawing it over its neighbour.
    if (const float room = line->maxWidth.get(); room > 0.0f)
        secondRun_->maxWidth = std::max(room - firstRun_->width(), kLeastRoom);
    canvas.drawText(*firstRun_, origin, 255);
    canvas.drawText(*secondRun_, gui::Point(origin.x + firstRun_->width(), origin.y), 255);
}

// ---- menu items ----

void PresetMenuItem::choose() {
    MenuItem::choose();
    if (listener != nullptr) listener->presetChosen(entry);
}

MidiMenuItem::MidiMenuItem(GenericPluginInterfaceBase* editor, int controller, const std::string& parameterName)
    : MenuItem(std::to_string(controller) + ": " + parameterName), controller(controller), editor(editor) {}

void MidiMenuItem::choose() {
    MenuItem::choose();
    if (ControllerMapping* map = GenericPlugin::processState().controllerMap) map->assign(controller, -1);
}

void fillPresetMenu(gui::Menu* menu, const PresetFolder* folder, PresetListener* listener, int flags,
                    const std::string& currentPath) {
    if (menu == nullptr) return;
    menu->removeAllItems();
    if (folder == nullptr) return;
    menu->data = folder->path;
    if (folder->subfolders.empty() && folder->presets.empty()) {
        auto* none = new gui::MenuItem("(No Presets)");
        none->enabled = false;
        menu->appendItem(none);
        return;
    }
    for (const PresetFolder* subfolder : folder->subfolders) {
        if (subfolder == nullptr) continue;
        auto* submenu = new gui::MenuItem(subfolder->name);
        const bool onPath = !subfolder->path.empty() && currentPath.compare(0, subfolder->path.size(), subfolder->path) == 0;
        submenu->checkMark = onPath;
        fillPresetMenu(submenu, subfolder, listener, flags, onPath ? currentPath : std::string());
        menu->appendItem(submenu);
    }
    for (const PresetEntry* preset : folder->presets) {
        if (preset == nullptr) continue;
        const std::string& title = (flags & 1) != 0 && !preset->label.empty() ? preset->label : preset->name;
        auto* item = new PresetMenuItem(title, listener, *preset);
        item->data = preset->path;
        item->checkMark = preset->path == currentPath;
        menu->appendItem(item);
    }
}
