#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/GuiTypes.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11PopupMenu.h"

namespace gui {

class X11Bitmap;

// Shows a popup menu of an editor window: each panel of the menu (the menu and its open
// submenus) in an override-redirect popup window at its place on the screen, painted by the
// menu session, while the pointer and the keyboard are grabbed so that a click anywhere else
// closes the menu. Presses and releases of the left button, pointer moves and keys go to the
// session; the other buttons' presses only close the menu when outside it. It returns at once
// and follows the menu from the interface's event handling (processEvents, run by the host's
// loop), so the host and every editor keep running; when the session finishes, the windows go
// and the session is handed to its receiver. Owned by the interface; UI thread only.
class X11MenuTracker : public X11PopupMenu::Tracker, public X11Interface::ModalWindow {
public:
    explicit X11MenuTracker(X11Interface* ui);
    ~X11MenuTracker() override;
    X11MenuTracker(const X11MenuTracker&) = delete;
    X11MenuTracker& operator=(const X11MenuTracker&) = delete;

    // Refuses (false) while another menu is open or without an editor window.
    bool show(std::unique_ptr<MenuSession> session, std::function<void(const MenuSession&)> closed) override;
    // The monitor nearest to the editor window.
    Rect screenArea() override;
    bool modalEvent(_XEvent& event) override;
    void modalTick() override;

    bool isOpen() const { return session_ != nullptr; }
    // The popup windows shown now, one per panel, the menu's first.
    std::vector<XWindowId> windows() const;

private:
    struct PanelWindow {
        XWindowId window = 0;
        IntRect frame; // screen pixels
        std::unique_ptr<X11Bitmap> bitmap;
    };

    // The windows follow the session's panels: made, moved, repainted or destroyed.
    void sync();
    void blit(PanelWindow& panel);
    void closeWindows();
    bool grab();
    // The keyboard, once the pointer is held; true when this grab holds it.
    bool grabKeyboard();
    // The session has finished: windows and grabs go, then the receiver gets it.
    void finish();
    Point toWindow(int rootX, int rootY) const;
    int panelOfWindow(XWindowId window) const;

    X11Interface* ui_;
    std::unique_ptr<MenuSession> session_;
    std::function<void(const MenuSession&)> closed_;
    // Until then a grab refused (another client holds the pointer for a moment) is tried again.
    std::uint64_t grabDeadline_ = 0;
    std::vector<PanelWindow> panels_;
    int revision_ = -1;
    int originX_ = 0;
    int originY_ = 0;
    _XGC* gc_ = nullptr;
    bool grabbed_ = false;
    // A keyboard grab refused (another client held the keyboard for a moment) is tried again at
    // every tick while the menu is open: the keys belong to the menu.
    bool keyboardGrabbed_ = false;
};

} // namespace gui
