/*
 * Implements menus that own their items, each item itself a menu. Changes travel upward because an
 * item's update calls changed on its parent menu. Serial numbers come from one process-wide
 * counter.
 */
#include "gui/Menu.h"

#include <atomic>

namespace gui {

namespace {
// Starts at 1, so no item's serial is 0.
std::atomic<std::uint64_t> nextSerial{1};
} // namespace

Menu::~Menu() {
    std::vector<MenuItem*> items;
    // The list is emptied before deleting, and each parent link is cleared, so an item being
    // deleted no longer forwards its update to this menu.
    items.swap(items_);
    for (MenuItem* item : items) {
        item->parentMenu_ = nullptr;
        delete item;
    }
}

MenuItem* Menu::itemAt(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

void Menu::insertItem(int index, MenuItem* item) {
    if (item == nullptr) return;
    item->parentMenu_ = this;
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        items_.push_back(item);
    } else {
        items_.insert(items_.begin() + index, item);
    }
    changed();
}

int Menu::addSeparator() {
    insertItem(itemCount(), new MenuItem("-"));
    return itemCount() - 1;
}

void Menu::removeAllItems() {
    std::vector<MenuItem*> items;
    items.swap(items_);
    for (MenuItem* item : items) {
        item->parentMenu_ = nullptr;
        delete item;
    }
    changed();
}

MenuItem* Menu::findItem(std::uint64_t serial) const {
    for (MenuItem* item : items_) {
        if (item->serial() == serial) return item;
        // Searches depth first: an item's submenu is searched before the next item.
        if (MenuItem* found = item->findItem(serial)) return found;
    }
    return nullptr;
}

void Menu::update() {
    UpdatedObject::update();
    changedEvent.notify(this);
}

MenuItem::MenuItem(const std::string& itemTitle) : serial_(nextSerial.fetch_add(1)) {
    title.setOwner(this);
    title = itemTitle;
}

void MenuItem::choose() { chosenEvent.notify(this); }

void MenuItem::update() {
    Menu::update();
    if (parentMenu_ != nullptr) parentMenu_->changed();
}

PopupMenu::~PopupMenu() { *alive_ = false; }

} // namespace gui
