#pragma once

#include <string>

#include "gui/UserInterface.h"

namespace gui {

class WindowsInterface;

// The platform services of a Windows editor window: the screen size of the monitor showing
// the window, the clipboard's text and the system's double-click metrics. Created and owned by
// its interface. UI thread only.
//
// Text, popup menus, text fields, the file and folder dialogs and the message box are not made
// here yet: their factories answer null and showMessage drops the message.
class WindowsPlatformDelegate : public UserInterface::PlatformDelegate {
public:
    explicit WindowsPlatformDelegate(WindowsInterface* ui) : ui_(ui) {}

    OpenSaveDialog* createOpenSaveDialog() override { return nullptr; }
    SelectFolderDialog* createSelectFolderDialog() override { return nullptr; }
    Text* createText() override { return nullptr; }
    PopupMenu* createPopupMenu() override { return nullptr; }
    TextEditor* createTextEditor() override { return nullptr; }
    // The whole rectangle of the monitor nearest to the window (1024 x 768 when it cannot be
    // read), less a strip for the host's own bars that grows with the scale step, in interface
    // units.
    Point screenSize() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    // The height of the system's double-click rectangle, used for both axes.
    int doubleClickDistance() const override;
    int doubleClickTime() const override;

private:
    WindowsInterface* ui_;
};

} // namespace gui
