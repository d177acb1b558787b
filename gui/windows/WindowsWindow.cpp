/*
 * Creates and destroys the editor's native windows and supplies the DPI scale helpers. A
 * mutex-guarded count of live windows registers the shared window class when it goes from 0 to 1
 * and unregisters it when it returns to 0. For that reason, each successful createUIWindow must be
 * balanced by one destroyUIWindow or forgetUIWindow. A window is a child when a rectangle is
 * given, and otherwise a popup covering the parent's monitor. The DPI functions are looked up once
 * at run time, and monitorScale falls back to the screen DC's density when GetDpiForMonitor is not
 * available.
 */
#include "gui/windows/WindowsWindow.h"

#include <algorithm>
#include <mutex>

#include "foundation/Module.h"
#include "gui/draw/DeviceBacking.h"

namespace gui {

namespace {

// Editor windows may be made on several hosts' threads; the count and the class registration
// change together under this lock.
std::mutex windowCountLock;
int windowCount = 0;
bool classRegistered = false;

// The handle from currentModuleHandle, else the executable's; registration and unregistration both
// use this instance.
HINSTANCE moduleInstance() {
    if (const void* module = currentModuleHandle(); module != nullptr)
        return static_cast<HINSTANCE>(const_cast<void*>(module));
    return GetModuleHandleW(nullptr);
}

void retainWindowClass() {
    std::lock_guard<std::mutex> lock(windowCountLock);
    // Only the first window registers the class; the count rises even when registration fails, and
    // createUIWindow gives the count back for a window that could not be made.
    if (windowCount++ != 0) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_OWNDC gives each window a private DC; CS_DBLCLKS lets it receive double-click messages.
    wc.style = CS_OWNDC | CS_DBLCLKS;
    // Each window is subclassed right after it is made.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = moduleInstance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // With NULL_BRUSH the system paints no background.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kUIWindowClassName;
    classRegistered = RegisterClassExW(&wc) != 0;
}

void releaseWindowClass() {
    std::lock_guard<std::mutex> lock(windowCountLock);
    // A release at a count of 0 does nothing, so the count never goes negative.
    if (windowCount == 0 || --windowCount != 0) return;
    if (classRegistered) UnregisterClassW(kUIWindowClassName, moduleInstance());
    classRegistered = false;
}

BOOL CALLBACK smallestScaleOfMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    float* smallest = reinterpret_cast<float*>(data);
    *smallest = std::min(*smallest, monitorScale(monitor));
    return TRUE;
}

bool windowsAtLeast62() {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 6;
    wanted.dwMinorVersion = 2;
    wanted.wServicePackMajor = 0;
    wanted.wServicePackMinor = 0;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
    // True when the system's version is 6.2 or later, with the service pack compared the same way.
    return VerifyVersionInfoW(&wanted,
                              VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                              condition) != FALSE;
}

template <typename F>
F procAddress(HMODULE module, const char* name) {
    // A null module gives a null pointer, and GetProcAddress also returns null for a missing
    // export.
    if (module == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

HWND createUIWindow(HWND parent, const Rect* rect) {
    retainWindowClass();
    HWND window = nullptr;
    if (rect != nullptr) {
        // The float coordinates are truncated: a left of 10.9 becomes 10.
        const int x = static_cast<int>(rect->left);
        const int y = static_cast<int>(rect->top);
        const int w = static_cast<int>(rect->right - rect->left);
        const int h = static_cast<int>(rect->bottom - rect->top);
        window = CreateWindowExW(0, kUIWindowClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 x, y, w, h, parent, nullptr, moduleInstance(), nullptr);
    } else {
        // The default area is the primary screen; it is replaced by the monitor nearest the parent
        // when that monitor's info can be read.
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
        // The popup is owned by the parent's top-level window, so it stays above that window.
        HWND owner = parent != nullptr ? GetAncestor(parent, GA_ROOT) : nullptr;
        // The window is made one pixel taller than the monitor.
        window = CreateWindowExW(0, kUIWindowClassName, L"", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 area.left, area.top, area.right - area.left, area.bottom - area.top + 1, owner,
                                 nullptr, moduleInstance(), nullptr);
    }
    // A failed creation gives its count back at once.
    if (window == nullptr) releaseWindowClass();
    return window;
}

void destroyUIWindow(HWND window) {
    if (window == nullptr) return;
    DestroyWindow(window);
    releaseWindowClass();
}

void forgetUIWindow(HWND window) {
    // Releases the count for a window that is not destroyed here; null windows were never counted.
    if (window != nullptr) releaseWindowClass();
}

int uiWindowCount() {
    std::lock_guard<std::mutex> lock(windowCountLock);
    return windowCount;
}

bool uiWindowClassRegistered() {
    std::lock_guard<std::mutex> lock(windowCountLock);
    return classRegistered;
}

const DpiFunctions& loadDpiFunctions() {
    // Built once, on the first call; the language's rules for static initialisation make that
    // thread-safe.
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        // Shcore.dll is loaded only when the version check passes; otherwise getDpiForMonitor is
        // left as DpiFunctions starts it.
        if (windowsAtLeast62()) {
            if (HMODULE shcore = LoadLibraryW(L"Shcore.dll"))
                f.getDpiForMonitor = procAddress<DpiFunctions::GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
        }
        // user32's handle is looked up without loading it; procAddress yields null for a missing
        // module or export, so callers check each pointer.
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        f.areDpiAwarenessContextsEqual =
            procAddress<DpiFunctions::AreDpiAwarenessContextsEqualFn>(user32, "AreDpiAwarenessContextsEqual");
        f.getThreadDpiAwarenessContext =
            procAddress<DpiFunctions::GetThreadDpiAwarenessContextFn>(user32, "GetThreadDpiAwarenessContext");
        f.getWindowDpiAwarenessContext =
            procAddress<DpiFunctions::GetWindowDpiAwarenessContextFn>(user32, "GetWindowDpiAwarenessContext");
        f.setThreadDpiAwarenessContext =
            procAddress<DpiFunctions::SetThreadDpiAwarenessContextFn>(user32, "SetThreadDpiAwarenessContext");
        return f;
    }();
    return functions;
}

float scaleForDpi(float dpi) {
    // 0.010416667 is 1/96: 96 dpi gives 1.0 and 144 dpi gives 1.5 before quantizeScale.
    return quantizeScale(dpi * 0.010416667f);
}

float monitorScale(HMONITOR monitor) {
    float dpi = 96.0f;
    const DpiFunctions& functions = loadDpiFunctions();
    if (functions.getDpiForMonitor != nullptr) {
        UINT x = 0;
        UINT y = 0;
        // 0: the effective density.
        if (SUCCEEDED(functions.getDpiForMonitor(monitor, 0, &x, &y))) dpi = static_cast<float>(std::max(x, y));
    } else if (HDC screen = GetDC(nullptr)) {
        // Without GetDpiForMonitor, the screen DC's vertical density is used, the same value for
        // every monitor.
        dpi = static_cast<float>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    return scaleForDpi(dpi);
}

float smallestMonitorScale() {
    // Starting at 3 means the result never exceeds 3; a failed enumeration gives 1.
    float smallest = 3.0f;
    if (!EnumDisplayMonitors(nullptr, nullptr, smallestScaleOfMonitor, reinterpret_cast<LPARAM>(&smallest))) return 1.0f;
    return smallest;
}

} // namespace gui
