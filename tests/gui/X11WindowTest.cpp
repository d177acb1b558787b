#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "TestInterface.h"
#include "gui/Control.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11Window.h"
#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;
using x11test::Frame;
using x11test::Host;

// A control that paints one colour.
class Swatch : public gui::Control {
public:
    Swatch(gui::UserInterface* ui, Color c) : Control(ui), color(c) {}
    // Fills localRect(), which is the control's own coordinate space, so the whole control takes
    // the colour whatever its frame is.
    void paint(gui::Canvas& canvas) override { canvas.fillRect(localRect(), color); }
    Color color;
};

// A swatch that writes the input it gets into a log, with points (integer units) and flags.
class Recorder : public Swatch {
public:
    // The log is borrowed, not owned. It must outlive the control, and the fixture's TearDown
    // makes sure of that.
    Recorder(gui::UserInterface* ui, std::vector<std::string>* log) : Swatch(ui, Color(40, 160, 90)), log_(log) {}

    // Logs first and then hands the event to Control's own handling, so recording adds to the base
    // behaviour instead of replacing it. Button 0 here is X button 1, and button 1 is X button 3.
    void mouseDown(int button, Point p, int flags) override {
        note("down" + std::to_string(button), p, flags);
        Control::mouseDown(button, p, flags);
    }
    void mouseUp(int button, Point p, int flags) override {
        note("up" + std::to_string(button), p, flags);
        Control::mouseUp(button, p, flags);
    }
    // Moves are logged only on request, so the click tests can index fixed positions in the log,
    // such as log[2] for the second press.
    void mouseMoved(Point p, int flags) override {
        if (logMoves) note("move", p, flags);
        Control::mouseMoved(p, flags);
    }
    // Only phase 1 is logged; other phases are swallowed but still reported as handled. %g keeps
    // the text short: a distance of (0, 30) prints as "scroll 0,30 f0", not with six decimals.
    bool scroll(int phase, Point, int flags, Point speed, Point distance) override {
        if (phase == 1) {
            char text[96];
            std::snprintf(text, sizeof text, "scroll %g,%g f%d", static_cast<double>(distance.x),
                          static_cast<double>(distance.y), flags);
            log_->push_back(text);
            lastSpeed = speed;
        }
        return true;
    }
    // The third argument is ignored. Returning true reports the key as handled.
    bool keyDown(int key, int character, int) override {
        log_->push_back("key" + std::to_string(key) + " " + std::to_string(character));
        return true;
    }

    bool logMoves = false;
    Point lastSpeed;

private:
    // Coordinates are truncated toward zero, so a point (10.7, 10.2) with flags 8 is logged as
    // "down0 10,10 f8".
    void note(const std::string& what, Point p, int flags) {
        log_->push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) +
                        " f" + std::to_string(flags));
    }
    std::vector<std::string>* log_;
};

// Matches whole entries exactly, so "up0 10,10 f0" does not match "up0 10,10 f8".
bool contains(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Used only in failure messages, to show the whole log.
std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const auto& e : log) s += e + "; ";
    return s;
}

// The tree every pixel test draws: two opaque swatches and a half-transparent one over them.
void buildTree(gui::UserInterface& ui, gui::Control* root) {
    // Each swatch is created with new and never deleted in this file; setParent attaches it under
    // root.
    auto add = [&](Rect frame, Color color) {
        auto* s = new Swatch(&ui, color);
        s->frame = frame;
        s->setParent(root);
    };
    // Rect takes left, top, right, bottom. This swatch covers 20..120 by 30..90, so the point (30,
    // 40) that the tests check lies under it alone and reads (200, 40, 40), which is 0xC82828.
    add(Rect(20, 30, 120, 90), Color(200, 40, 40));
    add(Rect(250, 150, 300, 200), Color(30, 200, 60));
    // The half-transparent swatch spans 80..200 by 60..150. It overlaps the first swatch's corner
    // (80..120 by 60..90), which tests that blending matches the offscreen render.
    add(Rect(80, 60, 200, 150), Color(20, 40, 255, 128));
}

struct X11WindowTest : ::testing::Test {
    // One server is shared by every test, so anything a test changes on it, such as the keyboard
    // mapping, must be put back.
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<Host> host;
    std::unique_ptr<gui::X11Interface> ui;
    std::vector<std::string> log;

    // A failed ASSERT here ends the test before its body runs. The body would otherwise use a null
    // host display.
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.error();
        host = std::make_unique<Host>(server.displayName());
        ASSERT_NE(host->display, nullptr);
    }
    // `ui` is reset before the members are destroyed. `log`, declared after `ui`, would otherwise
    // be destroyed first while Recorders still point at it. This order also closes the editor
    // window before the host connection goes away.
    void TearDown() override { ui.reset(); }

    // The editor window at (10, 20) in the host's window, 300 x 200 units.
    void open(float hostScale = 1.0f, Rect rect = Rect(10, 20, 310, 220)) {
        // The default rect puts a 300 x 200 unit window at (10, 20) in host coordinates. At
        // hostScale 2 it becomes 600 x 400 device pixels.
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = rect;
        setup.hostScale = hostScale;
        // The editor gets its own connection, separate from the host's, as a plugin inside another
        // program would.
        ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        ASSERT_TRUE(ui->isValid());
    }
    gui::RootControl* root() { return ui->rootControl(); }
    unsigned long window() { return ui->windowControl()->window(); }
    void pump(int ms = 20) { ui->runFor(ms); }
    // Each step runs the editor's loop for 5 ms. The 3000 ms default is shorter than the helper's
    // 10000 ms.
    bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
        return x11test::pumpUntil([&] { ui->runFor(5); }, done, ms);
    }
    // Everything painted and shown.
    void settle() {
        // The first pump lets the window be mapped and the first paint be requested before
        // needsPaint is polled. Without it, needsPaint could read false before any painting had
        // been scheduled.
        pump(30);
        ASSERT_TRUE(pumpUntil([&] { return !ui->windowControl()->needsPaint(); }));
        // Makes the host connection's own pending requests reach the server before the frame is
        // read through it.
        XSync(host->display, False);
    }
    // Reads the window at its current server-side size through the host's connection. The frame
    // therefore shows what the server holds, in device pixels.
    Frame windowFrame() {
        XWindowAttributes a{};
        XGetWindowAttributes(host->display, window(), &a);
        return x11test::grab(host->display, window(), 0, 0, a.width, a.height);
    }
    // Adds a logging control under the root, writing into the fixture's `log`.
    Recorder* recorder(Rect frame) {
        auto* r = new Recorder(ui.get(), &log);
        r->frame = frame;
        r->setParent(root());
        return r;
    }
};

// The same tree rendered offscreen at a scale.
gui::Bitmap* renderOffscreen(guitest::TestInterface& off, float scale, float w, float h) {
    off.deviceBacking().setSystemScale(scale);
    off.root->setBounds(0, 0, w, h);
    buildTree(off, off.root);
    auto* bitmap = new gui::Bitmap(&off.deviceBacking());
    bitmap->setSize(w, h);
    // Everything is invalidated so that paintPending renders the whole tree, not just a dirty
    // part.
    off.root->invalidate(off.root->localRect());
    off.root->paintPending(*bitmap);
    return bitmap;
}

void expectSamePixels(const Frame& frame, const gui::Bitmap& expected) {
    // The sizes are asserted first, so the loop below never indexes past either image.
    ASSERT_EQ(frame.width, expected.pixelWidth());
    ASSERT_EQ(frame.height, expected.pixelHeight());
    int differing = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // The offscreen bitmap's top byte is masked off to match the frame's 0x00RRGGBB. Every
            // difference is counted, but the post-increment reports only the first five, when
            // differing is 0 to 4.
            if (frame.at(x, y) != (expected.pixelAt(x, y) & 0xFFFFFF) && differing++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": window " << std::hex << frame.at(x, y) << " offscreen "
                              << (expected.pixelAt(x, y) & 0xFFFFFF);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(X11WindowTest, WindowShowsTheOffscreenRenderOfItsTree) {
    open();
    buildTree(*ui, root());
    settle();
    const Frame frame = windowFrame();
    // The PNG is written only for inspection; the returned path is ignored.
    x11test::writePng(frame, "x11-window");
    guitest::TestInterface off;
    std::unique_ptr<gui::Bitmap> expected(renderOffscreen(off, 1.0f, 300, 200));
    expectSamePixels(frame, *expected);
    // Not a blank frame that happens to match: the swatches are there.
    EXPECT_EQ(frame.at(30, 40), 0xC82828u);
    // (5, 5) lies outside every swatch, which start at x 20, so it shows what the window paints
    // under no control.
    EXPECT_EQ(frame.at(5, 5), 0xC0C0C0u);
}

TEST_F(X11WindowTest, HostScaleSizesTheWindowInDevicePixels) {
    open(2.0f);
    buildTree(*ui, root());
    settle();
    // The root keeps its size in units; only the device pixels double.
    EXPECT_FLOAT_EQ(root()->localRect().width(), 300.0f);
    const Frame frame = windowFrame();
    EXPECT_EQ(frame.width, 600);
    EXPECT_EQ(frame.height, 400);
    x11test::writePng(frame, "x11-window-scale2");
    guitest::TestInterface off;
    std::unique_ptr<gui::Bitmap> expected(renderOffscreen(off, 2.0f, 300, 200));
    expectSamePixels(frame, *expected);
}

TEST_F(X11WindowTest, ScaleChangeRepaintsAtTheNewSize) {
    open();
    buildTree(*ui, root());
    settle();
    // Changing the scale on a live window must resize it: 300 x 200 units at 1.5 gives 450 x 300
    // pixels.
    ui->deviceBacking().setSystemScale(1.5f);
    settle();
    const Frame frame = windowFrame();
    EXPECT_EQ(frame.width, 450);
    EXPECT_EQ(frame.height, 300);
    guitest::TestInterface off;
    std::unique_ptr<gui::Bitmap> expected(renderOffscreen(off, 1.5f, 300, 200));
    expectSamePixels(frame, *expected);
}

TEST_F(X11WindowTest, EmbedsInTheHostWindowAndFollowsItsSize) {
    open();
    buildTree(*ui, root());
    settle();
    Window rootWindow = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The parent is checked on the server, not taken from the editor's own record.
    XQueryTree(host->display, window(), &rootWindow, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parent, host->window);
    // The frame stays in host coordinates, not the window's own.
    EXPECT_EQ(root()->frame.get(), Rect(10, 20, 310, 220));

    // The host resizes the editor window: the root takes the size and paints the new area.
    XResizeWindow(host->display, window(), 420, 260);
    XSync(host->display, False);
    // The resize arrives as an event on the editor's connection, so the loop is pumped until the
    // root takes the width.
    ASSERT_TRUE(pumpUntil([&] { return root()->localRect().width() == 420.0f; }));
    settle();
    EXPECT_FLOAT_EQ(root()->localRect().height(), 260.0f);
    const Frame frame = windowFrame();
    ASSERT_EQ(frame.width, 420);
    // (410, 250) lies outside the old 300 x 200 area, so it is only painted if the new area was
    // invalidated.
    EXPECT_EQ(frame.at(410, 250), 0xC0C0C0u) << "the new area is painted";
    EXPECT_EQ(frame.at(30, 40), 0xC82828u);
}

TEST_F(X11WindowTest, ClicksDragsAndDoubleClicksReachTheControlUnderThePointer) {
    open();
    // Control at (50, 50) to (150, 150) in root units. The window sits at (10, 20) in the host,
    // and the host sits at the screen's origin.
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    // The control's (10, 10) is the root's (60, 60), the screen's (70, 80).
    host->moveTo(70, 80);
    host->click(1);
    // The press is logged before the release, so waiting for the release ensures both are present.
    // The press carries flag 8 while the release carries 0.
    ASSERT_TRUE(pumpUntil([&] { return contains(log, "up0 10,10 f0"); })) << joined(log);
    EXPECT_TRUE(contains(log, "down0 10,10 f8")) << joined(log);

    // A second press soon after at the same place is the second press of a double click.
    host->click(1);
    // Four entries mean both clicks' presses and releases; log[2] is the second press. Its flags
    // 72 are 64 + 8, the first-click flags plus 64.
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 4; }));
    EXPECT_EQ(log[2], "down0 10,10 f72") << joined(log);

    // A right double click gives plain right presses.
    log.clear();
    host->click(3);
    host->click(3);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 4; })) << joined(log);
    // X button 3 arrives as button 1 with flags 16, and its second press gets no extra bit.
    EXPECT_EQ(log[0], "down1 10,10 f16");
    EXPECT_EQ(log[2], "down1 10,10 f16") << joined(log);

    // A drag leaves the window: the control keeps getting the moves and the release.
    log.clear();
    r->logMoves = true;
    pump(600); // past the double-click time
    host->button(1, true);
    // (100, 120) on screen is the control's (40, 50): subtract the window's (10, 20) and the
    // control's (50, 50).
    host->moveTo(100, 120);
    // (500, 400) is the control's (440, 330), outside both the control and the 300 x 200 window.
    host->moveTo(500, 400);
    host->button(1, false);
    ASSERT_TRUE(pumpUntil([&] { return contains(log, "up0 440,330 f0"); })) << joined(log);
    EXPECT_TRUE(contains(log, "move 40,50 f8")) << joined(log);
    EXPECT_TRUE(contains(log, "move 440,330 f8")) << joined(log);
    (void)r;
}

TEST_F(X11WindowTest, WheelNotchesScrollThreeLinesOrHorizontally) {
    open();
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    // The pointer sits over the recorder so the wheel events reach it.
    host->moveTo(70, 80);
    struct Case {
        unsigned button;
        std::vector<KeySym> held;
        std::string expected;
    };
    // Buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal one. One notch gives 30
    // units vertically and 25 horizontally, with the sign set by direction.
    const std::vector<Case> cases = {
        {4, {}, "scroll 0,30 f0"},
        {5, {}, "scroll 0,-30 f0"},
        {5, {XK_Shift_L}, "scroll 0,-30 f1"},
        // Shift and Ctrl together turn the vertical wheel sideways, without those flags.
        {4, {XK_Shift_L, XK_Control_L}, "scroll 25,0 f0"},
        {7, {}, "scroll 25,0 f0"},
        {6, {}, "scroll -25,0 f0"},
    };
    for (const Case& c : cases) {
        log.clear();
        // The modifiers are held around the click, so the button event carries their state.
        for (KeySym k : c.held) host->key(k, true);
        host->click(c.button);
        for (KeySym k : c.held) host->key(k, false);
        // The result is an EXPECT, not an ASSERT, so a missing notch fails its own case while the
        // other cases still run.
        EXPECT_TRUE(pumpUntil([&] { return !log.empty(); }, 2000)) << c.expected;
        // Guards log[0] when the wait ran out.
        if (!log.empty()) {
            EXPECT_EQ(log[0], c.expected);
        }
        // Spaces the notches so the speed check at the end sees them at least 10 ms apart.
        pump(10);
    }
    // Notches come at least 10 ms apart in the speed (notches per ms), at most 1.
    EXPECT_LE(std::fabs(r->lastSpeed.x), 0.1f);
}

TEST_F(X11WindowTest, KeysAndTypedCharactersReachTheFocusedControl) {
    open();
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    host->moveTo(70, 80);
    host->click(1); // the window takes the keyboard focus
    // Waits for the click's press and release, so they can be cleared before the keys are sent.
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 2; }));
    // Focus is given to the recorder directly; keys go to the focused control.
    root()->setFocusChild(r);
    log.clear();
    host->tap(XK_Up);
    host->tap(XK_Escape);
    host->tap(XK_a);
    host->key(XK_Shift_L, true);
    host->tap(XK_b);
    host->key(XK_Shift_L, false);
    host->key(XK_Control_L, true);
    host->tap(XK_c);
    host->key(XK_Control_L, false);
    host->key(XK_Alt_L, true);
    host->tap(XK_d); // a shortcut: no character
    host->key(XK_Alt_L, false);
    host->tap(XK_Delete);
    // Delete is sent last, so waiting for it means every earlier key has been logged.
    ASSERT_TRUE(pumpUntil([&] { return contains(log, "key6 0"); })) << joined(log);
    // Up, Escape and Delete arrive as key codes 2, 9 and 6 with no character. Letters come as key
    // 1 with the character: Shift+b gives 66 ('B') and Ctrl+c gives 3. Alt+d logs nothing at all.
    const std::vector<std::string> expected = {"key2 0", "key9 0", "key1 97", "key1 66", "key1 3", "key6 0"};
    EXPECT_EQ(log, expected) << joined(log);
}

TEST_F(X11WindowTest, ModifierKeysReachTheHoveredControlWithoutAMove) {
    open();
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    host->moveTo(70, 80);
    host->click(1);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 2; }));
    r->logMoves = true;
    log.clear();
    host->key(XK_Control_L, true);
    // Pressing Ctrl with the pointer still delivers a move at the same point (10, 10) with Ctrl's
    // flag 4. Releasing it delivers flag 0.
    ASSERT_TRUE(pumpUntil([&] { return contains(log, "move 10,10 f4"); }, 1000)) << joined(log);
    log.clear();
    host->key(XK_Control_L, false);
    ASSERT_TRUE(pumpUntil([&] { return contains(log, "move 10,10 f0"); }, 1000)) << joined(log);
}

TEST_F(X11WindowTest, DestroyingLeavesNoWindowsOrCountBehind) {
    // The count is taken before open(), since other tests or threads may have left it at any
    // value.
    const int before = gui::uiWindowCount();
    open();
    settle();
    EXPECT_EQ(gui::uiWindowCount(), before + 1);
    ui.reset();
    EXPECT_EQ(gui::uiWindowCount(), before);
    Window rootWindow = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The sync makes the query see the server's state after the editor was reset.
    XSync(host->display, False);
    XQueryTree(host->display, host->window, &rootWindow, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    // No children remain, so the embedded window was destroyed on the server and not just
    // forgotten.
    EXPECT_EQ(count, 0u);
}

TEST_F(X11WindowTest, InvalidHostWindowGivesNoWindow) {
    gui::X11Interface::Setup setup;
    setup.hostWindow = 0x7FFFFF; // no such window
    setup.rect = Rect(0, 0, 100, 100);
    const int before = gui::uiWindowCount();
    // A failed setup must not count as a window.
    gui::X11Interface bad(setup, gui::X11Connection::open(server.displayName()));
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(gui::uiWindowCount(), before);
    // The event loop can still be run on an invalid interface and returns true.
    EXPECT_TRUE(bad.processEvents());
}

TEST_F(X11WindowTest, TextTypedByAnotherProgramArrivesAsUnicodeCharacters) {
    open();
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    host->moveTo(70, 80);
    host->click(1);
    ASSERT_TRUE(pumpUntil([&] { return log.size() >= 2; }));
    root()->setFocusChild(r);
    log.clear();
    // Characters the keyboard lacks are typed the way input tools do it: a spare key is given
    // the character's keysym (the window follows the new keyboard mapping) and pressed.
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(host->display, &minCode, &maxCode);
    int perCode = 0;
    // The mapping is one block of perCode keysyms per keycode; code c starts at (c - minCode) *
    // perCode.
    KeySym* map = XGetKeyboardMapping(host->display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    std::vector<int> spare;
    // The scan runs downward from the highest keycode and takes the first three whose every keysym
    // is NoSymbol.
    for (int code = maxCode; code >= minCode && spare.size() < 3; --code) {
        bool empty = true;
        for (int k = 0; k < perCode; ++k) empty &= map[(code - minCode) * perCode + k] == NoSymbol;
        if (empty) spare.push_back(code);
    }
    XFree(map);
    ASSERT_EQ(spare.size(), 3u);
    const KeySym typed[] = {XK_eacute, XK_EuroSign, XK_ssharp};
    for (int i = 0; i < 3; ++i) {
        KeySym sym = typed[i];
        // Each spare keycode gets exactly one keysym.
        XChangeKeyboardMapping(host->display, spare[static_cast<std::size_t>(i)], 1, &sym, 1);
    }
    XSync(host->display, False);
    // Gives the editor time to see the mapping change before any of the new keys arrive.
    pump(100);
    // A plain 'a' comes first, so the log shows ordinary keys still work next to the remapped
    // ones.
    host->tap(XK_a);
    for (int code : spare) {
        XTestFakeKeyEvent(host->display, static_cast<unsigned>(code), True, CurrentTime);
        XTestFakeKeyEvent(host->display, static_cast<unsigned>(code), False, CurrentTime);
    }
    XSync(host->display, False);
    // The result is ignored so that the mapping is always restored. Otherwise a failed ASSERT
    // would leave the shared server's keyboard changed for later tests.
    pumpUntil([&] { return log.size() >= 4; }, 2000);
    KeySym none = NoSymbol;
    for (int code : spare) XChangeKeyboardMapping(host->display, code, 1, &none, 1);
    XSync(host->display, False);
    // é, € and ß arrive as the Unicode code points 233, 8364 and 223.
    const std::vector<std::string> expected = {"key1 97", "key1 233", "key1 8364", "key1 223"};
    EXPECT_EQ(log, expected) << joined(log);
}

TEST_F(X11WindowTest, FullScreenCoversTheMonitorAndEscapeOrClosingLeavesIt) {
    open();
    buildTree(*ui, root());
    settle();
    // The embedded window's id is kept so the test can check that the editor returns to the same
    // window.
    const unsigned long embedded = window();
    const int before = gui::uiWindowCount();
    // Way 0 leaves full screen with Escape, and way 1 with the close message.
    for (int way = 0; way < 2; ++way) {
        // Setting the property alone switches windows; window() then answers the full-screen one.
        // embeddedWindow() holds the embedded id only while full screen.
        root()->fullScreen = true;
        const unsigned long screenWindow = window();
        ASSERT_NE(screenWindow, embedded);
        EXPECT_EQ(ui->windowControl()->embeddedWindow(), embedded);
        EXPECT_EQ(gui::uiWindowCount(), before + 1);
        settle();
        // The root takes the full 1280 x 1024 screen in units.
        EXPECT_EQ(root()->localRect(), Rect(0, 0, 1280, 1024));
        XWindowAttributes a{};
        XGetWindowAttributes(host->display, screenWindow, &a);
        EXPECT_EQ(a.width, 1280);
        EXPECT_EQ(a.height, 1024);
        // The window manager is asked for full-screen state.
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Up to 8 atoms are read; exactly one, the full-screen state, must be there.
        XGetWindowProperty(host->display, screenWindow, XInternAtom(host->display, "_NET_WM_STATE", False), 0, 8, False,
                           XA_ATOM, &type, &format, &count, &remaining, &data);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], XInternAtom(host->display, "_NET_WM_STATE_FULLSCREEN", False));
        XFree(data);
        const Frame frame = windowFrame();
        EXPECT_EQ(frame.at(30, 40), 0xC82828u) << "the tree is painted in the full-screen window";

        if (way == 0) {
            // No window manager runs, so the focus is set by hand for Escape to reach the
            // full-screen window.
            XSetInputFocus(host->display, screenWindow, RevertToParent, CurrentTime);
            host->tap(XK_Escape);
        } else {
            // The window manager's close button.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = screenWindow;
            close.xclient.message_type = XInternAtom(host->display, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = static_cast<long>(XInternAtom(host->display, "WM_DELETE_WINDOW", False));
            XSendEvent(host->display, screenWindow, False, NoEventMask, &close);
            XSync(host->display, False);
        }
        // The switch back happens on the editor's loop, so it is pumped until the property clears.
        ASSERT_TRUE(pumpUntil([&] { return !root()->fullScreen.get(); })) << "way " << way;
        EXPECT_EQ(window(), embedded);
        // Zero means no embedded window is held apart any more, since the editor is back in it.
        EXPECT_EQ(ui->windowControl()->embeddedWindow(), 0u);
        EXPECT_EQ(gui::uiWindowCount(), before);
        EXPECT_EQ(root()->localRect(), Rect(0, 0, 300, 200));
        settle();
        EXPECT_EQ(windowFrame().at(30, 40), 0xC82828u);
    }
}

TEST_F(X11WindowTest, TimersGetNumbersFromTwoAndFireOnTheirIntervals) {
    open();
    settle();
    int fast = 0;
    int slow = 0;
    // Timer numbers start at 2 and rise one per timer created.
    gui::Timer* a = ui->createTimer();
    gui::Timer* b = ui->createTimer();
    a->firedEvent.setHandlerFunc([&](void*) { ++fast; });
    b->firedEvent.setHandlerFunc([&](void*) { ++slow; });
    a->interval = 15;
    a->start();
    b->interval = 5000;
    b->start();
    auto* xa = dynamic_cast<gui::X11Timer*>(a);
    auto* xb = dynamic_cast<gui::X11Timer*>(b);
    ASSERT_NE(xa, nullptr);
    ASSERT_NE(xb, nullptr);
    EXPECT_EQ(xa->number, 2);
    EXPECT_EQ(xb->number, 3);
    // A 15 ms timer over 120 ms fires about 8 times. The 4 to 9 range allows for a slow loop and
    // for timing slack, while the 5000 ms timer must not fire at all.
    pump(120);
    EXPECT_GE(fast, 4);
    EXPECT_LE(fast, 9);
    EXPECT_EQ(slow, 0);
    a->stop();
    const int stopped = fast;
    // After stop() the count must stay where it was.
    pump(50);
    EXPECT_EQ(fast, stopped);
    // A restart keeps the number; a timer deleted while running leaves the window alone.
    a->interval = 10;
    a->start();
    EXPECT_EQ(xa->number, 2);
    // The timer is deleted while running; afterwards only `b` is left in the window's list.
    delete a;
    pump(30);
    EXPECT_EQ(ui->windowControl()->timers().size(), 1u);
    // A frame-synchronised timer runs on its interval in the software form.
    gui::Timer* frame = ui->createTimer();
    int frames = 0;
    frame->firedEvent.setHandlerFunc([&](void*) { ++frames; });
    // Frame-synced timers must still fire on their interval here: 10 ms over 60 ms allows up to 6,
    // and at least 3 are required.
    frame->frameSynced = true;
    frame->interval = 10;
    frame->start();
    pump(60);
    EXPECT_GE(frames, 3);
}

TEST_F(X11WindowTest, DestroyedEditorLeavesNoResourcesOnTheServer) {
    // The test opens the connection itself, so the server can be queried for that one client
    // before the editor exists and after it is gone.
    auto connection = gui::X11Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    // Syncing before the snapshot makes the connection's own setup resources count in `before`.
    XSync(connection->display(), False);
    const std::map<std::string, int> before = x11test::serverResources(host->display, connection->display());
    {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = Rect(10, 20, 310, 220);
        setup.hostScale = 1.0f;
        gui::X11Interface editor(setup, connection);
        ASSERT_TRUE(editor.isValid());
        buildTree(editor, editor.rootControl());
        editor.runFor(30);
        // A running timer, clipboard text and full screen are all set up, so that each resource
        // they need must also be released.
        editor.createTimer()->start();
        editor.platformDelegate()->setClipboardText("kept");
        editor.rootControl()->fullScreen = true;
        editor.runFor(20);
        XSync(connection->display(), False);
        const std::map<std::string, int> during = x11test::serverResources(host->display, connection->display());
        // at() throws if no windows are listed, which fails the test instead of reading a missing
        // entry.
        EXPECT_GE(during.at("WINDOW"), 2) << "the embedded and the full-screen window";
        editor.rootControl()->fullScreen = false;
        editor.runFor(20);
    }
    // By here the editor has been destroyed at the end of the block. Syncing flushes its final
    // requests before the comparison, which must match exactly by kind.
    XSync(connection->display(), False);
    EXPECT_EQ(x11test::serverResources(host->display, connection->display()), before);
}

TEST(X11WindowConcurrentTest, WindowsMadeOnSeveralThreadsKeepTheCount) {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    ASSERT_TRUE(server.running()) << server.error();
    Host host(server.displayName());
    ASSERT_NE(host.display, nullptr);
    const int before = gui::uiWindowCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Four threads each create and destroy four editors, each on its own connection, side by side
    // at x = t * 100.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                gui::X11Interface::Setup setup;
                setup.hostWindow = host.window;
                setup.rect = Rect(static_cast<float>(t * 100), 0, static_cast<float>(t * 100 + 90), 90);
                setup.hostScale = 1.0f;
                // Each editor's thread is its UI thread.
                gui::X11Interface editor(setup, gui::X11Connection::open(server.displayName()));
                // Other threads' editors may raise the count further, so only a lower bound holds
                // while this one is alive.
                if (!editor.isValid() || gui::uiWindowCount() < before + 1) ++failures;
                editor.runFor(5);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // After every thread has joined, all 16 windows must have left the count.
    EXPECT_EQ(gui::uiWindowCount(), before);
}

TEST(X11KeysTest, KeysymsTypeUnicodeCharacters) {
    struct Case {
        KeySym keysym;
        unsigned state;
        int expected;
    };
    // Ctrl turns a letter into its control code (a is 1, c is 3). Ctrl+space stays a space, Ctrl+1
    // and Alt+a give no character, and Latin-1 keysyms map to their code points.
    const Case cases[] = {
        {XK_a, 0, 'a'},
        {XK_A, ShiftMask, 'A'},
        {XK_a, ControlMask, 1},
        {XK_c, ControlMask, 3},
        {XK_space, ControlMask, ' '},
        {XK_1, ControlMask, 0},
        {XK_a, Mod1Mask, 0},
        {XK_eacute, 0, 0xE9},
        {XK_EuroSign, 0, 0x20AC},
        {0x1000416, 0, 0x416}, // a Unicode keysym
        {XK_BackSpace, 0, 8},
        {XK_Return, 0, 13},
        {XK_Tab, 0, 9},
        {XK_Delete, 0, 0},
        {XK_Escape, 0, 0},
        {XK_Left, 0, 0},
        {XK_Shift_L, 0, 0},
        {XK_F5, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gui::x11CharacterOfKey(c.keysym, c.state), c.expected) << std::hex << c.keysym;
    // The keypad's Down maps like the arrow key, and a plain letter has no key code.
    const std::pair<KeySym, int> keys[] = {{XK_Up, gui::KeyUp},       {XK_KP_Down, gui::KeyDown}, {XK_Left, gui::KeyLeft},
                                           {XK_Right, gui::KeyRight}, {XK_Delete, gui::KeyDelete}, {XK_Home, gui::KeyHome},
                                           {XK_End, gui::KeyEnd},     {XK_Escape, gui::KeyEscape}, {XK_a, 0}};
    for (const auto& [keysym, code] : keys) EXPECT_EQ(gui::x11KeyCode(keysym), code) << std::hex << keysym;
}

// A drag source of another program: it offers a list of file addresses as the XDND selection
// and runs the exchange of one drop with a target window, answering the target's request
// for the data as it comes.
class DragSource {
public:
    // The 1 x 1 window is never mapped. It exists only to own XdndSelection and to receive the
    // target's replies.
    DragSource(const std::string& displayName, std::string uriList) : list_(std::move(uriList)) {
        display_ = XOpenDisplay(displayName.c_str());
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(display_, "XdndSelection", False);
        uriListAtom_ = XInternAtom(display_, "text/uri-list", False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XSync(display_, False);
    }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;
    ~DragSource() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // Each flag is set only from a reply that arrived; `action` stays 0 unless XdndFinished came.
    struct Result {
        bool statusSeen = false;
        bool accepted = false;
        bool finished = false;
        bool success = false;
        // The action the target performed (XdndFinished data.l[2]).
        long action = 0;
    };

    // Drags over `target` to the root point (x, y) and drops, running `pump` (the target's
    // event loop) while it waits for each answer.
    Result drop(Window target, int x, int y, const std::function<void()>& pump) {
        Result result;
        // The top byte of data.l[1] carries protocol version 5. With bit 0 clear, the offered
        // types sit in l[2] to l[4]; here there is just text/uri-list.
        send(target, "XdndEnter", 5L << 24, static_cast<long>(uriListAtom_), 0, 0);
        // The root position is packed as x in the high 16 bits and y in the low 16: (70, 90)
        // becomes 70 << 16 | 90.
        send(target, "XdndPosition", 0, static_cast<long>(x) << 16 | y, CurrentTime,
             static_cast<long>(XInternAtom(display_, "XdndActionCopy", False)));
        XEvent answer{};
        result.statusSeen = await("XdndStatus", answer, pump);
        result.accepted = result.statusSeen && (answer.xclient.data.l[1] & 1) != 0;
        // The drop is sent even when the status refused it, so a refused drop must still be
        // finished by the target.
        send(target, "XdndDrop", 0, CurrentTime, 0, 0);
        result.finished = await("XdndFinished", answer, pump);
        result.success = result.finished && (answer.xclient.data.l[1] & 1) != 0;
        if (result.finished) result.action = answer.xclient.data.l[2];
        return result;
    }

private:
    // data.l[0] is always the source window, which tells the target where to send its answers.
    void send(Window target, const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = XInternAtom(display_, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(window_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display_, target, False, NoEventMask, &e);
        XSync(display_, False);
    }

    // Each check drains the source's queue and answers selection requests while it waits. Between
    // XdndDrop and XdndFinished the target asks for the data, and without an answer it could not
    // finish. Other events are dropped, and a wait ends false after the helper's 10 s.
    bool await(const char* type, XEvent& out, const std::function<void()>& pump) {
        const Atom wanted = XInternAtom(display_, type, False);
        return x11test::pumpUntil(pump, [&] {
            while (XPending(display_) > 0) {
                XEvent e{};
                XNextEvent(display_, &e);
                if (e.type == SelectionRequest) answerRequest(e.xselectionrequest);
                if (e.type == ClientMessage && e.xclient.message_type == wanted) {
                    out = e;
                    return true;
                }
            }
            return false;
        });
    }

    void answerRequest(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        // Only a request for the uri list on XdndSelection gets the data, as 8-bit text. Any other
        // request is answered with property None, which refuses it.
        if (r.selection == selection_ && r.target == uriListAtom_) {
            XChangeProperty(display_, r.requestor, r.property, uriListAtom_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list_.data()), static_cast<int>(list_.size()));
            reply.xselection.property = r.property;
        }
        XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
        XSync(display_, False);
    }

    std::string list_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom selection_ = 0;
    Atom uriListAtom_ = 0;
};

struct DropListener : gui::UserInterface::Listener {
    // Points are truncated to integers, so a drop at the window's (60.0, 70.0) is logged as "60,70
    // ...".
    void filesDropped(Point point, const std::string& path) override {
        drops.push_back(std::to_string(static_cast<int>(point.x)) + "," + std::to_string(static_cast<int>(point.y)) +
                        " " + path);
    }
    void message(std::int32_t, std::int32_t) override {}
    void helpText(const std::string&) override {}
    std::vector<std::string> drops;
};

TEST_F(X11WindowTest, DroppedFilesGiveTheFirstPathWhereTheyFell) {
    open();
    settle();
    DropListener listener;
    ui->addListener(&listener);
    const auto awareVersion = [&]() -> long {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(host->display, window(), XInternAtom(host->display, "XdndAware", False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data);
        // -1 when the property is absent. Otherwise the XdndAware property's single value is the
        // version.
        const long version = count == 1 ? static_cast<long>(reinterpret_cast<Atom*>(data)[0]) : -1;
        if (data != nullptr) XFree(data);
        return version;
    };
    // Before files are accepted, the window advertises no XDND support at all.
    EXPECT_EQ(awareVersion(), -1);
    DragSource source(server.displayName(),
                      "# three files\r\nfile:///tmp/first%20take.wav\r\nfile:///tmp/second.wav\r\nfile:///tmp/third.wav\r\n");
    const auto pumpEditor = [&] { ui->runFor(5); };
    // Not accepting files yet: the drop is refused and nobody hears of it.
    DragSource::Result refused = source.drop(window(), 70, 90, pumpEditor);
    EXPECT_TRUE(refused.statusSeen);
    EXPECT_FALSE(refused.accepted);
    EXPECT_TRUE(refused.finished);
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(listener.drops.empty());

    ui->acceptDroppedFiles = true;
    // The property reaches the server once the editor's connection is flushed; the host reads
    // it over its own connection, so give the editor a few turns under a loaded machine.
    long version = awareVersion();
    // Up to 200 turns of 5 ms, about a second, for the property to appear.
    for (int turn = 0; turn < 200 && version != 5; ++turn) {
        ui->runFor(5);
        version = awareVersion();
    }
    EXPECT_EQ(version, 5);
    DragSource::Result dropped = source.drop(window(), 70, 90, pumpEditor);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_TRUE(dropped.success);
    EXPECT_EQ(dropped.action, static_cast<long>(XInternAtom(host->display, "XdndActionCopy", False)))
        << "the action performed is in data.l[2]";
    EXPECT_EQ(refused.action, 0L) << "a refused drop performed none";
    ASSERT_EQ(listener.drops.size(), 1u);
    // Only the first file is reported, with %20 decoded to a space.
    EXPECT_EQ(listener.drops[0], "60,70 /tmp/first take.wav");
    ui->removeListener(&listener);
}

TEST(X11DropTest, OnlyTheFirstLocalFileOfAListCounts) {
    // Only a local file counts: an empty host or "localhost", or the file: short form. Comments
    // and blank lines are skipped. A foreign host yields nothing, without falling through to the
    // next line, and so does a broken or NUL escape, a non-file scheme, or an empty list.
    const std::pair<const char*, const char*> cases[] = {
        {"file:///tmp/a.wav\r\nfile:///tmp/b.wav\r\n", "/tmp/a.wav"},
        {"file://localhost/home/u/My%20Presets/x%2By.qvp\n", "/home/u/My Presets/x+y.qvp"},
        {"file:/tmp/short-form.wav", "/tmp/short-form.wav"},
        {"# comment\r\n\r\nfile:///x", "/x"},
        {"file://otherhost/tmp/a.wav\r\nfile:///tmp/b.wav\r\n", ""},
        {"http://example.org/a.wav\r\n", ""},
        {"file:///tmp/bad%2", ""},
        {"file:///tmp/bad%zz", ""},
        {"file:///tmp/nul%00.wav", ""},
        {"file://", ""},
        {"", ""},
    };
    for (const auto& [list, path] : cases) EXPECT_EQ(gui::firstFileOfUriList(list), path) << list;
}

} // namespace
