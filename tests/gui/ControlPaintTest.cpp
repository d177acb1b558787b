/*
 * Tests how controls paint into a bitmap. Each Probe logs its paints into a shared log, and
 * paintsOf turns that log into the list of controls painted for a single change. The checks cover
 * the default grey root, repainting only dirty areas, skipping what opaque children cover, alpha
 * blending, a control destroyed during its own paint, the overlay tint, and how the background
 * image is fitted to a root of a different size. Each test deletes the probes it creates.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/Overlay.h"
#include "foundation/Resources.h"
#include "gui/draw/Bitmap.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::Control;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::TestInterface;

// The colour a root with no background paints; pixel checks compare against it.
const Color kGrey(0xC0, 0xC0, 0xC0, 0xFF);
const Color kRed(255, 0, 0, 255);

// Member order matters: target is built from ui.deviceBacking(), so ui must be declared and
// constructed first.
struct PaintFixture : ::testing::Test {
    TestInterface ui{200, 100};
    std::vector<std::string> log;
    Bitmap target{&ui.deviceBacking()};

    void SetUp() override { target.setSize(200, 100); }
    // The probe is created on the heap and logs into the fixture's log. The caller deletes it.
    Probe* probe(const std::string& name, Control* parent, Rect frame) {
        auto* p = new Probe(&ui, name, &log);
        p->frame = frame;
        p->setParent(parent);
        return p;
    }
    // Invalidates the whole root first, so everything paints whatever is already pending.
    void paintAll() {
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
    }
    // Returns, in paint order, the names of the probes that painted because of change. The log is
    // cleared first, so earlier paints are not counted.
    std::vector<std::string> paintsOf(const std::function<void()>& change) {
        log.clear();
        change();
        ui.root->paintPending(target);
        std::vector<std::string> painted;
        for (const auto& e : log) {
            // An entry such as "cover:paint" yields "cover". Entries without ":paint" are ignored.
            if (e.find(":paint") != std::string::npos) painted.push_back(e.substr(0, e.find(':')));
        }
        return painted;
    }
};

TEST_F(PaintFixture, RootWithoutBackgroundPaintsLightGrey) {
    paintAll();
    EXPECT_EQ(target.colorAt(Point(0, 0)), kGrey);
    EXPECT_EQ(target.colorAt(Point(199, 99)), kGrey);
}

TEST_F(PaintFixture, OnlyDirtyAreasAreRepainted) {
    auto* a = probe("a", ui.root, Rect(10, 10, 50, 50));
    auto* b = probe("b", ui.root, Rect(120, 10, 160, 50));
    // cover spans 40..70, so it overlaps a's corner at 40..50 and is repainted with a.
    auto* cover = probe("cover", ui.root, Rect(40, 40, 70, 70)); // above a
    auto* inB = probe("inB", b, Rect(5, 5, 15, 15));
    // The initial paint settles every control, so the first paintsOf below sees nothing pending.
    paintAll();
    // A frame with no change paints nothing.
    EXPECT_TRUE(paintsOf([] {}).empty());
    // A change to one control repaints its rectangle and what covers it, nothing else.
    EXPECT_EQ(paintsOf([&] { a->backgroundColor = kRed; }), (std::vector<std::string>{"a", "cover"}));
    // Point 20,20 lies inside a. Point 100,20 lies between a and b and must stay untouched grey.
    EXPECT_EQ(target.colorAt(Point(20, 20)), kRed);
    EXPECT_EQ(target.colorAt(Point(100, 20)), kGrey);
    // A 2 x 2 request inside inB repaints inB and b beneath it, but neither a nor cover.
    EXPECT_EQ(paintsOf([&] { inB->invalidate(Rect(0, 0, 2, 2)); }), (std::vector<std::string>{"b", "inB"}));
    // A move repaints the old and the new place.
    EXPECT_EQ(paintsOf([&] { a->setPosition(Point(12, 10)); }), (std::vector<std::string>{"a", "cover"}));
    // a now starts at x 12, so column 11 is uncovered and shows grey, which proves the old place
    // was repainted.
    EXPECT_EQ(target.colorAt(Point(11, 20)), kGrey);
    EXPECT_TRUE(paintsOf([] {}).empty());
    delete inB;
    delete cover;
    delete b;
    delete a;
}

TEST_F(PaintFixture, WhatOpaqueChildrenCoverIsNotPaintedUnlessTranslucent) {
    auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
    auto* left = probe("left", panel, Rect(0, 0, 50, 100));
    auto* right = probe("right", panel, Rect(50, 0, 100, 100));
    left->opaque = true;
    right->opaque = true;
    panel->backgroundColor = Color(0, 0, 255, 255);
    struct Case {
        int panelAlpha;
        int rootAlpha;
        bool panelPaints;
    };
    // The panel is skipped only when it and the root are both fully opaque. Any alpha below 255 on
    // either one makes the panel paint beneath its children.
    const Case cases[] = {{255, 255, false}, {200, 255, true}, {255, 254, true}};
    for (const Case& c : cases) {
        panel->alpha = c.panelAlpha;
        ui.root->alpha = c.rootAlpha;
        const auto painted = paintsOf([&] { panel->invalidate(panel->localRect()); });
        EXPECT_EQ(std::count(painted.begin(), painted.end(), "panel"), c.panelPaints ? 1 : 0) << c.panelAlpha;
        // left is painted once in every case, whatever the panel does.
        EXPECT_EQ(std::count(painted.begin(), painted.end(), "left"), 1);
    }
    delete left;
    delete right;
    delete panel;
}

TEST_F(PaintFixture, AlphaBlendsIntoWhatLiesBelow) {
    auto* c = probe("c", ui.root, Rect(10, 10, 30, 30));
    c->backgroundColor = Color(0, 0, 0, 255);
    c->alpha = 128;
    paintAll();
    const Color mixed = target.colorAt(Point(15, 15));
    // Black at alpha 128 over grey 0xC0 gives about 0xC0 * 127 / 255, which is 95 in the red
    // channel. The result stays opaque.
    EXPECT_NEAR(mixed.red, 0xC0 * 127 / 255, 1);
    EXPECT_EQ(mixed.alpha, 255);
    // An invisible control is skipped.
    c->alpha = 255;
    c->visible = false;
    // No invalidate here: setting visible must request the repaint by itself, so the grey shows
    // through again.
    ui.root->paintPending(target);
    EXPECT_EQ(target.colorAt(Point(15, 15)), kGrey);
    delete c;
}

TEST_F(PaintFixture, ControlDestroyedInsideItsOwnPaint) {
    // First only the victim deletes itself, then the victim deletes its parent together with all
    // its children.
    for (bool parentToo : {false, true}) {
        auto* panel = probe("panel", ui.root, Rect(0, 0, 100, 100));
        auto* victim = probe("victim", panel, Rect(10, 10, 50, 50));
        auto* sibling = probe("sibling", panel, Rect(60, 10, 90, 50));
        Control::Watch panelWatch(panel);
        // Runs while the victim is painting, so the paint loop must survive the control or its
        // parent disappearing mid-walk.
        victim->actions["paint"] = [&](Probe* self) {
            if (parentToo) {
                panel->deleteChildren();
                delete panel;
            } else {
                delete self;
            }
        };
        // Run under AddressSanitizer to catch any use of the freed controls.
        paintAll(); // ASan
        EXPECT_EQ(panelWatch.alive(), !parentToo);
        if (panelWatch.alive()) {
            // Only sibling remains after the victim deletes itself.
            EXPECT_EQ(panel->children().size(), 1u);
            delete sibling;
            delete panel;
        }
        // A second paint after cleanup checks that the tree still paints normally.
        paintAll();
    }
}

TEST_F(PaintFixture, OverlayTintsTheRootAndPaintsGhostsOnTop) {
    auto* ghost = probe("ghost", ui.root, Rect(10, 10, 30, 30));
    auto* other = probe("other", ui.root, Rect(50, 10, 70, 30));
    ghost->backgroundColor = kRed;
    other->backgroundColor = kRed;
    auto* overlay = new gui::Overlay(&ui);
    overlay->show();
    paintAll();
    const Color tinted = target.colorAt(Point(100, 50));
    // The tint darkens the grey root to about 95 in red.
    EXPECT_NEAR(tinted.red, 0xC0 * 127 / 255, 1);
    // The other red control is beneath the tint: 255 * 127 / 255 gives 127.
    EXPECT_NEAR(target.colorAt(Point(60, 20)).red, 255 * 127 / 255, 1); // under the tint
    overlay->addGhost(ghost, gui::Overlay::HitNormal, 0);
    paintAll();
    // A ghost is painted above the tint, so it shows pure red while other stays tinted.
    EXPECT_EQ(target.colorAt(Point(20, 20)), kRed); // above the tint
    EXPECT_NEAR(target.colorAt(Point(60, 20)).red, 127, 1);
    delete overlay;
    delete ghost;
    delete other;
}

TEST_F(PaintFixture, MissingBackgroundImageThrowsAndKeepsTheGreyRoot) {
    // loadBackground throws EResource for a missing file, and the root still paints plain grey.
    EXPECT_THROW(ui.loadBackground("NoSuchBackground.png"), EResource);
    paintAll();
    EXPECT_EQ(target.colorAt(Point(5, 5)), kGrey);
}

TEST_F(PaintFixture, WiderRootRepeatsTheBackgroundsRightStrip) {
    TestInterface wide(700, 400);
    Bitmap* background = wide.backgroundBitmap();
    background->setSize(600, 400);
    // Each column gets its own colour, x % 256 in red and x / 256 in green, so a column comparison
    // cannot match by chance.
    for (int x = 0; x < 600; ++x) {
        background->fillRect(Rect(static_cast<float>(x), 0, static_cast<float>(x + 1), 400),
                             Color(static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(x / 256), 7, 255));
    }
    wide.fitBackground();
    EXPECT_FLOAT_EQ(background->width, 700);
    EXPECT_FLOAT_EQ(background->height, 400);
    for (int k = 0; k < 100; ++k) {
        const float y = static_cast<float>(k * 3);
        // fitBackground widens 600 to 700 by repeating the rightmost 100-column strip: column 600
        // + k copies column 500 + k.
        ASSERT_EQ(background->colorAt(Point(600.0f + k, y)), background->colorAt(Point(500.0f + k, y))) << k;
    }
    EXPECT_EQ(background->colorAt(Point(10, 10)), Color(10, 0, 7, 255));
    // The root paints it.
    Bitmap out(&wide.deviceBacking());
    out.setSize(700, 400);
    wide.root->invalidate(wide.root->localRect());
    wide.root->paintPending(out);
    // The root paints the fitted bitmap: x 650 shows the same colour as source column 550.
    EXPECT_EQ(out.colorAt(Point(650, 5)), background->colorAt(Point(550, 5)));
}

// Below an image shorter than the root the background is opaque black, so that painting the
// root over what it painted before gives the same pixels (a window's back buffer keeps them).
TEST_F(PaintFixture, TallerRootPaintsBlackBelowTheBackgroundAndRepaintsTheSame) {
    TestInterface tall(300, 200);
    Bitmap* background = tall.backgroundBitmap();
    background->setSize(300, 150);
    background->fillRect(Rect(0, 0, 300, 150), Color(40, 80, 120, 255));
    tall.fitBackground();
    EXPECT_EQ(background->colorAt(Point(10, 149)), Color(40, 80, 120, 255));
    // Rows from 150 down to the root's height 200 are filled with opaque black.
    EXPECT_EQ(background->colorAt(Point(10, 150)), Color(0, 0, 0, 255));
    EXPECT_EQ(background->colorAt(Point(299, 199)), Color(0, 0, 0, 255));
    // A half-transparent child over the strip below the image, painted twice into one buffer.
    auto* label = new Control(&tall);
    label->frame = Rect(20, 160, 120, 190);
    label->backgroundColor = Color(255, 255, 255, 128);
    label->setParent(tall.root);
    Bitmap out(&tall.deviceBacking());
    out.setSize(300, 200);
    for (int pass = 0; pass < 2; ++pass) {
        tall.root->invalidate(tall.root->localRect());
        tall.root->paintPending(out);
        // White at alpha 128 over opaque black gives red 128. Because the black beneath is
        // repainted each pass, the second pass does not blend over the first result.
        EXPECT_EQ(out.colorAt(Point(50, 170)).red, 128) << "pass " << pass;
    }
}

} // namespace
