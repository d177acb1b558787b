#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GuiTypes.h"
#include "foundation/NotifyEvent.h"
#include "foundation/Property.h"
#include "foundation/UpdatedObject.h"

namespace gui {

class MenuItem;
class PopupMenu;

// A list of owned menu items (preset menus, option menus, select buttons). Built, shown and
// deleted on the UI thread. The update fires changedEvent; an item's change reaches the
// changed event of every menu above it.
class Menu : public UpdatedObject {
public:
    Menu() = default;
    // Deletes the items first.
    ~Menu() override;

    Property<std::string> title{nullptr, std::string()};
    // Free for the editor: what the menu stands for (a preset folder's or file's path).
    Property<std::string> data{nullptr, std::string()};
    NotifyEvent changedEvent;

    virtual int itemCount() const { return static_cast<int>(items_.size()); }
    virtual MenuItem* itemAt(int index) const;

    // Takes ownership; inserted before the item at `index` (an index at or past the count,
    // or below 0, appends); then the menu is marked changed.
    void insertItem(int index, MenuItem* item);
    void appendItem(MenuItem* item) { insertItem(itemCount(), item); }
    // Appends an item titled "-" and returns its index.
    int addSeparator();
    // Deletes every item and marks the menu changed.
    void removeAllItems();
    // The item of this tree (any depth, shown or not) with the serial number, or null.
    MenuItem* findItem(std::uint64_t serial) const;

protected:
    void update() override;

private:
    friend class MenuItem;
    std::vector<MenuItem*> items_;
};

// An item of a menu and, through its own items, a submenu. The title "-" makes a separator.
class MenuItem : public Menu, public PropertyOwner {
public:
    explicit MenuItem(const std::string& itemTitle);

    Property<bool> checkMark{this, false};
    Property<bool> enabled{this, true};
    // Free for the editor (a parameter or preset index).
    Property<int> tag{nullptr, 0};
    // Invisible items are left out of the shown menu.
    Property<bool> visible{this, true};
    NotifyEvent chosenEvent;

    Menu* parentMenu() const { return parentMenu_; }
    bool isSeparator() const { return title.get() == "-"; }
    // Unique in the process and never reused, so a shown menu can find an item again
    // without keeping a pointer that a handler may have freed meanwhile.
    std::uint64_t serial() const { return serial_; }

    // Fires chosenEvent.
    virtual void choose();

    void propertyChanged(AbstractProperty* /*property*/) override { changed(); }

protected:
    void update() override;

private:
    friend class Menu;
    Menu* parentMenu_ = nullptr;
    std::uint64_t serial_;
};

// A menu that can be shown on screen. The platform delegate makes the platform form.
class PopupMenu : public Menu {
public:
    ~PopupMenu() override;

    // Fired just before the menu is shown.
    NotifyEvent openingEvent;

    // Shows the menu with its top-left corner at the rectangle's bottom-left corner (window
    // coordinates, logical units) and chooses the item the user chooses. It may return while
    // the menu is still open (the window's event handling then chooses the item later): no
    // caller waits for the choice. UI thread only.
    virtual void popup(const Rect& rect) = 0;

protected:
    // Turns false when the menu is destroyed: a handler run while the menu is shown may
    // delete it.
    std::shared_ptr<bool> aliveFlag() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace gui
