#pragma once

#include <windows.h>

#include <string>

#include "foundation/GuiTypes.h"
#include "gui/TextEditor.h"

namespace gui {

// Sent by a text field's parent window (WindowsControl) to the field: its change notification
// and its colour query.
inline constexpr UINT kFieldCommand = WM_APP + 2;
inline constexpr UINT kFieldColor = WM_APP + 3;

class WindowsInterface;

// The text field of this platform: a child window of class "EDIT" over the editor's window,
// in the text object's font, with no margins. While it is open it has the keyboard; the
// window that had it before (the host's, usually) gets it back when the field closes. Its
// window procedure is replaced by fieldProc, which holds the root's tree lock while it runs
// and applies the commit, cancel, Tab and navigation rules. The parent window forwards the
// field's change notification and colour query to it. UI thread only.
class WindowsTextEditor : public TextEditor {
public:
    explicit WindowsTextEditor(WindowsInterface* ui);
    // Ends editing first.
    ~WindowsTextEditor() override;

    void openField() override;
    void closeField() override;
    void setFieldText(const std::string& text) override;
    void selectAll() override;
    void updateFieldBounds() override;
    void fetchFieldText() override;

    HWND fieldWindow() const { return field_; }
    // The colour found under the field when it opened without the system's colours.
    Color colorUnderField() const { return underColor_; }

private:
    static LRESULT CALLBACK fieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT fieldMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool multiLine() const;
    RECT fieldRect() const;
    void enterPressed();
    void findColorUnderField();
    // Hands the keyboard back to the window that had it before the field opened.
    void returnFocus();

    WindowsInterface* windowsUi_;
    HWND field_ = nullptr;
    HFONT font_ = nullptr;
    WNDPROC previousProc_ = nullptr;
    HWND previousFocus_ = nullptr;
    Color underColor_;
};

} // namespace gui
