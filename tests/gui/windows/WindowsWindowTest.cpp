// The editor window's Windows forms in a window of a host stand-in: painting compared with the
// software device, input sent as a user's through SendInput, timers, dropped files, the class
// registration and a host that destroys its window first. Frames are written as PNG files
// into TORVEX_TEST_TMP.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WindowsTestSupport.h"
#include "gui/Control.h"
#include "gui/RootControl.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/windows/WindowsControl.h"
#include "gui/windows/WindowsInterface.h"
#include "gui/windows/WindowsWindow.h"

namespace {

using gui::Color;
using gui::Point;
using gui::Rect;
using wintest::Frame;
using wintest::Host;
using wintest::Swatch;
using wintest::buildTree;
using wintest::differingPixels;
using wintest::softwareRender;

// A swatch that writes the input it gets into a log, with points (integer units) and flags.
class Recorder : public Swatch {
public:
    // The log belongs to the fixture and must outlive the recorder. The swatch is drawn in (40,
    // 160, 90).
    Recorder(gui::UserInterface* ui, std::vector<std::string>* log) : Swatch(ui, Color(40, 160, 90)), log_(log) {}

    // Each button and move handler logs first and then calls Control's own handling, so the base
    // behaviour still runs. The drag test checks that the capture ends after the release.
    void mouseDown(int button, Point p, int flags) override {
        note("down" + std::to_string(button), p, flags);
        Control::mouseDown(button, p, flags);
    }
    void mouseUp(int button, Point p, int flags) override {
        note("up" + std::to_string(button), p, flags);
        Control::mouseUp(button, p, flags);
    }
    void mouseMoved(Point p, int flags) override {
        // Moves are logged only on request, since every hover would otherwise flood the entries
        // the tests search for.
        if (logMoves) note("move", p, flags);
        Control::mouseMoved(p, flags);
    }
    // Only phase 1 is logged, with the distance in units and the flags, and the last speed is kept
    // for the speed checks. Returning true takes every scroll.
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
    // Character keys arrive as key 1 with their character, as the table below shows ('A' gives
    // "key1 97"). Returning false for 'q' reports it as not taken, which the host-forwarding test
    // depends on.
    bool keyDown(int key, int character, int) override {
        log_->push_back("key" + std::to_string(key) + " " + std::to_string(character));
        return key != 1 || character != 'q'; // 'q' is left to the host
    }

    bool logMoves = false;
    Point lastSpeed;

private:
    // Points are cut to integers, so entries read like "down0 10,20 f8" and can be matched
    // exactly.
    void note(const std::string& what, Point p, int flags) {
        log_->push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) +
                        " f" + std::to_string(flags));
    }
    std::vector<std::string>* log_;
};

bool contains(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Used only in failure messages, to show every entry that was logged.
std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const auto& e : log) s += e + "; ";
    return s;
}

// Each test gets a new host window. TearDown destroys the editor before the host whose window it
// lives in, then pumps so the pending destroy messages run before the next test.
struct WindowsWindowTest : ::testing::Test {
    std::unique_ptr<Host> host;
    std::unique_ptr<gui::WindowsInterface> ui;
    std::vector<std::string> log;

    void SetUp() override {
        host = std::make_unique<Host>();
        ASSERT_NE(host->window, nullptr);
    }
    void TearDown() override {
        ui.reset();
        host.reset();
        wintest::pump(10);
    }

    // The editor window at (10, 20) in the host's window, 300 x 200 units.
    void open(float hostScale = 1.0f, int acceleration = 0, Rect rect = Rect(10, 20, 310, 220)) {
        gui::WindowsInterface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = rect;
        setup.hostScale = hostScale;
        setup.accelerationMode = acceleration;
        ui = std::make_unique<gui::WindowsInterface>(setup);
        ASSERT_TRUE(ui->isValid());
        // As the host adapter does: the tree takes the window's size.
        gui::RootControl::LockGuard lock(root());
        // setBounds takes left, top, width and height, which for the default rect gives 10, 20,
        // 300 and 200.
        root()->setBounds(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    gui::RootControl* root() { return ui->rootControl(); }
    HWND window() { return ui->windowControl()->window(); }
    // Pumps first so size and invalidation messages land, then forces WM_PAINT with UpdateWindow,
    // then pumps again so the frame read next is complete.
    void settle() {
        wintest::pump(30);
        UpdateWindow(window());
        wintest::pump(10);
    }
    // The recorder is placed in the root with the given frame. Tests use the returned pointer only
    // while ui is alive.
    Recorder* recorder(Rect frame) {
        auto* r = new Recorder(ui.get(), &log);
        r->frame = frame;
        r->setParent(root());
        return r;
    }
    // The screen point of a root point (the host sits at the screen's origin).
    POINT screenPoint(float x, float y) {
        // Root units times the scale give client pixels, so (60, 70) at scale 2 becomes (120, 140)
        // before ClientToScreen.
        POINT p{static_cast<LONG>(x * ui->deviceBacking().scale()), static_cast<LONG>(y * ui->deviceBacking().scale())};
        ClientToScreen(window(), &p);
        return p;
    }
    void moveTo(float x, float y) {
        const POINT p = screenPoint(x, y);
        wintest::moveMouseTo(p.x, p.y);
    }
};

// ---- Painting ----

class SoftwareFrameAtScale : public WindowsWindowTest, public ::testing::WithParamInterface<float> {};

TEST_P(SoftwareFrameAtScale, WindowShowsTheSoftwareDevicesFrame) {
    const float scale = GetParam();
    open(scale);
    buildTree(*ui, root());
    settle();
    const Frame frame = wintest::clientFrame(window());
    wintest::writePng(frame, "windows-software-scale" + std::to_string(static_cast<int>(scale)));
    // The client area is in pixels: 300 × 200 units become 600 × 400 at scale 2.
    EXPECT_EQ(frame.width, static_cast<int>(300 * scale));
    EXPECT_EQ(frame.height, static_cast<int>(200 * scale));
    const auto expected = softwareRender(*ui);
    // Every pixel of the window must equal what the software device renders for the same tree.
    EXPECT_EQ(differingPixels(frame, *expected), 0);
    // Not a blank frame that happens to match: the swatches are there.
    EXPECT_EQ(frame.at(static_cast<int>(30 * scale), static_cast<int>(40 * scale)), 0xC82828u);
    EXPECT_EQ(frame.at(static_cast<int>(5 * scale), static_cast<int>(5 * scale)), 0xC0C0C0u);
}

// Runs the painting test at scales 1 and 2.
INSTANTIATE_TEST_SUITE_P(Scales, SoftwareFrameAtScale, ::testing::Values(1.0f, 2.0f));

TEST_F(WindowsWindowTest, EmbedsInTheHostWindowAndFollowsItsSize) {
    open();
    buildTree(*ui, root());
    settle();
    EXPECT_EQ(GetParent(window()), host->window);
    EXPECT_EQ(root()->frame.get(), Rect(10, 20, 310, 220));
    // The host resizes the editor window: the root takes the size and paints the new area.
    SetWindowPos(window(), nullptr, 0, 0, 420, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The resize reaches the root through window messages, so the test waits for the new width
    // before reading anything.
    ASSERT_TRUE(wintest::pumpUntil([&] { return root()->localRect().width() == 420.0f; }));
    settle();
    EXPECT_FLOAT_EQ(root()->localRect().height(), 260.0f);
    const Frame frame = wintest::clientFrame(window());
    ASSERT_EQ(frame.width, 420);
    // (410, 250) lies outside the old 300 × 200 area, so it is filled only if the grown part was
    // painted.
    EXPECT_EQ(frame.at(410, 250), 0xC0C0C0u) << "the new area is painted";
    EXPECT_EQ(frame.at(30, 40), 0xC82828u);
}

// ---- Input ----

TEST_F(WindowsWindowTest, ClicksDragsAndDoubleClicksReachTheControlUnderThePointer) {
    open();
    // The recorder starts at (50, 50), so the pointer at root (60, 70) is logged at local (10,
    // 20).
    Recorder* r = recorder(Rect(50, 50, 150, 150));
    settle();
    moveTo(60, 70);
    wintest::pump(30);
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "up0 10,20 f0"); })) << joined(log);
    EXPECT_TRUE(contains(log, "down0 10,20 f8")) << joined(log);
    // The second press within the double-click time carries the double-click flag.
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    // 72 is the press's 8 plus 64 for the second, timely press.
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "down0 10,20 f72"); })) << joined(log);
    // The right button gives button 1 with its flag; a right double click a plain press.
    log.clear();
    wintest::mouseButton(MOUSEEVENTF_RIGHTDOWN);
    wintest::mouseButton(MOUSEEVENTF_RIGHTUP);
    wintest::mouseButton(MOUSEEVENTF_RIGHTDOWN);
    wintest::mouseButton(MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return std::count(log.begin(), log.end(), "up1 10,20 f0") == 2; }))
        << joined(log);
    // Both right presses log f16, with no double-click bit, even though they came in quick
    // succession.
    EXPECT_EQ(std::count(log.begin(), log.end(), "down1 10,20 f16"), 2) << joined(log);
    // A drag holds the capture beyond the window.
    log.clear();
    r->logMoves = true;
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::pump(20);
    moveTo(400, 300);
    // Root (400, 300) lies outside the 300 × 200 window, yet the recorder still gets the move, at
    // local (350, 250), because the press holds the capture.
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "move 350,250 f8"); })) << joined(log);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "up0 350,250 f0"); })) << joined(log);
    // The release ends the capture.
    EXPECT_EQ(root()->captureControl(), nullptr);
}

// At scale 2 the same root point gives the same local point (10, 20) as at scale 1: handlers see
// units, not pixels.
TEST_F(WindowsWindowTest, MousePointsAreInUnitsAtScaleTwo) {
    open(2.0f);
    recorder(Rect(50, 50, 150, 150));
    settle();
    moveTo(60, 70);
    wintest::pump(30);
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "up0 10,20 f0"); })) << joined(log);
}

TEST_F(WindowsWindowTest, WheelNotchesScrollThreeLinesOrHorizontally) {
    open();
    Recorder* r = recorder(Rect(0, 0, 300, 200));
    settle();
    moveTo(100, 100);
    wintest::pump(30);
    wintest::wheel(WHEEL_DELTA);
    // One vertical notch scrolls 30 units, and a horizontal notch 25.
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "scroll 0,30 f0"); })) << joined(log);
    EXPECT_GT(r->lastSpeed.y, 0.0f);
    EXPECT_LE(r->lastSpeed.y, 0.1f) << "notches per ms over at least 10 ms";
    log.clear();
    wintest::wheel(-WHEEL_DELTA, true);
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "scroll -25,0 f0"); })) << joined(log);
    // Shift and Ctrl with the vertical wheel scroll horizontally and leave the flags.
    log.clear();
    wintest::key(VK_SHIFT, true);
    wintest::key(VK_CONTROL, true);
    wintest::wheel(WHEEL_DELTA);
    // The result is kept and checked only after Shift and Ctrl are released, so a failure cannot
    // leave the modifiers held for later tests.
    const bool horizontal = wintest::pumpUntil([&] { return contains(log, "scroll 25,0 f0"); });
    wintest::key(VK_CONTROL, false);
    wintest::key(VK_SHIFT, false);
    wintest::pump(20);
    EXPECT_TRUE(horizontal) << joined(log);
}

// The system's wheel setting gives the lines of a notch; a page per notch (WHEEL_PAGESCROLL)
// scrolls by the largest step, 100 lines, in the wheel's direction.
TEST_F(WindowsWindowTest, WheelSettingGivesTheLinesOfANotchAndAPageTheLargestStep) {
    // 5 lines per notch give 50 units, which is 10 per line. A page per notch gives 100 lines, or
    // 1000 units, with the sign of the delta.
    const struct {
        UINT lines;
        int delta;
        const char* scroll;
    } cases[] = {{5, WHEEL_DELTA, "scroll 0,50 f0"},
                 {WHEEL_PAGESCROLL, WHEEL_DELTA, "scroll 0,1000 f0"},
                 {WHEEL_PAGESCROLL, -WHEEL_DELTA, "scroll 0,-1000 f0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scroll);
        wintest::WheelLines setting(c.lines);
        ASSERT_TRUE(setting.set());
        // Each case opens its own window after the setting is in place, and closes it at the end
        // with ui.reset(), so the next case starts fresh.
        open();
        recorder(Rect(0, 0, 300, 200));
        settle();
        moveTo(100, 100);
        wintest::pump(30);
        wintest::wheel(c.delta);
        EXPECT_TRUE(wintest::pumpUntil([&] { return contains(log, c.scroll); })) << joined(log);
        ui.reset();
        log.clear();
    }
}

TEST_F(WindowsWindowTest, ModifierKeysReachTheHoveredControlWithoutAMove) {
    open();
    Recorder* r = recorder(Rect(0, 0, 300, 200));
    settle();
    moveTo(40, 50);
    // Waits until the recorder is hovered, because a modifier change is passed on to the hovered
    // control.
    ASSERT_TRUE(wintest::pumpUntil([&] { return root()->hoverChild() != nullptr; }));
    r->logMoves = true;
    wintest::key(VK_CONTROL, true);
    // Pressing Ctrl with no pointer motion must produce a move at the same point carrying f4, and
    // releasing it one with f0.
    const bool ctrl = wintest::pumpUntil([&] { return contains(log, "move 40,50 f4"); }, 2000);
    wintest::key(VK_CONTROL, false);
    EXPECT_TRUE(ctrl) << joined(log);
    EXPECT_TRUE(wintest::pumpUntil([&] { return contains(log, "move 40,50 f0"); }, 2000)) << joined(log);
}

// Where the system sends the wheel to the window under the pointer (the setting wine lacks is
// answered here), the keyboard stays with the host.
TEST_F(WindowsWindowTest, KeyboardStaysWithTheHostAfterAClick) {
    // Answers the wheel-routing query for this module with routing to the window under the
    // pointer.
    wintest::WheelRouting routing(GetModuleHandleW(nullptr), MOUSEWHEEL_ROUTING_MOUSE_POS);
    ASSERT_TRUE(routing.installed());
    open();
    recorder(Rect(0, 0, 300, 200));
    settle();
    moveTo(40, 50);
    wintest::pump(20);
    wintest::mouseButton(MOUSEEVENTF_LEFTDOWN);
    wintest::mouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "up0 40,50 f0"); })) << joined(log);
    // The click reaches the recorder, but the keyboard focus stays on the host's window.
    EXPECT_EQ(GetFocus(), host->window);
    wintest::tap(VK_LEFT);
    ASSERT_TRUE(wintest::pumpUntil([&] { return !host->keys.empty(); }));
    // The arrow key goes to the host, and the editor never logs it as key 4.
    EXPECT_FALSE(contains(log, "key4 0")) << joined(log);
}

// Where the system sends the wheel to the window with the keyboard (routing 0 or 1, or a system
// older than the setting, whose query fails), the window takes the keyboard as it opens, or the
// wheel would never reach its controls.
TEST_F(WindowsWindowTest, WindowTakesTheKeyboardWhereTheWheelGoesToTheKeyboard) {
    // -1 stands for a system whose query fails. Focus is put on the host before each open so that
    // the move to the editor window can be seen.
    for (const int answer : {MOUSEWHEEL_ROUTING_FOCUS, MOUSEWHEEL_ROUTING_HYBRID, -1}) {
        SCOPED_TRACE(answer);
        wintest::WheelRouting routing(GetModuleHandleW(nullptr), answer);
        ASSERT_TRUE(routing.installed());
        SetFocus(host->window);
        open();
        EXPECT_TRUE(wintest::pumpUntil([&] { return GetFocus() == window(); }));
        ui.reset();
    }
}

TEST_F(WindowsWindowTest, KeysAndCharactersReachTheFocusChainWhenTheWindowHasTheKeyboard) {
    open();
    Recorder* r = recorder(Rect(0, 0, 300, 200));
    settle();
    r->setFocusChild(nullptr); // the recorder ends the focus path from the root
    // A host that gives the editor window the keyboard.
    SetFocus(window());
    wintest::pump(20);
    struct Case {
        WORD virtualKey;
        const char* entry;
    };
    // Arrows map to keys 2 to 5, then Delete 6, Home 7, End 8 and Escape 9, each with character 0.
    // 'A' without Shift gives key 1 with character 97.
    const Case cases[] = {{VK_UP, "key2 0"},     {VK_DOWN, "key3 0"}, {VK_LEFT, "key4 0"},
                          {VK_RIGHT, "key5 0"},  {VK_DELETE, "key6 0"}, {VK_HOME, "key7 0"},
                          {VK_END, "key8 0"},    {VK_ESCAPE, "key9 0"}, {'A', "key1 97"}};
    for (const Case& c : cases) {
        wintest::tap(c.virtualKey);
        EXPECT_TRUE(wintest::pumpUntil([&] { return contains(log, c.entry); }, 2000)) << c.entry << ": " << joined(log);
    }
    // A character no control takes and every other key go on to the host's window.
    host->keys.clear();
    // The recorder logs 'q' as "key1 113" but declines it, so at least two of the host's messages
    // must carry 'Q'.
    wintest::tap('Q');
    ASSERT_TRUE(wintest::pumpUntil([&] { return contains(log, "key1 113"); })) << joined(log);
    ASSERT_TRUE(wintest::pumpUntil([&] {
        return std::count_if(host->keys.begin(), host->keys.end(),
                             [](const auto& k) { return k.second == static_cast<WPARAM>('Q'); }) >= 2;
    }));
    // A key with no mapping reaches the host as its own WM_KEYDOWN.
    wintest::tap(VK_F5);
    EXPECT_TRUE(wintest::pumpUntil([&] {
        return std::find(host->keys.begin(), host->keys.end(), std::pair<UINT, WPARAM>(WM_KEYDOWN, VK_F5)) !=
               host->keys.end();
    }));
}

// ---- Timers ----

TEST_F(WindowsWindowTest, TimersGetNumbersFromTwoAndFireOnTheUIThread) {
    open();
    std::unique_ptr<gui::Timer> a(ui->createTimer());
    std::unique_ptr<gui::Timer> b(ui->createTimer());
    int firedA = 0;
    int firedB = 0;
    bool otherThread = false;
    const DWORD uiThread = GetCurrentThreadId();
    a->firedEvent.setHandlerFunc([&](void*) {
        ++firedA;
        // Set if any firing runs on a thread other than the test's, which is the UI thread.
        otherThread |= GetCurrentThreadId() != uiThread;
    });
    b->firedEvent.setHandlerFunc([&](void*) { ++firedB; });
    a->interval = 20;
    b->interval = 30;
    a->start();
    b->start();
    // Timer numbers start at 2 and follow the order of start: a gets 2, b gets 3.
    EXPECT_EQ(static_cast<gui::WindowsTimer*>(a.get())->number, 2);
    EXPECT_EQ(static_cast<gui::WindowsTimer*>(b.get())->number, 3);
    ASSERT_TRUE(wintest::pumpUntil([&] { return firedA >= 3 && firedB >= 2; }));
    EXPECT_FALSE(otherThread);
    // Stopped, it fires no more; restarted, it keeps its number.
    a->stop();
    // The pump lets any firing already queued arrive before the count is fixed.
    wintest::pump(10);
    const int stoppedAt = firedA;
    wintest::pump(80);
    EXPECT_EQ(firedA, stoppedAt);
    a->start();
    EXPECT_EQ(static_cast<gui::WindowsTimer*>(a.get())->number, 2);
    EXPECT_TRUE(wintest::pumpUntil([&] { return firedA > stoppedAt; }));
    // An interval of 0 leaves it stopped even when enabled.
    a->interval = 0;
    wintest::pump(10);
    const int zeroAt = firedA;
    wintest::pump(60);
    EXPECT_EQ(firedA, zeroAt);
    // A change made on another thread applies on the UI thread.
    std::thread([&] { a->interval = 15; }).join();
    EXPECT_TRUE(wintest::pumpUntil([&] { return firedA > zeroAt + 1; }));
    EXPECT_FALSE(otherThread);
}

TEST_F(WindowsWindowTest, HousekeepingDrainsPostedMessagesOnTheUIThread) {
    open();
    struct Listener : gui::UserInterface::Listener {
        void filesDropped(Point, const std::string&) override {}
        void message(std::int32_t code, std::int32_t value) override {
            got = code * 1000 + value;
            thread = GetCurrentThreadId();
        }
        void helpText(const std::string&) override {}
        int got = 0;
        DWORD thread = 0;
    } listener;
    ui->addListener(&listener);
    // Posted from another thread, the item must arrive through the UI thread's message handling as
    // message(7, 42), recorded as 7042.
    std::thread([&] { ui->postQueueItem(gui::UserInterface::UIQueue, 7, 42); }).join();
    EXPECT_TRUE(wintest::pumpUntil([&] { return listener.got == 7042; }));
    EXPECT_EQ(listener.thread, GetCurrentThreadId());
    ui->removeListener(&listener);
}

// ---- Dropped files ----

// A drop as the shell hands it to a window: a DROPFILES block with wide names.
HGLOBAL makeDrop(POINT at, const std::vector<std::wstring>& files) {
    // One wide character for each name's terminator plus one more to end the list. Three names of
    // 10, 13 and 12 characters need 1 + 11 + 14 + 13 = 39. GMEM_ZEROINIT supplies that final zero,
    // because the copies write only the names and their own terminators.
    std::size_t chars = 1;
    for (const auto& f : files) chars += f.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    // The names start right after the header, as wide strings, because fWide is set.
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = at;
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const auto& f : files) {
        std::memcpy(names, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
        names += f.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

TEST_F(WindowsWindowTest, DroppedFilesGiveTheFirstPathWhereTheyFell) {
    // At scale 2, the drop at client pixel (100, 60) must arrive at point (50, 30).
    open(2.0f);
    struct Listener : gui::UserInterface::Listener {
        void filesDropped(Point p, const std::string& path) override { drops.push_back({p, path}); }
        void message(std::int32_t, std::int32_t) override {}
        void helpText(const std::string&) override {}
        std::vector<std::pair<Point, std::string>> drops;
    } listener;
    ui->addListener(&listener);
    ui->acceptDroppedFiles = true;
    // Setting acceptDroppedFiles turns the window's WS_EX_ACCEPTFILES style on, and clearing it
    // turns the style off.
    EXPECT_NE(GetWindowLongPtrW(window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    PostMessageW(window(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(makeDrop(POINT{100, 60}, {L"C:\\Presets\\\u00c9t\u00e9 \u266b.qvp",
                                                                     L"C:\\second.qvp", L"C:\\third.qvp"})),
                 0);
    ASSERT_TRUE(wintest::pumpUntil([&] { return !listener.drops.empty(); }));
    wintest::pump(20);
    ASSERT_EQ(listener.drops.size(), 1u) << "only the first of three files";
    // The non-ASCII wide path must arrive as its UTF-8 bytes, and only the first of the three
    // names is reported.
    EXPECT_EQ(listener.drops[0].second, "C:\\Presets\\\xc3\x89t\xc3\xa9 \xe2\x99\xab.qvp");
    EXPECT_EQ(listener.drops[0].first, Point(50, 30)) << "client pixels over the scale";
    ui->acceptDroppedFiles = false;
    EXPECT_EQ(GetWindowLongPtrW(window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    ui->removeListener(&listener);
}

// ---- Windows, class and lifetime ----

TEST_F(WindowsWindowTest, TheWindowClassLivesWhileAnyEditorWindowDoes) {
    // Nothing may be left over from earlier tests: no windows counted and no class registered.
    ASSERT_EQ(gui::uiWindowCount(), 0);
    EXPECT_FALSE(gui::uiWindowClassRegistered());
    open();
    gui::WindowsInterface::Setup setup;
    setup.hostWindow = host->window;
    setup.rect = Rect(320, 20, 420, 120);
    setup.accelerationMode = 0;
    auto second = std::make_unique<gui::WindowsInterface>(setup);
    ASSERT_TRUE(second->isValid());
    EXPECT_EQ(gui::uiWindowCount(), 2);
    EXPECT_TRUE(gui::uiWindowClassRegistered());
    wchar_t name[64] = {};
    GetClassNameW(window(), name, 64);
    EXPECT_STREQ(name, L"QV_UIWindow");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(reinterpret_cast<HINSTANCE>(GetClassLongPtrW(window(), GCLP_HMODULE)), L"QV_UIWindow", &wc));
    // Without CS_DBLCLKS, Windows sends no double-click messages, which the click test relies on.
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_OWNDC | CS_DBLCLKS));
    // The class stays registered until the last of the two windows is gone, and opening again
    // registers it anew.
    ui.reset();
    second.reset();
    EXPECT_EQ(gui::uiWindowCount(), 0);
    EXPECT_FALSE(gui::uiWindowClassRegistered());
    open();
    EXPECT_TRUE(gui::uiWindowClassRegistered());
}

TEST_F(WindowsWindowTest, HostWindowDestroyedBeforeTheEditor) {
    open();
    buildTree(*ui, root());
    std::unique_ptr<gui::Timer> timer(ui->createTimer());
    timer->interval = 10;
    timer->start();
    settle();
    // Destroying the host's window also destroys the child editor window, which leaves the count
    // at 0 while ui still exists.
    DestroyWindow(host->window);
    host->window = nullptr;
    wintest::pump(30);
    EXPECT_TRUE(ui->windowControl()->hostedWindowGone());
    EXPECT_EQ(gui::uiWindowCount(), 0) << "the destroyed window left the count";
    // The editor goes on and is destroyed later without touching the gone window.
    {
        // Invalidating and changing the timer after the loss must not reach the destroyed window.
        // The lock is released before pumping.
        gui::RootControl::LockGuard lock(root());
        root()->invalidate(root()->localRect());
        timer->interval = 20;
    }
    wintest::pump(30);
    timer.reset();
    ui.reset();
    EXPECT_EQ(gui::uiWindowCount(), 0);
    EXPECT_FALSE(gui::uiWindowClassRegistered());
}

TEST_F(WindowsWindowTest, FullScreenCoversTheMonitorAndEscapeOrClosingLeavesIt) {
    open();
    buildTree(*ui, root());
    settle();
    HWND embedded = window();
    {
        gui::RootControl::LockGuard lock(root());
        root()->fullScreen = true;
    }
    settle();
    // Full screen shows the tree in a second window while the embedded one is kept, which makes
    // the count 2.
    ASSERT_NE(window(), embedded);
    EXPECT_EQ(ui->windowControl()->embeddedWindow(), embedded);
    RECT r{};
    GetWindowRect(window(), &r);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
    // The full-screen window is one pixel taller than the screen.
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYSCREEN) + 1) << "one pixel taller";
    EXPECT_EQ(gui::uiWindowCount(), 2);
    // Closing the full-screen window clears fullScreen and returns to the embedded window, which
    // is again the only one counted.
    SendMessageW(window(), WM_CLOSE, 0, 0);
    settle();
    EXPECT_FALSE(root()->fullScreen.get());
    EXPECT_EQ(window(), embedded);
    EXPECT_EQ(gui::uiWindowCount(), 1);
}

TEST(WindowsScaleTest, MonitorDensitiesGiveScaleSteps) {
    struct Case {
        float dpi;
        float scale;
    };
    // The densities map to fixed steps: 96, 120, 144 and 192 dpi give 1, 1.25, 1.5 and 2. 110 dpi,
    // about 1.15 times 96, still gives 1.0, while 235 dpi, about 2.45 times 96, gives 2.5.
    for (const Case c : {Case{96, 1.0f}, Case{144, 1.5f}, Case{120, 1.25f}, Case{110, 1.0f}, Case{235, 2.5f},
                         Case{192, 2.0f}}) {
        EXPECT_FLOAT_EQ(gui::scaleForDpi(c.dpi), c.scale) << c.dpi;
    }
    // Depends on the monitors present, so only the range 1 to 3 is checked.
    const float smallest = gui::smallestMonitorScale();
    EXPECT_GE(smallest, 1.0f);
    EXPECT_LE(smallest, 3.0f);
}

TEST_F(WindowsWindowTest, HostScaleWinsOverTheMonitorsAndTheForcedScaleOverTheHost) {
    open(2.0f);
    // With no forced scale, the backing uses the host's scale, and the window control records it.
    EXPECT_FLOAT_EQ(ui->deviceBacking().scale(), 2.0f);
    EXPECT_FLOAT_EQ(ui->windowControl()->hostScale, 2.0f);
    ui.reset();
    gui::WindowsInterface::Setup setup;
    setup.hostWindow = host->window;
    setup.rect = Rect(0, 0, 100, 100);
    setup.hostScale = 2.0f;
    setup.forcedScale = 1.5f;
    setup.accelerationMode = 0;
    ui = std::make_unique<gui::WindowsInterface>(setup);
    // A forced scale of 1.5 overrides the host's 2, and the window control then reports a host
    // scale of 0.
    EXPECT_FLOAT_EQ(ui->deviceBacking().scale(), 1.5f);
    EXPECT_FLOAT_EQ(ui->windowControl()->hostScale, 0.0f);
}

} // namespace
