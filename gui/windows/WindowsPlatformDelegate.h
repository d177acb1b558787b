#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/UserInterface.h"

namespace gui {

class WindowsInterface;

// Disables every visible, enabled top-level window of the calling thread except `except`,
// and answers them, so that no input reaches them while a modal system window (a message
// box, a common dialog) runs its loop. UI thread.
std::vector<HWND> disableOtherThreadWindows(HWND except);
// Enables the windows again; those destroyed meanwhile are skipped.
void reenableWindows(const std::vector<HWND>& windows);

// The platform services of a Windows editor window: GDI text, native popup menus, the "EDIT"
// text field, the common file dialogs and the folder browser, the modal message box, the
// screen size of the monitor showing the window, the clipboard's text and the system's
// double-click metrics. Created and owned by its interface. UI thread.
//
// A native menu, a common dialog and the message box run their own message loop inside the
// call, as Windows hosts expect; the tree lock is released meanwhile so that a render thread
// keeps painting, and the thread's other windows are disabled.
class WindowsPlatformDelegate : public UserInterface::PlatformDelegate {
public:
    explicit WindowsPlatformDelegate(WindowsInterface* ui) : ui_(ui) {}

    OpenSaveDialog* createOpenSaveDialog() override;
    SelectFolderDialog* createSelectFolderDialog() override;
    Text* createText() override;
    PopupMenu* createPopupMenu() override;
    TextEditor* createTextEditor() override;
    // The whole rectangle of the monitor nearest to the window (1024 x 768 when it cannot be
    // read), less a strip for the host's own bars that grows with the scale step, in interface
    // units.
    Point screenSize() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    // The height of the system's double-click rectangle, used for both axes.
    int doubleClickDistance() const override;
    int doubleClickTime() const override;
    using PlatformDelegate::showMessage;
    // MessageBoxW owned by the editor's window: OK and Cancel when kind bit 1 (2) is set, else
    // OK alone; titled "Confirmation" for kind 3, else "Information". Returns when the user
    // has answered; `onOk` runs when the answer was OK. Ignored off the UI thread.
    void showMessage(const std::string& text, int kind, std::function<void()> onOk) override;

    // The caption and buttons of a message of `kind`.
    static const wchar_t* messageCaption(int kind);
    static UINT messageButtons(int kind);

private:
    WindowsInterface* ui_;
};

} // namespace gui
