#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/Animation.h"
#include "gui/widgets/ControlBar.h"
#include "gui/widgets/ScrollArea.h"

namespace {

using gui::Control;
using gui::ControlBar;
using gui::Point;
using gui::Rect;
using guitest::TestInterface;

// A child the bar may size.
struct FlexChild : Control, gui::FlexibleInfo {
    FlexChild(gui::UserInterface* ui, float base, float weightValue, float thickness) : Control(ui) {
        baseLength = base;
        weight = weightValue;
        setBounds(0, 0, base, thickness);
    }
};

struct BarFixture : ::testing::Test {
    TestInterface ui{400, 200};
    ControlBar* bar = nullptr;

    void SetUp() override {
        bar = new ControlBar(&ui);
        bar->setBounds(0, 0, 100, 30);
        bar->setParent(ui.root);
    }

    Control* fixed(float length, float thickness = 10) {
        auto* c = new Control(&ui);
        c->setBounds(0, 0, length, thickness);
        c->setParent(bar);
        return c;
    }
    FlexChild* flexible(float base, float weight = 1, float thickness = 10) {
        auto* c = new FlexChild(&ui, base, weight, thickness);
        c->setParent(bar);
        return c;
    }
};

// Left edge and width of each child, in child order.
std::vector<std::pair<float, float>> spans(const ControlBar* bar) {
    std::vector<std::pair<float, float>> out;
    for (const Control* c : bar->children()) out.emplace_back(c->frame.get().left, c->localRect().width());
    return out;
}

using Spans = std::vector<std::pair<float, float>>;

TEST_F(BarFixture, FlexibleChildrenShareTheFreeLengthByWeight) {
    bar->alignment = gui::AlignLeft;
    flexible(0);
    fixed(20);
    flexible(0);
    EXPECT_EQ(spans(bar), (Spans{{0, 40}, {40, 20}, {60, 40}}));

    // Weights 1 and 3 over 80 free units; the base length counts before the share.
    ControlBar* other = bar;
    other->deleteChildren();
    flexible(10, 1);
    flexible(10, 3);
    EXPECT_EQ(spans(other), (Spans{{0, 30}, {30, 70}}));
}

TEST_F(BarFixture, LimitsOfFlexibleChildrenAreKeptAndTheRestIsShared) {
    bar->alignment = gui::AlignLeft;
    FlexChild* capped = flexible(0);
    capped->maximumLength = 25;
    flexible(0);
    bar->layoutChildren();
    // The capped child saturates at 25; the other takes what it leaves.
    EXPECT_EQ(spans(bar), (Spans{{0, 25}, {25, 75}}));
}

TEST_F(BarFixture, NegativeFreeLengthShrinksFlexibleChildrenDownToTheirMinimum) {
    bar->alignment = gui::AlignLeft;
    FlexChild* a = flexible(80);
    a->minimumLength = 70;
    flexible(80);
    bar->layoutChildren();
    // 60 too long: each is asked to give 30; the first stops at 70, the second goes to 30.
    EXPECT_EQ(spans(bar), (Spans{{0, 70}, {70, 30}}));
}

TEST_F(BarFixture, HalfADevicePixelOfFreeLengthSaturatesEveryFlexibleChild) {
    bar->setSize(100.5f, 30);
    bar->alignment = gui::AlignLeft;
    flexible(50);
    flexible(50);
    EXPECT_EQ(spans(bar), (Spans{{0, 50}, {50, 50}}));
}

TEST_F(BarFixture, SharesAreWholeDevicePixels) {
    ui.deviceBacking().setSystemScale(1.5f);
    bar->alignment = gui::AlignLeft;
    flexible(0);
    flexible(0);
    flexible(0);
    bar->layoutChildren();
    // 100 / 3 is cut to whole device pixels of 1/1.5 unit; the remainder goes round again.
    float total = 0;
    for (const Control* c : bar->children()) {
        const float pixels = c->localRect().width() * 1.5f;
        EXPECT_NEAR(pixels, std::round(pixels), 1e-3f);
        total += c->localRect().width();
    }
    EXPECT_NEAR(total, 100.0f, 1.0f / 1.5f);
}

TEST_F(BarFixture, ZeroLengthAndInvisibleChildrenTakeNoPartAndCountNoGap) {
    bar->alignment = gui::AlignLeft;
    bar->spacing = 5;
    fixed(10);
    Control* empty = fixed(0);
    auto* hidden = new Control(&ui);
    hidden->setBounds(0, 0, 30, 10);
    hidden->visible = false;
    hidden->setParent(bar);
    fixed(10);
    FlexChild* zeroBase = flexible(0, 0); // takes part (a gap) although its length is 0
    fixed(10);
    const auto s = spans(bar);
    EXPECT_EQ(s[0].first, 0);
    EXPECT_EQ(s[3].first, 15);
    EXPECT_EQ(s[4].first, 30);
    EXPECT_EQ(s[5].first, 35);
    // Left-out children are not moved.
    EXPECT_EQ(empty->frame.get().left, 0);
    EXPECT_EQ(hidden->frame.get().left, 0);
    EXPECT_EQ(zeroBase->localRect().width(), 0);
}

TEST_F(BarFixture, SpacingWidensUpToItsMaximum) {
    struct Case {
        float maximumSpacing;
        float expectedGap;
    };
    // Three children of 20 with spacing 2 leave 36 of 100 free: 36 / 2 + 2 = 20 wanted.
    const Case cases[] = {{10, 10}, {30, 20}, {1, 2}};
    for (const Case& c : cases) {
        bar->deleteChildren();
        bar->alignment = gui::AlignLeft;
        bar->spacing = 2;
        bar->maximumSpacing = c.maximumSpacing;
        fixed(20);
        fixed(20);
        fixed(20);
        const auto s = spans(bar);
        EXPECT_EQ(s[1].first - s[0].first - 20, c.expectedGap) << c.maximumSpacing;
        EXPECT_EQ(s[2].first - s[1].first - 20, c.expectedGap) << c.maximumSpacing;
    }
}

TEST_F(BarFixture, AlignmentOnBothAxes) {
    struct Case {
        gui::Alignment alignment;
        gui::Layout vertical;
        float margin;
        Point first; // top-left of the first child
    };
    // Children 20 + 30 wide, 10 and 20 thick in a 100 x 30 bar.
    const Case cases[] = {
        {gui::AlignLeft, gui::LayoutTop, 0, {0, 0}},
        {gui::AlignLeft, gui::LayoutTop, 5, {5, 0}},
        // Centred: (100 - 50 - 2 * 5) / 2 = 20, five less than the centred block would start.
        {gui::AlignCenter, gui::LayoutCenter, 5, {20, 5 + 5}},
        {gui::AlignRight, gui::LayoutBottom, 5, {40, 10 + 10}},
        {static_cast<gui::Alignment>(7), static_cast<gui::Layout>(9), 0, {50, 20}},
    };
    for (const Case& c : cases) {
        bar->deleteChildren();
        bar->alignment = c.alignment;
        bar->verticalAlignment = c.vertical;
        bar->margin = c.margin;
        fixed(20, 10);
        fixed(30, 20);
        const Rect f = bar->children()[0]->frame.get();
        EXPECT_EQ(Point(f.left, f.top), c.first) << c.alignment << " " << c.vertical << " " << c.margin;
    }
}

TEST_F(BarFixture, VerticalBarRunsAlongY) {
    bar->setBounds(0, 0, 40, 100);
    bar->orientation = gui::Vertical;
    bar->alignment = gui::AlignRight; // the cross axis of a vertical bar
    bar->verticalAlignment = gui::LayoutTop;
    bar->spacing = 4;
    Control* a = fixed(10, 20); // 10 wide, 20 high
    FlexChild* b = flexible(0, 1, 30);
    b->setSize(30, 0);
    bar->layoutChildren();
    EXPECT_EQ(a->frame.get(), Rect(30, 0, 40, 20));
    EXPECT_EQ(b->frame.get(), Rect(10, 24, 40, 100));
}

TEST_F(BarFixture, SizeToContentTakesTheContentSize) {
    bar->sizeToContent = true;
    bar->margin = 3;
    // Without children: max(minimum length, 2 x margin) by 0.
    bar->layoutChildren();
    EXPECT_EQ(bar->localRect(), Rect(0, 0, 6, 0));
    bar->minimumWidth = 50;
    EXPECT_EQ(bar->localRect(), Rect(0, 0, 50, 0));
    bar->minimumWidth = 0;
    bar->spacing = 2;
    fixed(20, 10);
    fixed(30, 14);
    EXPECT_EQ(bar->localRect(), Rect(0, 0, 3 + 20 + 2 + 30 + 3, 14));
    EXPECT_EQ(bar->children()[1]->frame.get().left, 25);
}

TEST_F(BarFixture, RelayoutRequestsFollowTheDocumentedTriggers) {
    bar->sizeToContent = true;
    Control* child = fixed(20, 10);
    EXPECT_EQ(bar->localRect().width(), 20);
    int passes = 0;
    bar->laidOut.addHandlerFunc([&](void*) { ++passes; });
    // Resizing a bar that sizes itself does not lay it out again.
    bar->setSize(70, 30);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(bar->localRect().width(), 70);
    // A child resizing itself does.
    child->setSize(25, 10);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(bar->localRect().width(), 25);
    // Changes under one update guard lay out once.
    {
        gui::Control::UpdateGuard guard(bar);
        bar->margin = 1;
        bar->spacing = 3;
        fixed(5, 5);
        EXPECT_EQ(passes, 1);
    }
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(bar->localRect().width(), 1 + 25 + 3 + 5 + 1);
    // Orientation and vertical alignment apply at once too.
    bar->orientation = gui::Vertical;
    EXPECT_EQ(passes, 3);
}

TEST_F(BarFixture, AChildBaseLengthChangedByItsResizeIsPutBack) {
    struct Fussy : FlexChild {
        using FlexChild::FlexChild;
        void layout() override {
            baseLength = localRect().width(); // reacts to every resize
            Control::layout();
        }
    };
    bar->alignment = gui::AlignLeft;
    auto* c = new Fussy(&ui, 10, 1, 10);
    c->setParent(bar);
    EXPECT_EQ(c->localRect().width(), 100);
    EXPECT_EQ(c->baseLength.get(), 10);
}

// ---- Insert and remove animations ----

struct BarAnimationFixture : BarFixture {
    gui::Animator* animator = nullptr;

    void SetUp() override {
        BarFixture::SetUp();
        animator = new gui::Animator(&ui);
        animator->running = true; // a tick every 100 ms
        bar->animator = animator;
        bar->alignment = gui::AlignLeft;
    }
    // The controls go before the animator they refer to.
    void TearDown() override {
        ui.root->deleteChildren();
        delete animator;
    }
    void tick() { ui.clock->advance(100); }
};

float easeIn(float t) {
    return gui::Animation::shape(gui::MotionEaseIn, t);
}

TEST_F(BarAnimationFixture, InsertGrowsTheChildThenFadesItIn) {
    fixed(30);
    auto* child = new Control(&ui);
    child->setBounds(0, 0, 40, 10);
    bar->insertChildAnimated(0, child, nullptr);
    EXPECT_EQ(bar->children()[0], child);
    EXPECT_EQ(child->localRect().width(), 0);
    EXPECT_EQ(child->alpha.get(), 0);
    EXPECT_EQ(bar->children()[1]->frame.get().left, 0);
    tick(); // x = 1/3: length runs on the first half, alpha still 0
    EXPECT_NEAR(child->localRect().width(), (1 - easeIn(1 - 2.0f / 3)) * 40, 1e-3f);
    EXPECT_EQ(child->alpha.get(), 0);
    EXPECT_EQ(bar->children()[1]->frame.get().left, std::floor(child->localRect().width() + 0.7f));
    tick(); // x = 2/3: full length, alpha a third of the way
    EXPECT_EQ(child->localRect().width(), 40);
    EXPECT_EQ(child->alpha.get(), 85);
    tick();
    EXPECT_EQ(child->alpha.get(), 255);
    EXPECT_EQ(bar->children()[1]->frame.get().left, 40);
    EXPECT_EQ(animator->animationCount(), 0u);
}

// A bar's owner may stop an insertion early (the child's final length changed meanwhile): the
// child is then shown whole, at its length and opacity, not left where the animation was.
TEST_F(BarAnimationFixture, AnInsertionStoppedEarlyLeavesTheChildWhole) {
    fixed(30);
    auto* child = new Control(&ui);
    child->setBounds(0, 0, 40, 10);
    bar->insertChildAnimated(0, child, nullptr);
    ASSERT_EQ(child->alpha.get(), 0);
    animator->cancel(child);
    EXPECT_EQ(child->localRect().width(), 40);
    EXPECT_EQ(child->alpha.get(), 255);
    EXPECT_EQ(animator->animationCount(), 0u);
    // Halfway through, too.
    auto* second = new Control(&ui);
    second->setBounds(0, 0, 20, 10);
    bar->insertChildAnimated(0, second, nullptr);
    tick();
    animator->cancel(second);
    EXPECT_EQ(second->localRect().width(), 20);
    EXPECT_EQ(second->alpha.get(), 255);
}

TEST_F(BarAnimationFixture, FlagsChooseWhatAnimates) {
    struct Case {
        int flags;
        float width; // after the first tick
        int alpha;
    };
    const Case cases[] = {
        {1, (1 - easeIn(1 - 1.0f / 3)) * 40, 255},
        {2, 40, 85},
    };
    for (const Case& c : cases) {
        bar->animationFlags = c.flags;
        auto* child = new Control(&ui);
        child->setBounds(0, 0, 40, 10);
        bar->insertChildAnimated(-1, child, nullptr);
        tick();
        EXPECT_NEAR(child->localRect().width(), c.width, 1e-3f) << c.flags;
        EXPECT_EQ(child->alpha.get(), c.alpha) << c.flags;
        ui.clock->advance(300);
    }
}

TEST_F(BarAnimationFixture, RemoveFadesFirstThenCollapsesThenDeletes) {
    Control* child = fixed(40);
    fixed(20);
    Control::Watch watch(child);
    std::vector<std::string> log;
    bar->removeChildAnimated(0, [&](void* sender) {
        log.push_back(sender == nullptr ? "null" : "child");
        log.push_back(watch.alive() ? "alive" : "deleted");
    });
    tick();
    EXPECT_EQ(child->alpha.get(), static_cast<int>(255 - 255 * (2.0f / 3)));
    EXPECT_EQ(child->localRect().width(), 40);
    tick();
    EXPECT_EQ(child->alpha.get(), 0);
    EXPECT_NEAR(child->localRect().width(), easeIn(1 - 1.0f / 3) * 40, 1e-3f);
    EXPECT_TRUE(log.empty());
    tick();
    EXPECT_FALSE(watch.alive());
    EXPECT_EQ(log, (std::vector<std::string>{"null", "deleted"}));
    ASSERT_EQ(bar->children().size(), 1u);
    EXPECT_EQ(bar->children()[0]->frame.get().left, 0);
}

TEST_F(BarAnimationFixture, RemoveWithoutAnimatorCompletesBeforeDeleting) {
    bar->animator = nullptr;
    Control* child = fixed(40);
    Control::Watch watch(child);
    std::vector<std::string> log;
    bar->removeChildAnimated(0, [&](void* sender) {
        log.push_back(sender == nullptr ? "null" : "child");
        log.push_back(watch.alive() ? "alive" : "deleted");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"null", "alive"}));
    EXPECT_FALSE(watch.alive());
    bar->removeChildAnimated(5, [&](void*) { log.push_back("bad index"); });
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(BarAnimationFixture, InsertingAChildBeingRemovedEndsTheRemovalFirst) {
    Control* child = fixed(40);
    Control::Watch watch(child);
    bool completed = false;
    bar->removeChildAnimated(0, [&](void*) { completed = true; });
    tick();
    // The removal's end deletes the child, so the insertion must not touch it.
    bar->insertChildAnimated(0, child, nullptr);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(watch.alive());
    EXPECT_TRUE(bar->children().empty());
    tick();
}

// Whatever a preset load deletes while an animation runs, nothing touches freed memory (the
// sanitizer build would stop here) and nothing completes on the dead control's behalf.
TEST_F(BarAnimationFixture, DeletingDuringEachAnimationStopsIt) {
    enum What { DeleteChild, DeleteBar, DeleteArea };
    for (What what : {DeleteChild, DeleteBar, DeleteArea}) {
        for (int kind = 0; kind < 2; ++kind) {
            auto* area = new gui::ScrollArea(&ui);
            area->setBounds(0, 0, 100, 30);
            area->setParent(ui.root);
            auto* b = new ControlBar(&ui);
            b->animator = animator;
            b->setParent(area);
            auto* child = new Control(&ui);
            child->setBounds(0, 0, 40, 10);
            int completions = 0;
            if (kind == 0) {
                b->insertChildAnimated(0, child, area);
            } else {
                child->setParent(b);
                b->removeChildAnimated(0, [&](void*) { ++completions; });
            }
            tick();
            if (what == DeleteChild) delete child;
            if (what == DeleteBar) delete b;
            // Destroying a control orphans its children: the bar and its child live on without
            // the area that the insertion keeps in view.
            if (what == DeleteArea) delete area;
            for (int i = 0; i < 4; ++i) tick();
            EXPECT_EQ(completions, what == DeleteArea && kind == 1 ? 1 : 0) << what << " " << kind;
            EXPECT_EQ(animator->animationCount(), 0u) << what << " " << kind;
            if (what == DeleteArea) {
                delete b;
            } else {
                area->deleteChildren();
                delete area;
            }
        }
    }
}

TEST_F(BarAnimationFixture, InsertKeepsTheChildInViewOfTheScrollArea) {
    auto* area = new gui::ScrollArea(&ui);
    area->setBounds(0, 0, 100, 30);
    area->setParent(ui.root);
    bar->setParent(area);
    bar->sizeToContent = true;
    for (int i = 0; i < 4; ++i) fixed(40);
    auto* child = new Control(&ui);
    child->setBounds(0, 0, 40, 10);
    bar->insertChildAnimated(-1, child, area);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(area->contentWidth.get(), 200);
    // The last frame grows the content by less than a device pixel after the position was
    // chosen; the content offset is snapped, so the child still ends at the view's edge.
    EXPECT_NEAR(area->scrollX.get(), 100, 0.5f);
    EXPECT_EQ(child->absolutePosition().x + 40, 100);
}

} // namespace
