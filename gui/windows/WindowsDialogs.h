#pragma once

#include <windows.h>

#include <string>

#include "gui/FileDialogs.h"

namespace gui {

class RootControl;

// The common open and save dialogs (GetOpenFileNameW, GetSaveFileNameW) owned by the editor's
// window. show runs the dialog's loop inside the call with the tree lock released and the
// thread's other windows disabled; succeeded, path and the finished event tell the result
// when it returns. UI thread.
class WindowsOpenSaveDialog : public OpenSaveDialog {
public:
    WindowsOpenSaveDialog(RootControl* root, HWND owner) : root_(root), owner_(owner) {}
    ~WindowsOpenSaveDialog() override;

    void show(bool save) override;

    // "Description|*.ext|..." as the dialog takes it: each "|" a null character, two more
    // null characters at the end.
    static std::u16string nativeFilter(const std::string& filter);

private:
    RootControl* root_;
    HWND owner_;
    // Set while show runs: the host may delete the editor, and this dialog with it, from a
    // callback that the dialog's loop serves; the destructor tells show so.
    bool* deleted_ = nullptr;
};

// The shell's folder browser (SHBrowseForFolderW) owned by the editor's window, with the
// folder preselected. show runs its loop inside the call as above; the chosen folder ends
// with "\". UI thread.
class WindowsSelectFolderDialog : public SelectFolderDialog {
public:
    WindowsSelectFolderDialog(RootControl* root, HWND owner) : root_(root), owner_(owner) {}
    ~WindowsSelectFolderDialog() override;

    void show() override;

    // The prompt with ":" appended unless empty or already there.
    static std::string nativePrompt(const std::string& prompt);
    // The folder without a final "\" (a drive's root keeps its own).
    static std::string preselection(const std::string& folder);

private:
    static int CALLBACK browseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);

    RootControl* root_;
    HWND owner_;
    bool* deleted_ = nullptr; // as in WindowsOpenSaveDialog
};

} // namespace gui
