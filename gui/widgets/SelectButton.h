#pragma once

#include <string>
#include <vector>

#include "gui/Menu.h"
#include "gui/widgets/Button.h"

namespace gui {

// A button that keeps a list of item texts.
class SelectButtonBase : public Button {
public:
    SelectButtonBase(UserInterface* ui, Style* style) : Button(ui, style) {}

    // Shown (after the prefix) while linked parameters differ.
    Property<std::string> multipleText{this, std::string("(Multiple)")};
    Property<std::string> prefix{this, std::string()};
    std::vector<std::string> items;

    virtual void addItem(const std::string& text, const std::string& menuTitle, const std::string& submenuName);
    virtual void clearItems();
};

// Shows its items in a popup menu (optionally grouped into submenus): choosing an entry sets
// the value to the entry's index, the wheel steps through the enabled entries, and the first
// text line (of the display button, when one is set) shows the selected item. UI thread only.
class SelectButton : public SelectButtonBase {
public:
    class SelectMenuItem : public MenuItem {
    public:
        SelectMenuItem(const std::string& title, SelectButton* button, int index)
            : MenuItem(title), button(button), index(index) {}
        // Sets the button's value inside the press gesture that showed the menu.
        void choose() override;
        SelectButton* button;
        int index;
    };

    SelectButton(UserInterface* ui, Style* style);
    ~SelectButton() override;

    std::vector<SelectMenuItem*> menuItems; // owned by the menu
    DragAccelerator accelerator;
    bool updatePending = false;

    // Another button that shows the selected text instead of this one (none: this one).
    void setDisplayButton(Button* button);
    Button* displayButton() const { return displayButton_; }
    PopupMenu* popupMenu() const { return menu_; }

    void addItem(const std::string& text, const std::string& menuTitle, const std::string& submenuName) override;
    void clearItems() override;
    void handleMessage(int message, int parameter) override;
    void componentDeleted(Component* other) override;
    void mouseUp(int button, Point point, int flags) override;
    bool scroll(int phase, Point point, int flags, Point speed, Point distance) override;
    void constrainValue(AbstractProperty* property) override;

    // Rebuilds the shown text and the check marks from the value.
    void updateText();

private:
    void menuChanged();
    bool itemEnabled(int index) const;

    PopupMenu* menu_ = nullptr;
    Button* displayButton_ = nullptr;
};

} // namespace gui
