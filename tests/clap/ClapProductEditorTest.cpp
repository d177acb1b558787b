#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/clap/ProductInstance.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tests/support/LiveHeap.h"
#include "tests/support/XvfbServer.h"
#include "tools/clap-host/ClapHost.h"


// Xlib's macros last, after every header they could clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>

#include "tests/gui/X11TestSupport.h"

// Torvex.clap's own editor as a host meets it: the library loaded with dlopen into this process,
// the editor opened through the gui extension as a child of a host window on the tests' Xvfb
// and driven by the offline host's loop.
namespace {

constexpr clap_id kBand1Drive = 10;
// The centre of Band 1's Drive knob in the editor at scale 1.
constexpr int kDriveKnobX = 357;
constexpr int kDriveKnobY = 263;
// The exit code of a child process that called exit().
constexpr int kExitCalled = 20;

class ClapProductEditor : public PluginHomeTest {
protected:
    void SetUp() override {
        PluginHomeTest::SetUp();
        ASSERT_TRUE(server.running()) << server.error();
        ::setenv("DISPLAY", server.displayName().c_str(), 1);
        host = std::make_unique<x11test::Host>(server.displayName(), 1200, 800);
        ASSERT_NE(host->display, nullptr);
        x11test::keepOpenGLDriverLoaded(server.displayName());
    }
    // Loads the library and makes an initialised instance. `acceleration` is the user's
    // "GraphicsAcceleration" setting, read by the library's first instance. Help hints are off:
    // one pops up at the top bar's right, over the preset name, once the pointer has rested on a
    // control for a second, which on a slow machine it does between two commands, and the next
    // click on the preset name then lands on the hint.
    void load(int acceleration = 1) {
        RegistryWriter settings(productKey());
        settings.serializeInt("GraphicsAcceleration", acceleration, acceleration);
        settings.serializeBool("showWelcomeHint", false, false);
        settings.serializeBool("showInteractiveHelp", false, false);
        openProductInstance(library, loop, instance);
        if (HasFatalFailure()) return;
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    void TearDown() override {
        instance.reset();
        library.close();
        host.reset();
    }

    // create, set_parent into the host's window at scale 1, show; false when a step refused.
    bool open() {
        const clap_plugin* p = instance->plugin();
        if (!gui->create(p, CLAP_WINDOW_API_X11, false)) return false;
        gui->set_scale(p, 1.0);
        clap_window window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = host->window;
        return gui->set_parent(p, &window) && gui->show(p);
    }
    // The editor's window: the host window's only child.
    Window editorWindow() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host->display, host->window, &root, &parent, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return child;
    }
    bool waitViewable(Window window) {
        return loop.runUntil(instance->plugin(), 3000, [&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(host->display, window, &attributes);
            return attributes.map_state == IsViewable;
        });
    }
    double value(clap_id id) const {
        double v = 0.0;
        instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS)->get_value(instance->plugin(), id, &v);
        return v;
    }
    // A drag on Band 1's Drive knob through the server: pressed `right` pixels right of its
    // centre, moved `pixels` up (down when negative) in steps the editor sees one by one,
    // released. Answers whether the host then reads a changed value.
    bool dragDriveKnob(int pixels, int right = 0) {
        const double before = value(kBand1Drive);
        host->moveTo(kDriveKnobX + right, kDriveKnobY);
        loop.runLoop(instance->plugin(), 30);
        host->button(1, true);
        loop.runLoop(instance->plugin(), 30);
        for (int moved = 4; moved <= std::abs(pixels); moved += 4) {
            host->moveTo(kDriveKnobX + right, kDriveKnobY - (pixels > 0 ? moved : -moved));
            loop.runLoop(instance->plugin(), 10);
        }
        host->button(1, false);
        return loop.runUntil(instance->plugin(), 3000, [&] { return value(kBand1Drive) != before; });
    }
    // What the host hears of parameter `id` at a flush (B begin, V value, E end).
    std::string hostHears(clap_id id) { return hostHearsAtFlush(*instance, id); }

    // Runs `host` in a host process of its own (runAsHostProcess) with a window of the host's
    // and the host's first error handler (hostsFirstHandler) in force; editors paint in software.
    std::string runAsHostWithHandler(const std::function<int(x11test::Host&)>& host);

    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<x11test::Host> host;
    offline::ClapLibrary library;
    offline::OfflineHost loop;
    std::unique_ptr<offline::Instance> instance;
    const clap_plugin_gui* gui = nullptr;
};

// The editor's commands as a user reaches them: clicks on the toolbar and the band panel,
// menus worked with the keyboard, windows found on the server.
class ClapProductCommands : public ClapProductEditor {
protected:
    // Points of the editor (scale 1; the host's window at the screen's origin).
    static constexpr int kPresetNameX = 552, kPresetNameY = 19;
    static constexpr int kBandPresetsX = 129, kBandPresetsY = 231;
    static constexpr int kHelpX = 690, kHelpY = 19;

    void SetUp() override {
        ClapProductEditor::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(start(0));
    }
    // Loads the library with the user's "GraphicsAcceleration" setting and opens the editor.
    void start(int acceleration) {
        ASSERT_NO_FATAL_FAILURE(load(acceleration));
        ASSERT_TRUE(open());
        ASSERT_TRUE(waitViewable(editorWindow()));
        loop.runLoop(instance->plugin(), 100);
    }
    // Closes the editor, the instance and the library, and starts again with `acceleration`.
    void restart(int acceleration) {
        gui->destroy(instance->plugin());
        instance.reset();
        library.close();
        ASSERT_NO_FATAL_FAILURE(start(acceleration));
    }
    void TearDown() override {
        if (instance != nullptr && gui != nullptr) gui->destroy(instance->plugin());
        ClapProductEditor::TearDown();
    }
    void pump(int ms) { loop.runLoop(instance->plugin(), ms); }
    // Waits end as soon as `done` holds; the bound only has to outlast a loaded machine under
    // the sanitizers, where a menu can take several seconds to open.
    bool pumpUntil(const std::function<bool()>& done, int ms = 10000) { return loop.runUntil(instance->plugin(), ms, done); }

    // The viewable top-level windows of the screen.
    std::vector<Window> topWindows() const {
        std::vector<Window> result;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(host->display, DefaultRootWindow(host->display), &root, &parent, &children, &count) == 0)
            return result;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(host->display, children[i], &a) != 0 && a.map_state == IsViewable)
                result.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return result;
    }
    bool menuShown() const {
        const Atom typeAtom = XInternAtom(host->display, "_NET_WM_WINDOW_TYPE", False);
        const Atom popup = XInternAtom(host->display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        for (Window w : topWindows()) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            bool isMenu = false;
            if (XGetWindowProperty(host->display, w, typeAtom, 0, 1, False, XA_ATOM, &type, &format, &count, &remaining,
                                   &data) == Success &&
                data != nullptr) {
                isMenu = count == 1 && *reinterpret_cast<Atom*>(data) == popup;
                XFree(data);
            }
            if (isMenu) return true;
        }
        return false;
    }
    // The viewable top-level window titled `title` (a message box's caption), 0 when none.
    Window windowTitled(const std::string& title) const {
        for (Window w : topWindows()) {
            char* name = nullptr;
            if (XFetchName(host->display, w, &name) != 0 && name != nullptr) {
                const bool match = title == name;
                XFree(name);
                if (match) return w;
            }
        }
        return 0;
    }
    // Clicks a menu button of the editor and works the menu that opens with keys (the last
    // one, Return, chooses).
    void chooseFromMenu(int x, int y, const std::vector<KeySym>& keys) {
        host->moveTo(x, y);
        pump(30);
        host->click();
        ASSERT_TRUE(pumpUntil([&] { return menuShown(); })) << "the menu opened";
        // Keys reach the menu once it holds the keyboard.
        ASSERT_TRUE(pumpUntil([&] {
            const int grab = XGrabKeyboard(host->display, DefaultRootWindow(host->display), False, GrabModeAsync,
                                           GrabModeAsync, CurrentTime);
            if (grab == GrabSuccess) XUngrabKeyboard(host->display, CurrentTime);
            XSync(host->display, False);
            return grab == AlreadyGrabbed;
        }));
        for (KeySym key : keys) {
            host->tap(key);
            pump(10);
        }
        ASSERT_TRUE(pumpUntil([&] { return !menuShown(); })) << "the menu closed";
    }
    void presetMenuSaveAs() { chooseFromMenu(kPresetNameX, kPresetNameY, {XK_Up, XK_Up, XK_Return}); }
    void presetMenuOpenOther() {
        chooseFromMenu(kPresetNameX, kPresetNameY, {XK_Up, XK_Right, XK_Down, XK_Down, XK_Return});
    }
    void bandMenuSaveAs() { chooseFromMenu(kBandPresetsX, kBandPresetsY, {XK_Up, XK_Up, XK_Return}); }
    // Closes an open message box with Return.
    void answerBox(Window box) {
        ASSERT_TRUE(pumpUntil([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(host->display, &focus, &revert);
            return focus == box;
        }));
        host->tap(XK_Return);
        ASSERT_TRUE(pumpUntil([&] { return windowTitled("Information") == 0 && windowTitled("Confirmation") == 0; }));
    }
};

// A stand-in for zenity on a PATH of its own: each run adds a line with its process id to
// "runs" and waits until the test writes the path it answers with into "answer.<pid>".
struct FakeZenity {
    explicit FakeZenity(const std::string& folder) : folder(folder) {
        std::filesystem::create_directories(folder);
        const std::string script = folder + "/zenity";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "echo $$ >> '" << folder << "/runs'\n"
            << "while [ ! -e '" << folder << "/answer.'$$ ]; do /bin/sleep 0.02; done\n"
            << "/bin/cat '" << folder << "/answer.'$$\n";
        out.close();
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> runs() const {
        std::ifstream in(folder + "/runs");
        std::vector<std::string> pids;
        for (std::string line; std::getline(in, line);) pids.push_back(line);
        return pids;
    }
    void answer(const std::string& pid, const std::string& path) const {
        const std::string file = folder + "/answer." + pid;
        std::ofstream(file + ".tmp") << path << "\n";
        std::filesystem::rename(file + ".tmp", file);
    }
    std::string folder;
};

// One file chooser serves Save As, Open Other Preset and the band's Save As. A command given
// while another one's chooser is open leaves that chooser alone: the first command's answer
// does what the first command asked (the preset is saved, the band preset is saved as a band
// preset), and no second chooser or error appears.
TEST_F(ClapProductCommands, ACommandNeverTakesOverAnotherCommandsChooser) {
    const FakeZenity zenity(home / "bin");
    home.setEnv("PATH", zenity.folder.c_str());
    struct Case {
        const char* what;
        std::function<void()> first;
        std::function<void()> second;
        const char* file;
    };
    const Case cases[] = {
        {"Save As, then Open Other Preset", [this] { presetMenuSaveAs(); }, [this] { presetMenuOpenOther(); },
         "Saved.qvp"},
        {"band Save As, then Save As", [this] { bandMenuSaveAs(); }, [this] { presetMenuSaveAs(); }, "Saved.band"},
    };
    std::size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.first());
        ASSERT_TRUE(pumpUntil([&] { return zenity.runs().size() == runs + 1; })) << "the first chooser runs";
        ASSERT_NO_FATAL_FAILURE(c.second());
        pump(300);
        EXPECT_EQ(zenity.runs().size(), runs + 1) << "no second chooser";
        const std::string path = home / c.file;
        zenity.answer(zenity.runs()[runs], path);
        runs = zenity.runs().size();
        EXPECT_TRUE(pumpUntil([&] { return exists(path) || windowTitled("Information") != 0; }));
        EXPECT_TRUE(exists(path)) << "the first command saved";
        if (const Window box = windowTitled("Information"); box != 0) {
            ADD_FAILURE() << "a message box appeared";
            answerBox(box);
        }
    }
    // A band preset holds one band's few parameters, a main preset all of the plug-in's.
    const std::size_t mainSize = readFile(home / "Saved.qvp").size();
    const std::size_t bandSize = readFile(home / "Saved.band").size();
    EXPECT_GT(bandSize, 0u);
    EXPECT_LT(bandSize * 4, mainSize) << "a band preset, not a main preset";
}

// Commands that need a helper program tell the user when it is missing, in the editor's own
// message box: the file choosers need zenity, the web addresses xdg-open. In software painting
// and in OpenGL painting (the default, where the editor's frames are made on a render thread
// and the box is still the UI thread's): each box shows its text, the same in both.
TEST_F(ClapProductCommands, CommandsNeedingAMissingProgramSaySo) {
    home.setEnv("PATH", (home / "empty").c_str());
    std::filesystem::create_directories(home / "empty");
    struct Case {
        const char* what;
        int x, y;
        std::vector<KeySym> keys;
    };
    const Case cases[] = {
        {"Save As", kPresetNameX, kPresetNameY, {XK_Up, XK_Up, XK_Return}},
        {"Open Other Preset", kPresetNameX, kPresetNameY, {XK_Up, XK_Right, XK_Down, XK_Down, XK_Return}},
        {"band Save As", kBandPresetsX, kBandPresetsY, {XK_Up, XK_Up, XK_Return}},
        {"Quorvanta Support", kHelpX, kHelpY, {XK_Up, XK_Up, XK_Return}},
    };
    const auto boxFrame = [&](Window box) {
        XWindowAttributes a{};
        XGetWindowAttributes(host->display, box, &a);
        return x11test::grab(host->display, box, 0, 0, a.width, a.height);
    };
    // The box's white text area above its grey button strip, and text drawn with smoothed edges
    // (many shades) in it.
    const auto painted = [](const x11test::Frame& f) {
        return f.width > 4 && f.height > 4 && f.at(1, 1) == 0xFFFFFF && f.at(1, f.height - 2) == 0xF0F0F0 &&
               std::set<std::uint32_t>(f.pixels.begin(), f.pixels.end()).size() > 8;
    };
    std::map<std::string, x11test::Frame> inSoftware;
    for (const int acceleration : {0, 1}) {
        SCOPED_TRACE(acceleration == 0 ? "software" : "OpenGL");
        if (acceleration != 0) {
            ASSERT_NO_FATAL_FAILURE(restart(acceleration));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(chooseFromMenu(c.x, c.y, c.keys));
            Window box = 0;
            ASSERT_TRUE(pumpUntil([&] { return (box = windowTitled("Information")) != 0; })) << "the user is told";
            x11test::Frame shown;
            if (acceleration == 0) {
                EXPECT_TRUE(pumpUntil([&] { return painted(shown = boxFrame(box)); })) << "the box shows its text";
                inSoftware[c.what] = shown;
            } else {
                const x11test::Frame& expected = inSoftware[c.what];
                EXPECT_TRUE(pumpUntil([&] { return (shown = boxFrame(box)).pixels == expected.pixels; }))
                    << "the box looks as in software painting";
            }
            x11test::writePng(shown, std::string("missing-program-") + std::to_string(acceleration) + "-" +
                                         std::to_string(&c - cases));
            ASSERT_NO_FATAL_FAILURE(answerBox(box));
        }
    }
}

// A drag on the band's Drive knob, sent by the server as input, changes "Band 1 Drive"; the host
// hears of it through the plug-in's output events, the gesture around the values. The editor
// paints through OpenGL, the settings' default.
TEST_F(ClapProductEditor, DragOnTheDriveKnobReachesTheHost) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(open());
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(instance->plugin(), &width, &height));
    const Window child = editorWindow();
    ASSERT_NE(child, 0u);
    ASSERT_TRUE(waitViewable(child));
    XWindowAttributes attributes{};
    XGetWindowAttributes(host->display, child, &attributes);
    EXPECT_EQ(static_cast<std::uint32_t>(attributes.width), width);
    EXPECT_EQ(static_cast<std::uint32_t>(attributes.height), height);
    const auto* params = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    clap_param_info info{};
    ASSERT_TRUE(params->get_info(instance->plugin(), kBand1Drive, &info));
    EXPECT_STREQ(info.name, "Band 1 Drive");

    const double before = value(kBand1Drive);
    ASSERT_TRUE(dragDriveKnob(60)) << "Band 1 Drive stayed at " << before;
    EXPECT_GT(value(kBand1Drive), before);
    // The release ends the gesture.
    loop.runLoop(instance->plugin(), 100);

    offline::OutputEvents out;
    params->flush(instance->plugin(), offline::InputEvents().list(), out.list());
    int begin = -1, firstValue = -1, end = -1;
    for (std::size_t i = 0; i < out.events.size(); ++i) {
        const offline::OutputEvents::Event& e = out.events[i];
        if (e.paramId != kBand1Drive) continue;
        const int at = static_cast<int>(i);
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN && begin < 0) begin = at;
        if (e.type == CLAP_EVENT_PARAM_VALUE && firstValue < 0) firstValue = at;
        if (e.type == CLAP_EVENT_PARAM_GESTURE_END) end = at;
    }
    ASSERT_GE(begin, 0);
    ASSERT_GE(firstValue, 0);
    EXPECT_LT(begin, firstValue);
    EXPECT_GT(end, firstValue);
    gui->destroy(instance->plugin());
    EXPECT_EQ(editorWindow(), 0u);
}

// Two drags on the same knob reach the host as two whole gestures, each a begin, values and an
// end: the second drag begins anew after the first ended. It is pressed 8 pixels beside the
// first press, which makes it no double click.
TEST_F(ClapProductEditor, TwoDragsOnOneKnobReachTheHostAsTwoGestures) {
    ASSERT_NO_FATAL_FAILURE(load(0));
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitViewable(editorWindow()));
    const struct {
        int pixels, right;
    } drags[] = {{60, 0}, {-40, 8}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.pixels);
        ASSERT_TRUE(dragDriveKnob(drag.pixels, drag.right));
        // The release ends the gesture.
        loop.runLoop(instance->plugin(), 100);
        EXPECT_THAT(hostHears(kBand1Drive), testing::MatchesRegex("BV+E"));
    }
    gui->destroy(instance->plugin());
}

// Undo, Redo and the A/B switch in the editor's top bar each restore a stored state: the host
// reads the values anew and is told that the project changed (its saved state of the plug-in
// is out of date), as after a preset load.
TEST_F(ClapProductEditor, UndoRedoAndABSwitchMarkTheHostStateDirty) {
    ASSERT_NO_FATAL_FAILURE(load(0));
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitViewable(editorWindow()));
    const double before = value(kBand1Drive);
    ASSERT_TRUE(dragDriveKnob(60));
    loop.runLoop(instance->plugin(), 100);
    const double dragged = value(kBand1Drive);
    // Button centres in the top bar at scale 1.
    const struct {
        const char* what;
        int x, y;
        double restored;
    } buttons[] = {{"Undo", 322, 21, before}, {"Redo", 346, 21, dragged}, {"A/B", 386, 21, before}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.what);
        const int marks = loop.dirtyMarks;
        host->moveTo(b.x, b.y);
        loop.runLoop(instance->plugin(), 30);
        host->click();
        EXPECT_TRUE(loop.runUntil(instance->plugin(), 3000, [&] { return value(kBand1Drive) == b.restored; }))
            << "Band 1 Drive is " << value(kBand1Drive);
        EXPECT_TRUE(loop.runUntil(instance->plugin(), 3000, [&] { return loop.dirtyMarks > marks; }));
    }
    gui->destroy(instance->plugin());
}

// Twenty openings and closings leave the server's resources as they were and the heap exactly as
// large as after the first one (what the first opening sets up once, such as the font engine's
// faces, stays until the library is unloaded). Software painting: with OpenGL, the system's GLX
// dispatch library keeps a table entry per frame-buffer configuration of every connection ever
// opened (about 9 KB per opening with Mesa's software driver) until it is itself unloaded.
// Under ThreadSanitizer, which watches the editor's threads and queues start and stop with each
// opening, five openings show what twenty do at a quarter of that build's cost; the other builds
// count the heap and the server's resources over all twenty.
#if defined(__SANITIZE_THREAD__)
constexpr int kReopenings = 5;
#else
constexpr int kReopenings = 20;
#endif
TEST_F(ClapProductEditor, ReopeningTwentyTimesLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(load(0));
    const std::map<std::string, int> resourcesBefore = x11test::serverResources(host->display);
    std::size_t afterFirst = 0;
    for (int i = 0; i < kReopenings; ++i) {
        ASSERT_TRUE(open()) << i;
        ASSERT_TRUE(waitViewable(editorWindow())) << i;
        loop.runLoop(instance->plugin(), 20);
        gui->destroy(instance->plugin());
        ASSERT_TRUE(loop.fds.empty()) << i;
        ASSERT_TRUE(loop.timers.empty()) << i;
        if (i == 0) afterFirst = liveHeapBytes();
    }
    const std::size_t afterLast = liveHeapBytes();
    EXPECT_EQ(x11test::serverResources(host->display), resourcesBefore);
    // Room for a one-time growth of Xlib's buffers under load: over twenty openings far less
    // than one small object each.
    EXPECT_LE(afterLast, afterFirst + 512) << "after the first opening " << afterFirst << " bytes, after the last "
                                           << afterLast;
}

// A host that closes the library after an editor was open unloads it: nothing of the editor
// (such as a destructor the C library keeps for the thread that ran it) holds the library in
// memory, so its objects are destroyed at dlclose and a later load starts afresh.
TEST_F(ClapProductEditor, ClosingTheLibraryUnloadsItAfterAnEditorWasOpen) {
    ASSERT_NO_FATAL_FAILURE(load(0));
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitViewable(editorWindow()));
    gui->destroy(instance->plugin());
    instance.reset();
    library.close();
    void* stillLoaded = ::dlopen(TORVEX_PRODUCT_CLAP, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillLoaded, nullptr);
    if (stillLoaded != nullptr) ::dlclose(stillLoaded);
}

// Runs `host` in a child process of its own, so that what it does to the process-wide X error
// handler (Xlib's default handler ends the whole process on an X error, as in a host) stays
// there, and a crash of it fails the test instead of ending the test binary. The child ends
// with `host`'s answer; empty when that was 0, otherwise what went wrong.
std::string runAsHostProcess(const std::function<int()>& host) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        // Whatever calls exit() here (Xlib's default handler does) ends the child at once,
        // before the destructors of the parent's objects, such as the shared X server's.
        std::atexit([] { ::_exit(kExitCalled); });
        ::_exit(host());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "waitpid failed";
    if (!WIFEXITED(status)) return "the host process was killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "the host process ended with code " + std::to_string(WEXITSTATUS(status));
    return std::string();
}

// Torvex.clap loaded in the calling (host) process with an editor open in the host's window
// `parent` at scale 1; ok() when every step succeeded. The editor paints as the user's
// "GraphicsAcceleration" setting says.
struct HostedEditor {
    explicit HostedEditor(Window parent) {
        if (!library.open(TORVEX_PRODUCT_CLAP)) return;
        const clap_plugin_factory* factory = library.pluginFactory();
        instance = std::make_unique<offline::Instance>(library, loop, factory->get_plugin_descriptor(factory, 0)->id);
        if (!instance->created() || !instance->init()) return;
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        if (gui == nullptr || !gui->create(plugin(), CLAP_WINDOW_API_X11, false) || !gui->set_scale(plugin(), 1.0))
            return;
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        opened = gui->set_parent(plugin(), &window) && gui->show(plugin());
    }
    bool ok() const { return opened; }
    const clap_plugin* plugin() const { return instance->plugin(); }
    // Closes the editor, ends the instance and unloads the library; answers whether it is
    // really gone from the process.
    bool unload() {
        if (gui != nullptr) gui->destroy(plugin());
        instance.reset();
        library.close();
        void* stillLoaded = ::dlopen(TORVEX_PRODUCT_CLAP, RTLD_NOW | RTLD_NOLOAD);
        if (stillLoaded != nullptr) ::dlclose(stillLoaded);
        return stillLoaded == nullptr;
    }

    offline::ClapLibrary library;
    offline::OfflineHost loop;
    std::unique_ptr<offline::Instance> instance;
    const clap_plugin_gui* gui = nullptr;
    clap_window window{};
    bool opened = false;
};

// A host that destroys its window before it destroys the editor (common when a track is
// closed): the editor's window goes with the host's, the host's loop keeps running the editor a
// while, then gui.destroy. The host process, with Xlib's default error handler in force, must
// end normally. Software painting and OpenGL.
TEST_F(ClapProductEditor, HostWindowDestroyedFirstLeavesTheHostRunning) {
    for (int acceleration : {0, 1}) {
        SCOPED_TRACE(acceleration);
        const std::string displayName = server.displayName();
        const std::string failure = runAsHostProcess([&] {
            RegistryWriter(productKey()).serializeInt("GraphicsAcceleration", acceleration, acceleration);
            x11test::Host own(displayName, 1200, 800);
            if (own.display == nullptr) return 10;
            HostedEditor editor(own.window);
            if (!editor.ok()) return 12;
            // The editor paints a while (meters and animations keep it busy).
            editor.loop.runLoop(editor.plugin(), 400);
            XDestroyWindow(own.display, own.window);
            XSync(own.display, False);
            editor.loop.runLoop(editor.plugin(), 400);
            editor.gui->hide(editor.plugin());
            editor.unload();
            return 0;
        });
        EXPECT_EQ(failure, "");
    }
}

// ---- The process-wide X error handler belongs to the host ----

// A host's error handlers: the one in force before the library was loaded, and the one it
// installs later, chaining to whichever it found. Each counts what it gets.
std::atomic<int> firstHandlerErrors{0};
std::atomic<int> laterHandlerErrors{0};
XErrorHandler foundByLaterHandler = nullptr;

int hostsFirstHandler(Display*, XErrorEvent*) {
    firstHandlerErrors.fetch_add(1);
    return 0;
}
int hostsLaterHandler(Display* display, XErrorEvent* event) {
    laterHandlerErrors.fetch_add(1);
    return foundByLaterHandler != nullptr ? foundByLaterHandler(display, event) : 0;
}

std::string ClapProductEditor::runAsHostWithHandler(const std::function<int(x11test::Host&)>& host) {
    RegistryWriter(productKey()).serializeInt("GraphicsAcceleration", 0, 0);
    const std::string displayName = server.displayName();
    return runAsHostProcess([&] {
        x11test::Host own(displayName, 1200, 800);
        if (own.display == nullptr) return 10;
        XSetErrorHandler(hostsFirstHandler);
        return host(own);
    });
}

// A request that fails on the host's own connection: a window that does not exist.
void provokeError(Display* display) {
    XMapWindow(display, 0x1fffffff);
    XSync(display, False);
}

// A host installs its own handler while an editor is open, chaining to the one it found; it
// closes the editor and unloads the library, then one of its own requests fails: its handler
// and the one it chained to get the error, and nothing of the unloaded library is called.
TEST_F(ClapProductEditor, HostsErrorHandlerChainAfterTheLibraryIsUnloaded) {
    const std::string failure = runAsHostWithHandler([&](x11test::Host& own) {
        {
            HostedEditor editor(own.window);
            if (!editor.ok()) return 12;
            editor.loop.runLoop(editor.plugin(), 200);
            foundByLaterHandler = XSetErrorHandler(hostsLaterHandler);
            editor.loop.runLoop(editor.plugin(), 100);
            if (!editor.unload()) return 13;
        }
        provokeError(own.display);
        if (laterHandlerErrors.load() != 1) return 14;
        if (firstHandlerErrors.load() != 1) return 15;
        return 0;
    });
    EXPECT_EQ(failure, "") << "codes: 14 the later handler, 15 the first handler missed the error";
}

// While the editor opens and runs (each opening sends requests whose errors it traps, such as
// the window made in the host's), a thread of the host has requests of its own connection fail
// again and again: every one of those errors reaches the host's handler.
TEST_F(ClapProductEditor, HostsErrorsOnAnotherThreadReachItsHandlerWhileTheEditorRuns) {
    const std::string displayName = server.displayName();
    const std::string failure = runAsHostWithHandler([&](x11test::Host& own) {
        std::atomic<bool> stop{false};
        std::atomic<int> provoked{0};
        std::thread hostThread([&] {
            Display* display = XOpenDisplay(displayName.c_str());
            if (display == nullptr) return;
            while (!stop.load()) {
                provokeError(display);
                provoked.fetch_add(1);
                // Paced, so that the server keeps up with the editor.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            XCloseDisplay(display);
        });
        int code = 0;
        for (int i = 0; i < 2 && code == 0; ++i) {
            HostedEditor editor(own.window);
            if (!editor.ok()) code = 12;
            if (code == 0) editor.loop.runLoop(editor.plugin(), 250);
            if (!editor.unload()) code = 13;
        }
        stop = true;
        hostThread.join();
        if (code != 0) return code;
        if (provoked.load() == 0) return 16;
        if (firstHandlerErrors.load() == provoked.load()) return 0;
        std::fprintf(stderr, "host errors provoked %d, reached the host's handler %d\n", provoked.load(),
                     firstHandlerErrors.load());
        return 17;
    });
    EXPECT_EQ(failure, "") << "code 17: some of the host's errors did not reach its handler";
}

} // namespace

