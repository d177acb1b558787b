#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap/x11/ClapX11Editor.h"
#include "gui/Menu.h"
#include "gui/RootControl.h"
#include "gui/x11/AcceleratedX11Control.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "plugin/PluginSettings.h"
#include "tests/clap/ClapTestSupport.h"
#include "tests/support/XvfbServer.h"

// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/gui/X11TestSupport.h"

namespace {

// The test product's instances with an editor: the gui extension and the host's loop, under a
// server of the test's own (the editor opens the display named by DISPLAY).
class ClapEditorHostingTest : public ClapInstanceTest {
protected:
    void SetUp() override {
        ClapInstanceTest::SetUp();
        ASSERT_TRUE(server.running()) << server.error();
        ::setenv("DISPLAY", server.displayName().c_str(), 1);
        x11test::keepOpenGLDriverLoaded(server.displayName());
        host = std::make_unique<x11test::Host>(server.displayName(), 1000, 700);
        ASSERT_NE(host->display, nullptr);
        PluginDisplaySettings::displayScaleOverride = 0.0f;
    }
    void TearDown() override {
        PluginDisplaySettings::displayScaleOverride = 0.0f;
        PluginDisplaySettings::graphicsAcceleration = 1;
        ClapInstanceTest::TearDown();
        host.reset();
    }

    // An instance whose editor paints in software unless the test asks for OpenGL. The setting
    // is process-wide and every new plug-in object reads it from the user's settings, so it is
    // set after the instance is made.
    offline::Instance& make(offline::HostOptions options = offline::HostOptions()) {
        offline::Instance& instance = ClapInstanceTest::make(options);
        PluginDisplaySettings::graphicsAcceleration = acceleration;
        return instance;
    }

    static const clap_plugin_gui& gui(const offline::Instance& instance) {
        return ext<clap_plugin_gui>(instance, CLAP_EXT_GUI);
    }
    // create, then set_parent into the host's window; the editor object behind it.
    ClapX11Editor* open(offline::Instance& instance, double scale = 0.0) {
        const clap_plugin_gui& g = gui(instance);
        EXPECT_TRUE(g.create(instance.plugin(), CLAP_WINDOW_API_X11, false));
        if (scale > 0.0) g.set_scale(instance.plugin(), scale);
        clap_window window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = host->window;
        EXPECT_TRUE(g.set_parent(instance.plugin(), &window));
        EXPECT_TRUE(g.show(instance.plugin()));
        return static_cast<ClapX11Editor*>(adapterOf(instance)->getEditor());
    }

    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<x11test::Host> host;
    int acceleration = 0;
};

TEST_F(ClapEditorHostingTest, OnlyEmbeddedX11WindowsAreOffered) {
    offline::Instance& instance = make();
    const clap_plugin_gui& g = gui(instance);
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    } cases[] = {{"x11", false, true}, {"x11", true, false}, {"win32", false, false}, {"wayland", false, false},
                 {nullptr, false, false}};
    for (const Case& c : cases)
        EXPECT_EQ(g.is_api_supported(instance.plugin(), c.api, c.floating), c.supported) << (c.api ? c.api : "null");
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(g.get_preferred_api(instance.plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g.get_resize_hints(instance.plugin(), nullptr));
}

TEST_F(ClapEditorHostingTest, CallsThatNeedAnEditorRefuseBeforeCreate) {
    offline::Instance& instance = make();
    const clap_plugin_gui& g = gui(instance);
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host->window;
    EXPECT_FALSE(g.set_scale(instance.plugin(), 2.0));
    EXPECT_FALSE(g.set_parent(instance.plugin(), &window));
    EXPECT_FALSE(g.show(instance.plugin()));
    EXPECT_FALSE(g.hide(instance.plugin()));
    EXPECT_FALSE(g.set_transient(instance.plugin(), &window));
    g.suggest_title(instance.plugin(), "ignored");
    g.destroy(instance.plugin());
    // Created but without a window: show and hide have nothing to act on.
    ASSERT_TRUE(g.create(instance.plugin(), "x11", false));
    EXPECT_FALSE(g.show(instance.plugin()));
    EXPECT_FALSE(g.hide(instance.plugin()));
    window.api = "win32";
    EXPECT_FALSE(g.set_parent(instance.plugin(), &window));
    EXPECT_EQ(ClapTestEditor::alive, 0);
}

TEST_F(ClapEditorHostingTest, HostScaleIsQuantisedAndForcedScaleWins) {
    offline::Instance& instance = make();
    const clap_plugin_gui& g = gui(instance);
    ASSERT_TRUE(g.create(instance.plugin(), "x11", false));
    EXPECT_FALSE(g.set_scale(instance.plugin(), 1.3)) << "adopted as 1.25";
    EXPECT_FLOAT_EQ(adapterOf(instance)->getEditor()->hostScale(), 1.25f);
    EXPECT_TRUE(g.set_scale(instance.plugin(), 1.5));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(g.get_size(instance.plugin(), &width, &height));
    EXPECT_EQ(width, 1080u);
    EXPECT_EQ(height, 552u);

    PluginDisplaySettings::displayScaleOverride = 2.0f;
    EXPECT_FALSE(g.set_scale(instance.plugin(), 1.0));
    EXPECT_FLOAT_EQ(adapterOf(instance)->getEditor()->hostScale(), 1.5f) << "unchanged under a forced scale";
    ASSERT_TRUE(g.get_size(instance.plugin(), &width, &height));
    EXPECT_EQ(width, 1440u);
    EXPECT_EQ(height, 736u);
}

TEST_F(ClapEditorHostingTest, AdjustSizeAnswersWhetherTheSizeStood) {
    offline::Instance& instance = make();
    const clap_plugin_gui& g = gui(instance);
    ASSERT_TRUE(g.create(instance.plugin(), "x11", false));
    ASSERT_TRUE(g.set_scale(instance.plugin(), 1.0));
    EXPECT_FALSE(g.can_resize(instance.plugin()));
    std::uint32_t width = 720, height = 368;
    EXPECT_TRUE(g.adjust_size(instance.plugin(), &width, &height));
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 368u);
    // The test plug-in snaps its editor to 720 x 368 whatever is asked.
    pluginOf(instance)->fixedEditorSize = true;
    width = 900;
    height = 500;
    EXPECT_FALSE(g.adjust_size(instance.plugin(), &width, &height));
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 368u);
    // Before set_parent, set_size goes to the plug-in object, in interface units.
    ASSERT_TRUE(g.set_scale(instance.plugin(), 2.0));
    pluginOf(instance)->editorSizeQueries.clear();
    EXPECT_TRUE(g.set_size(instance.plugin(), 1280, 960));
    ASSERT_EQ(pluginOf(instance)->editorSizeQueries.size(), 1u);
    EXPECT_EQ(pluginOf(instance)->editorSizeQueries[0], std::make_pair(640, 480));
}

TEST_F(ClapEditorHostingTest, EditorOpensInTheHostWindowAndRunsInTheHostLoop) {
    offline::Instance& instance = make();
    offline::OfflineHost& loop = hostOf();
    ClapX11Editor* editor = open(instance, 1.0);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->window(), nullptr);
    EXPECT_EQ(ClapTestEditor::alive, 1);
    EXPECT_EQ(loop.fds.size(), 1u);
    EXPECT_EQ(loop.fds.count(editor->registeredFd()), 1u);
    EXPECT_EQ(loop.timers.size(), 1u);

    // The editor's window is a child of the host's, at the plug-in's editor size.
    const Window child = editor->window()->windowControl()->hostedWindow();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(host->display, child, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parent, host->window);
    XWindowAttributes attributes{};
    ASSERT_TRUE(loop.runUntil(instance.plugin(), 2000, [&] {
        XGetWindowAttributes(host->display, child, &attributes);
        return attributes.map_state == IsViewable;
    }));
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 368);

    // A drag on the knob, sent by the server as input, moves Gain; the host hears of it
    // through the plug-in's output events.
    const float before = pluginOf(instance)->getParameter(ClapTestPlugin::GainIndex)->getValue();
    host->moveTo(50, 50);
    loop.runLoop(instance.plugin(), 30);
    host->button(1, true);
    loop.runLoop(instance.plugin(), 30);
    for (int y = 48; y >= 10; y -= 4) {
        host->moveTo(50, y);
        loop.runLoop(instance.plugin(), 10);
    }
    host->button(1, false);
    ASSERT_TRUE(loop.runUntil(instance.plugin(), 2000, [&] {
        return pluginOf(instance)->getParameter(ClapTestPlugin::GainIndex)->getValue() != before;
    }));
    offline::OutputEvents out;
    const auto& params = ext<clap_plugin_params>(instance, CLAP_EXT_PARAMS);
    params.flush(instance.plugin(), offline::InputEvents().list(), out.list());
    bool sawValue = false, sawBegin = false;
    for (const offline::OutputEvents::Event& e : out.events) {
        sawValue = sawValue || (e.type == CLAP_EVENT_PARAM_VALUE && e.paramId == ClapTestPlugin::GainIndex);
        sawBegin = sawBegin || (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN && e.paramId == ClapTestPlugin::GainIndex);
    }
    EXPECT_TRUE(sawValue);
    EXPECT_TRUE(sawBegin);

    EXPECT_TRUE(gui(instance).hide(instance.plugin()));
    ASSERT_TRUE(loop.runUntil(instance.plugin(), 2000, [&] {
        XGetWindowAttributes(host->display, child, &attributes);
        return attributes.map_state == IsUnmapped;
    }));

    const int closings = ClapTestEditor::closings;
    gui(instance).destroy(instance.plugin());
    EXPECT_EQ(ClapTestEditor::alive, 0);
    EXPECT_EQ(ClapTestEditor::closings, closings + 1);
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.unknownUnregistrations, 0);
}

// A menu opened by a click, inside the host's descriptor callback, hands the host's loop back
// at once: while it is open the loop's passes stay short, the host's own window gets its
// events and the editor's timer callbacks go on; the item then chosen by keys reaches its
// handler.
TEST_F(ClapEditorHostingTest, AnOpenMenuLeavesTheHostsLoopRunning) {
    offline::Instance& instance = make();
    offline::OfflineHost& loop = hostOf();
    ClapX11Editor* editor = open(instance, 1.0);
    ASSERT_NE(editor, nullptr);
    gui::X11Interface* ui = editor->window();
    ASSERT_NE(ui, nullptr);
    std::vector<std::string> chosen;
    std::unique_ptr<gui::PopupMenu> menu(ui->platformDelegate()->createPopupMenu());
    for (const char* title : {"One", "Two"}) {
        auto* item = new gui::MenuItem(title);
        item->chosenEvent.addHandlerFunc([&chosen, item](void*) { chosen.push_back(item->title.get()); });
        menu->appendItem(item);
    }
    struct Opener : gui::Control {
        using Control::Control;
        gui::PopupMenu* menu = nullptr;
        void mouseDown(int button, gui::Point point, int flags) override {
            Control::mouseDown(button, point, flags);
            if (button == gui::LeftButton) menu->popup(frame.get());
        }
    };
    auto* opener = new Opener(ui);
    opener->menu = menu.get();
    opener->frame = gui::Rect(600, 300, 700, 340);
    opener->setParent(ui->rootControl());
    XSelectInput(host->display, host->window, PropertyChangeMask);
    const Atom mark = XInternAtom(host->display, "TORVEX_TEST_MARK", False);
    XSync(host->display, False);
    loop.runLoop(instance.plugin(), 50);

    // Should the menu hold the loop, this closes it so that the test ends. It acts only on a
    // pass of the host's loop that has not returned for 10 s, which is the fault itself: on a
    // loaded machine the menu is never closed early by it.
    using Clock = std::chrono::steady_clock;
    constexpr std::int64_t kBetweenPasses = -1;
    std::atomic<std::int64_t> passStarted{kBetweenPasses}; // steady-clock ms of the pass under way
    std::atomic<bool> finished{false};
    std::atomic<bool> rescued{false};
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    std::thread rescue([&] {
        Display* own = XOpenDisplay(server.displayName().c_str());
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::int64_t started = passStarted.load();
            if (started == kBetweenPasses || nowMs() - started < 10000) continue;
            const KeyCode escape = XKeysymToKeycode(own, XK_Escape);
            XTestFakeKeyEvent(own, escape, True, CurrentTime);
            XTestFakeKeyEvent(own, escape, False, CurrentTime);
            XFlush(own);
            rescued = true;
            break;
        }
        XCloseDisplay(own);
    });
    host->moveTo(650, 320);
    host->click();
    double longestPass = 0.0;
    int hostEvents = 0;
    int passesWhileOpen = 0;
    const auto pass = [&] {
        const auto start = Clock::now();
        passStarted = nowMs();
        loop.runLoop(instance.plugin(), 10);
        passStarted = kBetweenPasses;
        longestPass = std::max(longestPass, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        while (XPending(host->display) > 0) {
            XEvent e{};
            XNextEvent(host->display, &e);
            if (e.type == PropertyNotify && e.xproperty.atom == mark) ++hostEvents;
        }
    };
    EXPECT_TRUE(x11test::pumpUntil(pass, [&] { return ui->modalOpen(); }, 2000)) << "the menu opened";
    for (int i = 0; i < 10 && ui->modalOpen(); ++i) {
        long value = i;
        XChangeProperty(host->display, host->window, mark, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(host->display, False);
        pass();
        ++passesWhileOpen;
    }
    host->tap(XK_Down);
    host->tap(XK_Down);
    host->tap(XK_Return);
    EXPECT_TRUE(x11test::pumpUntil(pass, [&] { return !chosen.empty(); }, 2000));
    finished = true;
    rescue.join();
    EXPECT_FALSE(rescued.load()) << "a pass of the host's loop waited for the menu";
    EXPECT_EQ(chosen, (std::vector<std::string>{"Two"}));
    EXPECT_EQ(passesWhileOpen, 10);
    EXPECT_GE(hostEvents, 9) << "the host's window got its events while the menu was open";
    // The counts above are the proof that the loop turned while the menu was open; this bound
    // catches a pass that waited for the user, far above a pass's time on a loaded machine.
    EXPECT_LT(longestPass, 2500.0) << "no pass of the host's loop waited for the menu";
    delete opener;
    menu.reset();
    gui(instance).destroy(instance.plugin());
}

// The user's "GraphicsAcceleration" setting picks the window: OpenGL on a render thread (Mesa's
// software OpenGL under Xvfb), or software painting.
TEST_F(ClapEditorHostingTest, AccelerationSettingPicksTheWindow) {
    for (const int mode : {1, 0}) {
        acceleration = mode;
        offline::Instance& instance = make();
        ClapX11Editor* editor = open(instance, 1.0);
        ASSERT_NE(editor, nullptr);
        hostOf(instances.size() - 1).runLoop(instance.plugin(), 50);
        const bool accelerated = dynamic_cast<gui::AcceleratedX11Control*>(editor->window()->windowControl()) != nullptr;
        EXPECT_EQ(accelerated, mode == 1) << mode;
        gui(instance).destroy(instance.plugin());
        EXPECT_EQ(ClapTestEditor::alive, 0);
    }
}

TEST_F(ClapEditorHostingTest, ContextMenuAndResizeRequestsReachTheHostScaled) {
    offline::Instance& instance = make();
    offline::OfflineHost& loop = hostOf();
    ClapX11Editor* editor = open(instance, 2.0);
    ASSERT_NE(editor, nullptr);
    editor->showParameterContextMenu(ClapTestPlugin::DriveIndex, gui::Point(10, 20));
    ASSERT_EQ(loop.popups.size(), 1u);
    EXPECT_EQ(loop.popups[0].kind, static_cast<std::uint32_t>(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM));
    EXPECT_EQ(loop.popups[0].id, static_cast<clap_id>(ClapTestPlugin::DriveIndex));
    EXPECT_EQ(loop.popups[0].screen, 0);
    EXPECT_EQ(loop.popups[0].x, 20);
    EXPECT_EQ(loop.popups[0].y, 40);
    loop.canPopup = false;
    editor->showParameterContextMenu(ClapTestPlugin::DriveIndex, gui::Point(10, 20));
    EXPECT_EQ(loop.popups.size(), 1u) << "a host that cannot pop up shows nothing";

    EXPECT_TRUE(editor->requestResize(400, 300));
    loop.acceptResize = false;
    EXPECT_FALSE(editor->requestResize(500, 300));
    ASSERT_EQ(loop.resizeRequests.size(), 2u);
    EXPECT_EQ(loop.resizeRequests[0], std::make_pair(800u, 600u));
    EXPECT_FALSE(editor->performCommand(1));
}

TEST_F(ClapEditorHostingTest, AHostWithoutTimersGetsNoWindow) {
    offline::HostOptions options;
    options.timers = false;
    offline::Instance& instance = make(options);
    const clap_plugin_gui& g = gui(instance);
    ASSERT_TRUE(g.create(instance.plugin(), "x11", false));
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host->window;
    EXPECT_FALSE(g.set_parent(instance.plugin(), &window));
    EXPECT_EQ(ClapTestEditor::alive, 0);
}

TEST_F(ClapEditorHostingTest, ReopeningAndForgottenEditorsLeaveNothingBehind) {
    XSync(host->display, False);
    const std::map<std::string, int> before = x11test::serverResources(host->display);
    {
        offline::Instance& instance = make();
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(open(instance), nullptr) << i;
            hostOf().runLoop(instance.plugin(), 5);
            gui(instance).destroy(instance.plugin());
        }
        // A second create replaces the first editor and its window.
        ASSERT_NE(open(instance), nullptr);
        ASSERT_NE(open(instance), nullptr);
        EXPECT_EQ(ClapTestEditor::alive, 1);
        EXPECT_EQ(hostOf().fds.size(), 1u);
        EXPECT_EQ(hostOf().timers.size(), 1u);
        // The host never destroys the last one: it goes with the plug-in.
        instance.destroy();
        EXPECT_EQ(ClapTestEditor::alive, 0);
        EXPECT_TRUE(hostOf().fds.empty());
        EXPECT_TRUE(hostOf().timers.empty());
    }
    XSync(host->display, False);
    EXPECT_EQ(x11test::serverResources(host->display), before);
}

// The offline host's own editor window: the test library's editor opens in it and runs for the
// time asked; a library without an editor is refused.
TEST_F(ClapEditorHostingTest, OfflineHostShowsTheEditorInAWindowOfItsOwn) {
    // The tool draws through OpenGL (the settings' default); Mesa's driver allocations become
    // unreachable when its last OpenGL connection closes, so the tool's exit-time leak check is
    // off (the tests in this process check the editor's own allocations).
    const std::string environment = "ASAN_OPTIONS=detect_leaks=0 DISPLAY='" + server.displayName() + "' HOME='" + std::string(home.path()) +
                                    "' XDG_CONFIG_HOME='" + std::string(home / "config") + "' XDG_DATA_HOME='" +
                                    std::string(home / "data") + "' ";
    std::string output;
    EXPECT_EQ(runCommand(environment + TORVEX_CLAP_HOST_TOOL " editor " TORVEX_TEST_CLAP " --seconds 0.5 --scale 2 2>&1",
                         output),
              0)
        << output;
    EXPECT_NE(output.find("editor open: 1440 x 736 pixels"), std::string::npos) << output;
    output.clear();
    EXPECT_EQ(runCommand(environment + TORVEX_CLAP_HOST_TOOL " editor " TORVEX_TEST_CLAP " --scale 9 2>&1", output), 2)
        << output;
}

} // namespace
