/*
 * Tests the X11 back end of the GUI against an Xvfb server. It covers clipboard exchange between
 * two of our interfaces and with a separate client, clipboard-change notices, usable screen size,
 * keeping X errors on our own connections, and how the starting scale comes from density, Xft.dpi
 * resources, the host or a forced value. Fixture tests share one server and open interfaces
 * embedded in a host window, each on its own connection. OtherClient acts as a foreign program: it
 * either owns the clipboard and answers requests on a thread, or asks for the clipboard while the
 * caller pumps our event loop so our side can reply.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11Connection.h"
#include "gui/x11/X11Control.h"
#include "gui/x11/X11Interface.h"
#include "gui/x11/X11Monitors.h"
#include "gui/x11/X11PlatformDelegate.h"
#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <GL/glx.h>
#include <GL/glxproto.h>

namespace {

using gui::Point;
using gui::Rect;

// Another program on the tests' server, with a connection and a window of its own.
class OtherClient {
public:
    // Opens its own connection; on failure display_ stays null, the rest of the setup is skipped
    // and valid() reports false. The 1x1 window serves as both owner and requestor window for
    // selections, and XSync makes it exist on the server before a test uses it.
    explicit OtherClient(const std::string& displayName) {
        display_ = XOpenDisplay(displayName.c_str());
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        XSync(display_, False);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // Sets stop_ and joins the serving thread before closing the display, since that thread keeps
    // calling Xlib on display_; closing the connection also ends its clipboard ownership on the
    // server.
    ~OtherClient() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool valid() const { return display_ != nullptr; }

    // Takes the clipboard, offering each target (by name) with its bytes, and answers requests
    // on a thread of its own from then on.
    void own(const std::map<std::string, std::string>& offers) {
        // Atoms are interned on the calling thread before the serving thread starts, then copied
        // into its capture together with TARGETS.
        std::map<Atom, std::string> byAtom;
        for (const auto& [name, bytes] : offers) byAtom[XInternAtom(display_, name.c_str(), False)] = bytes;
        const Atom targets = XInternAtom(display_, "TARGETS", False);
        // XSync makes the ownership take effect before own returns, so a read that follows finds
        // this window as the owner.
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        // Each pass drains every queued event and answers each SelectionRequest by writing the
        // requestor's property and sending SelectionNotify. It then waits up to 5 ms on the socket
        // so that stop_ is checked often.
        server_ = std::thread([this, byAtom, targets] {
            while (!stop_) {
                while (XPending(display_) > 0) {
                    XEvent e{};
                    XNextEvent(display_, &e);
                    if (e.type != SelectionRequest) continue;
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    // A None property in the reply tells the requestor the target is refused; it
                    // stays None for any target that is neither TARGETS nor offered.
                    reply.xselection.property = None;
                    // TARGETS is answered with a 32-bit ATOM list, TARGETS itself first and then
                    // each offered atom in map order; one offer gives a list of two.
                    if (r.target == targets) {
                        std::vector<Atom> list{targets};
                        for (const auto& [atom, bytes] : byAtom) list.push_back(atom);
                        XChangeProperty(display_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
                        reply.xselection.property = r.property;
                    } else if (auto it = byAtom.find(r.target); it != byAtom.end()) {
                        // An offered target is sent as 8-bit data typed with the target atom
                        // itself, byte for byte.
                        XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(it->second.data()),
                                        static_cast<int>(it->second.size()));
                        reply.xselection.property = r.property;
                    }
                    // An event mask of zero delivers the notice to the requestor's client; XFlush
                    // sends it at once because this loop never syncs.
                    XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
                    XFlush(display_);
                }
                // poll only waits, and the next pass reads events through XPending and XNextEvent.
                // Its result is ignored, so a timeout simply loops again.
                pollfd p{ConnectionNumber(display_), POLLIN, 0};
                poll(&p, 1, 5);
            }
        });
    }

    // Asks the clipboard's owner for a target, running `pump` (the owner's event loop) while
    // waiting; the answer's bytes, or nothing when the owner refused.
    std::optional<std::string> request(const std::string& target, const std::function<void()>& pump) {
        // The answer lands in this property on our own window, which is read and then deleted.
        const Atom property = XInternAtom(display_, "OTHER_CLIENT_DATA", False);
        XConvertSelection(display_, clipboard_, XInternAtom(display_, target.c_str(), False), property, window_,
                          CurrentTime);
        XFlush(display_);
        XEvent e{};
        // pumpUntil alternates between running pump and checking for the SelectionNotify. False
        // means it gave up with no notice, which counts as a refusal just like a None property.
        const bool answered =
            x11test::pumpUntil(pump, [&] { return XCheckTypedWindowEvent(display_, window_, SelectionNotify, &e) != 0; });
        if (!answered || e.xselection.property == None) return std::nullopt;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Reads up to 1 << 20 32-bit units and deletes the property (True), so the next request
        // starts clean.
        XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &remaining, &data);
        std::string bytes;
        if (data != nullptr) {
            // Xlib hands format-32 data over as an array of long, so each item takes sizeof(long)
            // bytes rather than 4; three atoms on a 64-bit build give 24 bytes. Formats 8 and 16
            // give 1 and 2 bytes per item.
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            bytes.assign(reinterpret_cast<const char*>(data), count * unit);
            XFree(data);
        }
        // An answered request whose property held no data yields an empty string, which is
        // distinct from nullopt.
        return bytes;
    }

    Display* display() const { return display_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0;
    // Set by the destructor to end the serving thread's loop; it is atomic because both threads
    // touch it.
    std::atomic<bool> stop_{false};
    // Started only by own, and joined by the destructor only when it was started.
    std::thread server_;
};

// Every test shares one Xvfb server and gets a fresh host window on a host connection; SetUp stops
// the test when the server is not running or the host could not connect.
struct X11PlatformTest : ::testing::Test {
    testsupport::XvfbServer& server = testsupport::XvfbServer::shared();
    std::unique_ptr<x11test::Host> host;

    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.error();
        host = std::make_unique<x11test::Host>(server.displayName());
        ASSERT_NE(host->display, nullptr);
    }
    // Creates an interface embedded in the host window on a connection of its own. Validity is
    // only EXPECTed, so the caller still receives the object.
    std::unique_ptr<gui::X11Interface> open(Rect rect = Rect(10, 20, 310, 220), float hostScale = 1.0f) {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host->window;
        setup.rect = rect;
        setup.hostScale = hostScale;
        auto ui = std::make_unique<gui::X11Interface>(setup, gui::X11Connection::open(server.displayName()));
        EXPECT_TRUE(ui->isValid());
        return ui;
    }
};

TEST_F(X11PlatformTest, TextCopiedInOneEditorPastesIntoAnotherOnTheSameThread) {
    auto a = open();
    auto b = open(Rect(320, 20, 420, 120));
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e, 1,5 dB \xE2\x9C\x93";
    a->platformDelegate()->setClipboardText(text);
    // b cannot run a's event loop while it waits: the text comes from a directly.
    EXPECT_EQ(b->platformDelegate()->clipboardText(), text);
    EXPECT_EQ(a->platformDelegate()->clipboardText(), text);
    // Once b takes the clipboard, a reads b's text and no longer owns the selection.
    b->platformDelegate()->setClipboardText("second");
    EXPECT_EQ(a->platformDelegate()->clipboardText(), "second");
    EXPECT_FALSE(a->clipboard().ownsSelection());
}

TEST_F(X11PlatformTest, AnotherProgramPastesOurText) {
    auto ui = open();
    OtherClient other(server.displayName());
    ASSERT_TRUE(other.valid());
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    ui->platformDelegate()->setClipboardText(text);
    // Running our loop for 5 ms at a time lets our interface answer the other client's
    // SelectionRequest while it waits.
    const auto pump = [&] { ui->runFor(5); };
    EXPECT_EQ(other.request("UTF8_STRING", pump), text);
    // Latin-1 for old programs: what it cannot hold becomes "?".
    EXPECT_EQ(other.request("STRING", pump), std::string("caf\xE9 ?"));
    const std::optional<std::string> targets = other.request("TARGETS", pump);
    ASSERT_TRUE(targets.has_value());
    // The TARGETS reply has format 32, so request returned longs; Xlib's Atom is an unsigned long,
    // so the byte count divided by sizeof(long) gives the number of atoms.
    const Atom* list = reinterpret_cast<const Atom*>(targets->data());
    std::vector<Atom> offered(list, list + targets->size() / sizeof(long));
    EXPECT_NE(std::find(offered.begin(), offered.end(), XInternAtom(other.display(), "UTF8_STRING", False)),
              offered.end());
    // A target we do not offer comes back refused, so there is no value.
    EXPECT_FALSE(other.request("image/png", pump).has_value());
}

TEST_F(X11PlatformTest, TextOfAnotherProgramIsReadAndAnImageGivesNone) {
    auto ui = open();
    {
        // Each block ends in the other client's destructor, which closes its connection and gives
        // up the clipboard before the next client takes it.
        OtherClient other(server.displayName());
        // The explicit length 23 keeps the zero byte and what follows it: 15 bytes of words and
        // spaces, 3 escaped bytes, the zero and 4 bytes of tail.
        other.own({{"UTF8_STRING", std::string("from elsewhere \xE2\x9C\x93\0tail", 23)}});
        // Up to the first zero byte.
        EXPECT_EQ(ui->platformDelegate()->clipboardText(), "from elsewhere \xE2\x9C\x93");
    }
    {
        OtherClient other(server.displayName());
        other.own({{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}});
        // Only an image is offered, so there is no text target and the read gives an empty string.
        EXPECT_EQ(ui->platformDelegate()->clipboardText(), "");
    }
}

TEST_F(X11PlatformTest, ClipboardChangesAreTold) {
    auto ui = open();
    int changes = 0;
    // The handler only counts, so repeated notices are harmless; the test needs at least one.
    ui->clipboardChangedEvent.setHandlerFunc([&](void*) { ++changes; });
    // The loop runs once before the other client appears, so the notice awaited below follows that
    // client's ownership change.
    ui->runFor(20);
    OtherClient other(server.displayName());
    other.own({{"UTF8_STRING", "x"}});
    // The expectation fails when no notice arrives while our loop is being pumped.
    EXPECT_TRUE(x11test::pumpUntil([&] { ui->runFor(5); }, [&] { return changes > 0; }));
}

TEST_F(X11PlatformTest, ScreenSizeLeavesRoomForBarsAndNeverGoesNegative) {
    struct Case {
        int w, h;
        float scale, step;
        Point expected;
    };
    // In the last case the height leaves no room once the bars are set aside, so y clamps to 0.
    const Case cases[] = {
        {1920, 1080, 1.5f, 1.5f, Point(1280.0f, (1080.0f - 247.0f) / 1.5f)},
        {1024, 768, 1.0f, 1.0f, Point(1024.0f, 603.0f)},
        {2560, 1440, 2.0f, 2.0f, Point(1280.0f, 555.0f)},
        {800, 300, 2.0f, 2.0f, Point(400.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        // availableSize is a pure function of pixel size, scale and scale step, so it is checked
        // without any window.
        const Point p = gui::X11PlatformDelegate::availableSize(c.w, c.h, c.scale, c.step);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.w << "x" << c.h;
    }
    // The tests' screen is one 1280 x 1024 monitor.
    auto ui = open();
    // screenSize applies the same reckoning to the live screen. The x of 1280 shows scale 1, and
    // 859 is 1024 less the same room as in the 1024x768 case (768 - 603 = 165).
    const Point size = ui->platformDelegate()->screenSize();
    EXPECT_FLOAT_EQ(size.x, 1280.0f);
    EXPECT_FLOAT_EQ(size.y, 859.0f);
}

// ---- X errors ----

// A process-wide error handler of the host's that counts what reaches it, per connection.
struct CountingHandler {
    // Keyed by connection so the test can tell the host's errors from ours; it is static inline so
    // that a plain function pointer can reach it, and each test clears it first.
    static inline std::map<Display*, std::vector<int>> seen;  // request codes, per connection
    static int handle(Display* display, XErrorEvent* event) {
        seen[display].push_back(event->request_code);
        // Xlib ignores the return value.
        return 0;
    }
};

// Our connections keep their errors to themselves without touching the process-wide handler:
// a trap answers its own error, an error outside a trap is dropped, and the host's connection
// still gets its errors at its own handler. Shared memory attached on our connection (only a
// library such as Mesa's software driver does that, watching for the failure through a
// handler of its own) goes on to the process-wide handler.
TEST_F(X11PlatformTest, OurConnectionsErrorsStayWithThemAndTheHostsHandlerStaysInForce) {
    CountingHandler::seen.clear();
    // XSetErrorHandler returns the handler it replaces, so before is restored at the end and each
    // later call shows which handler was in force.
    const XErrorHandler before = XSetErrorHandler(CountingHandler::handle);
    {
        std::shared_ptr<gui::X11Connection> ours = gui::X11Connection::open(server.displayName());
        ASSERT_NE(ours, nullptr);
        Display* display = ours->display();
        // Setting the same handler again returns the one in force, which is still ours only if
        // opening the connection left the process-wide handler alone.
        EXPECT_EQ(XSetErrorHandler(CountingHandler::handle), &CountingHandler::handle)
            << "opening a connection left the host's handler in force";
        const Window missing = 0x1fffffff;
        // trapErrors runs the lambda and returns the X error code raised inside it, or 0 for none.
        EXPECT_EQ(ours->trapErrors([&] { XMapWindow(display, missing); }), BadWindow);
        EXPECT_EQ(ours->trapErrors([&] { XMapWindow(display, ours->rootWindow()); }), 0);
        // Nested traps: each answers what happened inside it, the outer one all.
        int inner = -1;
        EXPECT_EQ(ours->trapErrors([&] { inner = ours->trapErrors([&] { XUnmapWindow(display, missing); }); }), BadWindow);
        EXPECT_EQ(inner, BadWindow);
        // An untrapped error on our connection: XSync makes it arrive, and it must reach no
        // handler of the host's.
        XMapWindow(display, missing);
        XSync(display, False);
        EXPECT_EQ(CountingHandler::seen.count(display), 0u) << "an error of ours reached the host's handler";

        // The same error on the host's connection must arrive exactly once at the host's handler,
        // carrying the core request code.
        XMapWindow(host->display, missing);
        XSync(host->display, False);
        EXPECT_EQ(CountingHandler::seen[host->display], std::vector<int>{X_MapWindow});

        int shmOpcode = 0, eventBase = 0, errorBase = 0;
        // Runs only when the server has MIT-SHM. Attaching segment id -1 fails, and that error's
        // request code is the extension's major opcode.
        if (XQueryExtension(display, "MIT-SHM", &shmOpcode, &eventBase, &errorBase)) {
            XShmSegmentInfo segment{};
            segment.shmid = -1;
            XShmAttach(display, &segment);
            XSync(display, False);
            EXPECT_EQ(CountingHandler::seen[display], std::vector<int>{shmOpcode});
        }
    }
    // Restoring before returns the handler in force, which must still be the host's once our
    // connection is closed.
    EXPECT_EQ(XSetErrorHandler(before), &CountingHandler::handle) << "closing it left the host's handler in force";
}

// Errors of extensions (codes from 128 up, numbered from each extension's first error code)
// stay with our connection as the core ones do: a trap answers them, outside a trap they are
// dropped, and the connection goes on working. Each request names an object that does not exist.
TEST_F(X11PlatformTest, OurConnectionsExtensionErrorsStayWithThem) {
    x11test::keepOpenGLDriverLoaded(server.displayName());
    CountingHandler::seen.clear();
    const XErrorHandler before = XSetErrorHandler(CountingHandler::handle);
    {
        std::shared_ptr<gui::X11Connection> ours = gui::X11Connection::open(server.displayName());
        ASSERT_NE(ours, nullptr);
        Display* display = ours->display();
        constexpr unsigned long missing = 0x1fffffff;
        const struct {
            const char* extension;
            int error; // from the extension's first error code
            std::function<void()> request;
        } cases[] = {
            {"GLX", GLXBadWindow, [&] { glXDestroyWindow(display, missing); }},
            {"RANDR", BadRRMode, [&] { XRRDestroyMode(display, missing); }},
            {"XFIXES", BadRegion, [&] { XFixesDestroyRegion(display, missing); }},
            {"RENDER", BadPicture, [&] { XRenderFreePicture(display, missing); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.extension);
            int opcode = 0, eventBase = 0, errorBase = 0;
            ASSERT_TRUE(XQueryExtension(display, c.extension, &opcode, &eventBase, &errorBase));
            // Codes below 128 belong to the core protocol, and each extension numbers its errors
            // upward from its base.
            ASSERT_GE(errorBase, 128);
            // The trap returns the absolute code, the base plus the extension's own error number.
            EXPECT_EQ(ours->trapErrors(c.request), errorBase + c.error);
            // Run again untrapped; after XSync the error must have been dropped rather than passed
            // to the host's handler.
            c.request();
            XSync(display, False);
            EXPECT_EQ(CountingHandler::seen.count(display), 0u) << "an error of ours reached the host's handler";
            EXPECT_EQ(ours->trapErrors([&] { XMapWindow(display, ours->rootWindow()); }), 0)
                << "the connection works on";
        }
    }
    EXPECT_EQ(XSetErrorHandler(before), &CountingHandler::handle);
}

TEST(X11ScaleTest, DensityGivesTheScaleStep) {
    // Zero and negative densities fall back to 1, and 110, between 96 and 120, gives 1.
    const std::pair<float, float> cases[] = {{96, 1}, {144, 1.5f}, {120, 1.25f}, {110, 1}, {235, 2.5f},
                                             {192, 2}, {288, 3}, {0, 1}, {-5, 1}};
    for (const auto& [dpi, scale] : cases) EXPECT_FLOAT_EQ(gui::scaleForDpi(dpi), scale) << dpi;
}

TEST(X11ScaleTest, ReadsXftDpiFromTheResourcesWhateverTheLocale) {
    // The current LC_NUMERIC name is copied before the change, since the string setlocale returns
    // may be overwritten by its next call.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // A host's decimal comma must not change how "120.5" reads.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Only an exact Xft.dpi key counts, on any line and after a tab or a space; a longer or
    // prefixed key, a non-number, a negative value or empty text each give 0.
    const std::pair<const char*, float> cases[] = {
        {"Xft.dpi:\t144\n", 144.0f},
        {"Xcursor.size:\t24\nXft.dpi: 120.5\nXft.hinting: 1\n", 120.5f},
        {"Xft.dpis:\t200\n", 0.0f},
        {"MyXft.dpi:\t200\n", 0.0f},
        {"Xft.dpi:\tmany\n", 0.0f},
        {"Xft.dpi:\t-96\n", 0.0f},
        {"", 0.0f},
    };
    for (const auto& [text, dpi] : cases) EXPECT_FLOAT_EQ(gui::resourceDpiFromText(text), dpi) << text;
    // Restores the saved locale so that later tests read numbers as before.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(X11ScaleTest, StartsAtTheMonitorScaleUnlessTheHostOrTheUserFixesIt) {
    // Uses a server of its own, so the resources written below stay off the shared server the
    // other tests use.
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    x11test::Host host(server.displayName());
    ASSERT_NE(host.display, nullptr);
    // What a desktop's scale setting leaves in the server's resources (as xrdb writes them);
    // connections opened from now on read it.
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
    // Replaces the root window's RESOURCE_MANAGER text; XSync makes it visible before the first
    // connection below opens.
    XChangeProperty(host.display, DefaultRootWindow(host.display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(host.display, False);
    struct Case {
        float hostScale;
        float forced;
        float expected;
    };
    // With neither fixed, Xft.dpi 144 gives 1.5, matching scaleForDpi(144); a host scale of 2 wins
    // over the density, and a forced scale wins over both.
    const Case cases[] = {{0, 0, 1.5f}, {2, 0, 2}, {2, 1.25f, 1.25f}, {0, 1.75f, 1.75f}};
    for (const Case& c : cases) {
        gui::X11Interface::Setup setup;
        setup.hostWindow = host.window;
        setup.rect = Rect(0, 0, 200, 100);
        setup.hostScale = c.hostScale;
        setup.forcedScale = c.forced;
        gui::X11Interface ui(setup, gui::X11Connection::open(server.displayName()));
        ASSERT_TRUE(ui.isValid());
        EXPECT_FLOAT_EQ(ui.deviceBacking().scale(), c.expected) << c.hostScale << " " << c.forced;
        // The window control keeps the host's scale only when nothing is forced; a forced scale
        // leaves it at 0.
        EXPECT_FLOAT_EQ(ui.windowControl()->hostScale, c.forced == 0 ? c.hostScale : 0.0f);
        // The monitor check that follows keeps a scale the host or the user fixed.
        ui.windowControl()->checkMonitorChange();
        EXPECT_FLOAT_EQ(ui.deviceBacking().scale(), c.expected);
    }
}

} // namespace
