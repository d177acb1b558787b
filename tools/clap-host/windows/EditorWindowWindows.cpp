#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/clap-host/EditorWindow.h"

namespace offline {

namespace {

constexpr UINT_PTR kLoopTimer = 1;
// The host's loop turns every 10 ms: the plug-in's timers, silent audio, main-thread callbacks.
constexpr UINT kLoopMs = 10;
constexpr wchar_t kWindowClass[] = L"TorvexOfflineHostEditor";

// What the window procedure works on; lives on runEditorWindow's stack for the loop's length.
struct HostWindow {
    Instance& instance;
    OfflineHost& host;
    const clap_plugin_gui* gui;
    editor_window::Session& session;
    bool editorOpen = false;

    // The editor goes before the window it lives in, as a host closes a plug-in's window.
    void close(HWND window) {
        if (editorOpen) {
            editorOpen = false;
            gui->destroy(instance.plugin());
        }
        DestroyWindow(window);
    }
};

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_TIMER:
        if (self != nullptr && wParam == kLoopTimer) {
            self->host.runLoop(self->instance.plugin(), 0);
            self->session.tick();
            if (self->session.timeUp()) self->close(window);
            return 0;
        }
        break;
    case WM_SIZE:
        // The user resized the host's window: the editor follows when it can.
        if (self != nullptr && self->editorOpen && wParam != SIZE_MINIMIZED &&
            self->gui->can_resize(self->instance.plugin()))
            self->gui->set_size(self->instance.plugin(), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        if (self != nullptr) {
            self->close(window);
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(window, kLoopTimer);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

} // namespace

int runEditorWindow(Instance& instance, OfflineHost& host, const EditorWindowOptions& options) {
    std::uint32_t width = 0, height = 0;
    const clap_plugin_gui* gui =
        editor_window::createEditor(instance, options, CLAP_WINDOW_API_WIN32, "Win32", width, height);
    if (gui == nullptr) return 1;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    editor_window::Session session(instance, options);
    HostWindow state{instance, host, gui, session};
    // The editor's size is the client area's; the frame comes around it.
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND window = CreateWindowExW(0, kWindowClass, wide(options.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, module, &state);
    if (window == nullptr) {
        std::fprintf(stderr, "cannot create the host's window\n");
        gui->destroy(instance.plugin());
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    clap_window parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window;
    int status = 1;
    if (gui->set_parent(instance.plugin(), &parent) && gui->show(instance.plugin())) {
        state.editorOpen = true;
        editor_window::reportOpen(options, width, height);
        SetTimer(window, kLoopTimer, kLoopMs, nullptr);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A window destroyed by someone else left the editor behind.
        if (state.editorOpen) gui->destroy(instance.plugin());
        status = 0;
    } else {
        std::fprintf(stderr, "the editor did not open in the window\n");
        gui->destroy(instance.plugin());
        DestroyWindow(window);
    }
    // The window (and with it the editor's) is gone; its class goes with the host.
    UnregisterClassW(kWindowClass, module);
    return status;
}

} // namespace offline
