/*
 * Checks an animation layer against a test interface whose clock moves only when the test advances
 * it. Each fixture builds a running Animator, and tick() moves the clock 100 ms, one frame at the
 * rate set there, so each tick steps every registered animation once. Tests register fades, bounds
 * and value animations on probe controls or plain values. They then tick and compare the values,
 * the animator's count of live animations and the finished events, including cases where handlers
 * delete controls, cancel animations or destroy the animator mid-tick.
 */
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/Animation.h"

namespace {

using gui::Animation;
using gui::Animator;
using gui::Control;
using gui::FadeAnimation;
using gui::Point;
using gui::Rect;
using guitest::Probe;
using guitest::TestInterface;

struct AnimationFixture : ::testing::Test {
    TestInterface ui{200, 100};
    std::vector<std::string> log;
    Animator* animator = nullptr;

    void SetUp() override {
        animator = new Animator(&ui);
        animator->running = true; // 10 frames a second: a tick every 100 ms
    }
    // AnimatorDestroyedFromItsTickEvent sets animator to null, so this delete then does nothing.
    void TearDown() override { delete animator; }

    // The probe is parented under the root and writes to the fixture's log; each test deletes the
    // probes it makes.
    Probe* probe(const std::string& name, Rect frame) {
        auto* p = new Probe(&ui, name, &log);
        p->frame = frame;
        p->setParent(ui.root);
        return p;
    }
    void tick() { ui.clock->advance(100); }
};

// Smoothstep at 0.25 gives 0.15625, which is 3x² − 2x³ at x = 0.25; EaseOut at 0.5 is one minus
// EaseIn at 0.5, so the two mirror each other there.
TEST(AnimationCurves, MotionCurvesRunFromZeroToOne) {
    struct Case {
        gui::AnimationMotion motion;
        float x;
        float y;
    };
    const Case cases[] = {
        {gui::MotionLinear, 0.25f, 0.25f},   {gui::MotionSmoothstep, 0.5f, 0.5f}, {gui::MotionSmoothstep, 0.25f, 0.15625f},
        {gui::MotionEaseIn, 0.0f, 0.0f},     {gui::MotionEaseIn, 1.0f, 1.0f},     {gui::MotionEaseOut, 0.0f, 0.0f},
        {gui::MotionEaseOut, 1.0f, 1.0f},    {gui::MotionEaseIn, 0.5f, (0.2401f - 0.0256f) * 1.0262727f},
        {gui::MotionEaseOut, 0.5f, 1.0f - (0.2401f - 0.0256f) * 1.0262727f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Animation::shape(c.motion, c.x), c.y, 1e-5f) << c.motion << " " << c.x;
}

// With the default 200 ms one tick is half way, 255 × 0.5 = 127.5, kept as 127; at 400 ms the
// steps 63.75, 127.5 and 191.25 are each truncated, and the last tick lands exactly on 255 and
// unregisters the animation.
TEST_F(AnimationFixture, FadeTickedEveryHundredMilliseconds) {
    struct Case {
        int duration; // 0 keeps the default
        std::vector<int> alphas;
    };
    const Case cases[] = {
        {0, {127, 255}},            // 200 ms default: half way after one tick
        {400, {63, 127, 191, 255}}, // truncated each step
    };
    for (const Case& c : cases) {
        auto* p = probe("p", Rect(0, 0, 10, 10));
        p->alpha = 0;
        FadeAnimation::fadeTo(animator, p, 255, c.duration);
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.alphas.size(); ++i) {
            tick();
            seen.push_back(p->alpha);
        }
        EXPECT_EQ(seen, c.alphas);
        EXPECT_EQ(animator->animationCount(), 0u);
        delete p;
    }
}

// A duration of zero or less skips the interpolation: the first tick writes the target alpha,
// fires finished once and unregisters the animation.
TEST_F(AnimationFixture, DurationOfZeroOrLessCompletesAtTheNextTick) {
    for (int duration : {0, -5}) {
        auto* p = probe("p", Rect(0, 0, 10, 10));
        auto* fade = new FadeAnimation(animator, p, 0);
        fade->duration = duration;
        int finished = 0;
        fade->finishedEvent.addHandlerFunc([&finished](void*) { ++finished; });
        tick();
        EXPECT_EQ(p->alpha, 0) << duration;
        EXPECT_EQ(finished, 1) << duration;
        EXPECT_EQ(animator->animationCount(), 0u) << duration;
        delete p;
    }
}

// The second fade replaces the first without firing the first's finished event; from 0 towards 100
// over 200 ms, one tick gives 50, and a fade to the alpha already held removes the animation
// rather than adding one.
TEST_F(AnimationFixture, ANewFadeReplacesTheRunningOneAndFadeToTheCurrentAlphaStopsIt) {
    auto* p = probe("p", Rect(0, 0, 10, 10));
    p->alpha = 0;
    auto* first = new FadeAnimation(animator, p, 255);
    int firstFinished = 0;
    first->finishedEvent.addHandlerFunc([&firstFinished](void*) { ++firstFinished; });
    FadeAnimation::fadeTo(animator, p, 100, 200);
    EXPECT_EQ(animator->animationCount(), 1u);
    tick();
    EXPECT_EQ(p->alpha, 50);
    FadeAnimation::fadeTo(animator, p, 50, 200); // already there: stop
    EXPECT_EQ(animator->animationCount(), 0u);
    tick();
    tick();
    EXPECT_EQ(p->alpha, 50);
    EXPECT_EQ(firstFinished, 0);
    // Without an animator the alpha is set at once.
    FadeAnimation::fadeTo(nullptr, p, 7, 200);
    EXPECT_EQ(p->alpha, 7);
    delete p;
}

// A's 50 ms duration is over by the 100 ms tick, so it reaches 200 while B is half way at 100; the
// cancel from A's handler takes effect only after B has been stepped.
TEST_F(AnimationFixture, ChangesDuringATick) {
    auto* a = probe("a", Rect(0, 0, 10, 10));
    auto* b = probe("b", Rect(0, 0, 10, 10));
    a->alpha = 0;
    b->alpha = 0;
    // A completes at the first tick; B, registered after it, is still stepped in that tick.
    auto* fa = new FadeAnimation(animator, a, 200);
    fa->duration = 50;
    new FadeAnimation(animator, b, 200);
    // Cancelling everything of B from A's finished handler waits for the end of the tick.
    fa->finishedEvent.addHandlerFunc([this, b](void*) { animator->add(nullptr, b, nullptr); });
    tick();
    EXPECT_EQ(a->alpha, 200);
    EXPECT_EQ(b->alpha, 100);
    EXPECT_EQ(animator->animationCount(), 0u);
    tick();
    EXPECT_EQ(b->alpha, 100);
    delete a;
    delete b;
}

// A control destroyed during a tick is not stepped afterwards, whether it animates itself
// (an animated control cancels its animations) or is a plain control (its animation ends).
TEST_F(AnimationFixture, ControlDestroyedDuringATickIsNotStepped) {
    // The flag limits the delete to one even if the event fires again, and the handler is cleared
    // before the loop's captured locals go away; the later tick without a handler lets the
    // animator drop whatever still refers to the dead control.
    for (bool animatedControl : {true, false}) {
        Control* victim;
        if (animatedControl) {
            auto* c = new gui::AnimatedControl(&ui);
            c->animator = animator;
            victim = c;
        } else {
            victim = new Control(&ui);
        }
        victim->setParent(ui.root);
        victim->setBounds(0, 0, 10, 10);
        victim->alpha = 0;
        new FadeAnimation(animator, victim, 255);
        new gui::BoundsAnimation(animator, victim, Rect(50, 50, 60, 60));
        Control::Watch watch(victim);
        bool deleted = false;
        auto* handler = new NotifyEvent::HandlerImplFunc<std::function<void(void*)>>([&](void*) {
            if (!deleted) {
                deleted = true;
                delete victim;
            }
        });
        animator->tickEvent.setHandler(handler);
        tick(); // ASan: no step may touch the victim
        EXPECT_FALSE(watch.alive());
        animator->tickEvent.setHandler(nullptr);
        tick();
        EXPECT_EQ(animator->animationCount(), 0u) << animatedControl;
    }
}

// The fade is never stepped once its animator is gone, so the probe keeps its starting alpha;
// nulling the member also keeps TearDown from deleting the animator again.
TEST_F(AnimationFixture, AnimatorDestroyedFromItsTickEvent) {
    auto* p = probe("p", Rect(0, 0, 10, 10));
    new FadeAnimation(animator, p, 0);
    animator->tickEvent.setHandlerFunc([this](void*) {
        delete animator;
        animator = nullptr;
    });
    tick();
    EXPECT_EQ(animator, nullptr);
    EXPECT_EQ(p->alpha, 255);
    delete p;
}

// One tick of the default 200 ms is half way: 0 → 9 gives 4.5, truncated to 4; the limited
// property is asked for 5 and holds its bound 3; the delegating one reads 0, is set to 2, and its
// setter stores twice that.
TEST_F(AnimationFixture, ValueAnimationsWriteThroughTheirTargetKind) {
    int plainInt = 0;
    float plainFloat = 0;
    Point plainPoint(0, 0);
    Property<float> property(nullptr, 0.0f);
    LimitedProperty<float> limited(nullptr, 0.0f, 3.0f, 0.0f);
    float delegated = 0;
    DelegatingProperty<float> delegating([&delegated] { return delegated; }, [&delegated](float v) { delegated = v * 2; });
    auto* repainted = probe("r", Rect(10, 10, 20, 20));
    // Drops the region left pending by creating the probe, so the later check sees only the
    // repaint the Point animation asks for.
    ui.root->takePendingRegion();

    new gui::ValueAnimation<int, int>(animator, &plainInt, 9);
    new gui::ValueAnimation<float, float>(animator, &plainFloat, 1.0f);
    new gui::ValueAnimation<Point, Point>(animator, &plainPoint, Point(10, -10), repainted);
    new gui::ValueAnimation<float, Property<float>>(animator, &property, 8.0f);
    new gui::ValueAnimation<float, LimitedProperty<float>>(animator, &limited, 10.0f);
    new gui::ValueAnimation<float, DelegatingProperty<float>>(animator, &delegating, 4.0f);
    tick();
    EXPECT_EQ(plainInt, 4); // 4.5 truncated
    EXPECT_FLOAT_EQ(plainFloat, 0.5f);
    EXPECT_FLOAT_EQ(plainPoint.x, 5);
    EXPECT_FLOAT_EQ(plainPoint.y, -5);
    EXPECT_FLOAT_EQ(property.get(), 4);
    EXPECT_FLOAT_EQ(limited.get(), 3); // 5 clamped
    EXPECT_FLOAT_EQ(delegated, 4);     // setter given 2
    EXPECT_EQ(ui.root->takePendingRegion(), Rect(10, 10, 20, 20));
    tick();
    EXPECT_EQ(plainInt, 9);
    EXPECT_FLOAT_EQ(limited.get(), 3);
    delete repainted;
}

// Progress is taken at the 100 ms tick, not at the 150 ms the clock shows: half way, so left 0 →
// 100 is at 50 and bottom 10 → 20 at 15.
TEST_F(AnimationFixture, BoundsAnimationEasesTheFrame) {
    auto* p = probe("p", Rect(0, 0, 10, 10));
    new gui::BoundsAnimation(animator, p, Rect(100, 0, 110, 20));
    ui.clock->advance(50); // no tick yet
    tick();                // the tick at 100 ms: progress 0.5
    EXPECT_FLOAT_EQ(p->frame.get().left, 50);
    EXPECT_FLOAT_EQ(p->frame.get().bottom, 15);
    tick();
    EXPECT_EQ(p->frame.get(), Rect(100, 0, 110, 20));
    delete p;
}

// 1000 ms / 15 is 66.67, truncated to a 66 ms interval; stopping the animator disables its timer,
// and a rate of 0 is raised to 1.
TEST_F(AnimationFixture, FrameRateSetsTheTimerInterval) {
    animator->frameRate = 15;
    EXPECT_EQ(animator->timer()->interval, 66);
    animator->running = false;
    EXPECT_FALSE(animator->timer()->isEnabled());
    animator->frameRate = 0; // at least 1
    EXPECT_EQ(animator->frameRate.get(), 1);
}

} // namespace
