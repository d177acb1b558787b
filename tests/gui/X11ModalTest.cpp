// Popup menus, message boxes and the desktop's double-click settings of the X11 window
// layer, under the tests' Xvfb. A menu or a box returns at once and waits for the user while
// the test's thread turns the host's loop; a driver thread with a connection of its own finds
// the windows they show and plays the user through XTEST.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "X11TestSupport.h"
#include "gui/Menu.h"
#include "gui/Timer.h"
#include "gui/draw/Bitmap.h"
#include "gui/draw/Canvas.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11DesktopSettings.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11MenuTracker.h"
#include "gui/x11/X11MessageBox.h"
#include "gui/x11/X11PopupMenu.h"
#include "gui/x11/X11Window.h"

namespace {

using gui::IntRect;
using gui::MenuEntry;
using gui::MenuItem;
using gui::MenuSession;
using gui::MessageBoxAnswer;
using gui::MessageBoxPanel;
using gui::Point;
using gui::Rect;
using x11test::Frame;

// A control that logs the presses it gets.
class PressLog : public gui::Control {
public:
    PressLog(gui::UserInterface* ui, std::vector<std::string>* log) : Control(ui), log_(log) {}
    void paint(gui::Canvas& canvas) override { canvas.fillRect(localRect(), gui::Color(90, 90, 160)); }
    void mouseDown(int button, Point p, int flags) override {
        log_->push_back("down " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) +
                        " f" + std::to_string(flags));
        Control::mouseDown(button, p, flags);
    }

private:
    std::vector<std::string>* log_;
};

// The user, on a connection of its own, used only by the driver thread.
class Driver {
public:
    explicit Driver(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}
    ~Driver() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    Display* display() const { return display_; }

    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    void clickAt(int x, int y, unsigned number = 1) {
        moveTo(x, y);
        button(number, true);
        button(number, false);
    }
    void tap(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

    // The viewable popup-menu windows on the screen, bottom to top.
    std::vector<Window> popupWindows() {
        const Atom typeAtom = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
        const Atom popup = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        std::vector<Window> result;
        for (Window w : viewableTopWindows()) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, w, typeAtom, 0, 1, False, XA_ATOM, &type, &format, &count, &remaining,
                                   &data) == Success &&
                data != nullptr) {
                if (count == 1 && *reinterpret_cast<Atom*>(data) == popup) result.push_back(w);
                XFree(data);
            }
        }
        return result;
    }
    // The viewable top-level window titled `title`, 0 when none.
    Window windowTitled(const std::string& title) {
        for (Window w : viewableTopWindows()) {
            char* name = nullptr;
            if (XFetchName(display_, w, &name) != 0 && name != nullptr) {
                const bool match = title == name;
                XFree(name);
                if (match) return w;
            }
        }
        return 0;
    }
    // As long as x11test::pumpUntil waits for the editor's side.
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Until the menu holds the pointer and the keyboard (only then does input reach it).
    // This client takes the keyboard, as another program may hold it for a moment.
    bool holdKeyboard() {
        const int result = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                                         CurrentTime);
        XSync(display_, False);
        return result == GrabSuccess;
    }
    void releaseKeyboard() {
        XUngrabKeyboard(display_, CurrentTime);
        XSync(display_, False);
    }
    bool waitForGrab() {
        const Window root = DefaultRootWindow(display_);
        return waitFor([&] {
            const int pointer = XGrabPointer(display_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            if (pointer == GrabSuccess) XUngrabPointer(display_, CurrentTime);
            const int keyboard = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (keyboard == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
            XSync(display_, False);
            return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed;
        });
    }
    bool waitForFocus(Window w) {
        return waitFor([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            return focus == w;
        });
    }
    IntRect geometry(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        return IntRect(a.x, a.y, a.x + a.width, a.y + a.height);
    }
    Frame frame(Window w) {
        const IntRect r = geometry(w);
        return x11test::grab(display_, w, 0, 0, r.width(), r.height());
    }
    // Waits until the window shows exactly the expected pixels (it may be mapped a moment
    // before its pixels arrive); answers the last frame read.
    Frame frameWhenEqual(Window w, const Frame& expected) {
        Frame last;
        waitFor([&] {
            last = frame(w);
            return last.pixels == expected.pixels && last.width == expected.width;
        });
        return last;
    }

private:
    std::vector<Window> viewableTopWindows() {
        std::vector<Window> result;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return result;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, children[i], &a) != 0 && a.map_state == IsViewable)
                result.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return result;
    }

    Display* display_;
};

Frame frameOf(const gui::Bitmap& b) {
    Frame f;
    f.width = b.pixelWidth();
    f.height = b.pixelHeight();
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels.push_back(b.pixelAt(x, y) & 0xFFFFFF);
    return f;
}

// Pixels that differ, leaving out those inside `covered` (frame coordinates); -1 for
// frames of different sizes.
int differingPixels(const Frame& a, const Frame& b, IntRect covered = IntRect()) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (covered.contains({x, y})) continue;
            n += a.at(x, y) != b.at(x, y);
        }
    }
    return n;
}

// A 10 ms timer on `owner` that counts its firings and notes the lock depth of `watched`'s
// tree each time: shows that an editor keeps running, and its tree unlocked, while a modal
// window waits.
struct TimerProbe {
    TimerProbe(gui::UserInterface* owner, gui::RootControl* watched) : timer(owner->createTimer()) {
        timer->interval = 10;
        timer->firedEvent.addHandlerFunc([this, watched](void*) {
            ++firings;
            lockDepthSeen = watched->lockDepth();
        });
        timer->enabled = true;
    }
    std::unique_ptr<gui::Timer> timer;
    int firings = 0;
    int lockDepthSeen = -1;
};

struct X11ModalTest : ::testing::Test {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<x11test::Host> host;
    std::unique_ptr<gui::X11Interface> ui;
    std::unique_ptr<Driver> driver;
    std::thread driverThread;

    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.error();
        host = std::make_unique<x11test::Host>(server.displayName());
        ASSERT_NE(host->display, nullptr);
        driver = std::make_unique<Driver>(server.displayName());
        ASSERT_NE(driver->display(), nullptr);
        // Nothing of ours under the pointer when a window opens.
        driver->moveTo(1270, 1010);
    }
    void TearDown() override {
        if (driverThread.joinable()) driverThread.join();
        ui.reset();
    }
    std::unique_ptr<gui::X11Interface> open(float hostScale, Rect rect = Rect(10, 20, 310, 220)) {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = rect;
        setup.hostScale = hostScale;
        auto made = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        EXPECT_TRUE(made->isValid());
        made->runFor(30);
        return made;
    }
    // The host's loop (the editor's descriptor and timer) while a menu or a box waits for the
    // user, until it has closed.
    bool pumpWhileOpen() {
        return x11test::pumpUntil([&] { ui->runFor(5); }, [&] { return !ui->modalOpen(); }, 5000);
    }

    // The host's own part of its loop: a 10 ms timer of its own and the events of its own
    // window (property changes the driver makes on it), counted while the editor's menu or
    // box is open; the editors' descriptors and timers are served in the same loop.
    struct HostLoop {
        std::atomic<int> windowEvents{0};
        int ticksWhileOpen = 0;
        Atom mark = 0;
    };
    HostLoop hostLoop;
    void watchHostWindow() {
        hostLoop.mark = XInternAtom(host->display, "TORVEX_TEST_MARK", False);
        XSelectInput(host->display, host->window, PropertyChangeMask);
        XSync(host->display, False);
    }
    // Driver side: an event for the host's window; true once the host's loop has seen it.
    bool pokeHostWindow(Driver& d) {
        const int before = hostLoop.windowEvents.load();
        long value = before;
        XChangeProperty(d.display(), host->window, hostLoop.mark, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(d.display(), False);
        return d.waitFor([&] { return hostLoop.windowEvents.load() > before; }, 1000);
    }
    bool turnHostLoop(const std::vector<gui::X11Interface*>& editors) {
        auto nextTick = std::chrono::steady_clock::now();
        return x11test::pumpUntil(
            [&] {
                while (XPending(host->display) > 0) {
                    XEvent e{};
                    XNextEvent(host->display, &e);
                    if (e.type == PropertyNotify && e.xproperty.atom == hostLoop.mark) ++hostLoop.windowEvents;
                }
                if (std::chrono::steady_clock::now() >= nextTick) {
                    nextTick += std::chrono::milliseconds(10);
                    if (ui->modalOpen()) ++hostLoop.ticksWhileOpen;
                }
                for (gui::X11Interface* editor : editors) editor->processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] { return !ui->modalOpen(); }, 5000);
    }
    // The user's part runs on the driver thread while the test's thread turns the host's loop.
    void play(std::function<void(Driver&)> script) {
        driverThread = std::thread([this, script = std::move(script)] { script(*driver); });
    }
    void finishPlay() {
        if (driverThread.joinable()) driverThread.join();
    }
    // Screen pixels of a point in the editor window's logical coordinates.
    std::pair<int, int> screenPoint(Point p) const {
        const IntRect w = gui::windowScreenRect(*ui->connection(), ui->windowControl()->window());
        const float s = ui->deviceBacking().scale();
        return {w.left + static_cast<int>(p.x * s), w.top + static_cast<int>(p.y * s)};
    }
};

// ---- Popup menus ----

struct MenuShown {
    std::vector<std::string> chosen;
};

// The menu of the popup tests: "Load & Save", "Two", a separator, "More" with two sub-items.
struct X11MenuTest : X11ModalTest {
    std::unique_ptr<gui::PopupMenu> menu;
    std::vector<std::string> chosen;
    const Rect opener{30, 40, 110, 60};

    MenuItem* add(gui::Menu& parent, const std::string& title) {
        auto* item = new MenuItem(title);
        item->chosenEvent.addHandlerFunc([this, item](void*) { chosen.push_back(item->title.get()); });
        parent.insertItem(parent.itemCount(), item);
        return item;
    }
    void build() {
        menu.reset(ui->platformDelegate()->createPopupMenu());
        add(*menu, "Load & Save");
        add(*menu, "Two");
        menu->addSeparator();
        MenuItem* more = add(*menu, "More");
        add(*more, "Inner A");
        add(*more, "Inner B");
    }
    // What the menu shows, as the popup copies it.
    static std::vector<MenuEntry> entries() {
        const auto entry = [](int command, const std::string& title) {
            MenuEntry e;
            e.command = command;
            e.title = title;
            e.separator = title == "-";
            return e;
        };
        std::vector<MenuEntry> list{entry(1, "Load & Save"), entry(2, "Two"), entry(3, "-"), entry(4, "More")};
        list[3].submenu = {entry(5, "Inner A"), entry(6, "Inner B")};
        return list;
    }
    // The same menu laid out and painted offscreen on the editor's backing.
    std::unique_ptr<MenuSession> reference() {
        return std::make_unique<MenuSession>(entries(), Point(opener.left, opener.bottom), &ui->deviceBacking(),
                                             ui->menuTracker()->screenArea(), opener.top);
    }
    static Point rowCentre(const MenuSession& s, int panel, int row) {
        const MenuSession::Panel& p = s.panel(panel);
        const Rect& r = p.rows[static_cast<std::size_t>(row)].rect;
        return Point(p.frame.left + (r.left + r.right) / 2, p.frame.top + (r.top + r.bottom) / 2);
    }
    Frame painted(MenuSession& s, int panel) {
        gui::Bitmap b(&ui->deviceBacking());
        s.paintPanel(panel, b);
        return frameOf(b);
    }
};

// Opened at scale 1.5: the menu panel, then its submenu, each in a popup window of its own
// at its place, pixel for pixel what the menu paints offscreen; a click in the submenu chooses
// its item and the windows go away. Writes popup-menu.png and popup-submenu.png for a look.
TEST_F(X11MenuTest, PanelsShowInPopupWindowsAndTheClickedItemIsChosen) {
    ui = open(1.5f);
    build();
    auto ref = reference();
    const Frame firstPanel = painted(*ref, 0);
    const IntRect firstFrame = ref->panelFrame(0);
    const Point more = rowCentre(*ref, 0, 3);
    ref->pointerMoved(more);
    ASSERT_EQ(ref->panelCount(), 2);
    const Frame moreLit = painted(*ref, 0);
    const Frame submenu = painted(*ref, 1);
    const IntRect subFrame = ref->panelFrame(1);
    const auto [moreX, moreY] = screenPoint(more);
    const auto [innerX, innerY] = screenPoint(rowCentre(*ref, 1, 1));
    const IntRect window = gui::windowScreenRect(*ui->connection(), ui->windowControl()->window());

    struct Seen {
        int windowsAtFirst = 0;
        IntRect first, second;
        Frame firstShown, litShown, subShown;
    } seen;
    play([&](Driver& d) {
        std::vector<Window> shown;
        if (!d.waitFor([&] { return (shown = d.popupWindows()).size() == 1; })) return;
        seen.windowsAtFirst = static_cast<int>(shown.size());
        d.waitForGrab();
        seen.first = d.geometry(shown[0]);
        seen.firstShown = d.frameWhenEqual(shown[0], firstPanel);
        d.moveTo(moreX, moreY);
        if (!d.waitFor([&] { return (shown = d.popupWindows()).size() == 2; })) return;
        seen.second = d.geometry(shown[1]);
        seen.litShown = d.frame(shown[0]);
        seen.subShown = d.frameWhenEqual(shown[1], submenu);
        d.clickAt(innerX, innerY);
    });
    menu->popup(opener);
    EXPECT_TRUE(pumpWhileOpen());
    finishPlay();

    EXPECT_EQ(chosen, (std::vector<std::string>{"Inner B"}));
    ASSERT_EQ(seen.windowsAtFirst, 1);
    EXPECT_EQ(seen.first, IntRect(window.left + firstFrame.left, window.top + firstFrame.top,
                                  window.left + firstFrame.left + firstPanel.width,
                                  window.top + firstFrame.top + firstPanel.height));
    EXPECT_EQ(seen.second.left, window.left + subFrame.left);
    EXPECT_EQ(seen.second.top, window.top + subFrame.top);
    EXPECT_EQ(differingPixels(seen.firstShown, firstPanel), 0);
    // The submenu overlaps its parent a little, and a window's pixels read back are the screen's.
    IntRect overlap = seen.second;
    overlap.offset(-seen.first.left, -seen.first.top);
    EXPECT_EQ(differingPixels(seen.litShown, moreLit, overlap), 0);
    EXPECT_EQ(differingPixels(seen.subShown, submenu), 0);
    x11test::writePng(seen.litShown, "popup-menu");
    x11test::writePng(seen.subShown, "popup-submenu");
    EXPECT_TRUE(ui->menuTracker()->windows().empty());
    XSync(host->display, False);
    EXPECT_TRUE(driver->popupWindows().empty()) << "the popup windows are gone";
}

// Every way of ending a menu: the item it chooses (none for a dismissal).
TEST_F(X11MenuTest, PointerAndKeysChooseOrDismiss) {
    ui = open(1.0f);
    auto ref = reference();
    const auto at = [&](int panel, int row) {
        if (panel == 1) ref->pointerMoved(rowCentre(*ref, 0, 3));
        return screenPoint(rowCentre(*ref, panel, row));
    };
    const auto [sepX, sepY] = at(0, 2);
    const auto [moreX, moreY] = at(0, 3);
    const auto [innerAX, innerAY] = at(1, 0);
    const auto [openerX, openerY] = screenPoint(Point(opener.left + 5, opener.top + 5));
    const auto [farX, farY] = screenPoint(Point(280, 190));

    struct Case {
        const char* what;
        std::function<void(Driver&)> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Escape", [&](Driver& d) { d.tap(XK_Escape); }, {}},
        {"click outside", [&](Driver& d) { d.clickAt(farX, farY); }, {}},
        {"right click outside", [&](Driver& d) { d.clickAt(farX, farY, 3); }, {}},
        {"click on the opening button", [&](Driver& d) { d.clickAt(openerX, openerY); }, {}},
        {"down, down, Enter", [&](Driver& d) { d.tap(XK_Down); d.tap(XK_Down); d.tap(XK_Return); }, {"Two"}},
        // Another client held the keyboard as the menu opened, and lets it go: the menu takes
        // it then, and the keys reach the menu.
        {"keys after another client's keyboard grab", [&](Driver& d) {
             d.releaseKeyboard();
             d.waitForGrab();
             d.tap(XK_Down);
             d.tap(XK_Return);
         },
         {"Load & Save"}},
        {"a separator takes no click, Escape then",
         [&](Driver& d) {
             d.clickAt(sepX, sepY);
             d.tap(XK_Escape);
         },
         {}},
        {"Escape closes the submenu first",
         [&](Driver& d) {
             d.moveTo(moreX, moreY); // opens the submenu
             d.waitFor([&] { return d.popupWindows().size() == 2; });
             d.tap(XK_Escape);
             d.tap(XK_Down);
             d.tap(XK_Return);
         },
         {"Load & Save"}},
        {"up to the last item, right arrow into its submenu, Enter", [&](Driver& d) {
             d.tap(XK_Up);
             d.tap(XK_Right);
             d.tap(XK_Return);
         },
         {"Inner A"}},
        {"click in the submenu", [&](Driver& d) {
             d.moveTo(moreX, moreY);
             d.waitFor([&] { return d.popupWindows().size() == 2; });
             d.clickAt(innerAX, innerAY);
         },
         {"Inner A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        chosen.clear();
        driver->moveTo(1270, 1010);
        const bool othersKeyboard = std::string(c.what) == "keys after another client's keyboard grab";
        if (othersKeyboard) {
            ASSERT_TRUE(driver->holdKeyboard());
        }
        play([&](Driver& d) {
            if (!d.waitFor([&] { return d.popupWindows().size() == 1; })) return;
            if (!othersKeyboard) d.waitForGrab();
            c.steps(d);
        });
        menu->popup(opener);
        EXPECT_TRUE(pumpWhileOpen());
        finishPlay();
        EXPECT_EQ(chosen, c.expected);
        ui->runFor(20);
    }
}

// An editor at the bottom of the screen: the menu would leave the screen below its button,
// so it opens above it, and a submenu that would leave it on the right opens to the left.
TEST_F(X11MenuTest, MenusStayOnTheScreen) {
    host = std::make_unique<x11test::Host>(server.displayName(), 1280, 1024);
    ui = open(1.0f, Rect(1100, 944, 1280, 1024));
    build();
    const Rect button(20, 40, 100, 60); // the editor's last pixels are the screen's
    const IntRect editor = gui::windowScreenRect(*ui->connection(), ui->windowControl()->window());
    const auto [moreX, moreY] = [&] {
        MenuSession ref(entries(), Point(button.left, button.bottom), &ui->deviceBacking(),
                        ui->menuTracker()->screenArea(), button.top);
        return screenPoint(rowCentre(ref, 0, 3));
    }();
    IntRect first;
    IntRect second;
    play([&](Driver& d) {
        std::vector<Window> shown;
        if (!d.waitFor([&] { return (shown = d.popupWindows()).size() == 1; })) return;
        d.waitForGrab();
        first = d.geometry(shown[0]);
        d.moveTo(moreX, moreY);
        if (d.waitFor([&] { return (shown = d.popupWindows()).size() == 2; })) second = d.geometry(shown[1]);
        d.tap(XK_Escape);
        d.tap(XK_Escape);
    });
    menu->popup(button);
    EXPECT_TRUE(pumpWhileOpen());
    finishPlay();
    EXPECT_EQ(first.bottom, editor.top + 40) << "the menu ends where its button begins";
    EXPECT_LE(second.right, 1280);
    EXPECT_LT(second.left, first.left) << "the submenu opens to the left";
    EXPECT_GE(second.left, 0);
}

// The menu holds no loop of its own: popup returns with the menu open, and while it waits for
// the user the host's loop turns (its own timer fires, its window gets its events) and the
// editor's timers run; the item clicked then is chosen when the menu closes.
TEST_F(X11MenuTest, TheHostsLoopKeepsTurningWhileTheMenuIsOpen) {
    ui = open(1.0f);
    build();
    watchHostWindow();
    TimerProbe probe(ui.get(), ui->rootControl());
    auto ref = reference();
    const auto [twoX, twoY] = screenPoint(rowCentre(*ref, 0, 1));
    int hostSaw = 0;
    play([&](Driver& d) {
        if (!d.waitFor([&] { return d.popupWindows().size() == 1; })) return;
        d.waitForGrab();
        for (int i = 0; i < 3; ++i) hostSaw += pokeHostWindow(d) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        d.clickAt(twoX, twoY);
    });
    probe.firings = 0;
    menu->popup(opener);
    EXPECT_TRUE(ui->modalOpen()) << "popup returned with the menu open";
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(turnHostLoop({ui.get()}));
    finishPlay();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Two"}));
    EXPECT_EQ(hostSaw, 3) << "the host's window got its events while the menu was open";
    EXPECT_GE(hostLoop.ticksWhileOpen, 5) << "the host's timer fired while the menu was open";
    EXPECT_GE(probe.firings, 3);
    // The timer ran under the loop's own hold only: nothing keeps the tree locked while the
    // menu is open.
    EXPECT_EQ(probe.lockDepthSeen, 1);
    EXPECT_TRUE(ui->menuTracker()->windows().empty());
}

// A control that opens the menu when pressed, as a button with a menu does.
class MenuOpener : public gui::Control {
public:
    MenuOpener(gui::UserInterface* ui, gui::PopupMenu** menu) : Control(ui), menu_(menu) {}
    void paint(gui::Canvas& canvas) override { canvas.fillRect(localRect(), gui::Color(200, 200, 200)); }
    void mouseDown(int button, Point p, int flags) override {
        Control::mouseDown(button, p, flags);
        if (button == gui::LeftButton && *menu_ != nullptr) {
            ++openings;
            (*menu_)->popup(frame.get());
        }
    }
    int openings = 0;

private:
    gui::PopupMenu** menu_;
};

// Pressed on a control that opens the menu, the button held, dragged onto an item and
// released there: the item is chosen. The release of a plain click on the opener leaves the
// menu open.
TEST_F(X11MenuTest, AMenuOpenedByAPressChoosesWhereTheButtonIsReleased) {
    ui = open(1.0f);
    build();
    gui::PopupMenu* shown = menu.get();
    auto* openerControl = new MenuOpener(ui.get(), &shown);
    openerControl->frame = opener;
    openerControl->setParent(ui->rootControl());
    auto ref = reference();
    const auto [twoX, twoY] = screenPoint(rowCentre(*ref, 0, 1));
    const auto [openerX, openerY] = screenPoint(Point(opener.left + 5, opener.top + 5));
    ui->runFor(30);

    const auto pressOpener = [&](Driver& d) {
        d.moveTo(openerX, openerY);
        d.button(1, true);
    };
    // Press, drag, release on "Two".
    std::atomic<bool> done{false};
    play([&](Driver& d) {
        pressOpener(d);
        if (d.waitFor([&] { return d.popupWindows().size() == 1; })) {
            d.waitForGrab();
            d.moveTo(twoX, twoY);
        }
        d.button(1, false);
        d.waitFor([&] { return done.load(); });
    });
    x11test::pumpUntil([&] { ui->runFor(5); }, [&] { return !chosen.empty(); });
    done = true;
    finishPlay();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Two"}));
    EXPECT_EQ(openerControl->openings, 1);
    EXPECT_FALSE(ui->rootControl()->leftPressInProgress());

    // A click on the opener: the release stays on the opener and the menu stays open until
    // an item is clicked.
    chosen.clear();
    done = false;
    play([&](Driver& d) {
        pressOpener(d);
        if (d.waitFor([&] { return d.popupWindows().size() == 1; })) {
            d.waitForGrab();
            d.button(1, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (d.popupWindows().size() == 1) d.clickAt(twoX, twoY);
        }
        d.waitFor([&] { return done.load(); });
    });
    x11test::pumpUntil([&] { ui->runFor(5); }, [&] { return !chosen.empty(); });
    done = true;
    finishPlay();
    EXPECT_EQ(chosen, (std::vector<std::string>{"Two"}));
    EXPECT_EQ(openerControl->openings, 2);
}

// ---- Message boxes ----

// The box's pixels are what its panel paints offscreen; the kind gives the title and the
// buttons, and only OK runs the callback. Writes message-box-N.png for a look.
TEST_F(X11ModalTest, MessageBoxAnswersWithTheButtonTheUserChose) {
    ui = open(1.0f);
    const std::string text =
        "An error occurred while saving the preset. Please check that the preset file is writable: "
        "/home/someone/Documents/Presets/Crunchy & warm.preset";
    enum Action { ClickOk, ClickCancel, Escape, Enter, TabEnter, CloseWindow };
    struct Case {
        int kind;
        Action action;
        const char* caption;
        int buttons;
        bool callbackRuns;
    };
    const Case cases[] = {
        {0, Enter, "Information", 1, true},         {1, ClickOk, "Information", 1, true},
        {1, Escape, "Information", 1, true},        {2, ClickCancel, "Information", 2, false},
        {3, ClickOk, "Confirmation", 2, true},      {3, Escape, "Confirmation", 2, false},
        {3, TabEnter, "Confirmation", 2, false},    {3, CloseWindow, "Confirmation", 2, false},
        {3, Enter, "Confirmation", 2, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " action " + std::to_string(c.action));
        MessageBoxPanel reference(text, c.kind, &ui->deviceBacking());
        ASSERT_EQ(reference.buttonCount(), c.buttons);
        gui::Bitmap painted(&ui->deviceBacking());
        reference.paint(painted);
        const Frame expected = frameOf(painted);
        const Rect okRect = reference.buttonRect(0);
        const Rect cancelRect = reference.buttonRect(c.buttons - 1);
        Frame shown;
        bool found = false;
        driver->moveTo(1270, 1010);
        play([&](Driver& d) {
            Window box = 0;
            found = d.waitFor([&] { return (box = d.windowTitled(c.caption)) != 0; });
            if (!found) return;
            d.waitForFocus(box);
            shown = d.frameWhenEqual(box, expected);
            const IntRect g = d.geometry(box);
            const auto centre = [&](const Rect& r) {
                return std::pair<int, int>(g.left + static_cast<int>((r.left + r.right) / 2),
                                           g.top + static_cast<int>((r.top + r.bottom) / 2));
            };
            switch (c.action) {
            case ClickOk: d.clickAt(centre(okRect).first, centre(okRect).second); break;
            case ClickCancel: d.clickAt(centre(cancelRect).first, centre(cancelRect).second); break;
            case Escape: d.tap(XK_Escape); break;
            case Enter: d.tap(XK_Return); break;
            case TabEnter:
                d.tap(XK_Tab);
                d.tap(XK_Return);
                break;
            case CloseWindow: {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = box;
                e.xclient.message_type = XInternAtom(d.display(), "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(XInternAtom(d.display(), "WM_DELETE_WINDOW", False));
                XSendEvent(d.display(), box, False, NoEventMask, &e);
                XSync(d.display(), False);
                break;
            }
            }
        });
        bool ran = false;
        ui->platformDelegate()->showMessage(text, c.kind, [&] { ran = true; });
        EXPECT_FALSE(ran) << "the box waits for the user";
        EXPECT_TRUE(pumpWhileOpen());
        finishPlay();
        ASSERT_TRUE(found) << "no window titled " << c.caption;
        EXPECT_EQ(ran, c.callbackRuns);
        EXPECT_EQ(differingPixels(shown, expected), 0);
        x11test::writePng(shown, "message-box-" + std::to_string(n++));
        XSync(host->display, False);
        EXPECT_EQ(driver->windowTitled(c.caption), 0u) << "the box is gone";
    }
}

// showMessage returns with the box open; while it waits every editor of the thread is
// disabled (clicks on them are dropped, not delayed) and the host's loop turns: its timer, its
// window's events, the editors' timers, with the trees unlocked. OK's action runs when the
// user answers; afterwards the editors take input again.
TEST_F(X11ModalTest, MessageBoxDisablesTheEditorsOfTheThreadWhileOpen) {
    ui = open(1.0f);
    std::unique_ptr<gui::X11Interface> second = open(1.0f, Rect(400, 20, 600, 220));
    std::vector<std::string> log;
    auto* target = new PressLog(second.get(), &log);
    target->frame = Rect(0, 0, 200, 200);
    target->setParent(second->rootControl());
    auto* own = new PressLog(ui.get(), &log);
    own->frame = Rect(0, 0, 300, 200);
    own->setParent(ui->rootControl());
    second->runFor(30);

    TimerProbe probe(second.get(), ui->rootControl());
    const Rect ok = MessageBoxPanel("Second editor disabled", 1, &ui->deviceBacking()).buttonRect(0);
    watchHostWindow();
    int hostSaw = 0;
    play([&](Driver& d) {
        Window box = 0;
        if (!d.waitFor([&] { return (box = d.windowTitled("Information")) != 0; })) return;
        d.waitForFocus(box);
        d.clickAt(450, 100); // the second editor
        d.clickAt(20, 30);   // this editor, beside the box
        for (int i = 0; i < 3; ++i) hostSaw += pokeHostWindow(d) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const IntRect g = d.geometry(box);
        d.clickAt(g.left + static_cast<int>((ok.left + ok.right) / 2), g.top + static_cast<int>((ok.top + ok.bottom) / 2));
    });
    probe.firings = 0;
    bool answered = false;
    {
        // The caller's hold on the tree ends with the call: the box does not keep the tree
        // locked while it waits.
        gui::RootControl::LockGuard hostCall(ui->rootControl());
        ui->platformDelegate()->showMessage("Second editor disabled", 1, [&] { answered = true; });
    }
    EXPECT_TRUE(ui->modalOpen()) << "showMessage returned with the box open";
    EXPECT_TRUE(ui->inputBlocked());
    EXPECT_TRUE(second->inputBlocked());
    EXPECT_TRUE(turnHostLoop({ui.get(), second.get()}));
    finishPlay();
    EXPECT_TRUE(answered);
    EXPECT_EQ(hostSaw, 3) << "the host's window got its events while the box was open";
    EXPECT_GE(hostLoop.ticksWhileOpen, 5) << "the host's timer fired while the box was open";
    probe.timer->enabled = false;
    second->runFor(50);
    ui->runFor(50);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_GE(probe.firings, 3);
    EXPECT_EQ(probe.lockDepthSeen, 0) << "the first editor's tree is not locked while the box is open";
    EXPECT_EQ(ui->rootControl()->lockDepth(), 0);
    EXPECT_FALSE(second->inputBlocked());
    EXPECT_FALSE(ui->inputBlocked());

    driver->clickAt(450, 100);
    EXPECT_TRUE(x11test::pumpUntil([&] { second->runFor(5); }, [&] { return !log.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"down 50,80 f8"}));
}

TEST_F(X11ModalTest, MessageBoxIsIgnoredOffTheUIThread) {
    ui = open(1.0f);
    bool ran = false;
    std::thread other([&] { ui->platformDelegate()->showMessage("elsewhere", 3, [&] { ran = true; }); });
    other.join();
    XSync(host->display, False);
    EXPECT_EQ(driver->windowTitled("Confirmation"), 0u);
    EXPECT_FALSE(ran);
}

// The box takes the keyboard from the host and always gives it back to the host's side: when
// its editor goes while it is open (the host closes the editor), and when the window that had
// the keyboard went meanwhile (then the editor's top-level window gets it). A key pressed
// afterwards reaches the host's window.
TEST_F(X11ModalTest, MessageBoxGivesTheKeyboardBackWhateverWentFirst) {
    enum Ending { EditorDestroyed, FocusedWindowDestroyedThenOk };
    struct Case {
        const char* what;
        Ending ending;
    };
    const Case cases[] = {{"the editor goes with the box open", EditorDestroyed},
                          {"the host's focused window went, then OK", FocusedWindowDestroyedThenOk}};
    const auto focus = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(host->display, &w, &revert);
        return w;
    };
    XSelectInput(host->display, host->window, KeyPressMask);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui = open(1.0f);
        // The host's keyboard is on a field window of its own inside its top-level window.
        const Window hostField = XCreateSimpleWindow(host->display, host->window, 400, 300, 100, 20, 0, 0, 0);
        XSelectInput(host->display, hostField, KeyPressMask);
        XMapWindow(host->display, hostField);
        XSync(host->display, False);
        XSetInputFocus(host->display, hostField, RevertToParent, CurrentTime);
        XSync(host->display, False);
        ui->platformDelegate()->showMessage("Keyboard", 1, nullptr);
        ASSERT_TRUE(ui->modalOpen());
        Window box = 0;
        ASSERT_TRUE(x11test::pumpUntil([&] { ui->runFor(5); },
                                       [&] { return (box = driver->windowTitled("Information")) != 0 && focus() == box; }));
        Window expected = hostField;
        if (c.ending == EditorDestroyed) {
            ui.reset();
        } else {
            XDestroyWindow(host->display, hostField);
            XSync(host->display, False);
            expected = host->window;
            driver->tap(XK_Return);
            EXPECT_TRUE(pumpWhileOpen());
        }
        XSync(host->display, False);
        EXPECT_EQ(driver->windowTitled("Information"), 0u) << "the box is gone";
        EXPECT_EQ(focus(), expected) << "the keyboard is back with the host";
        // The host's shortcuts work: a key goes to the host's window, wherever the pointer is.
        while (XPending(host->display) > 0) {
            XEvent e{};
            XNextEvent(host->display, &e);
        }
        driver->moveTo(1270, 1010);
        driver->tap(XK_F5);
        bool hostGotKey = false;
        x11test::pumpUntil(
            [&] {
                while (XPending(host->display) > 0) {
                    XEvent e{};
                    XNextEvent(host->display, &e);
                    hostGotKey = hostGotKey || (e.type == KeyPress && XLookupKeysym(&e.xkey, 0) == XK_F5);
                }
                if (ui != nullptr) ui->runFor(5);
            },
            [&] { return hostGotKey; }, 1000);
        EXPECT_TRUE(hostGotKey);
        if (c.ending == EditorDestroyed) XDestroyWindow(host->display, hostField);
        ui.reset();
        XSetInputFocus(host->display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(host->display, False);
    }
}

// ---- Double-click settings ----

// An XSETTINGS blob as a settings manager writes it.
struct SettingsBlob {
    bool msbFirst = false;
    std::string bytes;
    int count = 0;

    void u8(unsigned v) { bytes.push_back(static_cast<char>(v)); }
    void u16(unsigned v) {
        for (int i = 0; i < 2; ++i) u8((v >> (8 * (msbFirst ? 1 - i : i))) & 0xFF);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8((v >> (8 * (msbFirst ? 3 - i : i))) & 0xFF);
    }
    void pad() {
        while (bytes.size() % 4 != 0) u8(0);
    }
    void header(unsigned type, const std::string& name) {
        u8(type);
        u8(0);
        u16(static_cast<unsigned>(name.size()));
        bytes += name;
        pad();
        u32(7); // last-change serial
        ++count;
    }
    SettingsBlob& integer(const std::string& name, std::int32_t value) {
        header(0, name);
        u32(static_cast<std::uint32_t>(value));
        return *this;
    }
    SettingsBlob& string(const std::string& name, const std::string& value) {
        header(1, name);
        u32(static_cast<std::uint32_t>(value.size()));
        bytes += value;
        pad();
        return *this;
    }
    SettingsBlob& color(const std::string& name) {
        header(2, name);
        for (int i = 0; i < 4; ++i) u16(0xFFFF);
        return *this;
    }
    std::string done() const {
        SettingsBlob whole;
        whole.msbFirst = msbFirst;
        whole.u8(msbFirst ? 1 : 0);
        whole.u8(0);
        whole.u8(0);
        whole.u8(0);
        whole.u32(1); // serial
        whole.u32(static_cast<std::uint32_t>(count));
        return whole.bytes + bytes;
    }
};

TEST(X11DesktopSettingsTest, ReadsIntegersFromXSettingsBlobsAndRefusesMalformedOnes) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "most significant byte first" : "least significant byte first");
        SettingsBlob b;
        b.msbFirst = msb;
        b.string("Net/ThemeName", "Adwaita-dark").color("Gtk/Colour").integer("Net/DoubleClickTime", 320);
        b.integer("Net/DoubleClickDistance", -3).integer("Gtk/CursorThemeSize", 24);
        const std::string blob = b.done();
        EXPECT_EQ(gui::xsettingsInteger(blob, "Net/DoubleClickTime"), 320);
        EXPECT_EQ(gui::xsettingsInteger(blob, "Net/DoubleClickDistance"), -3);
        EXPECT_EQ(gui::xsettingsInteger(blob, "Gtk/CursorThemeSize"), 24);
        EXPECT_EQ(gui::xsettingsInteger(blob, "Net/ThemeName"), std::nullopt) << "a string is no integer";
        EXPECT_EQ(gui::xsettingsInteger(blob, "Net/Missing"), std::nullopt);
        // Cut anywhere inside the last setting: the settings before it still read, it does not.
        for (std::size_t cut = blob.size() - 11; cut < blob.size(); ++cut) {
            EXPECT_EQ(gui::xsettingsInteger(blob.substr(0, cut), "Gtk/CursorThemeSize"), std::nullopt) << cut;
            EXPECT_EQ(gui::xsettingsInteger(blob.substr(0, cut), "Net/DoubleClickTime"), 320) << cut;
        }
    }
    // Malformed blobs.
    SettingsBlob unknownType;
    unknownType.header(5, "Odd/Thing");
    unknownType.u32(1);
    unknownType.integer("Net/DoubleClickTime", 320);
    SettingsBlob longName;
    longName.integer("Net/DoubleClickTime", 320);
    std::string overlong = longName.done();
    overlong[12 + 2] = static_cast<char>(0xFF); // the name's length, far past the end
    overlong[12 + 3] = static_cast<char>(0xFF);
    std::string badOrder = longName.done();
    badOrder[0] = 7;
    std::string manySettings = longName.done();
    manySettings[8] = static_cast<char>(0xFF); // a count far above what the blob holds
    manySettings[11] = static_cast<char>(0x7F);
    const std::pair<std::string, const char*> malformed[] = {
        {unknownType.done(), "a setting of unknown type hides what follows"},
        {overlong, "a name longer than the blob"},
        {badOrder, "an unknown byte order"},
        {std::string(), "empty"},
        {longName.done().substr(0, 10), "a cut header"},
    };
    for (const auto& [blob, what] : malformed) EXPECT_EQ(gui::xsettingsInteger(blob, "Net/DoubleClickTime"), std::nullopt) << what;
    EXPECT_EQ(gui::xsettingsInteger(manySettings, "Net/DoubleClickTime"), 320) << "the settings present still count";
}

TEST(X11DesktopSettingsTest, ReadsTheDoubleClickTimeResourceWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"*multiClickTime: 350\n", 350},
        {"Xft.dpi:\t96\n*.multiClickTime:\t250\r\n", 250},
        {"*multiClickTime: 350\n*multiClickTime: 275\n", 275},
        {"XTerm*multiClickTime: 300\n", std::nullopt},
        {"*multiClickTime: 3,5\n", std::nullopt},
        {"*multiClickTime: 400ms\n", std::nullopt},
        {"*multiClickTime:\n", std::nullopt},
        {"*MultiClickTime: 300\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(gui::resourceInteger(text, "multiClickTime"), expected) << text;
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// A settings manager of the tests' own owns the XSETTINGS selection of screen 0 with a blob;
// editors opened then take the double-click time and distance from it, and a press within
// that distance of the previous one is a double click.
TEST(X11DesktopSettingsTest, EditorsTakeTheDesktopsDoubleClickSettings) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    x11test::Host host(server.displayName());
    ASSERT_NE(host.display, nullptr);
    Display* d = host.display;
    const auto editorSettings = [&] {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host.window;
        setup.rect = Rect(0, 0, 200, 100);
        auto ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        EXPECT_TRUE(ui->isValid());
        return std::make_pair(ui->platformDelegate()->doubleClickTime(), ui->platformDelegate()->doubleClickDistance());
    };
    EXPECT_EQ(editorSettings(), std::make_pair(500, 4)) << "nothing set";

    const auto setResources = [&](const std::string& text) {
        XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(d, False);
    };
    setResources("*multiClickTime: 280\n");
    EXPECT_EQ(editorSettings(), std::make_pair(280, 4)) << "the resource";

    const Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
    const Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    const auto manage = [&](const std::string& blob) {
        const Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(d, manager, property, property, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
        XSetSelectionOwner(d, selection, manager, CurrentTime);
        XSync(d, False);
        return manager;
    };
    struct Case {
        int time;
        int distance;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {320, 9, {320, 9}},
        {0, -3, {280, 4}},     // out of reason: the resource's time, the default distance
        {90000, 500, {280, 4}},
    };
    for (const Case& c : cases) {
        SettingsBlob b;
        b.integer("Net/DoubleClickTime", c.time).integer("Net/DoubleClickDistance", c.distance);
        const Window manager = manage(b.done());
        EXPECT_EQ(editorSettings(), c.expected) << c.time << " " << c.distance;
        XDestroyWindow(d, manager);
        XSync(d, False);
    }

    // The wider distance reaches the presses: two clicks 12 pixels apart make a double click.
    SettingsBlob wide;
    wide.integer("Net/DoubleClickDistance", 15);
    const Window manager = manage(wide.done());
    gui::X11Interface::Setup setup;
    setup.hostWindow = host.window;
    setup.rect = Rect(0, 0, 200, 100);
    gui::X11Interface ui(setup, gui::X11Connection::open(server.displayName()));
    ASSERT_TRUE(ui.isValid());
    std::vector<std::string> log;
    auto* target = new PressLog(&ui, &log);
    target->frame = Rect(0, 0, 200, 100);
    target->setParent(ui.rootControl());
    ui.runFor(30);
    host.moveTo(50, 50);
    host.click();
    host.moveTo(62, 50);
    host.click();
    EXPECT_TRUE(x11test::pumpUntil([&] { ui.runFor(5); }, [&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"down 50,50 f8", "down 62,50 f72"}));
    XDestroyWindow(d, manager);
    setResources("");
}

} // namespace
