#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/draw/Bitmap.h"
#include "gui/draw/DeviceBacking.h"
#include "tests/clap/ProductInstance.h"
#include "tests/gui/windows/ModalDriver.h"
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tools/clap-host/ClapHost.h"

// Torvex.clap's editor as a Windows host meets it: the library loaded with LoadLibrary into this
// process, the editor embedded through the gui extension in a top-level window of the test's
// thread at the screen's origin, and the test's thread serving the windows' messages and the
// offline host's loop as a host's main thread does. Input goes through SendInput.
namespace {

constexpr clap_id kBand1Drive = 10;
// Points of the editor in interface units (the host's window at the screen's origin).
constexpr int kDriveKnobX = 357, kDriveKnobY = 263;
constexpr int kPresetNameX = 552, kPresetNameY = 19;
// The class of the system's popup menu windows.
constexpr wchar_t kMenuClass[] = L"#32768";
constexpr wchar_t kDialogClass[] = L"#32770";

// Interface sizes: Normal 720 or Wide 926 wide, 368 high, 560 with the modulation section.
struct Layout {
    const char* what;
    int interfaceLayout;
    bool modulation;
    std::uint32_t width, height;
};
constexpr Layout kLayouts[] = {
    {"Normal", 0, false, 720, 368},
    {"Normal with modulation", 0, true, 720, 560},
    {"Wide", 1, false, 926, 368},
    {"Wide with modulation", 1, true, 926, 560},
};

// The windows the library made and still has, in this process: top-level ones with all their
// descendants, and the message-only ones, each made with the library's module as its instance.
// Windows the system makes in the process on its own (its dialogs' helpers, wine's background
// work left from an earlier test) are not the library's to answer for.
std::set<HWND> libraryWindows(HMODULE module) {
    struct Collect {
        HMODULE module;
        std::set<HWND> windows;
        void take(HWND w) {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (process != GetCurrentProcessId()) return;
            if (reinterpret_cast<HMODULE>(GetWindowLongPtrW(w, GWLP_HINSTANCE)) == module) windows.insert(w);
        }
        static BOOL CALLBACK child(HWND w, LPARAM data) {
            reinterpret_cast<Collect*>(data)->take(w);
            return TRUE;
        }
        static BOOL CALLBACK top(HWND w, LPARAM data) {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (process == GetCurrentProcessId()) {
                reinterpret_cast<Collect*>(data)->take(w);
                EnumChildWindows(w, &Collect::child, data);
            }
            return TRUE;
        }
    };
    Collect collect{module, {}};
    EnumWindows(&Collect::top, reinterpret_cast<LPARAM>(&collect));
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
        collect.take(w);
    }
    return collect.windows;
}

// The windows of `after` missing from `before`, each with its class and parent, for a failure.
std::string windowsAdded(const std::set<HWND>& before, const std::set<HWND>& after) {
    std::string text;
    for (HWND w : after) {
        if (before.count(w) != 0) continue;
        char name[128] = {};
        GetClassNameA(w, name, sizeof name);
        char line[256];
        std::snprintf(line, sizeof line, "%p class \"%s\" parent %p visible %d; ", static_cast<void*>(w), name,
                      static_cast<void*>(GetAncestor(w, GA_PARENT)), IsWindowVisible(w) ? 1 : 0);
        text += line;
    }
    return text;
}

// Bytes in use over every heap of the process (the C library's heap among them).
std::size_t heapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

// ---- GDI objects the library makes ----
// Wine's GetGuiResources answers nothing, so the library's own calls are counted: its import
// table entries of the GDI functions that make objects and of those that delete them are
// pointed at counting functions while a GdiCount lives.
std::set<HGDIOBJ>* liveGdiObjects = nullptr;

template <class Handle>
Handle madeObject(Handle handle) {
    if (handle != nullptr && liveGdiObjects != nullptr) liveGdiObjects->insert(handle);
    return handle;
}
decltype(&CreateCompatibleDC) realCreateCompatibleDC = nullptr;
decltype(&CreateDIBSection) realCreateDIBSection = nullptr;
decltype(&CreateFontIndirectW) realCreateFontIndirectW = nullptr;
decltype(&DeleteDC) realDeleteDC = nullptr;
decltype(&DeleteObject) realDeleteObject = nullptr;
HDC WINAPI countingCreateCompatibleDC(HDC dc) {
    return madeObject(realCreateCompatibleDC(dc));
}
HBITMAP WINAPI countingCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                        DWORD offset) {
    return madeObject(realCreateDIBSection(dc, info, usage, bits, section, offset));
}
HFONT WINAPI countingCreateFontIndirectW(const LOGFONTW* font) {
    return madeObject(realCreateFontIndirectW(font));
}
BOOL WINAPI countingDeleteDC(HDC dc) {
    if (liveGdiObjects != nullptr) liveGdiObjects->erase(dc);
    return realDeleteDC(dc);
}
BOOL WINAPI countingDeleteObject(HGDIOBJ object) {
    if (liveGdiObjects != nullptr) liveGdiObjects->erase(object);
    return realDeleteObject(object);
}

using wintest::patchImport;

class GdiCount {
public:
    explicit GdiCount(HMODULE module) : module_(module) {
        liveGdiObjects = &live;
        realCreateCompatibleDC = reinterpret_cast<decltype(realCreateCompatibleDC)>(
            patchImport(module, "gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&countingCreateCompatibleDC)));
        realCreateDIBSection = reinterpret_cast<decltype(realCreateDIBSection)>(
            patchImport(module, "gdi32.dll", "CreateDIBSection", reinterpret_cast<void*>(&countingCreateDIBSection)));
        realCreateFontIndirectW = reinterpret_cast<decltype(realCreateFontIndirectW)>(patchImport(
            module, "gdi32.dll", "CreateFontIndirectW", reinterpret_cast<void*>(&countingCreateFontIndirectW)));
        realDeleteDC = reinterpret_cast<decltype(realDeleteDC)>(
            patchImport(module, "gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&countingDeleteDC)));
        realDeleteObject = reinterpret_cast<decltype(realDeleteObject)>(
            patchImport(module, "gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&countingDeleteObject)));
    }
    ~GdiCount() {
        if (realCreateCompatibleDC != nullptr)
            patchImport(module_, "gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(realCreateCompatibleDC));
        if (realCreateDIBSection != nullptr)
            patchImport(module_, "gdi32.dll", "CreateDIBSection", reinterpret_cast<void*>(realCreateDIBSection));
        if (realCreateFontIndirectW != nullptr)
            patchImport(module_, "gdi32.dll", "CreateFontIndirectW", reinterpret_cast<void*>(realCreateFontIndirectW));
        if (realDeleteDC != nullptr) patchImport(module_, "gdi32.dll", "DeleteDC", reinterpret_cast<void*>(realDeleteDC));
        if (realDeleteObject != nullptr)
            patchImport(module_, "gdi32.dll", "DeleteObject", reinterpret_cast<void*>(realDeleteObject));
        liveGdiObjects = nullptr;
    }
    GdiCount(const GdiCount&) = delete;
    GdiCount& operator=(const GdiCount&) = delete;

    // Every counted function was found in the library's imports.
    bool complete() const {
        return realCreateCompatibleDC != nullptr && realCreateDIBSection != nullptr &&
               realCreateFontIndirectW != nullptr && realDeleteDC != nullptr && realDeleteObject != nullptr;
    }
    std::set<HGDIOBJ> live;

private:
    HMODULE module_;
};

// The module that holds `address` (an entry of the loaded library).
HMODULE moduleAt(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// The items of a menu: text (empty for a separator) and submenu.
struct MenuItem {
    std::wstring text;
    HMENU submenu;
};
std::vector<MenuItem> menuItems(HMENU menu) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_SUBMENU | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back({(info.fType & MFT_SEPARATOR) != 0 ? std::wstring() : std::wstring(text), info.hSubMenu});
    }
    return items;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class ClapWindowsEditor : public PluginHomeTest {
protected:
    void TearDown() override {
        if (instance != nullptr && gui != nullptr && opened) gui->destroy(instance->plugin());
        instance.reset();
        library.close();
        host.reset();
        PluginHomeTest::TearDown();
    }

    // Settings the library reads at its first instance: software painting unless asked (a
    // read-back sees no OpenGL child window under wine), the layout, no welcome or help hints.
    void load(const Layout& layout = kLayouts[0], int acceleration = 0) {
        writeEditorSettings(productKey(), runningVersion(), acceleration, layout.interfaceLayout, layout.modulation);
        openProductInstance(library, loop, instance);
        if (HasFatalFailure()) return;
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        params = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(params, nullptr);
        if (host == nullptr) {
            host = std::make_unique<wintest::Host>(1900, 1150);
            // Without a window manager a native menu that the very first click into a window
            // asks for does not stay open: the host's window is clicked once, while no editor
            // lies on it, and the test goes on once the host has handled that click.
            wintest::moveMouseTo(640, 512);
            wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
            wintest::mouseButton(MOUSEEVENTF_LEFTUP);
            ASSERT_TRUE(pumpUntil([&] { return host->clicks > 0; })) << "the host's window got no click";
        }
    }
    // create, set_scale, set_parent into the host's window, show; false when a step refused.
    bool open(double scale = 1.0) {
        const clap_plugin* p = instance->plugin();
        if (!gui->create(p, CLAP_WINDOW_API_WIN32, false)) return false;
        opened = true;
        gui->set_scale(p, scale);
        clap_window window{};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = host->window;
        this->scale = scale;
        return gui->set_parent(p, &window) && gui->show(p);
    }
    void close() {
        gui->destroy(instance->plugin());
        opened = false;
    }

public:
    // gui.destroy from a host callback.
    void closeFromHost() { close(); }

protected:
    // The editor's window: the host window's first child.
    HWND editorWindow() const { return GetWindow(host->window, GW_CHILD); }
    void closeWhileAnItemsWindowRuns(const wchar_t* item, WORD answer, const std::function<void()>& openMenu);

    // The host's main thread: the windows' messages, the host's loop and its main-thread callback.
    void pump(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            loop.runLoop(instance->plugin(), 0);
            instance->onMainThread();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 5)),
                                      QS_ALLINPUT);
        }
    }
    // Waits end as soon as `done` holds; the bound only has to outlast a loaded machine.
    bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            pump(5);
        }
        return done();
    }
    bool waitShown() {
        return pumpUntil([&] {
            const HWND child = editorWindow();
            return child != nullptr && IsWindowVisible(child);
        });
    }
    // The editor's pixels as its window shows them.
    wintest::Frame frame() {
        pump(50);
        return wintest::clientFrame(editorWindow());
    }
    // The whole editor, also where it reaches past the screen: the system keeps only the
    // on-screen part of a window's pixels, so the host's window is moved to bring each part of
    // the editor onto the screen in turn, and the parts are put together.
    wintest::Frame wholeFrame() {
        const HWND child = editorWindow();
        RECT r{};
        GetClientRect(child, &r);
        const int w = r.right, h = r.bottom;
        const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
        wintest::Frame whole;
        whole.width = w;
        whole.height = h;
        whole.pixels.assign(static_cast<std::size_t>(w) * h, 0);
        std::set<int> columns{0, std::max(0, w - screenW)}, rows{0, std::max(0, h - screenH)};
        for (const int ox : columns) {
            for (const int oy : rows) {
                SetWindowPos(host->window, nullptr, -ox, -oy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                const int right = std::min(w, ox + screenW), bottom = std::min(h, oy + screenH);
                wintest::Frame part;
                // Painted once the part's far corner shows the editor's pixels, not the host's
                // plain black.
                pumpUntil([&] {
                    part = wintest::clientFrame(child);
                    if (part.width != w || part.height != h) return false;
                    std::set<std::uint32_t> colours;
                    for (int y = bottom - 40; y < bottom; ++y) {
                        for (int x = right - 40; x < right; ++x) colours.insert(part.at(x, y));
                    }
                    return colours.size() > 1;
                });
                if (part.width != w || part.height != h) continue;
                for (int y = oy; y < bottom; ++y) {
                    for (int x = ox; x < right; ++x) whole.pixels[static_cast<std::size_t>(y) * w + x] = part.at(x, y);
                }
            }
        }
        SetWindowPos(host->window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump(20);
        return whole;
    }

    double value(clap_id id) const {
        double v = 0.0;
        params->get_value(instance->plugin(), id, &v);
        return v;
    }
    // What the host hears of parameter `id` at a flush of `in` (B begin, V value, E end).
    std::string hostHears(clap_id id, const offline::InputEvents& in = offline::InputEvents()) {
        return hostHearsAtFlush(*instance, id, in);
    }
    // Screen point of an interface point.
    int px(double units) const { return static_cast<int>(std::lround(units * scale)); }
    void moveTo(int x, int y) {
        wintest::moveMouseTo(px(x), px(y));
        pump(30);
    }
    void click(int x, int y) {
        moveTo(x, y);
        wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
        wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    }
    // A drag on Band 1's Drive knob: pressed at its centre, moved `pixels` screen pixels up
    // (down when negative) in steps the editor sees one by one, released. Answers whether the
    // host then reads a changed value.
    bool dragDriveKnob(int pixels) {
        const double before = value(kBand1Drive);
        moveTo(kDriveKnobX, kDriveKnobY);
        wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
        pump(30);
        for (int moved = 4; moved <= std::abs(pixels); moved += 4) {
            wintest::moveMouseTo(px(kDriveKnobX), px(kDriveKnobY) - (pixels > 0 ? moved : -moved));
            pump(10);
        }
        wintest::mouseButton(MOUSEEVENTF_LEFTUP);
        return pumpUntil([&] { return value(kBand1Drive) != before; });
    }

    std::unique_ptr<wintest::Host> host;
    offline::ClapLibrary library;
    offline::OfflineHost loop;
    std::unique_ptr<offline::Instance> instance;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;
    bool opened = false;
    double scale = 1.0;
};

// The gui extension offers an embedded "win32" window and nothing else, and turns host scales
// into the scale steps the editor draws at.
TEST_F(ClapWindowsEditor, OffersEmbeddedWin32WindowsAndQuantisesHostScales) {
    ASSERT_NO_FATAL_FAILURE(load());
    const clap_plugin* p = instance->plugin();
    const struct {
        const char* api;
        bool floating;
        bool supported;
    } apis[] = {{"win32", false, true}, {"win32", true, false}, {"x11", false, false}, {"cocoa", false, false}};
    for (const auto& a : apis) {
        SCOPED_TRACE(std::string(a.api) + (a.floating ? " floating" : " embedded"));
        EXPECT_EQ(gui->is_api_supported(p, a.api, a.floating), a.supported);
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);

    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_WIN32, false));
    opened = true;
    EXPECT_FALSE(gui->show(p)) << "no window before set_parent";
    EXPECT_FALSE(gui->set_scale(p, 1.3)) << "1.3 becomes 1.25";
    EXPECT_TRUE(gui->set_scale(p, 1.5));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1080u);
    EXPECT_EQ(h, 552u);
    // A window of another system is refused.
    clap_window other{};
    other.api = CLAP_WINDOW_API_X11;
    other.x11 = 0x400001;
    EXPECT_FALSE(gui->set_parent(p, &other));
    EXPECT_EQ(editorWindow(), nullptr);
}

// The editor opens in the host's window at scales 1 and 2, Normal and Wide, with and without
// the modulation section, asks for that size and paints it.
TEST_F(ClapWindowsEditor, OpensEmbeddedAtTheSizeItAsksFor) {
    for (int s : {1, 2}) {
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(std::string(layout.what) + " at scale " + std::to_string(s));
            ASSERT_NO_FATAL_FAILURE(load(layout));
            ASSERT_TRUE(open(s));
            std::uint32_t w = 0, h = 0;
            ASSERT_TRUE(gui->get_size(instance->plugin(), &w, &h));
            EXPECT_EQ(w, layout.width * s);
            EXPECT_EQ(h, layout.height * s);
            ASSERT_TRUE(waitShown());
            const HWND child = editorWindow();
            EXPECT_EQ(GetParent(child), host->window);
            RECT r{};
            GetClientRect(child, &r);
            EXPECT_EQ(static_cast<std::uint32_t>(r.right - r.left), w);
            EXPECT_EQ(static_cast<std::uint32_t>(r.bottom - r.top), h);
            const wintest::Frame shown = wholeFrame();
            std::set<std::uint32_t> colours(shown.pixels.begin(), shown.pixels.end());
            EXPECT_GT(colours.size(), 100u) << "the editor painted its window";
            // The bottom bar's dark strip runs to both lower corners.
            for (const int x : {2, static_cast<int>(w) - 3}) {
                const std::uint32_t corner = shown.at(x, static_cast<int>(h) - 3);
                EXPECT_LT((corner >> 16 & 0xFF) + (corner >> 8 & 0xFF) + (corner & 0xFF), 3u * 0x60u)
                    << "at x " << x << ": " << std::hex << corner;
            }
            wintest::writePng(shown, std::string("clap-windows-") + (layout.interfaceLayout != 0 ? "wide" : "normal") +
                                         (layout.modulation ? "-modulation" : "") + "-scale" + std::to_string(s));
            EXPECT_TRUE(gui->hide(instance->plugin()));
            EXPECT_FALSE(IsWindowVisible(child));
            close();
            EXPECT_FALSE(IsWindow(child)) << "the window goes with the editor";
            instance.reset();
            library.close();
        }
    }
}

// A drag on the band's Drive knob through SendInput reaches the host as a gesture around the
// values, at both scales; a value the host sends moves the knob on screen.
TEST_F(ClapWindowsEditor, DriveKnobDragReachesTheHostAndHostAutomationMovesTheKnob) {
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_TRUE(open(s));
        ASSERT_TRUE(waitShown());
        pump(100);
        hostHears(kBand1Drive);
        const double before = value(kBand1Drive);
        ASSERT_TRUE(dragDriveKnob(60 * s)) << "Band 1 Drive stayed at " << before;
        EXPECT_GT(value(kBand1Drive), before);
        pump(100);
        EXPECT_THAT(hostHears(kBand1Drive), testing::MatchesRegex("BV+E"));

        // Host automation: the knob's pixels change with the value.
        const auto knob = [&] {
            const wintest::Frame f = frame();
            std::vector<std::uint32_t> area;
            for (int y = px(kDriveKnobY - 20); y < px(kDriveKnobY + 20); ++y) {
                for (int x = px(kDriveKnobX - 20); x < px(kDriveKnobX + 20); ++x) area.push_back(f.at(x, y));
            }
            return area;
        };
        const std::vector<std::uint32_t> dragged = knob();
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(instance->plugin(), kBand1Drive, &info));
        offline::InputEvents in;
        in.paramValue(0, kBand1Drive, info.min_value);
        hostHears(kBand1Drive, in);
        EXPECT_EQ(value(kBand1Drive), info.min_value);
        EXPECT_TRUE(pumpUntil([&] { return knob() != dragged; })) << "the knob follows the host";
        close();
        instance.reset();
        library.close();
    }
}

// Where the system sends the wheel to the window with the keyboard (routing 0 or 1, or a system
// older than the setting), the editor takes the keyboard as it opens, so that the wheel reaches
// its knobs; where the wheel follows the pointer (routing 2; wine's own routing, whose setting
// is answered here) the keyboard stays with the host's window. Either way a wheel notch over
// the Drive knob reaches the host as a change.
TEST_F(ClapWindowsEditor, EditorTakesTheKeyboardWhereTheWheelGoesToIt) {
    const struct {
        int routing;
        bool editorTakesKeyboard;
    } cases[] = {{MOUSEWHEEL_ROUTING_FOCUS, true},
                 {MOUSEWHEEL_ROUTING_HYBRID, true},
                 {-1, true},
                 {MOUSEWHEEL_ROUTING_MOUSE_POS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routing);
        ASSERT_NO_FATAL_FAILURE(load());
        {
            wintest::WheelRouting routing(moduleAt(library.pluginFactory()), c.routing);
            ASSERT_TRUE(routing.installed());
            SetFocus(host->window);
            ASSERT_TRUE(open());
            ASSERT_TRUE(waitShown());
            pump(100);
        }
        if (c.editorTakesKeyboard) {
            EXPECT_TRUE(pumpUntil([&] { return GetFocus() == editorWindow(); }));
        } else {
            EXPECT_EQ(GetFocus(), host->window);
        }
        hostHears(kBand1Drive);
        const double before = value(kBand1Drive);
        moveTo(kDriveKnobX, kDriveKnobY);
        wintest::wheel(WHEEL_DELTA);
        EXPECT_TRUE(pumpUntil([&] { return value(kBand1Drive) != before; })) << "the notch did not turn the knob";
        pump(100);
        EXPECT_THAT(hostHears(kBand1Drive), testing::HasSubstr("V"));
        close();
        instance.reset();
        library.close();
    }
}

// A press that the system cancels (WM_CANCELMODE: a menu or a dialog opening, or the focus
// going elsewhere, mid-drag) ends the drag: the host hears the gesture end, and moves of the
// button still held change nothing.
TEST_F(ClapWindowsEditor, DragCancelledByTheSystemEndsItsGesture) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    hostHears(kBand1Drive);
    const double before = value(kBand1Drive);
    moveTo(kDriveKnobX, kDriveKnobY);
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    pump(30);
    const auto moveUpBy = [&](int from, int to) {
        for (int moved = from; moved <= to; moved += 4) {
            wintest::moveMouseTo(px(kDriveKnobX), px(kDriveKnobY) - moved);
            pump(10);
        }
    };
    moveUpBy(4, 40);
    ASSERT_TRUE(pumpUntil([&] { return value(kBand1Drive) != before; })) << "the drag did not start";
    pump(50);
    std::string heard = hostHears(kBand1Drive);
    EXPECT_THAT(heard, testing::MatchesRegex("BV+")) << "the gesture runs";
    SendMessageW(editorWindow(), WM_CANCELMODE, 0, 0);
    pumpUntil([&] {
        heard += hostHears(kBand1Drive);
        return heard.find('E') != std::string::npos;
    }, 2000);
    EXPECT_THAT(heard, testing::MatchesRegex("BV+V*E"));
    const double cancelled = value(kBand1Drive);
    moveUpBy(44, 80);
    pump(100);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    pump(100);
    EXPECT_EQ(value(kBand1Drive), cancelled) << "a move after the cancel turned the knob";
    EXPECT_EQ(hostHears(kBand1Drive), "");
}

// A host that moves its window to a monitor of another density sets the new scale on the open
// editor: the window takes the size at that scale, get_size answers it, and the editor paints
// what an editor opened at that scale paints.
TEST_F(ClapWindowsEditor, SetScaleOnTheOpenEditorRescalesIt) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Away from the editor at both scales: nothing shows as hovered.
    wintest::moveMouseTo(1270, 1000);
    std::map<int, wintest::Frame> opened;
    for (int s : {1, 2}) {
        ASSERT_TRUE(open(s));
        ASSERT_TRUE(waitShown());
        pump(200);
        opened[s] = wholeFrame();
        close();
    }
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(waitShown());
    pump(200);
    const clap_plugin* p = instance->plugin();
    for (int s : {2, 1}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(gui->set_scale(p, s));
        const std::uint32_t w = 720u * s, h = 368u * s;
        EXPECT_TRUE(pumpUntil([&] {
            RECT r{};
            GetClientRect(editorWindow(), &r);
            return static_cast<std::uint32_t>(r.right) == w && static_cast<std::uint32_t>(r.bottom) == h;
        })) << "the window keeps its size";
        std::uint32_t askedW = 0, askedH = 0;
        ASSERT_TRUE(gui->get_size(p, &askedW, &askedH));
        EXPECT_EQ(askedW, w);
        EXPECT_EQ(askedH, h);
        pump(200);
        const wintest::Frame shown = wholeFrame();
        wintest::writePng(shown, "clap-windows-rescaled-to-" + std::to_string(s));
        ASSERT_EQ(shown.width, opened[s].width);
        ASSERT_EQ(shown.height, opened[s].height);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != opened[s].pixels[i];
        EXPECT_EQ(differing, 0u) << "of " << shown.pixels.size() << " pixels";
    }
}

// Sizes cross the border in host pixels, converted at the editor's scale: adjust_size answers
// whether a size stood whole (an odd pixel count at scale 2 does not) and writes the size in
// whole interface units; the editor does not resize, so a set_size before set_parent leaves the
// opening at the layout's size.
TEST_F(ClapWindowsEditor, SizesCrossInHostPixelsAtTheEditorsScale) {
    ASSERT_NO_FATAL_FAILURE(load());
    const clap_plugin* p = instance->plugin();
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_WIN32, false));
    opened = true;
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    scale = 2;
    EXPECT_FALSE(gui->can_resize(p));
    const struct {
        std::uint32_t w, h;
        bool stood;
        std::uint32_t adjustedW, adjustedH;
    } sizes[] = {{1440, 736, true, 1440, 736}, {1852, 1120, true, 1852, 1120}, {1441, 737, false, 1440, 736}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
        std::uint32_t w = size.w, h = size.h;
        EXPECT_EQ(gui->adjust_size(p, &w, &h), size.stood);
        EXPECT_EQ(w, size.adjustedW);
        EXPECT_EQ(h, size.adjustedH);
    }
    EXPECT_TRUE(gui->set_size(p, 1000, 600));
    clap_window window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = host->window;
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    ASSERT_TRUE(waitShown());
    RECT r{};
    GetClientRect(editorWindow(), &r);
    EXPECT_EQ(r.right, 1440);
    EXPECT_EQ(r.bottom, 736);
}

// A second set_parent moves the open editor's window into the new parent, as it is.
TEST_F(ClapWindowsEditor, ASecondSetParentMovesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    const HWND child = editorWindow();
    wintest::Host other(800, 400);
    clap_window window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = other.window;
    ASSERT_TRUE(gui->set_parent(instance->plugin(), &window));
    EXPECT_EQ(GetParent(child), other.window);
    EXPECT_EQ(editorWindow(), nullptr);
    RECT r{};
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 720);
    EXPECT_EQ(r.bottom, 368);
    close();
    EXPECT_FALSE(IsWindow(child));
}

// A right click on a knob asks the host for its menu of the parameter, at the point in host
// pixels; the Modulation button asks the host to make the window as high as the section needs.
TEST_F(ClapWindowsEditor, ContextMenuAndResizeRequestsReachTheHostInItsPixels) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open(2.0));
    ASSERT_TRUE(waitShown());
    pump(100);
    moveTo(kDriveKnobX, kDriveKnobY);
    wintest::mouseButton(MOUSEEVENTF_RIGHTDOWN);
    wintest::mouseButton(MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(pumpUntil([&] { return !loop.popups.empty(); }));
    const offline::OfflineHost::Popup& popup = loop.popups.front();
    EXPECT_EQ(popup.kind, static_cast<std::uint32_t>(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM));
    EXPECT_EQ(popup.id, kBand1Drive);
    EXPECT_EQ(popup.screen, 0);
    // Somewhere on the knob, in pixels at scale 2.
    EXPECT_NEAR(popup.x, px(kDriveKnobX), px(40));
    EXPECT_NEAR(popup.y, px(kDriveKnobY), px(40));

    click(360, 337);
    ASSERT_TRUE(pumpUntil([&] { return !loop.resizeRequests.empty(); }));
    EXPECT_EQ(loop.resizeRequests.back(), std::make_pair(1440u, 1120u));
}

// The offline host's editor verb opens the editor in a top-level window of its own, served by
// its message loop, for the time asked, and ends normally; the size it reports is the editor's
// at the scale given.
TEST(ClapWindowsHostEditorVerb, OpensTheEditorInItsOwnWindowForTheTimeAsked) {
    const struct {
        const char* scale;
        const char* said;
    } runs[] = {{"1", "editor open: 720 x 368 pixels"}, {"2", "editor open: 1440 x 736 pixels"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.scale);
        // The tool's output goes to a file: the test waits for the process, never on a pipe.
        ScratchFolder folder;
        const std::string outputPath = folder / "output.txt";
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outputFile = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(outputFile, INVALID_HANDLE_VALUE) << outputPath;
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outputFile;
        startup.hStdError = outputFile;
        startup.hStdInput = nullptr;
        std::string command = std::string("\"") + TORVEX_CLAP_HOST_TOOL + "\" editor \"" + TORVEX_PRODUCT_CLAP +
                              "\" --seconds 1 --scale " + run.scale;
        PROCESS_INFORMATION process{};
        const BOOL started =
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        CloseHandle(outputFile);
        ASSERT_TRUE(started) << command;
        const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
        if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 98);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::ifstream in(outputPath, std::ios::binary);
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "the tool is still running: " << output;
        EXPECT_EQ(code, 0u) << output;
        EXPECT_THAT(output, testing::HasSubstr(run.said));
    }
}

// With OpenGL painting (the settings' default) the editor opens the same way and input reaches
// the host the same way.
TEST_F(ClapWindowsEditor, WithOpenGLPaintingADragReachesTheHost) {
    ASSERT_NO_FATAL_FAILURE(load(kLayouts[0], 1));
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    hostHears(kBand1Drive);
    ASSERT_TRUE(dragDriveKnob(60));
    pump(100);
    EXPECT_THAT(hostHears(kBand1Drive), testing::MatchesRegex("BV+E"));
}

// Undo, Redo and the A/B switch in the top bar each restore a stored state: the host reads the
// values anew and is told that its saved state is out of date.
TEST_F(ClapWindowsEditor, UndoRedoAndABSwitchRestoreValuesAndMarkTheHostStateDirty) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    const double before = value(kBand1Drive);
    ASSERT_TRUE(dragDriveKnob(60));
    pump(100);
    const double dragged = value(kBand1Drive);
    const struct {
        const char* what;
        int x, y;
        double restored;
    } buttons[] = {{"Undo", 322, 21, before}, {"Redo", 346, 21, dragged}, {"A/B", 386, 21, before}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.what);
        const int marks = loop.dirtyMarks;
        click(b.x, b.y);
        EXPECT_TRUE(pumpUntil([&] { return value(kBand1Drive) == b.restored; })) << "Band 1 Drive is " << value(kBand1Drive);
        EXPECT_TRUE(pumpUntil([&] { return loop.dirtyMarks > marks; }));
    }
}

// A double click on the Drive knob opens an EDIT field over it; what the user types there and
// commits with Return becomes the parameter's value, as the host reads it.
TEST_F(ClapWindowsEditor, ValueTypedIntoTheFieldAfterADoubleClickBecomesTheParameters) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    double expected = 0.0;
    ASSERT_TRUE(params->text_to_value(instance->plugin(), kBand1Drive, "12", &expected));
    ASSERT_NE(value(kBand1Drive), expected);
    moveTo(kDriveKnobX, kDriveKnobY);
    for (int i = 0; i < 2; ++i) {
        wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
        wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    }
    HWND field = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        field = FindWindowExW(editorWindow(), nullptr, L"Edit", nullptr);
        return field != nullptr && IsWindowVisible(field) && GetFocus() == field;
    })) << "the field opened with the keyboard";
    wintest::chord(VK_CONTROL, 'A');
    wintest::typeKeys("12");
    wintest::tap(VK_RETURN);
    EXPECT_TRUE(pumpUntil([&] { return value(kBand1Drive) == expected; })) << "Band 1 Drive is " << value(kBand1Drive);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(field) || !IsWindowVisible(field); })) << "the field closed";
}

// The preset menu is a native menu: a factory preset chosen in it with the mouse, or with the
// keyboard, is loaded, and the host is told which. Each choice goes into a category's submenu.
TEST_F(ClapWindowsEditor, PresetMenuLoadsAFactoryPresetChosenByMouseOrKeyboard) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    const DWORD uiThread = GetCurrentThreadId();
    const struct {
        bool mouse;
        const wchar_t* category;
        const wchar_t* preset;
    } choices[] = {{true, L"Saturation", L"Tape Glue"}, {false, L"Modulation", L"Follower Pump"}};
    for (const auto& c : choices) {
        SCOPED_TRACE(narrow(c.preset) + (c.mouse ? " by mouse" : " by keyboard"));
        wintest::Driver driver([&](std::string& failure) {
            const HWND menu = wintest::waitForThreadWindow(uiThread, kMenuClass);
            if (menu == nullptr) {
                failure = "no menu";
                return;
            }
            // Whatever went wrong, the menu is closed so that the test's thread comes back.
            struct CloseOnFailure {
                std::string& failure;
                ~CloseOnFailure() {
                    if (failure.empty()) return;
                    for (int i = 0; i < 3; ++i) wintest::tap(VK_ESCAPE);
                }
            } closeOnFailure{failure};
            const auto root = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
            // Where an item lies, and how many key presses down reach it (separators are skipped).
            const auto find = [](HMENU m, const wchar_t* text, int& index, int& downs) {
                const std::vector<MenuItem> items = menuItems(m);
                downs = 0;
                for (index = 0; index < static_cast<int>(items.size()); ++index) {
                    if (!items[index].text.empty()) ++downs;
                    if (items[index].text == text) return items[index].submenu;
                }
                return HMENU(nullptr);
            };
            int index = 0, downs = 0;
            const HMENU sub = find(root, c.category, index, downs);
            if (sub == nullptr) {
                failure = "no category " + narrow(c.category);
                return;
            }
            if (c.mouse) {
                RECT r{};
                GetMenuItemRect(nullptr, root, static_cast<UINT>(index), &r);
                wintest::moveMouseTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            } else {
                for (int i = 0; i < downs; ++i) wintest::tap(VK_DOWN);
                wintest::tap(VK_RIGHT);
            }
            // The submenu's window shows.
            if (!wintest::waitUntil([&] {
                    RECT r{};
                    return GetMenuItemRect(nullptr, sub, 0, &r) && r.right > r.left;
                }, 10000)) {
                failure = "the submenu did not open";
                return;
            }
            if (find(sub, c.preset, index, downs) != nullptr || index >= GetMenuItemCount(sub)) {
                failure = "no preset " + narrow(c.preset);
                return;
            }
            if (c.mouse) {
                RECT r{};
                GetMenuItemRect(nullptr, sub, static_cast<UINT>(index), &r);
                wintest::clickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            } else {
                // Right selected the submenu's first item.
                for (int i = 1; i < downs; ++i) wintest::tap(VK_DOWN);
                wintest::tap(VK_RETURN);
            }
        });
        const std::size_t loads = loop.presetsLoaded.size();
        click(kPresetNameX, kPresetNameY);
        EXPECT_TRUE(pumpUntil([&] { return loop.presetsLoaded.size() > loads; }));
        EXPECT_EQ(driver.failure(), "");
        if (loop.presetsLoaded.size() > loads) {
            EXPECT_THAT(loop.presetsLoaded.back(), testing::HasSubstr(narrow(c.preset)));
        }
        EXPECT_EQ(wintest::waitForThreadWindow(uiThread, kMenuClass, 0), nullptr) << "the menu closed";
    }
}

// A host may close the editor while a system window of the editor runs its own loop inside a
// call of the editor (here the preset menu, from a host timer that the menu's loop serves):
// the editor and its window go at once, the menu closes, and the editor's code that comes back
// from the menu touches nothing of the deleted editor (its root control, its tree lock). The
// host carries on and opens a new editor.
ClapWindowsEditor* timerFixture = nullptr;
std::atomic<bool> destroyFromTimer{false};

void CALLBACK hostTimerDestroysTheEditor(HWND, UINT, UINT_PTR, DWORD) {
    if (timerFixture != nullptr && destroyFromTimer.exchange(false)) timerFixture->closeFromHost();
}

TEST_F(ClapWindowsEditor, ClosedWhileItsMenuRunsTheHostCarriesOn) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    const HWND child = editorWindow();
    const DWORD uiThread = GetCurrentThreadId();
    timerFixture = this;
    const UINT_PTR timer = SetTimer(host->window, 77, 10, &hostTimerDestroysTheEditor);
    wintest::Driver driver([&](std::string& failure) {
        if (wintest::waitForThreadWindow(uiThread, kMenuClass) == nullptr) {
            failure = "no menu";
            return;
        }
        destroyFromTimer = true;
        if (!wintest::waitUntil([&] { return !IsWindow(child); }, 10000)) failure = "the editor stayed";
        // The menu may outlive its owner: Escape closes whatever is left of it.
        wintest::tap(VK_ESCAPE);
        wintest::tap(VK_ESCAPE);
    });
    click(kPresetNameX, kPresetNameY);
    EXPECT_TRUE(pumpUntil([&] { return !opened && wintest::waitForThreadWindow(uiThread, kMenuClass, 0) == nullptr; }));
    EXPECT_EQ(driver.failure(), "");
    KillTimer(host->window, timer);
    timerFixture = nullptr;
    EXPECT_FALSE(IsWindow(child));
    ASSERT_TRUE(open());
    EXPECT_TRUE(waitShown());
}

// Opens a menu of the editor with `openMenu`, clicks its item `item`, and once the modal window
// that the item opens shows (a common dialog or a message box), lets the host's timer close the
// editor, then answers that window as the user does with the key `answer`. Returns when the
// editor and that window are gone.
void ClapWindowsEditor::closeWhileAnItemsWindowRuns(const wchar_t* item, WORD answer,
                                                    const std::function<void()>& openMenu) {
    const HWND child = editorWindow();
    const DWORD uiThread = GetCurrentThreadId();
    timerFixture = this;
    const UINT_PTR timer = SetTimer(host->window, 77, 10, &hostTimerDestroysTheEditor);
    wintest::Driver driver([&](std::string& failure) {
        const HWND menu = wintest::waitForThreadWindow(uiThread, kMenuClass);
        if (menu == nullptr) {
            failure = "no menu";
            return;
        }
        const auto root = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
        const std::vector<MenuItem> items = menuItems(root);
        const auto found = std::find_if(items.begin(), items.end(), [&](const MenuItem& i) { return i.text == item; });
        if (found == items.end()) {
            failure = "no item " + narrow(item);
            for (int i = 0; i < 3; ++i) wintest::tap(VK_ESCAPE);
            return;
        }
        RECT r{};
        GetMenuItemRect(nullptr, root, static_cast<UINT>(found - items.begin()), &r);
        wintest::clickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const HWND window = wintest::waitForThreadWindow(uiThread, kDialogClass);
        if (window == nullptr) {
            failure = "no window from " + narrow(item);
            return;
        }
        destroyFromTimer = true;
        if (!wintest::waitUntil([&] { return !IsWindow(child); }, 10000)) failure = "the editor stayed";
        // The window outlives the editor's; the user answers it.
        SetForegroundWindow(window);
        wintest::tap(answer);
        if (!wintest::waitUntil([&] { return !IsWindow(window); }, 10000)) {
            if (failure.empty()) failure = "the answer left the window open";
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
    });
    openMenu();
    EXPECT_TRUE(pumpUntil([&] { return !opened && wintest::waitForThreadWindow(uiThread, kDialogClass, 0) == nullptr; }));
    EXPECT_EQ(driver.failure(), "");
    KillTimer(host->window, timer);
    timerFixture = nullptr;
    EXPECT_FALSE(IsWindow(child));
}

// The same with the save dialog that the preset menu's "Save As..." opens: the host closes the
// editor while the dialog's loop runs, the user then cancels the dialog, and the editor's code
// that comes back from the dialog touches nothing of the deleted editor (its dialog object, the
// finished event's handler).
TEST_F(ClapWindowsEditor, ClosedWhileItsSaveDialogRunsTheHostCarriesOn) {
    // The common dialog leaves the process in the folder it showed (as on Windows without
    // OFN_NOCHANGEDIR), and under wine the library's Unix path is taken from the current
    // drive: the next test's host finds the library only from the folder it started in.
    wchar_t startFolder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, startFolder);
    struct RestoreFolder {
        const wchar_t* folder;
        ~RestoreFolder() { SetCurrentDirectoryW(folder); }
    } restoreFolder{startFolder};
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    closeWhileAnItemsWindowRuns(L"Save As...", VK_ESCAPE, [&] { click(kPresetNameX, kPresetNameY); });
    ASSERT_TRUE(open());
    EXPECT_TRUE(waitShown());
}

// And with the message box that asks before a preset file is overwritten (the preset context
// menu's "Save" once a preset is loaded): the host closes the editor while the box's loop runs,
// the user then answers OK, and the editor's code writes no file for the deleted editor.
TEST_F(ClapWindowsEditor, ClosedWhileItsMessageBoxRunsTheHostCarriesOn) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(100);
    {
        // The first category's first preset, chosen with the keyboard.
        const DWORD uiThread = GetCurrentThreadId();
        wintest::Driver driver([&](std::string& failure) {
            if (wintest::waitForThreadWindow(uiThread, kMenuClass) == nullptr) {
                failure = "no menu";
                return;
            }
            wintest::tap(VK_DOWN);
            wintest::tap(VK_RIGHT);
            wintest::tap(VK_RETURN);
        });
        click(kPresetNameX, kPresetNameY);
        ASSERT_TRUE(pumpUntil([&] { return !loop.presetsLoaded.empty(); })) << driver.failure();
    }
    const std::string loaded = loop.presetsLoaded.back();
    const auto contents = [&loaded] {
        std::ifstream in(loaded, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string before = contents();
    closeWhileAnItemsWindowRuns(L"Save", VK_RETURN, [&] {
        moveTo(kPresetNameX, kPresetNameY);
        wintest::mouseButton(MOUSEEVENTF_RIGHTDOWN);
        wintest::mouseButton(MOUSEEVENTF_RIGHTUP);
    });
    EXPECT_EQ(contents(), before) << loaded << " was written for a deleted editor";
    ASSERT_TRUE(open());
    EXPECT_TRUE(waitShown());
}

// Twenty openings and closings leave the process's windows, the GDI objects the library made
// and the heap as they were after the first one (what the first opening sets up once, such as
// the text engine's faces, stays until the library is unloaded).
TEST_F(ClapWindowsEditor, ReopeningTwentyTimesLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(load());
    const HMODULE module = moduleAt(library.pluginFactory());
    GdiCount gdi(module);
    ASSERT_TRUE(gdi.complete());
    pump(50);
    const std::set<HWND> windowsBefore = libraryWindows(module);
    std::size_t heapAfterFirst = 0;
    std::size_t gdiAfterFirst = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(open()) << i;
        ASSERT_TRUE(waitShown()) << i;
        pump(20);
        // The counting sees the library's objects: an open editor holds its back buffer,
        if (i == 0) {
            EXPECT_GT(gdi.live.size(), 0u);
            // and the window collecting sees the library's open editor.
            EXPECT_EQ(libraryWindows(module).count(editorWindow()), 1u);
        }
        close();
        pump(20);
        ASSERT_EQ(editorWindow(), nullptr) << i;
        if (i == 0) {
            heapAfterFirst = heapBytesInUse();
            gdiAfterFirst = gdi.live.size();
        }
    }
    const std::set<HWND> windowsAfter = libraryWindows(module);
    EXPECT_EQ(windowsAfter, windowsBefore) << "left: " << windowsAdded(windowsBefore, windowsAfter);
    EXPECT_EQ(gdi.live.size(), gdiAfterFirst) << "GDI objects the library made and kept";
    const std::size_t heapAfterLast = heapBytesInUse();
    // Room for a one-time growth of the system's own buffers, far less than one small object
    // per opening.
    EXPECT_LE(heapAfterLast, heapAfterFirst + 4096) << "after the first opening " << heapAfterFirst
                                                    << " bytes, after the twentieth " << heapAfterLast;
}

// A host that destroys its window before gui.destroy (a track closed at once): the editor's
// window goes with the host's, the host's loop keeps running the editor a while, then
// gui.destroy; the host keeps running and opens a new editor in a new window.
TEST_F(ClapWindowsEditor, HostWindowDestroyedFirstLeavesTheHostRunning) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(300);
    const HWND child = editorWindow();
    DestroyWindow(host->window);
    EXPECT_FALSE(IsWindow(child));
    pump(300);
    gui->hide(instance->plugin());
    close();
    pump(100);
    host = std::make_unique<wintest::Host>(1900, 1150);
    ASSERT_TRUE(open());
    EXPECT_TRUE(waitShown());
}

// A host that closes the library after an editor was open unloads it: nothing of the editor
// (a window class, a thread, a hook) keeps the library in the process.
TEST_F(ClapWindowsEditor, ClosingTheLibraryUnloadsItAfterAnEditorWasOpen) {
    ASSERT_NO_FATAL_FAILURE(load());
    const HMODULE module = moduleAt(library.pluginFactory());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitShown());
    pump(200);
    close();
    instance.reset();
    library.close();
    HMODULE still = nullptr;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    reinterpret_cast<LPCWSTR>(module), &still));
    EXPECT_EQ(GetModuleHandleW(L"Torvex.clap"), nullptr);
}

// The In, Out and Mix buttons of the bottom bar open their pop-up panels above themselves: a
// click shows the panel with its knobs over what lay there (a panel 90 units wide for In and
// Out, 74 for Mix, standing on the bar), at scales 1 and 1.5, Normal and Wide.
TEST_F(ClapWindowsEditor, BottomBarPopUpsShowTheirPanelsAboveTheButton) {
    struct Case {
        const char* what;
        Layout layout;
        double scale;
        int buttonX;  // the button's centre; the bar's middle is 11 units above the bottom
        int panelWidth;
    };
    // Each button and its panel lie on the screen (1024 x 768).
    const Case cases[] = {
        {"In", kLayouts[0], 1.0, 517, 90},
        {"Out", kLayouts[0], 1.0, 585, 90},
        {"Mix", kLayouts[0], 1.0, 660, 74},
        {"In-wide-modulation", kLayouts[3], 1.0, 722, 90},
        {"In", kLayouts[0], 1.5, 517, 90},
        {"Out", kLayouts[0], 1.5, 585, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale));
        ASSERT_NO_FATAL_FAILURE(load(c.layout));
        ASSERT_TRUE(open(c.scale));
        ASSERT_TRUE(waitShown());
        pump(200);
        const int h = static_cast<int>(c.layout.height);
        // Above the bar, where the panel's body and knobs stand.
        const int left = px(c.buttonX - c.panelWidth / 2 + 6), right = px(c.buttonX + c.panelWidth / 2 - 6);
        const int top = px(h - 94), bottom = px(h - 26);
        const wintest::Frame before = frame();
        const auto changed = [&](const wintest::Frame& f) {
            int n = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) n += f.at(x, y) != before.at(x, y);
            }
            return n;
        };
        click(c.buttonX, h - 11);
        const int area = (right - left) * (bottom - top);
        wintest::Frame after;
        pumpUntil([&] {
            after = frame();
            return changed(after) > area / 2;
        }, 3000);
        // Read again once the panel's fade-in has ended.
        pump(500);
        after = frame();
        wintest::writePng(after, std::string("clap-windows-popup-") + c.what + "-scale" + std::to_string(c.scale).substr(0, 3));
        EXPECT_GT(changed(after), area / 2) << "of " << area << " pixels where the panel stands";
        close();
        instance.reset();
        library.close();
    }
}

// Auto Mute (on by default) and HQ once switched on show their check mark at the left of the
// button, as the Linux editor's stored frames show Auto Mute's, at scales 1 and 2.
TEST_F(ClapWindowsEditor, AutoMuteAndHqShowTheCheckMarkWhenOn) {
    // The stored Normal frames: the whole editor at scale 1, from y 200 down at scale 2.
    const struct {
        double scale;
        const char* reference;
        int referenceTop;
    } scales[] = {{1.0, "normal.png", 0}, {2.0, "normal-2x.png", 200}};
    // The check's place on Auto Mute (at x 268) and on HQ (at x 350): the button's left end,
    // short of its text.
    constexpr int kAutoMuteX = 268, kHqX = 350, kBoxLeft = 1, kBoxRight = 14, kBoxTop = 349, kBoxBottom = 366;
    for (const auto& at : scales) {
        SCOPED_TRACE(at.scale);
        std::ifstream stored(std::string(TORVEX_EDITOR_REFERENCE_DIR) + "/" + at.reference, std::ios::binary);
        ASSERT_TRUE(stored.good()) << at.reference;
        gui::DeviceBacking backing;
        gui::Bitmap reference(&backing);
        reference.decode(stored);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_TRUE(open(at.scale));
        ASSERT_TRUE(waitShown());
        pump(200);
        // Pixels of the box at `buttonX` in the frame that differ from Auto Mute's in the
        // stored frame (both drawn by the same rasteriser: no text falls in the box).
        const auto differing = [&](const wintest::Frame& f, int buttonX) {
            int n = 0;
            for (int y = px(kBoxTop); y < px(kBoxBottom); ++y) {
                for (int x = px(kBoxLeft); x < px(kBoxRight); ++x) {
                    const std::uint32_t a = f.at(px(buttonX) + x, y);
                    const std::uint32_t b = reference.pixelAt(px(kAutoMuteX) + x, y - px(at.referenceTop));
                    int distance = 0;
                    for (int bits = 0; bits < 24; bits += 8)
                        distance = std::max(distance, std::abs(static_cast<int>(a >> bits & 0xFF) - static_cast<int>(b >> bits & 0xFF)));
                    n += distance > 8;
                }
            }
            return n;
        };
        const int box = px(kBoxRight - kBoxLeft) * px(kBoxBottom - kBoxTop);
        const wintest::Frame autoMute = frame();
        EXPECT_LE(differing(autoMute, kAutoMuteX), box / 100) << "Auto Mute, of " << box << " pixels";
        EXPECT_GT(differing(autoMute, kHqX), box / 20) << "HQ is off";
        click(kHqX + 20, 357);
        // Away from the button, whose hover look fades out.
        moveTo(360, 150);
        wintest::Frame hq;
        pumpUntil([&] {
            hq = frame();
            return differing(hq, kHqX) <= box / 100;
        }, 3000);
        wintest::writePng(hq, std::string("clap-windows-checks-scale") + std::to_string(at.scale).substr(0, 3));
        EXPECT_LE(differing(hq, kHqX), box / 100) << "HQ switched on, of " << box << " pixels";
        close();
        instance.reset();
        library.close();
    }
}

} // namespace
