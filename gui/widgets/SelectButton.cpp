/*
 * Implements select buttons: a base that keeps the item texts, and a button that mirrors each item
 * as an entry of a platform popup menu, optionally grouped into named submenus. Choosing a menu
 * entry sets the value through a gesture relative to the running value and then clicks, and the
 * wheel steps the value past disabled items. The prefix and current item are shown on the button's
 * own text, or on a separate display button's text. Menu changes are coalesced into one text
 * update posted to the frame queue.
 */
#include "gui/widgets/SelectButton.h"

#include <algorithm>

#include "gui/Text.h"
#include "gui/UserInterface.h"

namespace gui {

// ---- Base ----

void SelectButtonBase::addItem(const std::string& text, const std::string& /*menuTitle*/,
                               const std::string& /*submenuName*/) {
    // Only the text is kept here; the menu title and submenu are used by the menu-backed subclass.
    items.push_back(text);
}

void SelectButtonBase::clearItems() {
    items.clear();
}

// ---- Select button ----

void SelectButton::SelectMenuItem::choose() {
    SelectButton* b = button;
    const int i = index;
    Control::Watch watch(b);
    // absoluteSet is raised around the gesture, and the delta from the running value makes the
    // result minimum + index. For example, minimum 1, index 2 and running value 4 give a delta of
    // -1, which lands on 3.
    b->absoluteSet = true;
    b->gesture(1, b->minimum.get() + i - b->runningValue);
    // The gesture can delete the button, and then the flag reset and the click are skipped.
    if (!watch.alive()) return;
    b->absoluteSet = false;
    b->clicked();
}

SelectButton::SelectButton(UserInterface* ui, Style* style) : SelectButtonBase(ui, style), accelerator(ui) {
    // Without a platform delegate there is no menu, and the menu code below checks menu_ for null.
    if (UserInterface::PlatformDelegate* delegate = ui->platformDelegate(); delegate != nullptr)
        menu_ = delegate->createPopupMenu();
    menu = menu_;
    if (menu_ != nullptr) menu_->changedEvent.setHandlerFunc([this](void*) { menuChanged(); });
}

SelectButton::~SelectButton() {
    menu = nullptr;
    menuItems.clear();
    delete menu_;
}

void SelectButton::menuChanged() {
    if (updatePending) return;
    // Rebuilt once, later: the menu may report many changes in a row.
    updatePending = true;
    userInterface()->postMessage(this, 0, UserInterface::FrameQueue);
}

void SelectButton::handleMessage(int message, int parameter) {
    SelectButtonBase::handleMessage(message, parameter);
    if (message != 0) return;
    // Message 0 is the posted menu update. Clearing the flag before updateText lets later changes
    // post again.
    updatePending = false;
    updateText();
}

void SelectButton::addItem(const std::string& text, const std::string& menuTitle, const std::string& submenuName) {
    SelectButtonBase::addItem(text, menuTitle, submenuName);
    if (menu_ == nullptr) return;
    Menu* target = menu_;
    // A named submenu is looked up by title among top-level entries that already have children,
    // and is appended when none matches; an empty name adds the entry at the top level.
    if (!submenuName.empty()) {
        target = nullptr;
        for (int i = 0; i < menu_->itemCount(); ++i) {
            MenuItem* entry = menu_->itemAt(i);
            if (entry->itemCount() > 0 && entry->title.get() == submenuName) {
                target = entry;
                break;
            }
        }
        if (target == nullptr) {
            auto* submenu = new MenuItem(submenuName);
            menu_->appendItem(submenu);
            target = submenu;
        }
    }
    // Each entry's index is its position in menuItems, which choose and updateText treat as an
    // offset from minimum. The menu shows menuTitle when one is given, and the item text
    // otherwise.
    auto* item = new SelectMenuItem(menuTitle.empty() ? text : menuTitle, this, static_cast<int>(menuItems.size()));
    menuItems.push_back(item);
    target->appendItem(item);
}

void SelectButton::clearItems() {
    SelectButtonBase::clearItems();
    // Items, menu entries and the menu's contents are cleared together, which keeps the indices
    // aligned.
    menuItems.clear();
    if (menu_ != nullptr) menu_->removeAllItems();
}

bool SelectButton::itemEnabled(int index) const {
    // Indices out of range count as disabled.
    return index >= 0 && index < static_cast<int>(menuItems.size()) &&
           menuItems[static_cast<std::size_t>(index)]->enabled.get();
}

void SelectButton::updateText() {
    const int i = value.get() - minimum.get();
    const int count = static_cast<int>(menuItems.size());
    std::string text = prefix.get();
    if (linkIndicator.get()) {
        text += multipleText.get();
    } else if (i >= 0 && i < count) {
        // The nearest enabled item is shown, searching first at and after the selected one, then
        // before it. For example, with items 0 to 4, item 2 selected, and items 2 and 3 disabled,
        // item 4 is shown.
        int shown = -1;
        for (int k = i; k < count && shown < 0; ++k)
            if (itemEnabled(k)) shown = k;
        for (int k = i - 1; k >= 0 && shown < 0; --k)
            if (itemEnabled(k)) shown = k;
        // With no enabled item at all the prefix stands alone.
        if (shown >= 0 && shown < static_cast<int>(items.size())) text += items[static_cast<std::size_t>(shown)];
    }
    // The text goes to the display button when one is set, and to this button's first text line
    // otherwise.
    Button* display = displayButton_ != nullptr ? displayButton_ : this;
    if (Text* line = display->textLine(0); line != nullptr) line->text = text;

    // With the link indicator on, no entry is ticked. Otherwise the selected index is ticked even
    // if that item is disabled, and each submenu is ticked when it holds the ticked entry.
    const int ticked = linkIndicator.get() ? -1 : i;
    for (SelectMenuItem* item : menuItems) item->checkMark = item->index == ticked;
    if (menu_ == nullptr) return;
    for (int k = 0; k < menu_->itemCount(); ++k) {
        MenuItem* entry = menu_->itemAt(k);
        if (entry->itemCount() == 0) continue;
        bool holdsTicked = false;
        for (int c = 0; c < entry->itemCount(); ++c) {
            auto* child = dynamic_cast<SelectMenuItem*>(entry->itemAt(c));
            holdsTicked = holdsTicked || (child != nullptr && child->index == ticked);
        }
        entry->checkMark = holdsTicked;
    }
}

void SelectButton::setDisplayButton(Button* button) {
    // Setting the current display button or this button itself does nothing. The button's own text
    // is emptied so the value is not shown twice, and the display button is watched so that its
    // deletion clears the pointer.
    if (button == displayButton_ || button == this) return;
    displayButton_ = button;
    if (button != nullptr) {
        watch(button);
        if (Text* own = textLine(0); own != nullptr) own->text = std::string();
    }
    updateText();
}

void SelectButton::constrainValue(AbstractProperty* property) {
    SelectButtonBase::constrainValue(property);
    if (property == &value || property == &minimum || property == &maximum || property == &linkIndicator ||
        property == &multipleText || property == &prefix) {
        // Keeps the accelerator's step count equal to the value range; for example, minimum 0 and
        // maximum 4 give 4 steps.
        const int steps = maximum.get() - minimum.get();
        if (accelerator.steps.get() != steps) accelerator.steps = steps;
        updateText();
    }
}

void SelectButton::componentDeleted(Component* other) {
    SelectButtonBase::componentDeleted(other);
    if (other == displayButton_) {
        displayButton_ = nullptr;
        updateText();
    }
}

void SelectButton::mouseUp(int button, Point point, int flags) {
    // A choice in the menu already clicked; the release itself never does.
    cancelPendingClick();
    SelectButtonBase::mouseUp(button, point, flags);
}

bool SelectButton::scroll(int phase, Point /*point*/, int flags, Point speed, Point distance) {
    Text* own = textLine(0);
    // The wheel is taken only while the button shows text and no text image; otherwise the event
    // is declined.
    if (own == nullptr || own->text.get().empty() || !textImage.empty()) return false;
    if (phase == 0) {
        accelerator.prepareWheel();
        gesture(0, 0);
    } else if (phase == 1) {
        // Turning the wheel up moves towards the first item.
        const int s = accelerator.wheelSteps(-speed.y, -distance.y, flags);
        if (s != 0) {
            const int direction = s > 0 ? 1 : -1;
            // From the stepped value the loop keeps walking in the same direction past disabled
            // items. If it leaves minimum..maximum, the gesture moves by zero. For example, with
            // minimum 0, a step from 2 to 3 where item 3 is disabled lands on 4.
            int d = value.get() + s;
            while (d >= minimum.get() && d <= maximum.get() && d - minimum.get() < static_cast<int>(menuItems.size()) &&
                   !itemEnabled(d - minimum.get()))
                d += direction;
            gesture(1, d < minimum.get() || d > maximum.get() ? 0 : d - value.get());
        }
    } else {
        // Any other phase ends the gesture.
        gesture(2, 0);
    }
    return true;
}

} // namespace gui
