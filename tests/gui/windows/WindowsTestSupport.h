#pragma once

// Helpers of the Windows window tests: a host stand-in (a top-level window of the test's
// thread at the screen's origin), a message pump, frames read back from a window with BitBlt,
// PNG files of them, input sent as a user's through SendInput and system answers replaced in a
// module's imports.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../PngTestWriter.h"
#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/UserInterface.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"

namespace wintest {

// Pixels as the window shows them: 0x00RRGGBB, row by row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Copies a window's client area (through its own device context) into memory.
// What `draw` puts into a w x h 32-bit top-down DIB section selected into a memory device
// context (the alpha byte cleared); an empty frame when the section cannot be made.
inline Frame drawnFrame(int w, int h, const std::function<void(HDC)>& draw) {
    Frame frame;
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, section);
        draw(memory);
        GdiFlush();
        frame.width = w;
        frame.height = h;
        const auto* p = static_cast<const std::uint32_t*>(bits);
        frame.pixels.assign(p, p + static_cast<std::size_t>(w) * h);
        for (auto& px : frame.pixels) px &= 0xFFFFFF;
        SelectObject(memory, old);
    }
    if (section != nullptr) DeleteObject(section);
    DeleteDC(memory);
    return frame;
}

inline Frame grab(HWND window, int w, int h) {
    HDC source = GetDC(window);
    if (source == nullptr) return Frame();
    Frame frame = drawnFrame(w, h, [&](HDC memory) { BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY); });
    ReleaseDC(window, source);
    return frame;
}

// What the screen shows of a window's client area: OpenGL draws a window's pixels apart from
// GDI (under wine into an X window of its own), so they are read from the screen, where both
// show.
inline Frame screenFrame(HWND window, int w, int h) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    Frame screen = grab(nullptr, origin.x + w, origin.y + h);
    Frame frame;
    if (screen.width == 0) return frame;
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) frame.pixels[static_cast<std::size_t>(y) * w + x] = screen.at(origin.x + x, origin.y + y);
    }
    return frame;
}

inline Frame clientFrame(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return grab(window, r.right - r.left, r.bottom - r.top);
}

// Writes the frame as a PNG under the tests' scratch folder (TORVEX_TEST_TMP, else the
// system's temporary folder) and answers its path.
inline std::string writePng(const Frame& frame, const std::string& name) {
    pngtest::Image image(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t p = frame.at(x, y);
            image.set(x, y, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                      static_cast<std::uint8_t>(p));
        }
    }
    std::string folder;
    if (const char* env = std::getenv("TORVEX_TEST_TMP")) {
        folder = env;
    } else {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = temp;
    }
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    const std::string path = folder + name + ".png";
    pngtest::Options options;
    options.withAlpha = false;
    const std::string file = pngtest::encode(image, options);
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return path;
}

// Handles the messages of the thread for `ms`.
inline void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 5)),
                                  QS_ALLINPUT);
    }
}

// Pumps until `done` answers true or `ms` passed; answers `done`'s last answer.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        pump(5);
    }
    return done();
}

// The host's top-level window: every key message it gets is kept, and its own left clicks
// counted.
struct Host {
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (host != nullptr && (m == WM_KEYDOWN || m == WM_KEYUP)) host->keys.push_back({m, wp});
        if (host != nullptr && m == WM_LBUTTONUP) ++host->clicks;
        return DefWindowProcW(w, m, wp, lp);
    }

    explicit Host(int width = 800, int height = 600) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Host::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"TorvexTestHost";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, L"TorvexTestHost", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width,
                                 height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetForegroundWindow(window);
        SetFocus(window);
        pump(20);
    }
    ~Host() {
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HWND window = nullptr;
    std::vector<std::pair<UINT, WPARAM>> keys;
    int clicks = 0;
};

// Input as a user gives it, through the system's input queue.
inline void moveMouseTo(int x, int y) {
    SetCursorPos(x, y);
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = (x * 65536 + w / 2) / w;
    in.mi.dy = (y * 65536 + h / 2) / h;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

inline void mouseButton(DWORD flag) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flag;
    SendInput(1, &in, sizeof in);
}

inline void wheel(int delta, bool horizontal = false) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL;
    in.mi.mouseData = static_cast<DWORD>(delta);
    SendInput(1, &in, sizeof in);
}

inline void key(WORD virtualKey, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = virtualKey;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

inline void tap(WORD virtualKey) {
    key(virtualKey, true);
    key(virtualKey, false);
}

// Points the module's import of `dll`!`name` at `replacement`; answers the address it had, null
// when the module does not import it.
inline void* patchImport(HMODULE module, const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0 || d->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return original;
        }
    }
    return nullptr;
}

// While one lives, the module's SystemParametersInfoW answers the wheel routing query
// (SPI_GETMOUSEWHEELROUTING, which wine does not know) with `routing`, or fails as a system
// older than the setting does when `routing` is negative; every other query goes to the system.
class WheelRouting {
public:
    WheelRouting(HMODULE module, int routing) : module_(module) {
        answer() = routing;
        real() = reinterpret_cast<decltype(&SystemParametersInfoW)>(
            patchImport(module, "user32.dll", "SystemParametersInfoW", reinterpret_cast<void*>(&query)));
    }
    ~WheelRouting() {
        if (real() != nullptr) patchImport(module_, "user32.dll", "SystemParametersInfoW", reinterpret_cast<void*>(real()));
        real() = nullptr;
    }
    WheelRouting(const WheelRouting&) = delete;
    WheelRouting& operator=(const WheelRouting&) = delete;
    // The module imports the function.
    bool installed() const { return real() != nullptr; }

private:
    static int& answer() {
        static int routing = 0;
        return routing;
    }
    static decltype(&SystemParametersInfoW)& real() {
        static decltype(&SystemParametersInfoW) function = nullptr;
        return function;
    }
    static BOOL WINAPI query(UINT action, UINT uiParam, void* pvParam, UINT winIni) {
        if (action != SPI_GETMOUSEWHEELROUTING) return real()(action, uiParam, pvParam, winIni);
        if (answer() < 0) {
            SetLastError(ERROR_INVALID_SPI_VALUE);
            return FALSE;
        }
        *static_cast<UINT*>(pvParam) = static_cast<UINT>(answer());
        return TRUE;
    }
    HMODULE module_;
};

// While one lives, the system's wheel setting is `lines` per notch (WHEEL_PAGESCROLL: a page);
// the setting before is restored at the end.
class WheelLines {
public:
    explicit WheelLines(UINT lines) {
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &before_, 0);
        set_ = SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, nullptr, 0) != FALSE;
    }
    ~WheelLines() { SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, before_, nullptr, 0); }
    WheelLines(const WheelLines&) = delete;
    WheelLines& operator=(const WheelLines&) = delete;
    bool set() const { return set_; }

private:
    UINT before_ = 3;
    bool set_ = false;
};

// A control that paints one colour.
class Swatch : public gui::Control {
public:
    Swatch(gui::UserInterface* ui, gui::Color c) : Control(ui), color(c) {}
    void paint(gui::Canvas& canvas) override { canvas.fillRect(localRect(), color); }
    gui::Color color;
};

// The tree every pixel test draws: two opaque swatches and a half-transparent one over them.
inline void buildTree(gui::UserInterface& ui, gui::Control* root) {
    auto add = [&](gui::Rect frame, gui::Color color) {
        auto* s = new Swatch(&ui, color);
        s->frame = frame;
        s->setParent(root);
    };
    root->backgroundColor = gui::Color(192, 192, 192);
    add(gui::Rect(20, 30, 120, 90), gui::Color(200, 40, 40));
    add(gui::Rect(250, 150, 300, 200), gui::Color(30, 200, 60));
    add(gui::Rect(80, 60, 200, 150), gui::Color(20, 40, 255, 128));
}

// The root's tree painted by the software device into a plain bitmap at the interface's scale.
inline std::unique_ptr<gui::Bitmap> softwareRender(gui::UserInterface& ui, gui::RootControl* root = nullptr) {
    if (root == nullptr) root = ui.rootControl();
    auto bitmap = std::make_unique<gui::Bitmap>(&ui.deviceBacking());
    bitmap->setSize(root->localRect().width(), root->localRect().height());
    gui::RootControl::LockGuard lock(root);
    root->invalidate(root->localRect());
    root->paintPending(*bitmap);
    // The window's own pending region is painted again by its next paint.
    root->invalidate(root->localRect());
    return bitmap;
}

// Pixels of the frame that differ from the software device's by more than `tolerance` in any
// channel; the first few are reported.
inline int differingPixels(const Frame& frame, const gui::Bitmap& expected, int tolerance = 0) {
    if (frame.width != expected.pixelWidth() || frame.height != expected.pixelHeight()) {
        ADD_FAILURE() << "window " << frame.width << "x" << frame.height << ", software " << expected.pixelWidth()
                      << "x" << expected.pixelHeight();
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t a = frame.at(x, y);
            const std::uint32_t b = expected.pixelAt(x, y) & 0xFFFFFF;
            bool same = true;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                same = same && d <= tolerance && -d <= tolerance;
            }
            if (!same && differing++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": window " << std::hex << frame.at(x, y) << " software "
                              << (expected.pixelAt(x, y) & 0xFFFFFF);
            }
        }
    }
    return differing;
}

} // namespace wintest
