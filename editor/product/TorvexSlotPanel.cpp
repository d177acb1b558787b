/*
 * Builds and updates the panel of one modulation slot. The constructor sizes the panel to the
 * shared slot background and places the active overlay, the invert, level, target, remove and
 * bypass controls, and a half-transparent bypass layer. updateWarning then mirrors the plug-in's
 * state onto these controls: the slot's bypass, the panel's display state and which targets exist.
 * setSlotIndex resets the offset of the manager's last indicator, and placeWarning centres the
 * warning sign in the panel.
 */
#include "editor/product/TorvexSlotPanel.h"

#include "editor/ControlFactory.h"
#include "editor/modulation/ModulationIndicators.h"
#include "editor/modulation/SlotControllers.h"
#include "engine/TorvexPlugin.h"
#include "gui/BitmapResourceList.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/SelectButton.h"
#include "gui/widgets/Shape.h"
#include "gui/widgets/ToggleButton.h"
#include "gui/widgets/ValueButtons.h"

namespace {

// Yields null when the user interface has no bitmap resource list, and callers pass that null on
// as it is.
gui::Bitmap* sharedImage(gui::UserInterface* ui, int index) {
    gui::BitmapResourceList* list = ui->bitmapResourceList();
    return list != nullptr ? list->at(index) : nullptr;
}

} // namespace

TorvexInterface::TorvexSlotInterface::TorvexSlotInterface(TorvexInterface* editor)
    : SlotInterface(editor->sourceController->getSlotController()), editor(editor) {
    touchFlags = 1;
    gui::UserInterface* ui = editor->getUserInterface();
    gui::Bitmap* background = sharedImage(ui, TorvexStyles::slotBackgroundImage);
    if (background != nullptr) headingBitmap = background;
    // The heading bitmap comes from the shared resource list, so the panel does not own it.
    ownsHeadingBitmap = false;
    if (headingBitmap != nullptr) setSize(headingBitmap->width.get(), headingBitmap->height.get());

    ControlFactory f;
    f.editor = editor;
    f.container = this;
    activeOverlay = new gui::Image(ui, sharedImage(ui, TorvexStyles::slotActiveOverlayImage));
    f.place(activeOverlay, 0, 0);
    // Controls placed from here on are offset by (6, 6). The overlay and bypass layer are both
    // placed at (0, 0), but the overlay sits before this offset and the layer after it.
    f.origin = gui::Point(6, 6);
    TorvexStyles& s = editor->styles;

    gui::ToggleButton* invert = f.createToggleButton(1, 1, s.buttonStyles[16]);
    setControl(InvertControl, invert);
    gui::LevelButton* level = f.createLevelButton(s.buttonStyles[14]);
    // The level shows the target's name: it reaches to the Target button, and its text keeps a
    // narrow margin so that names such as "B1 Dynamics" stand whole.
    level->textMargin = 3.0f;
    setControl(LevelControl, level);
    targetButton = f.createSelectButton(81, 1, s.buttonStyles[17]);
    // The menu takes its items from set 0's target parameter; with no sets it stays empty, and
    // updateWarning's target loop then does nothing.
    if (!editor->plugin->slots.sets.empty())
        ControlChangeManager::fillSelectButton(targetButton, &editor->plugin->slots.sets[0]->target);
    targetButton->setDisplayButton(level);
    setControl(TargetControl, targetButton);
    auto* remove = new gui::Button(ui, s.buttonStyles[15]);
    f.place(remove, 96, 1);
    remove->animator = editor->getAnimator();
    remove->hitThreshold = 128;
    setRemoveButton(remove);

    bypassLayer = new gui::Image(ui, background);
    f.place(bypassLayer, 0, 0);
    bypassLayer->stretchMode = gui::Image::NaturalKeepSize;
    bypassLayer->setSize(kBypassLayerWidth, kBypassLayerHeight);
    // Shows exactly the part of the background that lies under it.
    bypassLayer->sourceOffset = gui::Point(6, 6);
    bypassLayer->updateOpaque();
    bypassLayer->alpha = 128;
    bypassButton = f.createToggleButton(14, 1, s.buttonStyles[18]);
    setControl(BypassControl, bypassButton);
    hitThreshold = 32;
}

TorvexInterface::TorvexSlotInterface::~TorvexSlotInterface() = default;

void TorvexInterface::TorvexSlotInterface::updateWarning() {
    SlotInterface::updateWarning();
    TorvexPlugin* plugin = editor->plugin;
    bool bypassed = false;
    // An index outside the sets, such as -1, counts as not bypassed.
    if (slotIndex >= 0 && slotIndex < static_cast<int>(plugin->slots.sets.size()))
        bypassed = plugin->slots.sets[static_cast<std::size_t>(slotIndex)]->bypassed.getValue() != 0.0f;
    if (bypassLayer->visible.get() != bypassed) bypassLayer->visible = bypassed;
    bypassButton->iconAlpha = bypassed ? 255 : 0;
    // Display state 2 dims the whole panel to half alpha, and state 1 shows the active overlay.
    const int a = displayState == 2 ? 128 : 255;
    if (alpha.get() != a) alpha = a;
    const bool picked = displayState == 1;
    if (activeOverlay->visible.get() != picked) activeOverlay->visible = picked;
    // Item 0 is "no target"; item i + 1 is target i.
    const auto& items = targetButton->menuItems;
    // With 5 menu items, targets 0 to 3 are checked against items 1 to 4. Null items are skipped.
    for (int i = 0; i + 1 < static_cast<int>(items.size()); ++i) {
        const bool present = editor->isTargetPresent(i);
        gui::MenuItem* item = items[static_cast<std::size_t>(i + 1)];
        if (item != nullptr && item->enabled.get() != present) item->enabled = present;
    }
}

void TorvexInterface::TorvexSlotInterface::setSlotIndex(int slot) {
    SlotInterface::setSlotIndex(slot);
    if (ModulationIndicatorManager* m = editor->indicatorManager)
        if (ModulationIndicator* last = m->lastIndicator) {
            const gui::Point o = last->offset.get();
            // The last indicator's offset is written only when it differs from (-5, -5).
            if (o.x != -5.0f || o.y != -5.0f) last->offset = gui::Point(-5, -5);
        }
}

void TorvexInterface::TorvexSlotInterface::placeWarning() {
    if (warningSign == nullptr) return;
    const gui::Rect f = warningSign->frame.get();
    // For example, a panel 120 wide with a sign 20 wide puts the sign at x = 50.
    warningSign->setPosition(gui::Point((width.get() - f.width()) / 2.0f, (height.get() - f.height()) / 2.0f));
}
