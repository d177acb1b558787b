#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GuiTypes.h"
#include "gui/Menu.h"

namespace gui {

class Bitmap;
class DeviceBacking;
class UserInterface;
class X11Text;

// One shown entry of a popup menu: a copy of what the item showed when the menu opened, so
// that nothing a handler does to the items while the menu is open reaches the shown menu.
struct MenuEntry {
    int command = 0;          // 1-based position among the shown items (sub-items follow their parent)
    std::uint64_t serial = 0; // the item's serial number
    std::string title;        // shown literally: "&" is no mnemonic
    bool separator = false;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuEntry> submenu;
};

// A popup menu while it is shown: the menu panel and its open submenu panels, laid out in
// the window's logical coordinates, painted by the toolkit, driven by pointer and key input.
// The platform's tracker puts each panel in a popup window (device rectangle panelFrame),
// paints it with paintPanel whenever revision() moves, feeds it input and returns when
// finished(). UI thread only.
class MenuSession {
public:
    struct Row {
        Rect rect;      // panel-local, logical
        int entry = 0;  // index into the panel's entries
    };
    struct Panel {
        const std::vector<MenuEntry>* entries = nullptr;
        std::vector<Row> rows;
        Rect frame;            // window coordinates, logical
        int highlighted = -1;  // row index
        std::vector<std::unique_ptr<X11Text>> labels; // one per row
    };

    // Key input as the toolkit numbers it (gui::Key); Enter arrives as a typed character 13.
    static constexpr int kEnterCharacter = 13;

    // `topLeft`: where the menu's top-left corner goes, window logical coordinates; `screen`
    // (window logical coordinates, empty when unknown) keeps panels inside the screen.
    MenuSession(std::vector<MenuEntry> entries, Point topLeft, DeviceBacking* backing, Rect screen = Rect(),
                float anchorTop = 0.0f);
    ~MenuSession();
    MenuSession(const MenuSession&) = delete;
    MenuSession& operator=(const MenuSession&) = delete;

    int panelCount() const { return static_cast<int>(panels_.size()); }
    const Panel& panel(int index) const { return *panels_[static_cast<std::size_t>(index)]; }
    // The panel's window rectangle in device pixels, for the popup window.
    IntRect panelFrame(int index) const;
    // Moves whenever something shown changed.
    int revision() const { return revision_; }
    // The shown entry of a row, or null.
    const MenuEntry* entryAt(int panelIndex, int row) const;

    // Input in window logical coordinates.
    void pointerMoved(Point point);
    void pointerPressed(Point point);
    void pointerReleased(Point point);
    // Returns whether the key was used.
    bool keyDown(int key, int character);
    // Closes the menu without a choice (focus lost, window closed).
    void dismiss();

    bool finished() const { return finished_; }
    // The chosen command, 0 for none.
    int result() const { return result_; }

    // Paints the panel into a bitmap that takes the panel's size (on the session's backing).
    void paintPanel(int index, Bitmap& target);

    // Look, in logical units.
    static constexpr float kRowHeightExtra = 6.0f;
    static constexpr float kSeparatorHeight = 7.0f;
    static constexpr float kLeftGutter = 22.0f;
    static constexpr float kRightGutter = 24.0f;
    static constexpr float kPadding = 2.0f;
    static constexpr float kMinimumWidth = 80.0f;

private:
    void openPanel(const std::vector<MenuEntry>* entries, Point topLeft, float anchorLeft);
    void closePanelsAfter(int index);
    // The deepest panel containing the point and its row (or -1), -1 when none.
    int panelAt(Point point, int& row) const;
    void highlight(int panelIndex, int row);
    void openSubmenu(int panelIndex, int row, bool selectFirst);
    bool selectable(const Panel& p, int row) const;
    void finish(int command);

    std::vector<MenuEntry> entries_;
    DeviceBacking* backing_;
    Rect screen_;
    std::vector<std::unique_ptr<Panel>> panels_;
    int revision_ = 0;
    bool finished_ = false;
    int result_ = 0;
};

// The popup menu of this platform: shows the menu as toolkit-drawn panels through the
// interface's tracker. popup returns while the menu is open; the chosen item is chosen when
// the menu closes. Items that a handler removes or deletes while the menu is open are
// never touched again: the panels show copies, and the chosen item is found again by its
// serial number, so a removed one is not chosen; a menu deleted while it is open returns
// without touching itself.
class X11PopupMenu : public PopupMenu {
public:
    // Puts a shown menu's panels on screen and feeds them input. Supplied by the window layer
    // (X11MenuTracker); without one the menu closes at once.
    class Tracker {
    public:
        virtual ~Tracker() = default;
        // Takes the session and returns at once; `closed` gets it once it has finished (at once
        // when it cannot be shown). Not called when the interface goes away first. Answers
        // whether the menu was shown.
        virtual bool show(std::unique_ptr<MenuSession> session, std::function<void(const MenuSession&)> closed) = 0;
        // The screen the menu must stay on, in the window's logical coordinates; empty when
        // unknown.
        virtual Rect screenArea() { return Rect(); }
    };

    X11PopupMenu(UserInterface* ui, Tracker* tracker);

    void popup(const Rect& rect) override;

    // The items of the last showing, in command-number order (serial numbers).
    const std::vector<std::uint64_t>& shownItems() const { return shown_; }

private:
    std::vector<MenuEntry> buildEntries(const Menu& menu);

    UserInterface* ui_;
    Tracker* tracker_;
    std::vector<std::uint64_t> shown_;
};

} // namespace gui
