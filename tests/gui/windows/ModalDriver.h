#pragma once

// Drives a system window that runs its own loop on the test's thread (a message box, a
// native menu, a common dialog): a second thread waits for the window and answers it with
// input sent as a user's, while the test's thread sits inside the modal call.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "WindowsTestSupport.h"

namespace wintest {

// The first visible top-level window of `thread` of the class, polled until `ms` passed;
// null when none came.
inline HWND waitForThreadWindow(DWORD thread, const wchar_t* className, int ms = 10000) {
    struct Search {
        const wchar_t* className;
        HWND found = nullptr;
    } search{className};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        EnumThreadWindows(
            thread,
            [](HWND w, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[64] = {};
                GetClassNameW(w, name, 64);
                if (IsWindowVisible(w) && std::wstring(name) == s->className) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(5);
    }
    return nullptr;
}

// Polls `done` until it answers true or `ms` passed (for the driving thread, which has no
// window messages of its own to handle).
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

inline void clickScreen(int x, int y) {
    moveMouseTo(x, y);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
}

// Waits (at most `ms`) until the window's screen rectangle has stayed the same over a few
// polls: a system dialog may still place and lay out its controls after it shows.
inline void waitUntilSteady(HWND window, int ms = 2000) {
    RECT last{};
    GetWindowRect(window, &last);
    int steady = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (steady < 3 && std::chrono::steady_clock::now() < end) {
        Sleep(20);
        RECT now{};
        GetWindowRect(window, &now);
        steady = EqualRect(&now, &last) ? steady + 1 : 0;
        last = now;
    }
}

// A left click at the middle of a window, once it has stopped moving.
inline void clickWindow(HWND window) {
    waitUntilSteady(window);
    RECT r{};
    GetWindowRect(window, &r);
    clickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// For a driver whose input did not end a modal window: Escape, then a close request, so that
// the modal call returns and the test fails instead of hanging.
inline void closeStuckWindow(HWND window) {
    if (!IsWindow(window)) return;
    tap(VK_ESCAPE);
    if (waitUntil([&] { return !IsWindow(window); }, 1000)) return;
    PostMessageW(window, WM_CLOSE, 0, 0);
    waitUntil([&] { return !IsWindow(window); }, 2000);
}

inline void chord(WORD modifier, WORD virtualKey) {
    key(modifier, true);
    tap(virtualKey);
    key(modifier, false);
}

// Types lower-case letters, digits and '.' as key presses.
inline void typeKeys(const std::string& text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') tap(static_cast<WORD>(c - 'a' + 'A'));
        else if (c >= '0' && c <= '9') tap(static_cast<WORD>(c));
        else if (c == '.') tap(VK_OEM_PERIOD);
        else if (c == ' ') tap(VK_SPACE);
    }
}

// The text of a window (a control, a caption).
inline std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// Whether a child of `parent` shows `text`.
inline bool childShows(HWND parent, const std::wstring& text) {
    struct Search {
        const std::wstring* text;
        bool found = false;
    } search{&text};
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (windowText(w) == *s->text) s->found = true;
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs `steps` on a thread of its own; joined on destruction. `failure` collects what the
// steps could not do, for the test's thread to report.
class Driver {
public:
    explicit Driver(std::function<void(std::string& failure)> steps)
        : thread_([this, steps = std::move(steps)] {
              steps(failure_);
              finished_ = true;
          }) {}
    ~Driver() { join(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    const std::string& failure() {
        join();
        return failure_;
    }

private:
    std::string failure_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace wintest
