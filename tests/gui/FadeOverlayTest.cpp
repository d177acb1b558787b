/*
 * Tests for FadeOverlay, a widget that paints fading bands along the four sides of its bounds and
 * answers hits and hover only inside visible bands. Each test gets a fresh 300x200 test interface,
 * an animator that runs on the interface's clock, a 200x100 overlay under the root and a 300x200
 * target bitmap. Setting a show flag only starts a fade, so tests advance the test clock before
 * they check alpha, hits or pixels, and repaint the whole root into the target before they read
 * colours. The appearance counter tallies appearanceChanged notifications for later checks.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "PngFileWriter.h"
#include "gui/draw/Bitmap.h"
#include "gui/widgets/FadeOverlay.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::FadeOverlay;
using gui::Point;
using gui::Rect;
using guitest::TestInterface;

// The overlay and animator are built afresh in SetUp. The overlay is owned by the root once it is
// parented, and the animator by the fixture.
struct FadeFixture : ::testing::Test {
    TestInterface ui{300, 200};
    gui::Animator* animator = nullptr;
    FadeOverlay* overlay = nullptr;
    Bitmap target{&ui.deviceBacking()};
    int appearance = 0;

    void SetUp() override {
        animator = new gui::Animator(&ui);
        // One tick moves a fade half way: 127 after 100 ms and full after 200 ms, as the fade test
        // below shows.
        animator->running = true; // a tick every 100 ms
        overlay = new FadeOverlay(&ui, animator);
        overlay->setBounds(0, 0, 200, 100);
        overlay->setParent(ui.root);
        overlay->appearanceChanged.addHandlerFunc([this](void*) { ++appearance; });
        target.setSize(300, 200);
    }
    void TearDown() override {
        // Deleting the root's children deletes the overlay first, so it is gone before the
        // animator it points to is deleted.
        ui.root->deleteChildren();
        delete animator;
    }
    void paintAll() {
        // Invalidating the whole root makes paintPending repaint every pixel of the target, not
        // just what changed since the last paint.
        ui.root->invalidate(ui.root->localRect());
        ui.root->paintPending(target);
    }
    void showAll() {
        overlay->showLeft = true;
        overlay->showRight = true;
        overlay->showTop = true;
        overlay->showBottom = true;
        // 200 ms is two animator ticks, enough for every shown edge to reach full alpha.
        ui.clock->advance(200);
    }
};

TEST_F(FadeFixture, HiddenEdgesPaintNothingAndTakeNoHits) {
    paintAll();
    // Snapshot of a frame with every edge hidden; the end of the test expects a show-then-hide
    // round trip to leave exactly these pixels.
    const std::vector<std::uint32_t> before(target.pixels(), target.pixels() + 300 * 200);
    for (Point p : {Point(0, 0), Point(5, 50), Point(199, 99), Point(100, 50)}) EXPECT_EQ(overlay->opacityAt(p), 0);
    // A point in the left band misses the overlay while the left edge is hidden, and hits it once
    // the edge has faded in.
    EXPECT_EQ(ui.root->childAt(Point(2, 50)), nullptr);
    overlay->showLeft = true;
    ui.clock->advance(200);
    EXPECT_EQ(ui.root->childAt(Point(2, 50)), overlay);
    overlay->showLeft = false;
    ui.clock->advance(200);
    paintAll();
    EXPECT_EQ(std::vector<std::uint32_t>(target.pixels(), target.pixels() + 300 * 200), before);
}

TEST_F(FadeFixture, EdgesFadeInAndBackFromWhereTheyGot) {
    overlay->showLeft = true;
    EXPECT_TRUE(overlay->showLeft.get());
    EXPECT_EQ(overlay->edgeAlpha(FadeOverlay::EdgeLeft), 0);
    ui.clock->advance(100);
    EXPECT_EQ(overlay->edgeAlpha(FadeOverlay::EdgeLeft), 127);
    overlay->showLeft = false;
    ui.clock->advance(100);
    // The fade-out starts from 127, where the fade-in stopped, not from 255: one tick later it is
    // at 63, and after a second tick it is at 0.
    EXPECT_EQ(overlay->edgeAlpha(FadeOverlay::EdgeLeft), 63);
    ui.clock->advance(100);
    EXPECT_EQ(overlay->edgeAlpha(FadeOverlay::EdgeLeft), 0);
    // Without an animator the edge switches at once.
    overlay->animator = nullptr;
    overlay->showBottom = true;
    EXPECT_EQ(overlay->edgeAlpha(FadeOverlay::EdgeBottom), 255);
}

TEST_F(FadeFixture, BandsAndHitOpacity) {
    // Each band is fadeLength (16 by default) deep plus the matching inset, with the Rect given as
    // left, top, right, bottom. Left: 16 + 0; top: 16 + 2 = 18; right: 16 + 4 = 20, so 180..200;
    // bottom: 16 + 0, so 84..100.
    overlay->edgeInsets = Rect(0, 2, 4, 0);
    EXPECT_EQ(overlay->band(FadeOverlay::EdgeLeft), Rect(0, 0, 16, 100));
    EXPECT_EQ(overlay->band(FadeOverlay::EdgeRight), Rect(180, 0, 200, 100));
    EXPECT_EQ(overlay->band(FadeOverlay::EdgeTop), Rect(0, 0, 200, 18));
    EXPECT_EQ(overlay->band(FadeOverlay::EdgeBottom), Rect(0, 84, 200, 100));
    showAll();
    struct Case {
        Point point;
        int opacity;
    };
    // Opacity rises from 0 at a band's inner side to 255 at the outer edge and is truncated. In
    // the right band, x = 199 gives (199 - 180) / 20 x 255 = 242.25, so 242. At the corner (4,4)
    // the left band gives 12/16 x 255 = 191, where the top band would give 198.
    const Case cases[] = {
        {{190, 50}, 127}, // half way across the right band
        {{180, 50}, 0},   {{199, 50}, 242}, {{0, 50}, 255}, {{8, 50}, 127},
        {{100, 0}, 255},  {{100, 9}, 127},  {{100, 92}, 127}, {{100, 50}, 0},
        {{4, 4}, 191}, // left and top bands overlap: the left edge answers first
    };
    for (const Case& c : cases) EXPECT_EQ(overlay->opacityAt(c.point), c.opacity) << c.point.x << "," << c.point.y;
}

TEST_F(FadeFixture, HoveredEdgeFollowsThePointer) {
    overlay->showRight = true;
    overlay->showTop = true;
    std::vector<int> seen;
    // The handler fires only when the hovered edge changes, so the second move inside the right
    // band adds nothing. Right reports 1, top 2, and 4 means no edge. No clock advance happens
    // here, yet the bands answer, so hover follows the show flags rather than the fade.
    overlay->hoveredEdgeChanged.addHandlerFunc([&](void*) { seen.push_back(overlay->hoveredEdge()); });
    overlay->mouseMoved(Point(190, 50), 0);
    overlay->mouseMoved(Point(191, 51), 0);
    overlay->mouseMoved(Point(100, 5), 0);
    overlay->mouseMoved(Point(5, 50), 0); // the left edge is hidden
    overlay->mouseMoved(Point(190, 50), 0);
    overlay->mouseExited();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 1, 4}));
}

TEST_F(FadeFixture, ColourRampsRunFromClearInsideToFullAtTheEdge) {
    overlay->color = Color(0, 0, 80, 255);
    showAll();
    paintAll();
    guitest::writePng(target, "widgets-fade-colour.png");
    // The root's grey shows through the inner side and gives way to the colour at the edge
    // (the outermost pixel samples the ramp at its centre, a little short of full).
    auto nearColour = [&](Point p) {
        const Color c = target.colorAt(p);
        return c.red <= 16 && c.green <= 16 && std::abs(c.blue - 80) <= 16;
    };
    EXPECT_TRUE(nearColour(Point(0, 50)));
    EXPECT_TRUE(nearColour(Point(199, 50)));
    EXPECT_TRUE(nearColour(Point(100, 99)));
    EXPECT_TRUE(nearColour(Point(100, 0)));
    EXPECT_GT(target.colorAt(Point(15, 50)).red, 0xB0);
    EXPECT_EQ(target.colorAt(Point(100, 50)), Color(0xC0, 0xC0, 0xC0));
    const int middle = target.colorAt(Point(8, 50)).red;
    EXPECT_GT(middle, 0x30);
    EXPECT_LT(middle, 0x90);
    // The edge's fade scales the colour's alpha.
    const int full = target.colorAt(Point(0, 50)).red;
    overlay->showLeft = false;
    ui.clock->advance(100);
    paintAll();
    // Hiding the left edge and advancing one tick leaves its alpha at 127, which blends the colour
    // half way back to the grey. For example, if full is 0: 192 - 192 x 127 / 255 = 97.
    EXPECT_NEAR(target.colorAt(Point(0, 50)).red, 0xC0 - (0xC0 - full) * 127 / 255, 2);
}

TEST_F(FadeFixture, BitmapSourcesAreCachedPerEdgeAndRebuiltOnChange) {
    Bitmap source(&ui.deviceBacking());
    source.setSize(300, 200);
    // Each column's red equals its x (mod 256), so a sampled colour shows which source column it
    // came from.
    for (int x = 0; x < 300; ++x)
        source.fillRect(Rect(x, 0, x + 1, 200), Color(static_cast<std::uint8_t>(x % 256), 100, 50));
    overlay->setSourceBitmap(&source, Point(40, 0));
    EXPECT_EQ(overlay->sourceMode(), FadeOverlay::OtherBitmap);
    overlay->showLeft = true;
    ui.clock->advance(200);
    paintAll();
    ASSERT_NE(overlay->cachedEdge(FadeOverlay::EdgeLeft), nullptr);
    EXPECT_EQ(overlay->cachedEdge(FadeOverlay::EdgeRight), nullptr); // hidden edges cache nothing
    // The outer column is the source's column at the offset, at full strength.
    EXPECT_EQ(target.colorAt(Point(0, 50)), Color(40, 100, 50));
    EXPECT_EQ(overlay->cachedEdge(FadeOverlay::EdgeLeft)->bounds(), Rect(0, 0, 16, 100));
    overlay->fadeLength = 30;
    // Changing fadeLength marks the cache invalid at once; the next paint rebuilds the left edge's
    // bitmap at the new 30-pixel depth.
    EXPECT_FALSE(overlay->cacheValid());
    paintAll();
    EXPECT_TRUE(overlay->cacheValid());
    EXPECT_EQ(overlay->cachedEdge(FadeOverlay::EdgeLeft)->bounds(), Rect(0, 0, 30, 100));
    EXPECT_GE(appearance, 2);
}

TEST_F(FadeFixture, SharedBackgroundFollowsTheOverlayPosition) {
    Bitmap* background = ui.backgroundBitmap();
    background->setSize(300, 200);
    for (int x = 0; x < 300; ++x)
        background->fillRect(Rect(x, 0, x + 1, 200), Color(static_cast<std::uint8_t>(x % 256), 10, 20));
    overlay->setPosition(Point(30, 20));
    overlay->setSourceBitmap(background, Point(100, 100)); // the offset is ignored
    EXPECT_EQ(overlay->sourceMode(), FadeOverlay::SharedBackground);
    overlay->showLeft = true;
    overlay->showRight = true;
    ui.clock->advance(200);
    paintAll();
    guitest::writePng(target, "widgets-fade-background.png");
    // Faded into its own background the overlay's edges are invisible.
    auto near = [&](float x) {
        const Color a = target.colorAt(Point(x, 60));
        const Color b = background->colorAt(Point(x, 60));
        return std::abs(a.red - b.red) <= 1 && std::abs(a.green - b.green) <= 1 && std::abs(a.blue - b.blue) <= 1;
    };
    // The left band covers 30..46 and the right band 214..230, since the overlay now starts at x =
    // 30.
    for (float x : {30.0f, 38.0f, 45.0f, 215.0f, 229.0f}) EXPECT_TRUE(near(x)) << x;
    // The cache holds the background under the overlay, not at the offset.
    EXPECT_EQ(overlay->cachedEdge(FadeOverlay::EdgeLeft)->colorAt(Point(0, 40)), Color(30, 10, 20));
    overlay->setPosition(Point(60, 20));
    paintAll();
    // After moving to x = 60, the repaint refetches the background under the new position instead
    // of keeping the old cache.
    EXPECT_EQ(overlay->cachedEdge(FadeOverlay::EdgeLeft)->colorAt(Point(0, 40)), Color(60, 10, 20));
    EXPECT_TRUE(near(60));
}

TEST_F(FadeFixture, DestroyedDuringAFadeStopsIt) {
    overlay->showLeft = true;
    ui.clock->advance(100);
    delete overlay;
    overlay = nullptr;
    // Deleting the overlay mid-fade removes its animation, so the later clock advance has nothing
    // left that could touch the deleted overlay.
    EXPECT_EQ(animator->animationCount(), 0u);
    ui.clock->advance(300);
}

} // namespace
