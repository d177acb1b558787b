#pragma once

#include <string>

#include "gui/UserInterface.h"

namespace gui {

class X11Interface;

// The platform services of an X11 editor window: dialogs through zenity, the screen size of
// the monitor showing the window, the CLIPBOARD selection and the double-click metrics.
// Created and owned by its interface. UI thread only.
class X11PlatformDelegate : public UserInterface::PlatformDelegate {
public:
    explicit X11PlatformDelegate(X11Interface* ui) : ui_(ui) {}

    OpenSaveDialog* createOpenSaveDialog() override;
    SelectFolderDialog* createSelectFolderDialog() override;
    Text* createText() override;
    // Without a loop that shows the menu's panels in popup windows yet, a menu closes at once.
    PopupMenu* createPopupMenu() override;
    TextEditor* createTextEditor() override;
    // The whole rectangle of the monitor nearest to the window (1024 x 768 when it cannot be
    // read), less a strip for the host's own bars that grows with the scale step, in interface
    // units; never negative.
    Point screenSize() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    // X has no system setting of its own for these: the usual desktop defaults.
    int doubleClickDistance() const override { return 4; }
    int doubleClickTime() const override { return 500; }

    // The size for a monitor of w x h pixels at the interface's effective scale `scale` and
    // scale step value `stepValue`.
    static Point availableSize(int w, int h, float scale, float stepValue);

private:
    X11Interface* ui_;
};

} // namespace gui
