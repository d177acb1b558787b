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
    // Its panels show in popup windows of their own while the menu is open.
    PopupMenu* createPopupMenu() override;
    TextEditor* createTextEditor() override;
    // The whole rectangle of the monitor nearest to the window (1024 x 768 when it cannot be
    // read), less a strip for the host's own bars that grows with the scale step, in interface
    // units; never negative.
    Point screenSize() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    // The desktop's settings as read when the interface opened (500 ms and 4 pixels when the
    // desktop says nothing).
    int doubleClickDistance() const override;
    int doubleClickTime() const override;
    using PlatformDelegate::showMessage;
    // A message box drawn by the toolkit in a window of its own, modal over every editor
    // window of the thread (their input is dropped meanwhile, their painting and timers go
    // on). Ignored off the UI thread. Returns at once: `onOk` runs from the window's event
    // handling when the user answers OK.
    void showMessage(const std::string& text, int kind, std::function<void()> onOk) override;

    // The size for a monitor of w x h pixels at the interface's effective scale `scale` and
    // scale step value `stepValue`.
    static Point availableSize(int w, int h, float scale, float stepValue);

private:
    X11Interface* ui_;
};

} // namespace gui
