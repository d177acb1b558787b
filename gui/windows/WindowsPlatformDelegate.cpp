/*
 * Supplies the Windows side of the editor's platform services. The factory methods hand out new
 * dialog, text, popup-menu and text-field objects, all bound to the same interface and returned as
 * raw pointers from new. The other methods wrap Win32 calls for the message box, the monitor size,
 * clipboard text and the double-click metrics. showMessage is the one blocking call: it releases
 * the root's tree lock, disables the thread's other windows and runs MessageBoxW. It then undoes
 * both steps, in reverse order, before any callback runs.
 */
#include "gui/windows/WindowsPlatformDelegate.h"

#include <windows.h>

#include <cstring>

#include "foundation/Files.h"
#include "gui/RootControl.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/windows/WindowsDialogs.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsPopupMenu.h"
#include "gui/windows/WindowsText.h"
#include "gui/windows/WindowsTextEditor.h"

namespace gui {

namespace {

// EnumThreadWindows callback: data carries the window to spare and the list to fill. Only windows
// that are both visible and enabled are disabled and recorded, so reenableWindows later turns back
// on exactly those and leaves windows that were already disabled alone. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK disableWindow(HWND window, LPARAM data) {
    auto* state = reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(data);
    if (window != state->first && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        state->second->push_back(window);
    }
    return TRUE;
}

} // namespace

std::vector<HWND> disableOtherThreadWindows(HWND except) {
    std::vector<HWND> disabled;
    // The pair lives on this stack frame for the whole enumeration, which runs before
    // EnumThreadWindows returns, so its address can travel through the LPARAM.
    std::pair<HWND, std::vector<HWND>*> state(except, &disabled);
    EnumThreadWindows(GetCurrentThreadId(), &disableWindow, reinterpret_cast<LPARAM>(&state));
    return disabled;
}

void reenableWindows(const std::vector<HWND>& windows) {
    for (HWND window : windows) {
        if (IsWindow(window)) EnableWindow(window, TRUE);
    }
}

OpenSaveDialog* WindowsPlatformDelegate::createOpenSaveDialog() {
    return new WindowsOpenSaveDialog(ui_->rootControl(), static_cast<HWND>(ui_->nativeWindow()));
}

SelectFolderDialog* WindowsPlatformDelegate::createSelectFolderDialog() {
    return new WindowsSelectFolderDialog(ui_->rootControl(), static_cast<HWND>(ui_->nativeWindow()));
}

Text* WindowsPlatformDelegate::createText() {
    return new WindowsText(&ui_->deviceBacking());
}

PopupMenu* WindowsPlatformDelegate::createPopupMenu() {
    return new WindowsPopupMenu(ui_);
}

TextEditor* WindowsPlatformDelegate::createTextEditor() {
    return new WindowsTextEditor(ui_);
}

const wchar_t* WindowsPlatformDelegate::messageCaption(int kind) {
    // Both bit 0 and bit 1 must be set for the confirmation caption: kind 3 or 7 gives
    // "Confirmation", kind 2 gives "Information".
    return (kind & 3) == 3 ? L"Confirmation" : L"Information";
}

UINT WindowsPlatformDelegate::messageButtons(int kind) {
    // Only bit 1 matters: kind 2 or 3 gives OK and Cancel, kind 0 or 1 gives OK alone.
    return (kind & 2) != 0 ? MB_OKCANCEL : MB_OK;
}

void WindowsPlatformDelegate::showMessage(const std::string& text, int kind, std::function<void()> onOk) {
    if (!ui_->onUIThread()) return;
    HWND owner = static_cast<HWND>(ui_->nativeWindow());
    int answer = 0;
    {
        // The box's loop runs here: the render thread keeps painting, the window's own
        // messages take the lock themselves.
        RootControl* root = ui_->rootControl();
        // The host may delete the editor from a callback that the box's loop serves.
        const Control::Watch rootAlive(root);
        // The depth that releaseLock returns is kept and handed to reacquireLock after the box
        // closes; with no root, 0 is kept and nothing is released.
        const int depth = root != nullptr ? root->releaseLock() : 0;
        const std::vector<HWND> disabled = disableOtherThreadWindows(owner);
        const std::u16string wide = utf8ToWide(text);
        answer = MessageBoxW(owner, reinterpret_cast<LPCWSTR>(wide.c_str()), messageCaption(kind), messageButtons(kind));
        // Windows are enabled again before the alive check, so they come back even when the editor
        // was deleted while the box was open.
        reenableWindows(disabled);
        // If the root was deleted meanwhile, the lock is not retaken and onOk is skipped, whatever
        // the answer was.
        if (!rootAlive.alive()) return;
        root->reacquireLock(depth);
    }
    // The callback runs only after the lock is retaken and the box's loop has ended.
    if (answer == IDOK && onOk) onOk();
}

Point WindowsPlatformDelegate::screenSize() {
    int w = 1024;
    int h = 768;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HWND window = static_cast<HWND>(ui_->nativeWindow());
    // MONITOR_DEFAULTTONEAREST yields a monitor even for a window off every screen; with no native
    // window the 1024 x 768 default stays.
    if (window != nullptr && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        w = info.rcMonitor.right - info.rcMonitor.left;
        h = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    DeviceBacking& backing = ui_->deviceBacking();
    const float s = backing.scale();
    // The value at effectiveStep in kScaleSteps, not the backing's scale, sizes the strip.
    // Example: a 1920 x 1080 monitor at scale 1.5 with a step value of 1.5 loses int(247.5) = 247
    // rows, giving 1280 x 555.3 units.
    const float step = kScaleSteps[static_cast<std::size_t>(backing.effectiveStep())];
    // The host keeps its bars: the height loses 165 pixels per scale step unit.
    return Point(static_cast<float>(w) / s, static_cast<float>(h - static_cast<int>(step * 165.0f)) / s);
}

std::string WindowsPlatformDelegate::clipboardText() {
    // Without Unicode text on the clipboard, an empty string comes back before the clipboard is
    // even opened.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::string();
    if (!OpenClipboard(static_cast<HWND>(ui_->nativeWindow()))) return std::string();
    std::u16string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            // Up to the first zero, never beyond the block.
            const std::size_t limit = GlobalSize(data) / sizeof(char16_t);
            std::size_t n = 0;
            while (n < limit && chars[n] != 0) ++n;
            // GlobalSize can exceed the text, so the first zero decides the length; a block with
            // no zero yields all of its characters.
            text.assign(chars, n);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return wideToUtf8(text);
}

void WindowsPlatformDelegate::setClipboardText(const std::string& text) {
    if (!OpenClipboard(static_cast<HWND>(ui_->nativeWindow()))) return;
    // EmptyClipboard also makes the opening window the clipboard's owner, which SetClipboardData
    // relies on.
    EmptyClipboard();
    const std::u16string wide = utf8ToWide(text);
    // One extra char16_t holds the terminating zero: "abc" takes 8 bytes.
    const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* memory = GlobalLock(block)) {
            std::memcpy(memory, wide.c_str(), bytes);
            GlobalUnlock(block);
            // Once SetClipboardData succeeds, the clipboard owns the block; the block is freed
            // here only when that call fails.
            if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

int WindowsPlatformDelegate::doubleClickDistance() const {
    return GetSystemMetrics(SM_CYDOUBLECLK);
}

int WindowsPlatformDelegate::doubleClickTime() const {
    return static_cast<int>(GetDoubleClickTime());
}

} // namespace gui
