#pragma once

#include "foundation/GuiTypes.h"
#include "gui/x11/X11Connection.h"

namespace gui {

// The visual an editor window is made with when it is not the screen's default (an OpenGL
// window's visual is fixed when the window is made), with a colormap of that visual.
struct WindowVisual {
    unsigned long visualId = 0;
    unsigned long colormap = 0;
};

// Creates an editor window and counts it process-wide.
// With a rectangle (the parent's pixels; each edge truncated): a mapped child window of
// `parent` at (left, top) sized (right - left) x (bottom - top), at least 1 x 1.
// Without one (full screen): a mapped top-level window over the whole monitor nearest to
// `parent`, asking the window manager for full-screen state, transient for the top-level
// ancestor of `parent`, closable through WM_DELETE_WINDOW.
// Both use `visual` when given, else the screen's default visual, and select the input the
// window control handles. Answers 0 when the server refuses (an invalid parent).
XWindowId createUIWindow(X11Connection& connection, XWindowId parent, const Rect* rect,
                         const WindowVisual* visual = nullptr);
// Destroys a window made by createUIWindow and lowers the count.
void destroyUIWindow(X11Connection& connection, XWindowId window);
// Editor windows alive in the process. Hosts create and destroy editors on more than one
// thread, so the count is guarded.
int uiWindowCount();

// The window's rectangle on the root window (pixels); empty when it cannot be read.
IntRect windowScreenRect(X11Connection& connection, XWindowId window);
// The top-level ancestor of a window (the child of the root window that holds it).
XWindowId topLevelAncestor(X11Connection& connection, XWindowId window);

// The keyboard focus taken by one of our windows (an open text field, a message box) from
// whichever window had it, and given back. Giving back happens once, when the holder is done
// or when the loan goes (an editor destroyed with a box open), and only while the focus is
// still on our window: a window the user moved the keyboard to keeps it. When the window that
// had it no longer exists (or cannot take it), the keyboard goes to the fallback window given
// when it was taken (the editor's top-level window, where the host's shortcuts work), else to
// the pointer's window. Keep the loan's connection alive longer than the loan. UI thread.
class KeyboardLoan {
public:
    explicit KeyboardLoan(X11Connection& connection) : connection_(connection) {}
    ~KeyboardLoan() { giveBack(); }
    KeyboardLoan(const KeyboardLoan&) = delete;
    KeyboardLoan& operator=(const KeyboardLoan&) = delete;

    // Moves the focus to `window`. While the loan is held already the window that had the
    // focus first is kept (a field reopened by Tab keeps the host's window to go back to).
    void take(XWindowId window, XWindowId fallback);
    // Hands the focus back (see above); call it before our window is destroyed.
    void giveBack();
    bool held() const { return window_ != 0; }

private:
    X11Connection& connection_;
    XWindowId window_ = 0;
    XWindowId previous_ = 0;
    int previousRevert_ = 0;
    XWindowId fallback_ = 0;
};

} // namespace gui
