#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/clap/ProductInstance.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tests/support/XvfbServer.h"
#include "tools/clap-host/ClapHost.h"

// Xlib's macros last, after every header they could clash with.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/gui/X11TestSupport.h"

// The modulation section of Torvex.clap's editor as a user meets it in a host: the library
// loaded with dlopen, the editor opened through the gui extension with the section shown, the
// host's timers and descriptors driving it, input sent by the server (XTEST) and what it shows
// read back from the server.
namespace {

// Interface units of the editor (the same at every scale). The strip of source panels lies below
// the selection bar; its first container starts at the strip area's margin, and a source panel
// sits at the bottom of its container.
constexpr int kStripTop = 372;
constexpr int kStripBottom = 533;
constexpr int kFirstPanelLeft = 26;
// The right end of the strip's view.
constexpr int kStripRight = 694;
constexpr int kPanelTop = 421;
// The Add Source button while the strip is empty.
constexpr int kAddSourceX = 346;
constexpr int kAddSourceY = 360;
// An XLFO's panel first in the strip: its remove button and the Add Step "+" of its two steps.
constexpr int kXlfoRemoveX = 153;
constexpr int kXlfoAddStepX = 289, kXlfoAddStepY = 463;

struct Kind {
    const char* name;
    int menuRow;          // its row in the Add Source menu
    const char* countName;
    int panelWidth;
    // The first Add Slot button of its slot column.
    int addSlotX, addSlotY;
    // A control of the panel and the parameter an upward drag on it raises (none: nullptr).
    int controlX, controlY;
    const char* draggedName;
};

// The Add Source menu lists "New " + each kind's name in registration order (XY Controller,
// XLFO, Envelope Generator, Envelope Follower, MIDI Source), then a separator and "Sort Slots".
const Kind kKinds[] = {
    {"XLFO", 1, "Num Active XLFOs", 145, 41, 402, 70, 487, "XLFO 1 Frequency"},
    {"Envelope Generator", 2, "Num Active EGs", 253, 41, 402, 67, 496, "EG 1 Threshold"},
    {"Envelope Follower", 3, "Num Active EFs", 123, 41, 402, 62, 496, "EF 1 Attack"},
    {"MIDI Source", 4, "Num Active MIDI Sources", 122, 41, 402, 0, 0, nullptr},
    {"XY Controller", 0, "Num Active XY Controllers", 141, 60, 388, 96, 480, "XY Controller 1 Ver"},
};

class ClapModulationEditor : public PluginHomeTest, public ::testing::WithParamInterface<int> {
protected:
    static testsupport::XvfbServer& bigServer() {
        // Room for the editor at scale 2 (1440 x 1120) inside the screen, so that every pixel of
        // it can be read back.
        static testsupport::XvfbServer server([] {
            testsupport::XvfbServer::Options o;
            o.width = 1600;
            o.height = 1200;
            return o;
        }());
        return server;
    }

    void SetUp() override {
        PluginHomeTest::SetUp();
        ASSERT_TRUE(server.running()) << server.error();
        ::setenv("DISPLAY", server.displayName().c_str(), 1);
        host = std::make_unique<x11test::Host>(server.displayName(), 1500, 1150);
        ASSERT_NE(host->display, nullptr);
    }
    void TearDown() override {
        if (instance != nullptr && gui != nullptr) gui->destroy(instance->plugin());
        instance.reset();
        library.close();
        host.reset();
    }

    // Loads the library with the section shown and the editor painting in software, makes an
    // initialised instance and opens its editor at `scale`.
    void openEditor(double scale) {
        writeEditorSettings(productKey(), runningVersion(), 0, 0, true);
        openProductInstance(library, loop, instance);
        if (HasFatalFailure()) return;
        gui = instance->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        params = instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(params, nullptr);
        const clap_plugin* p = instance->plugin();
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        gui->set_scale(p, scale);
        clap_window window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = host->window;
        ASSERT_TRUE(gui->set_parent(p, &window));
        ASSERT_TRUE(gui->show(p));
        this->scale = static_cast<int>(scale);
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui->get_size(p, &w, &h));
        ASSERT_EQ(h, 560u * static_cast<std::uint32_t>(scale)) << "the section is shown";
        ASSERT_TRUE(loop.runUntil(p, 3000, [&] {
            XWindowAttributes attributes{};
            const Window child = editorWindow();
            return child != 0 && XGetWindowAttributes(host->display, child, &attributes) &&
                   attributes.map_state == IsViewable;
        }));
        settle(300);
    }

    Window editorWindow() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host->display, host->window, &root, &parent, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return child;
    }
    // The host's loop for a while: timers, painting and animations run.
    void settle(int ms) { loop.runLoop(instance->plugin(), ms); }

    // The strip as the server shows it, in device pixels.
    x11test::Frame strip() {
        XSync(host->display, False);
        std::uint32_t w = 0, h = 0;
        gui->get_size(instance->plugin(), &w, &h);
        return x11test::grab(host->display, editorWindow(), 0, kStripTop * scale, static_cast<int>(w),
                             (kStripBottom - kStripTop) * scale);
    }
    // Input in interface units of the editor (the host window's origin is the screen's).
    void moveTo(int x, int y) { host->moveTo(x * scale, y * scale); }
    void clickAt(int x, int y) {
        moveTo(x, y);
        settle(30);
        host->click();
        settle(60);
    }
    void drag(int x, int y, int dy) {
        moveTo(x, y);
        settle(30);
        host->button(1, true);
        settle(30);
        for (int step = 1; step <= 10; ++step) {
            moveTo(x, y + dy * step / 10);
            settle(10);
        }
        host->button(1, false);
        settle(60);
    }

    // Clicks the Add Source button and chooses row `row` of its menu with the keys, from a
    // connection of its own while the host's loop runs (a menu may run its own loop inside the
    // host's callback until it closes).
    void chooseFromAddSourceMenu(int addX, int addY, int row) {
        std::atomic<bool> done{false};
        const std::string name = server.displayName();
        moveTo(addX, addY);
        settle(30);
        std::thread keys([&] {
            Display* d = XOpenDisplay(name.c_str());
            if (d == nullptr) {
                done = true;
                return;
            }
            // The menu's panel: a mapped override-redirect window of the screen other than the host's.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            bool open = false;
            while (!open && std::chrono::steady_clock::now() < deadline) {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
                for (unsigned i = 0; i < count; ++i) {
                    XWindowAttributes a{};
                    if (children[i] != host->window && XGetWindowAttributes(d, children[i], &a) &&
                        a.override_redirect && a.map_state == IsViewable)
                        open = true;
                }
                if (children != nullptr) XFree(children);
                if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            auto tap = [&](KeySym k) {
                const KeyCode code = XKeysymToKeycode(d, k);
                XTestFakeKeyEvent(d, code, True, CurrentTime);
                XTestFakeKeyEvent(d, code, False, CurrentTime);
                XSync(d, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            };
            if (open) {
                // The panel is mapped before the menu takes the keyboard.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                for (int i = 0; i <= row; ++i) tap(XK_Down);
                tap(XK_Return);
            }
            XCloseDisplay(d);
            done = true;
        });
        host->click();
        loop.runUntil(instance->plugin(), 5000, [&] { return done.load(); });
        keys.join();
        settle(60);
    }

    // The Add Source button moves beside the strip's map as sources come; it is found by the
    // row of device pixels through its "+": `addSourceFace` takes that row while the strip is
    // empty, `addSourceX` finds it again (-1: not shown).
    x11test::Frame addSourceRow() {
        XSync(host->display, False);
        std::uint32_t w = 0, h = 0;
        gui->get_size(instance->plugin(), &w, &h);
        return x11test::grab(host->display, editorWindow(), 0, kAddSourceY * scale, static_cast<int>(w), 1);
    }
    std::vector<std::uint32_t> addSourceFace() {
        const x11test::Frame row = addSourceRow();
        const int half = 20 * scale;
        return std::vector<std::uint32_t>(row.pixels.begin() + kAddSourceX * scale - half,
                                          row.pixels.begin() + kAddSourceX * scale + half);
    }
    int addSourceX(const std::vector<std::uint32_t>& face) {
        const x11test::Frame r = addSourceRow();
        const int half = static_cast<int>(face.size()) / 2;
        for (int x = 0; x + 2 * half <= r.width; ++x)
            if (std::equal(face.begin(), face.end(), r.pixels.begin() + x)) return (x + half) / scale;
        return -1;
    }

    clap_id idOf(const std::string& name) const {
        const std::uint32_t n = params->count(instance->plugin());
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_param_info info{};
            if (params->get_info(instance->plugin(), i, &info) && name == info.name) return info.id;
        }
        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    }
    double value(clap_id id) const {
        double v = 0.0;
        params->get_value(instance->plugin(), id, &v);
        return v;
    }

    testsupport::XvfbServer& server = bigServer();
    std::unique_ptr<x11test::Host> host;
    offline::ClapLibrary library;
    offline::OfflineHost loop;
    std::unique_ptr<offline::Instance> instance;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;
    int scale = 1;
};

} // namespace

namespace {

// Pixels of a strip region that differ, as a share of the region.
double changedShare(const x11test::Frame& a, const x11test::Frame& b, int left, int right, int scale) {
    int n = 0;
    for (int y = 0; y < a.height && y < b.height; ++y)
        for (int x = left * scale; x < right * scale && x < a.width && x < b.width; ++x)
            if (a.at(x, y) != b.at(x, y)) ++n;
    const double area = static_cast<double>(right - left) * scale * std::min(a.height, b.height);
    return area > 0 ? n / area : 0.0;
}

// For each kind of source: Add Source and the new kind's menu item, then the insertion's time;
// the panel is drawn in the strip with its slot column, its control answers to a drag, its Add
// Slot button makes a slot whose panel appears above it, and its remove button takes it all
// away again.
TEST_P(ClapModulationEditor, ANewSourceShowsItsPanelWithItsSlotColumn) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const x11test::Frame empty = strip();
    const clap_id slots = idOf("Num Active Slots");
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const clap_id count = idOf(kind.countName);
        chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, kind.menuRow);
        settle(400);
        ASSERT_EQ(value(count), 1.0) << "the menu made no source";
        const x11test::Frame added = strip();
        x11test::writePng(added, std::string("new-source-") + kind.name + "-" + std::to_string(scale));
        const int left = kFirstPanelLeft, right = kFirstPanelLeft + kind.panelWidth;
        EXPECT_GT(changedShare(empty, added, left, right, scale), 0.3) << "no panel drawn where the source panel goes";

        if (kind.draggedName != nullptr) {
            const clap_id dragged = idOf(kind.draggedName);
            const double before = value(dragged);
            drag(kind.controlX, kind.controlY, -40);
            EXPECT_NE(value(dragged), before) << kind.draggedName << " did not follow the drag";
        }

        const x11test::Frame beforeSlot = strip();
        clickAt(kind.addSlotX, kind.addSlotY);
        settle(100);
        EXPECT_EQ(value(slots), 1.0) << "the Add Slot button made no slot";
        EXPECT_GT(changedShare(beforeSlot, strip(), left, right, scale), 0.02) << "no slot panel above the source panel";

        clickAt(right - 16, kPanelTop + 16);
        settle(500);
        EXPECT_EQ(value(count), 0.0) << "the remove button left the source";
        EXPECT_EQ(value(slots), 0.0) << "the source's slot stayed";
        EXPECT_LT(changedShare(empty, strip(), 0, static_cast<int>(empty.width / scale), scale), 0.001)
            << "the removed panel is still drawn";
    }
}

// A preset with modulation sources, loaded by the host while the editor is open, shows its
// panels at once, and they answer to the pointer.
TEST_P(ClapModulationEditor, APresetWithSourcesShowsItsPanelsWhileOpen) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const x11test::Frame empty = strip();
    offline::PresetIndexer indexer;
    std::string error;
    ASSERT_TRUE(indexer.index(library, error)) << error;
    std::string key;
    for (const offline::IndexedPreset& preset : indexer.presets)
        if (preset.name == "XLFO Wobble") key = preset.loadKey;
    ASSERT_FALSE(key.empty());
    const auto* load = instance->extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->from_location(instance->plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, key.c_str(), nullptr));
    settle(400);
    ASSERT_GE(value(idOf("Num Active XLFOs")), 1.0);
    const x11test::Frame loaded = strip();
    x11test::writePng(loaded, "preset-sources-" + std::to_string(scale));
    EXPECT_GT(changedShare(empty, loaded, kFirstPanelLeft, kFirstPanelLeft + 145, scale), 0.3)
        << "no panel drawn for the preset's first source";
}

// The slot column of a source, in interface units relative to its container (the strip's top
// and the panel's left): a slot panel's image is 122 x 31 with its body 6 in from every edge;
// rows stand the image height less 8 apart and columns its width less 9, from 2 above the
// container's top; two rows fit above a source panel (its top 49 below the strip's). A column
// with fewer slots than rows is centred; the Add Slot button (18 x 16) takes the next free place,
// 6 right of its column's left edge, centred in its row; a slot's remove button (13 x 17) stands
// at (102, 7) in the panel.
struct SlotColumn {
    struct Point {
        double x, y;
    };
    static constexpr int kRows = 2, kRowPitch = 31 - 8, kColumnPitch = 122 - 9, kTop = -2;
    // The place of slot `i` of `count`.
    static Point slot(int i, int count) {
        const double top = kTop + (count < kRows ? (kRows - count - 1) * kRowPitch / 2.0 : 0.0);
        return {static_cast<double>(i / kRows * kColumnPitch), top + i % kRows * kRowPitch};
    }
    // The centre of the Add Slot button with `count` slots placed.
    static Point addSlot(int count) {
        const Point next = slot(count, count);
        return {next.x + 6 + 9, std::round(next.y + (31 - 16) / 2.0) + 8};
    }
    static Point removeButton(int i, int count) {
        const Point p = slot(i, count);
        return {p.x + 102 + 6, p.y + 7 + 8};
    }
};

// Three slots added to one source with its Add Slot button: each panel stands beside or under
// the others, none covering another's body, the button stays free to click, and each panel's
// remove button removes a slot.
TEST_P(ClapModulationEditor, SlotPanelsOfOneSourceStandApartAndEachRemoves) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const Kind& xlfo = kKinds[0];
    chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, xlfo.menuRow);
    settle(400);
    ASSERT_EQ(value(idOf(xlfo.countName)), 1.0) << "the menu made no source";
    const clap_id slots = idOf("Num Active Slots");
    auto at = [&](SlotColumn::Point p) { return SlotColumn::Point{kFirstPanelLeft + p.x, kStripTop + p.y}; };
    // A slot's body as the strip shows it, with the pointer away from it.
    auto body = [&](int i, int count) {
        moveTo(700, 250);
        settle(100);
        const x11test::Frame s = strip();
        const SlotColumn::Point p = SlotColumn::slot(i, count);
        x11test::Frame out;
        out.width = 110 * scale;
        out.height = 19 * scale;
        const int left = (kFirstPanelLeft + static_cast<int>(p.x) + 6) * scale, top = (static_cast<int>(p.y) + 6) * scale;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) out.pixels.push_back(s.at(left + x, top + y));
        return out;
    };
    std::vector<x11test::Frame> placed;
    for (int n = 0; n < 3; ++n) {
        const SlotColumn::Point add = at(SlotColumn::addSlot(n));
        clickAt(static_cast<int>(add.x), static_cast<int>(add.y));
        settle(200);
        ASSERT_EQ(value(slots), n + 1.0) << "the Add Slot button with " << n << " slots did not answer its click";
        placed.push_back(body(n, n + 1));
    }
    x11test::writePng(strip(), "three-slots-" + std::to_string(scale));
    // Each body looks as it did when its slot was added: no later panel lies over it.
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(changedShare(placed[static_cast<std::size_t>(i)], body(i, 3), 0, 110, scale), 0.02)
            << "slot " << i + 1 << " is covered by a later slot panel";
    for (int i = 2; i >= 0; --i) {
        const SlotColumn::Point remove = at(SlotColumn::removeButton(i, i + 1));
        clickAt(static_cast<int>(remove.x), static_cast<int>(remove.y));
        settle(200);
        EXPECT_EQ(value(slots), static_cast<double>(i)) << "the remove button of slot " << i + 1 << " did not answer";
    }
}

// A bypassed slot is dimmed by a layer of the slot panel's own background at half opacity over
// its body (110 x 19 at (6, 6) in the panel): what the bypassed body shows is the unbypassed body
// blended half and half with the plain fill of the panel's background, the same fill behind
// every control. Inside the body's rounded border, 2 in from its edges.
TEST_P(ClapModulationEditor, ABypassedSlotIsDimmedByThePanelsOwnBackground) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, kKinds[0].menuRow);
    settle(400);
    clickAt(kKinds[0].addSlotX, kKinds[0].addSlotY);
    settle(300);
    ASSERT_EQ(value(idOf("Num Active Slots")), 1.0);
    const clap_id bypassed = idOf("Slot 1 Bypassed");
    auto setBypass = [&](double v) {
        offline::InputEvents in;
        in.paramValue(0, bypassed, v);
        offline::OutputEvents out;
        params->flush(instance->plugin(), in.list(), out.list());
        moveTo(700, 250);
        settle(400);
    };
    const SlotColumn::Point at = SlotColumn::slot(0, 1);
    const int left = (kFirstPanelLeft + static_cast<int>(at.x) + 6 + 2) * scale, top = (static_cast<int>(at.y) + 6 + 2) * scale;
    const int w = (110 - 4) * scale, h = (19 - 4) * scale;
    setBypass(0.0);
    const x11test::Frame plain = strip();
    setBypass(1.0);
    const x11test::Frame dimmed = strip();
    x11test::writePng(dimmed, "bypassed-slot-" + std::to_string(scale));
    // The fill under the layer as each pixel reveals it: 2 x dimmed - plain, per channel.
    std::map<std::uint32_t, int> fills;
    std::map<std::uint32_t, int> plainColours;
    int changed = 0;
    // The Bypass button (at (20, 7), 14 wide) lies above the layer and lights its icon.
    const int panelLeft = (kFirstPanelLeft + static_cast<int>(at.x)) * scale;
    auto onBypassButton = [&](int x) { return x >= panelLeft + 20 * scale && x < panelLeft + 34 * scale; };
    int counted = 0;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            if (onBypassButton(x)) continue;
            ++counted;
            const std::uint32_t a = plain.at(x, y), b = dimmed.at(x, y);
            if (a != b) ++changed;
            std::uint32_t fill = 0;
            for (int shift : {16, 8, 0}) {
                const int c = std::clamp(2 * static_cast<int>(b >> shift & 0xFF) - static_cast<int>(a >> shift & 0xFF), 0, 255);
                fill |= static_cast<std::uint32_t>(c) << shift;
            }
            ++fills[fill];
            ++plainColours[a & 0xFFFFFF];
        }
    ASSERT_GT(changed, counted / 10) << "the bypassed slot is not dimmed";
    auto most = [](const std::map<std::uint32_t, int>& m) {
        return std::max_element(m.begin(), m.end(), [](const auto& p, const auto& q) { return p.second < q.second; })->first;
    };
    // The panel's fill: the colour the unbypassed body shows most, between its controls.
    const std::uint32_t fill = most(plainColours);
    auto near = [](std::uint32_t p, std::uint32_t q) {
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF)) > 3) return false;
        return true;
    };
    int off = 0;
    for (const auto& [c, n] : fills)
        if (!near(c, fill)) off += n;
    EXPECT_LT(off, counted / 100) << off << " of " << counted << " pixels do not show the panel's fill " << std::hex
                                  << fill << " under the layer";
}

// MIDI Learn on, then a control chosen: the prompt bar across the window's top names the
// chosen control's parameter after its prompt, whole; choosing a control of another name changes
// what the bar shows.
TEST_P(ClapModulationEditor, TheMidiLearnPromptShowsTheChosenControlsWholeName) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    std::uint32_t w = 0, h = 0;
    gui->get_size(instance->plugin(), &w, &h);
    auto bar = [&] {
        moveTo(700, 250);
        settle(200);
        XSync(host->display, False);
        return x11test::grab(host->display, editorWindow(), 0, 0, static_cast<int>(w), 32 * scale);
    };
    const x11test::Frame before = bar();
    clickAt(52, 549); // MIDI Learn
    settle(400);
    const x11test::Frame learning = bar();
    ASSERT_GT(changedShare(before, learning, 0, static_cast<int>(w) / scale, scale), 0.2) << "no prompt bar";
    clickAt(357, 263); // DRIVE
    settle(200);
    const x11test::Frame drive = bar();
    x11test::writePng(drive, "learn-prompt-drive-" + std::to_string(scale));
    EXPECT_GT(changedShare(learning, drive, 0, static_cast<int>(w) / scale, scale), 0.002) << "choosing DRIVE left the prompt";
    clickAt(83, 285); // MIX
    settle(200);
    const x11test::Frame mix = bar();
    x11test::writePng(mix, "learn-prompt-mix-" + std::to_string(scale));
    EXPECT_GT(changedShare(drive, mix, 0, static_cast<int>(w) / scale, scale), 0.002)
        << "the prompt shows no more of DRIVE's name than of MIX's: the names are cut";
    clickAt(52, 549);
    settle(400);
}

// Four envelope generators added with the Add Source menu, outgrowing the strip: the strip
// brings each new panel into view, so its remove button answers at the view's right end; the
// wheel tilted left over the strip scrolls back to the first panel, whose remove button then
// answers.
TEST_P(ClapModulationEditor, ANewSourceInAFullStripIsScrolledIntoView) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const Kind& eg = kKinds[1];
    const clap_id count = idOf(eg.countName);
    const std::vector<std::uint32_t> face = addSourceFace();
    const int viewRight = kStripRight;
    for (int n = 1; n <= 4; ++n) {
        const int addX = addSourceX(face);
        ASSERT_GT(addX, 0) << "no Add Source button with " << n - 1 << " sources";
        chooseFromAddSourceMenu(addX, kAddSourceY, eg.menuRow);
        settle(600);
        ASSERT_EQ(value(count), static_cast<double>(n)) << "the menu made no source";
    }
    x11test::writePng(strip(), "full-strip-" + std::to_string(scale));
    // The fourth panel's remove button, at the view's right end.
    clickAt(viewRight - 16, kPanelTop + 16);
    settle(600);
    EXPECT_EQ(value(count), 3.0) << "the new panel was not brought into view";
    // Back to the strip's start with the wheel tilted left (button 6).
    moveTo(360, kStripTop + 30);
    settle(30);
    for (int i = 0; i < 20; ++i) {
        host->click(6);
        settle(30);
    }
    settle(600);
    x11test::writePng(strip(), "full-strip-wheel-" + std::to_string(scale));
    clickAt(kFirstPanelLeft + 253 - 16, kPanelTop + 16);
    settle(600);
    EXPECT_EQ(value(count), 2.0) << "the wheel did not scroll the strip back to its first panel";
}

INSTANTIATE_TEST_SUITE_P(Scales, ClapModulationEditor, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

// A click on a knob that changes nothing gives the host no gesture; a drag gives it one, begun
// before its first value.
class ClapEditorGestures : public ClapModulationEditor {};

TEST_F(ClapEditorGestures, OnlyGesturesThatChangeSomethingReachTheHost) {
    ASSERT_NO_FATAL_FAILURE(openEditor(1));
    const clap_id drive = idOf("Band 1 Drive");
    auto gestureEvents = [&] {
        offline::OutputEvents out;
        params->flush(instance->plugin(), offline::InputEvents().list(), out.list());
        std::vector<std::uint16_t> types;
        for (const offline::OutputEvents::Event& e : out.events)
            if (e.paramId == drive) types.push_back(e.type);
        return types;
    };
    gestureEvents();
    const double before = value(drive);
    clickAt(357, 263);
    settle(600); // past the double-click time
    EXPECT_EQ(value(drive), before);
    EXPECT_TRUE(gestureEvents().empty()) << "a click sent the host an empty gesture";

    drag(357, 263, -40);
    ASSERT_NE(value(drive), before);
    const std::vector<std::uint16_t> types = gestureEvents();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(types[1], CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(types.back(), CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(std::count(types.begin(), types.end(), CLAP_EVENT_PARAM_GESTURE_BEGIN), 1);
}

} // namespace

namespace {

// A box in interface units of the editor.
struct Box {
    int left, top, right, bottom;
};

// What the editor shows as a user looks at it: the whole window read back, with the pointer
// parked where it lights nothing up.
class ClapEditorLooks : public ClapModulationEditor {
protected:
    x11test::Frame editorFrame() {
        XSync(host->display, False);
        std::uint32_t w = 0, h = 0;
        gui->get_size(instance->plugin(), &w, &h);
        return x11test::grab(host->display, editorWindow(), 0, 0, static_cast<int>(w), static_cast<int>(h));
    }
    // An empty stretch of the modulation section, right of every source panel.
    void park() {
        moveTo(690, 470);
        settle(500);
    }
    // The window once fades and slides have ended (two reads 150 ms apart agree; at most 4 s,
    // for a loaded machine).
    x11test::Frame steadyFrame() {
        x11test::Frame last = editorFrame();
        for (int i = 0; i < 26; ++i) {
            settle(150);
            x11test::Frame next = editorFrame();
            if (next.pixels == last.pixels) break;
            last = std::move(next);
        }
        return last;
    }
    // Press at (x0, y0), move there to (x1, y1) in steps; released unless `hold`.
    void dragPath(int x0, int y0, int x1, int y1, bool hold = false) {
        moveTo(x0, y0);
        settle(30);
        host->button(1, true);
        settle(30);
        for (int step = 1; step <= 12; ++step) {
            moveTo(x0 + (x1 - x0) * step / 12, y0 + (y1 - y0) * step / 12);
            settle(15);
        }
        settle(60);
        if (!hold) {
            host->button(1, false);
            settle(100);
        }
    }
    // The device-pixel bounds of the pixels that differ between two frames inside `box`;
    // empty (right <= left) when none does.
    Box changedBounds(const x11test::Frame& a, const x11test::Frame& b, const Box& box) const {
        Box found{1 << 30, 1 << 30, -1, -1};
        for (int y = box.top * scale; y < box.bottom * scale && y < a.height && y < b.height; ++y)
            for (int x = box.left * scale; x < box.right * scale && x < a.width && x < b.width; ++x)
                if (a.at(x, y) != b.at(x, y)) {
                    found.left = std::min(found.left, x);
                    found.top = std::min(found.top, y);
                    found.right = std::max(found.right, x + 1);
                    found.bottom = std::max(found.bottom, y + 1);
                }
        if (found.right < 0) return Box{0, 0, 0, 0};
        return found;
    }
    // The share of the pixels inside `box` that differ between two frames.
    double changedShareIn(const x11test::Frame& a, const x11test::Frame& b, const Box& box) const {
        int n = 0, all = 0;
        for (int y = box.top * scale; y < box.bottom * scale && y < a.height && y < b.height; ++y)
            for (int x = box.left * scale; x < box.right * scale && x < a.width && x < b.width; ++x) {
                ++all;
                if (a.at(x, y) != b.at(x, y)) ++n;
            }
        return all > 0 ? static_cast<double>(n) / all : 0.0;
    }
    // A box of device pixels in interface units, for messages.
    std::string where(const Box& b) const {
        std::ostringstream out;
        out << "(" << b.left / static_cast<double>(scale) << ", " << b.top / static_cast<double>(scale) << ") to ("
            << b.right / static_cast<double>(scale) << ", " << b.bottom / static_cast<double>(scale) << ")";
        return out.str();
    }
};

// The XY pad's handle, an amber dot: the centre of its amber pixels inside `box`, in interface
// units; (-1, -1) when none is drawn.
struct Spot {
    double x = -1.0, y = -1.0;
    int pixels = 0;
};
Spot amberSpot(const x11test::Frame& f, const Box& box, int scale) {
    Spot s;
    double sx = 0.0, sy = 0.0;
    for (int y = box.top * scale; y < box.bottom * scale && y < f.height; ++y)
        for (int x = box.left * scale; x < box.right * scale && x < f.width; ++x) {
            const std::uint32_t p = f.at(x, y);
            const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
            if (r >= 220 && g >= 140 && g <= 225 && b <= 150) {
                sx += x;
                sy += y;
                ++s.pixels;
            }
        }
    if (s.pixels > 0) {
        s.x = (sx / s.pixels + 0.5) / scale;
        s.y = (sy / s.pixels + 0.5) / scale;
    }
    return s;
}

// A new XY controller shows its handle at the pad's centre, and the handle follows a drag
// inside the pad one to one, while the button is held and after the release.
TEST_P(ClapEditorLooks, TheXYPadShowsItsHandleWhereTheDragTakesIt) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, 0);
    settle(400);
    ASSERT_EQ(value(idOf("Num Active XY Controllers")), 1.0);
    park();
    // The pad right of the amber X and Y drag buttons (at 6 and 25 in the panel, 18 wide), from
    // the panel's top to the bottom bar.
    const Box pad{kFirstPanelLeft + 44, kStripTop, kFirstPanelLeft + 141, kStripBottom};
    const x11test::Frame before = steadyFrame();
    x11test::writePng(before, "xy-handle-before-" + std::to_string(scale));
    const Spot start = amberSpot(before, pad, scale);
    ASSERT_GT(start.pixels, 20 * scale * scale) << "no handle drawn on the new pad";
    // Centred across the inner field (the panel's 141 less 8 on each side).
    EXPECT_NEAR(start.x, kFirstPanelLeft + 8 + 125 / 2.0, 1.0);

    dragPath(70, 500, 110, 470, true);
    const x11test::Frame during = editorFrame();
    x11test::writePng(during, "xy-handle-during-" + std::to_string(scale));
    host->button(1, false);
    settle(100);
    park();
    const x11test::Frame after = steadyFrame();
    x11test::writePng(after, "xy-handle-after-" + std::to_string(scale));
    for (const auto& [frame, what] : {std::pair{&during, "during the drag"}, std::pair{&after, "after the release"}}) {
        SCOPED_TRACE(what);
        const Spot moved = amberSpot(*frame, pad, scale);
        ASSERT_GT(moved.pixels, 20 * scale * scale) << "no handle drawn";
        EXPECT_NEAR(moved.x - start.x, 40.0, 1.5) << "the handle does not follow the pointer across";
        EXPECT_NEAR(moved.y - start.y, -30.0, 1.5) << "the handle does not follow the pointer up";
    }
}

// The XY pad lies under its panel's title row, 141 by 84 from 26 down, and its handle's centre
// keeps the pad's insets (left 8, top 9, right 8, bottom 7): at the ends of both axes, whether
// the host sets them or a drag goes past the corner, the whole handle stays on the pad, clear of
// the title row's drag buttons, name and remove button. In MIDI Learn the axes' badges stand on
// the pad too, clear of the name "XY 1".
TEST_P(ClapEditorLooks, TheXYPadsHandleStaysOnThePadAtItsLimits) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, 0);
    settle(400);
    ASSERT_EQ(value(idOf("Num Active XY Controllers")), 1.0);
    const clap_id x = idOf("XY Controller 1 Hor"), y = idOf("XY Controller 1 Ver");
    const int padLeft = kFirstPanelLeft, padTop = kPanelTop + 26, padRight = padLeft + 141, padBottom = padTop + 84;
    // Amber pixels around the panel, but for its two amber drag buttons (at 6 and 25, 18 square).
    const Box around{padLeft - 20, kPanelTop - 20, padRight + 20, kStripBottom};
    auto strayAmber = [&](const x11test::Frame& f) {
        int n = 0;
        for (int py = around.top * scale; py < around.bottom * scale; ++py)
            for (int px = around.left * scale; px < around.right * scale; ++px) {
                const bool dragButtons = px < (padLeft + 44) * scale && py >= kPanelTop * scale && py < padTop * scale;
                const bool onPad = px >= padLeft * scale && px < padRight * scale && py >= padTop * scale && py < padBottom * scale;
                if (dragButtons || onPad) continue;
                const std::uint32_t p = f.at(px, py);
                const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF), b = static_cast<int>(p & 0xFF);
                if (r >= 220 && g >= 140 && g <= 225 && b <= 150) ++n;
            }
        return n;
    };
    auto setAxes = [&](double vx, double vy) {
        offline::InputEvents in;
        in.paramValue(0, x, vx);
        in.paramValue(0, y, vy);
        offline::OutputEvents out;
        params->flush(instance->plugin(), in.list(), out.list());
    };
    const Box pad{padLeft, padTop, padRight, padBottom};
    struct Case {
        const char* how;
        bool drag;       // a drag from the centre past the corner, else the host sets the axes
        double vx, vy;  // the axes' values at the end (from -1 to 1)
        double cx, cy;  // where the handle's centre belongs
    };
    const Case cases[] = {
        {"host sets both axes to their top", false, 1.0, 1.0, padRight - 8.0, padTop + 9.0},
        {"host sets both axes to their bottom", false, -1.0, -1.0, padLeft + 8.0, padBottom - 7.0},
        {"a drag past the top right corner", true, 1.0, 1.0, padRight - 8.0, padTop + 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        setAxes(0.0, 0.0);
        park();
        if (!c.drag) {
            setAxes(c.vx, c.vy);
        } else {
            const Spot centre = amberSpot(steadyFrame(), pad, scale);
            ASSERT_GT(centre.pixels, 20 * scale * scale) << "no handle drawn at the centre";
            const int fromX = static_cast<int>(std::lround(centre.x)), fromY = static_cast<int>(std::lround(centre.y));
            dragPath(fromX, fromY, fromX + 120, fromY - 120);
            EXPECT_DOUBLE_EQ(value(x), c.vx);
            EXPECT_DOUBLE_EQ(value(y), c.vy);
        }
        park();
        const x11test::Frame f = steadyFrame();
        x11test::writePng(f, "xy-limit-" + std::to_string(static_cast<int>(&c - cases)) + "-" + std::to_string(scale));
        const Spot s = amberSpot(f, pad, scale);
        ASSERT_GT(s.pixels, 20 * scale * scale) << "no handle drawn on the pad";
        EXPECT_NEAR(s.x, c.cx, 1.0);
        EXPECT_NEAR(s.y, c.cy, 1.0);
        EXPECT_EQ(strayAmber(f), 0) << "the handle reaches past the pad";
    }

    // MIDI Learn: the Y axis's amber badge stands at the pad's top middle, not on the name
    // "XY 1" in the title row (from 50, 8 to 24).
    setAxes(0.0, 0.0);
    clickAt(52, 549); // MIDI Learn
    park();
    const x11test::Frame learning = steadyFrame();
    x11test::writePng(learning, "xy-learn-" + std::to_string(scale));
    clickAt(52, 549);
    settle(400);
    const Box name{padLeft + 50, kPanelTop + 8, padLeft + 100, kPanelTop + 24};
    const Box yBadge{padLeft + 60, padTop, padLeft + 82, padTop + 26};
    EXPECT_GT(amberSpot(learning, yBadge, scale).pixels, 20 * scale * scale) << "no Y badge at the pad's top";
    EXPECT_EQ(amberSpot(learning, name, scale).pixels, 0) << "a badge covers the panel's name";
}

// A source dropped on a control marks that control: the indicator is drawn at the control's own
// corner and nowhere else around it. For a knob of the band section inside the upper right
// quarter of its box; for a tone slider (22 wide from 224, its travel 84) inside its upper half
// where the band panel's background (from 236) shows; for a knob of the In, Out and Mix pop-ups
// (panels 90 and 74 square, centred over their 72-wide buttons at 480, 552 and 624, their tops
// at 462 and 479) inside the upper right quarter of its panel, which it fills.
TEST_P(ClapEditorLooks, AnIndicatorMarksTheControlItsSlotModulates) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, 3);
    settle(400);
    ASSERT_EQ(value(idOf("Num Active EFs")), 1.0);
    const clap_id slots = idOf("Num Active Slots");
    // The envelope follower's drag button, at (6, 7) in its panel, 18 square.
    const int sourceX = kFirstPanelLeft + 6 + 9, sourceY = kPanelTop + 7 + 9;
    // The band section (its panel from 205) and the display's lower part above it.
    const Box bandArea{45, 150, 675, 323};
    auto knob = [](int left, int top, int size) { return Box{left + size / 2, top, left + size, top + size / 2}; };
    auto slider = [](int left) { return Box{left, 236, left + 22, 224 + 84 / 2}; };
    auto popup = [](int buttonLeft, int size, int top) {
        const int left = buttonLeft + (72 - size) / 2;
        return Box{left + size / 2, top, left + size, top + size / 2};
    };
    struct Target {
        const char* name;
        int x, y;        // where the source is dropped
        Box where;       // where its indicator may be drawn
        int popupButton; // the left of the pop-up button that shows the control (0: none)
    };
    // 76-unit knobs (Mix, FB Amount, FB Freq, Dynamics); Drive (stereo): the 116-unit Pan ring at
    // (299, 205); the tone sliders at 423 + 34 i, dropped onto their handles (at rest midway);
    // the gain knobs of In and Out inside their Pan rings.
    const Target targets[] = {
        {"Dynamics", 274, 285, knob(236, 247, 76), 0},
        {"Drive", 357, 263, knob(299, 205, 116), 0},
        {"FB Amount", 151, 285, knob(113, 247, 76), 0},
        {"Bass", 434, 266, slider(423), 0},
        {"Mid", 468, 266, slider(457), 0},
        {"Treble", 502, 266, slider(491), 0},
        {"Presence", 536, 266, slider(525), 0},
        {"In", 516, 507, popup(480, 90, 462), 480},
        {"Out", 588, 507, popup(552, 90, 462), 552},
        {"Mix", 660, 516, popup(624, 74, 479), 624},
    };
    double count = 0.0;
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        // A pop-up is opened first, and stays open through the drop.
        if (t.popupButton != 0) clickAt(t.popupButton + 36, 547);
        park();
        const x11test::Frame before = steadyFrame();
        dragPath(sourceX, sourceY, t.x, t.y);
        settle(200);
        ASSERT_EQ(value(slots), ++count) << "the drop made no slot";
        park();
        const x11test::Frame after = steadyFrame();
        x11test::writePng(after, std::string("indicator-") + t.name + "-" + std::to_string(scale));
        // Around a pop-up knob: its panel above the bar, where the button's own indicator is not.
        const Box searched = t.popupButton == 0 ? bandArea : Box{t.popupButton - 10, 440, t.popupButton + 82, 530};
        const Box changed = changedBounds(before, after, searched);
        ASSERT_GT(changed.right, changed.left) << "no indicator drawn";
        const Box& w = t.where;
        EXPECT_TRUE(changed.left >= w.left * scale && changed.right <= w.right * scale && changed.top >= w.top * scale &&
                    changed.bottom <= w.bottom * scale)
            << "drawn at " << where(changed) << ", not inside " << where(Box{w.left * scale, w.top * scale, w.right * scale, w.bottom * scale});
        if (t.popupButton != 0) clickAt(t.popupButton + 36, 547);
    }
}

// A tone slider pulled to the bottom of its travel leaves its name below it readable.
TEST_P(ClapEditorLooks, AToneSliderAtItsBottomLeavesItsNameVisible) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    park();
    const x11test::Frame before = steadyFrame();
    const clap_id bass = idOf("Band 1 Bass");
    // The Bass slider (22 wide at 423, its travel from 224 down 90) and its name's ink under it.
    const Box name{423, 309, 445, 314};
    dragPath(434, 269, 434, 340);
    park();
    ASSERT_LE(value(bass), -1.0 + 1e-6) << "the slider is not at its bottom";
    const x11test::Frame after = steadyFrame();
    x11test::writePng(after, "tone-bottom-" + std::to_string(scale));
    EXPECT_LT(changedShareIn(before, after, name), 0.001) << "the handle covers the name";
}

// The In, Out and Mix buttons of the bottom bar (72 wide from 480, 552 and 624) each open their
// pop-up panel above the bar at a click, and a second click on the same button closes it again.
TEST_P(ClapEditorLooks, ASecondClickOnAPopupButtonClosesItsPopup) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const struct {
        const char* name;
        int left;
    } buttons[] = {{"In", 480}, {"Out", 552}, {"Mix", 624}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        // The panel is centred over its button, below the top of the strip's source panels.
        const Box above{b.left - 30, 440, b.left + 102, 533};
        park();
        const x11test::Frame before = steadyFrame();
        clickAt(b.left + 36, 547);
        park();
        const x11test::Frame opened = steadyFrame();
        x11test::writePng(opened, std::string("popup-open-") + b.name + "-" + std::to_string(scale));
        ASSERT_GT(changedShareIn(before, opened, above), 0.1) << "no pop-up panel above the button";
        clickAt(b.left + 36, 547);
        park();
        const x11test::Frame closed = steadyFrame();
        x11test::writePng(closed, std::string("popup-closed-") + b.name + "-" + std::to_string(scale));
        EXPECT_LT(changedShareIn(before, closed, above), 0.001) << "the second click left the pop-up open";
    }
}

// An XLFO last in a strip that scrolls, brought into view at the strip's right end: its Add Step
// button widens the panel, and the strip keeps the grown panel in view, so that the button, now
// at the panel's new right end, answers a second click.
TEST_P(ClapEditorLooks, AnXLFOGrowingAtTheStripsEndStaysInView) {
    ASSERT_NO_FATAL_FAILURE(openEditor(GetParam()));
    const std::vector<std::uint32_t> face = addSourceFace();
    for (int n = 0; n < 3; ++n) {
        park();
        const int addX = addSourceX(face);
        ASSERT_GT(addX, 0) << "no Add Source button";
        chooseFromAddSourceMenu(addX, kAddSourceY, kKinds[0].menuRow);
        settle(600);
    }
    ASSERT_EQ(value(idOf("Num Active XLFOs")), 3.0);
    const clap_id steps = idOf("Num Active XLFO 3 Steps");
    // The Add Step button ends the panel, which ends the strip's view.
    const int addStepX = kStripRight - 8, addStepY = kXlfoAddStepY;
    for (double expected : {3.0, 4.0}) {
        SCOPED_TRACE(expected);
        clickAt(addStepX, addStepY);
        settle(200);
        park();
        x11test::writePng(steadyFrame(), "xlfo-end-" + std::to_string(static_cast<int>(expected)) + "-steps-" + std::to_string(scale));
        EXPECT_EQ(value(steps), expected) << "the Add Step button was not under the pointer";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ClapEditorLooks, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

// Every edit of the plug-in's structure made in the editor (bands, sources, slots, steps) tells
// the host that its project changed, so that it offers to save it; the host reads the values anew
// too. A state the host loads itself marks nothing, though the editor rebuilds its panels for it.
class ClapEditorHostState : public ClapEditorLooks {};

TEST_F(ClapEditorHostState, EveryStructuralEditMarksTheHostStateDirtyAndAHostLoadDoesNot) {
    ASSERT_NO_FATAL_FAILURE(openEditor(1));
    const std::vector<std::uint32_t> face = addSourceFace();
    const auto* state = instance->extension<clap_plugin_state>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);
    settle(300);
    EXPECT_EQ(loop.dirtyMarks, 0) << "opening the editor marked the state dirty";
    // An XLFO, its panel first in the strip: its drag button at (6, 7) in the panel. Sorting
    // puts the slot with a target (Band 1 Dynamics, target 6: its item 7) before the one without.
    struct Edit {
        const char* what;
        std::function<void()> act;
        // The parameter that shows the edit done, and its value after it.
        const char* shownBy;
        double after;
    };
    const Edit edits[] = {
        {"Add Band", [&] { clickAt(200, 50); }, "Num Active Bands", 2},
        {"the band's remove button", [&] { clickAt(697, 232); }, "Num Active Bands", 1},
        {"Add Source", [&] { chooseFromAddSourceMenu(kAddSourceX, kAddSourceY, kKinds[0].menuRow); }, "Num Active XLFOs", 1},
        {"Add Slot", [&] { clickAt(41, 402); }, "Num Active Slots", 1},
        {"the source dropped onto the Dynamics knob", [&] { dragPath(kFirstPanelLeft + 15, kPanelTop + 16, 274, 285); },
         "Num Active Slots", 2},
        {"Sort Slots",
         [&] {
             park();
             chooseFromAddSourceMenu(addSourceX(face), kAddSourceY, 5);
         },
         "Slot 1 Target", 6 + 1},
        {"the XLFO's Add Step", [&] { clickAt(kXlfoAddStepX, kXlfoAddStepY); }, "Num Active XLFO 1 Steps", 3},
        {"the source's remove button", [&] { clickAt(kXlfoRemoveX, kPanelTop + 16); }, "Num Active XLFOs", 0},
    };
    offline::MemoryOutput saved;
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        if (std::string(e.what) == "the source's remove button") {
            ASSERT_TRUE(state->save(instance->plugin(), saved.stream()));
        }
        settle(500);
        const int marks = loop.dirtyMarks, rescans = loop.rescans;
        e.act();
        EXPECT_TRUE(loop.runUntil(instance->plugin(), 3000, [&] { return value(idOf(e.shownBy)) == e.after; }))
            << e.shownBy << " is " << value(idOf(e.shownBy));
        EXPECT_TRUE(loop.runUntil(instance->plugin(), 3000, [&] { return loop.dirtyMarks > marks; }))
            << "the host was not told (" << loop.rescans - rescans << " rescans)";
    }
    // The host puts back the state saved with the XLFO: the panel comes back, nothing is marked.
    settle(500);
    const int marks = loop.dirtyMarks;
    offline::MemoryInput load(saved.bytes);
    ASSERT_TRUE(state->load(instance->plugin(), load.stream()));
    settle(1000);
    EXPECT_EQ(value(idOf("Num Active XLFOs")), 1.0);
    EXPECT_EQ(loop.dirtyMarks, marks) << "the host's own load marked its state dirty";
}

// The host moves the open editor from a scale-1 screen to a scale-2 one (set_scale while it is
// shown): it then looks as it does when opened at scale 2, its images drawn both plain and at
// double size (the band section's names among them) taken at double size, not enlarged.
class ClapEditorScaleChangeLooks : public ClapEditorLooks {};

TEST_F(ClapEditorScaleChangeLooks, AfterALiveScaleChangeTheEditorLooksAsIfOpenedThere) {
    ASSERT_NO_FATAL_FAILURE(openEditor(2));
    park();
    const x11test::Frame opened = steadyFrame();
    const clap_plugin* p = instance->plugin();
    gui->destroy(p);
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    gui->set_scale(p, 1.0);
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host->window;
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    scale = 1;
    settle(300);
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    scale = 2;
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(loop.runUntil(p, 3000, [&] {
        XWindowAttributes attributes{};
        const Window child = editorWindow();
        return gui->get_size(p, &w, &h) && child != 0 && XGetWindowAttributes(host->display, child, &attributes) &&
               attributes.width == static_cast<int>(w) && attributes.height == static_cast<int>(h);
    }));
    ASSERT_EQ(w, 1440u);
    park();
    const x11test::Frame moved = steadyFrame();
    x11test::writePng(opened, "scale-change-opened-at-2");
    x11test::writePng(moved, "scale-change-moved-to-2");
    // The band section (its names are in its background image) and the editor's background
    // around the Modulation button.
    const Box areas[] = {{45, 205, 675, 323}, {0, 323, 720, 348}};
    for (const Box& area : areas)
        EXPECT_LT(changedShareIn(opened, moved, area), 0.001)
            << "the area " << where(Box{area.left * 2, area.top * 2, area.right * 2, area.bottom * 2})
            << " differs from the editor opened at scale 2";
}


} // namespace
