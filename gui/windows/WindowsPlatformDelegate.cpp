#include "gui/windows/WindowsPlatformDelegate.h"

#include <windows.h>

#include <cstring>

#include "foundation/Files.h"
#include "gui/draw/DeviceBacking.h"
#include "gui/windows/WindowsInterface.h"

namespace gui {

Point WindowsPlatformDelegate::screenSize() {
    int w = 1024;
    int h = 768;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HWND window = static_cast<HWND>(ui_->nativeWindow());
    if (window != nullptr && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        w = info.rcMonitor.right - info.rcMonitor.left;
        h = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    DeviceBacking& backing = ui_->deviceBacking();
    const float s = backing.scale();
    const float step = kScaleSteps[static_cast<std::size_t>(backing.effectiveStep())];
    // The host keeps its bars: the height loses 165 pixels per scale step unit.
    return Point(static_cast<float>(w) / s, static_cast<float>(h - static_cast<int>(step * 165.0f)) / s);
}

std::string WindowsPlatformDelegate::clipboardText() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::string();
    if (!OpenClipboard(static_cast<HWND>(ui_->nativeWindow()))) return std::string();
    std::u16string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            // Up to the first zero, never beyond the block.
            const std::size_t limit = GlobalSize(data) / sizeof(char16_t);
            std::size_t n = 0;
            while (n < limit && chars[n] != 0) ++n;
            text.assign(chars, n);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return wideToUtf8(text);
}

void WindowsPlatformDelegate::setClipboardText(const std::string& text) {
    if (!OpenClipboard(static_cast<HWND>(ui_->nativeWindow()))) return;
    EmptyClipboard();
    const std::u16string wide = utf8ToWide(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* memory = GlobalLock(block)) {
            std::memcpy(memory, wide.c_str(), bytes);
            GlobalUnlock(block);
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
