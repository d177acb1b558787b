#pragma once

// Helpers of the Windows window tests: a host stand-in (a top-level window of the test's
// thread at the screen's origin), a message pump, frames read back from a window with BitBlt,
// PNG files of them and input sent as a user's through SendInput.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../PngTestWriter.h"

namespace wintest {

// Pixels as the window shows them: 0x00RRGGBB, row by row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Copies a window's client area (through its own device context) into memory.
inline Frame grab(HWND window, int w, int h) {
    Frame frame;
    HDC source = GetDC(window);
    if (source == nullptr) return frame;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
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
    ReleaseDC(window, source);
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

// The host's top-level window: every key message it gets is kept.
struct Host {
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (host != nullptr && (m == WM_KEYDOWN || m == WM_KEYUP)) host->keys.push_back({m, wp});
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

} // namespace wintest
