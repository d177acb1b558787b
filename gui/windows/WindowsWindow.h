#pragma once

#include <windows.h>

#include "foundation/GuiTypes.h"

namespace gui {

// The name of the window class every editor window of the process belongs to.
inline constexpr wchar_t kUIWindowClassName[] = L"QV_UIWindow";

// Creates an editor window and counts it process-wide; the class is registered with the first
// window and unregistered when the count returns to 0.
// With a rectangle (the parent's pixels; each edge truncated): a visible child window of
// `parent` at (left, top) sized (right - left) x (bottom - top).
// Without one (full screen): a visible popup window over the whole monitor nearest to
// `parent`, one pixel taller, owned by the top-level ancestor of `parent`.
// Answers null when the system refuses (an invalid parent). UI thread.
HWND createUIWindow(HWND parent, const Rect* rect);
// Destroys a window made by createUIWindow and lowers the count.
void destroyUIWindow(HWND window);
// A window made by createUIWindow was destroyed by someone else (with its parent): lowers the
// count without touching the window.
void forgetUIWindow(HWND window);
// Editor windows alive in the process.
int uiWindowCount();
// Whether the editor window class is registered now.
bool uiWindowClassRegistered();

// The display-density functions, looked up once per process; each may be null.
struct DpiFunctions {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    using AreDpiAwarenessContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
    using GetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)();
    using GetWindowDpiAwarenessContextFn = HANDLE(WINAPI*)(HWND);
    using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);

    GetDpiForMonitorFn getDpiForMonitor = nullptr;
    AreDpiAwarenessContextsEqualFn areDpiAwarenessContextsEqual = nullptr;
    GetThreadDpiAwarenessContextFn getThreadDpiAwarenessContext = nullptr;
    GetWindowDpiAwarenessContextFn getWindowDpiAwarenessContext = nullptr;
    SetThreadDpiAwarenessContextFn setThreadDpiAwarenessContext = nullptr;

    // All four thread-awareness functions exist.
    bool threadAwareness() const {
        return areDpiAwarenessContextsEqual != nullptr && getThreadDpiAwarenessContext != nullptr &&
               getWindowDpiAwarenessContext != nullptr && setThreadDpiAwarenessContext != nullptr;
    }
};
// Looks the functions up on the first call (Shcore only on Windows 6.2 or later); later
// calls answer the same record.
const DpiFunctions& loadDpiFunctions();

// The scale step of a density: quantizeScale(dpi / 96).
float scaleForDpi(float dpi);
// A monitor's scale step: its effective density through GetDpiForMonitor (the larger axis;
// 96 when the call fails), or the screen's vertical density without the function.
float monitorScale(HMONITOR monitor);
// The smallest monitor scale, starting from 3; 1 when the monitors cannot be enumerated.
float smallestMonitorScale();

} // namespace gui
