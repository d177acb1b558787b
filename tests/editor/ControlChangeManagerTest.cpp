#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/ControlChangeManager.h"
#include "gui/TestInterface.h"
#include "gui/widgets/ValueControl.h"
#include "tests/editor/EditorTestPlugin.h"

namespace {

using Calls = std::vector<std::string>;
using guitest::TestInterface;

// The value of a [-10, 10] parameter at step k of 36000.
float valueAtStep(int k) { return -10.0f + 20.0f * static_cast<float>(k) / 36000.0f; }

struct ManagerFixture : ::testing::Test {
    TestInterface ui{300, 200};
    EditorTestPlugin plugin;
    ControlChangeManager manager{&plugin};

    gui::ValueControl* makeControl() {
        auto* control = new gui::ValueControl(&ui);
        control->setParent(ui.root);
        control->setBounds(0, 0, 20, 20);
        return control;
    }
    gui::ValueControl* bind(int index) {
        gui::ValueControl* control = makeControl();
        manager.assignControl(plugin.getParameter(index), control, -1);
        return control;
    }
    AbstractPluginParameter* parameter(int index) { return plugin.getParameter(index); }
    Calls calls() {
        Calls c = plugin.adapterDouble.calls();
        plugin.adapterDouble.clear();
        return c;
    }
    // The parameters of the chain that starts at `head`, in chain order.
    std::vector<int> chain(int head) {
        std::vector<int> order{head};
        for (int k = manager.binding(head)->next; k != -1 && order.size() < 20; k = manager.binding(k)->next) order.push_back(k);
        return order;
    }
    void TearDown() override { ui.root->deleteChildren(); }
};

TEST_F(ManagerFixture, BindingConfiguresTheControlFromItsParameter) {
    // Continuous: 36000 steps; default 1.0 of [-10, 10] lies at 0.55, step 19800.
    gui::ValueControl* knob = bind(2);
    EXPECT_EQ(knob->minimum.get(), 0);
    EXPECT_EQ(knob->maximum.get(), 36000);
    EXPECT_EQ(knob->defaultValue.get(), 19800);
    EXPECT_EQ(knob->parameterIndex.get(), 2);
    EXPECT_EQ(knob->listener, &manager);
    EXPECT_EQ(knob->value.get(), 19800); // shows the parameter's current value
    // A default between steps goes to the nearest one: 0.5 is step 18900 exactly, so move the
    // default off it by a third of a step either way.
    static_cast<FloatPluginParameter*>(parameter(1))->defaultValue = valueAtStep(18900) + 20.0f / 36000.0f * 0.7f;
    EXPECT_EQ(bind(1)->defaultValue.get(), 18901);
    // Choices 0..5 give the control 0..5 and the choice default.
    parameter(EditorTestPlugin::kModeIndex)->helpText = "Which mode";
    gui::ValueControl* select = bind(EditorTestPlugin::kModeIndex);
    EXPECT_EQ(select->minimum.get(), 0);
    EXPECT_EQ(select->maximum.get(), 5);
    EXPECT_EQ(select->defaultValue.get(), 2);
    EXPECT_EQ(select->value.get(), 2);
    EXPECT_EQ(select->helpText.get(), "Which mode");
}

TEST_F(ManagerFixture, RebindingMovesControlsBetweenParameters) {
    gui::ValueControl* knob = bind(0);
    // The same control again: still bound, the chain dissolved.
    manager.linkParameter(parameter(1), knob, ControlChangeManager::Steps);
    manager.assignControl(parameter(0), knob, -1);
    EXPECT_EQ(manager.binding(0)->control, knob);
    EXPECT_EQ(manager.binding(0)->next, -1);
    EXPECT_EQ(manager.binding(1)->previous, -1);
    // To another parameter: the first is released and the range and default follow the new one.
    manager.assignControl(parameter(EditorTestPlugin::kModeIndex), knob, -1);
    EXPECT_EQ(manager.binding(0)->control, nullptr);
    EXPECT_EQ(knob->parameterIndex.get(), EditorTestPlugin::kModeIndex);
    EXPECT_EQ(knob->maximum.get(), 5);
    EXPECT_EQ(knob->defaultValue.get(), 2);
    // A new control for a bound parameter: the old control no longer stands for it.
    gui::ValueControl* other = bind(EditorTestPlugin::kModeIndex);
    EXPECT_EQ(knob->parameterIndex.get(), -1);
    EXPECT_EQ(manager.binding(EditorTestPlugin::kModeIndex)->control, other);
    // A gesture of the released control reaches no parameter.
    calls();
    knob->gesture(0, 0);
    knob->gesture(1, 1);
    knob->gesture(2, 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(ManagerFixture, BoundRangeGrowsAndShrinks) {
    gui::ValueControl* three = bind(3);
    gui::ValueControl* seven = bind(7);
    EXPECT_EQ(manager.firstBound, 3);
    EXPECT_EQ(manager.endBound, 8);
    manager.unassignControl(three);
    EXPECT_EQ(manager.firstBound, 7);
    EXPECT_EQ(manager.endBound, 8);
    EXPECT_EQ(three->parameterIndex.get(), -1); // the released control stands for nothing
    manager.unassignControl(seven);
    EXPECT_EQ(manager.firstBound, manager.endBound);
    bind(5);
    EXPECT_EQ(manager.firstBound, 5);
    EXPECT_EQ(manager.endBound, 6);
}

TEST_F(ManagerFixture, ChangesReachThePluginAsCompleteEdits) {
    gui::ValueControl* knob = bind(0);
    calls();
    // A change outside a gesture: begin, edit and end of its own.
    knob->value = 27000;
    manager.valueControlGesture(knob, 1, 0);
    EXPECT_EQ(calls(), (Calls{"begin 0", "edit 0 5", "end 0"}));
    // A gesture: one begin and one end around its changes.
    knob->gesture(0, 0);
    knob->gesture(1, 1800);
    knob->gesture(1, 1800);
    knob->gesture(2, 0);
    EXPECT_EQ(calls(), (Calls{"begin 0", "edit 0 6", "edit 0 7", "end 0"}));
    EXPECT_FLOAT_EQ(plugin.valueAt(0), 7.0f);
    // A second begin while the edit is open sends nothing; an end without a begin neither.
    manager.applyGesture(0, 0, 0.0f);
    manager.applyGesture(0, 0, 0.0f);
    manager.applyGesture(2, 0, 0.0f);
    manager.applyGesture(2, 0, 0.0f);
    EXPECT_EQ(calls(), (Calls{"begin 0", "end 0"}));
}

TEST_F(ManagerFixture, IndicesOutsideTheTableAreRefused) {
    const int count = plugin.getNumParameters();
    gui::ValueControl* stray = makeControl();
    stray->parameterIndex = count + 3;
    stray->listener = &manager;
    calls();
    stray->gesture(0, 0);
    stray->gesture(1, 5);
    stray->gesture(2, 0);
    manager.propagateChange(1, count, 1.0f, 0);
    manager.propagateChange(1, -2, 1.0f, 0);
    manager.applyGesture(1, count + 100, 1.0f);
    manager.refreshParameter(count);
    manager.updateLinkIndicator(-5);
    EXPECT_FALSE(manager.refreshControl(count));
    EXPECT_EQ(manager.linkedStepLimit(stray, 4), 0);
    manager.unassignControl(stray);
    EXPECT_TRUE(calls().empty());
    // A parameter that claims an index beyond the table is not bound.
    FloatPluginParameter outsider(nullptr, "Outsider");
    outsider.index = count;
    manager.assignControl(&outsider, stray, -1);
    EXPECT_EQ(manager.firstBound, manager.endBound);
    EXPECT_EQ(manager.binding(count), nullptr);
}

TEST_F(ManagerFixture, StepLinkedFollowersMoveByTheHeadsStepsFromTheirOwnPositions) {
    gui::ValueControl* head = bind(0);
    plugin.set(0, 0.0f);
    plugin.set(1, 0.0f);  // step 18000
    plugin.set(2, 5.0f);  // step 27000
    manager.linkParameter(parameter(1), head, ControlChangeManager::Steps);
    manager.linkParameter(parameter(2), head, ControlChangeManager::Steps);
    manager.refreshParameter(0);
    calls();
    head->gesture(0, 0);
    head->gesture(1, 3);
    head->gesture(2, 0);
    EXPECT_NEAR(plugin.valueAt(0), valueAtStep(18003), 1e-5f);
    EXPECT_NEAR(plugin.valueAt(1), valueAtStep(18003), 1e-5f);
    EXPECT_NEAR(plugin.valueAt(2), valueAtStep(27003), 1e-5f);
    // Every parameter had one begin and one end.
    const Calls c = calls();
    for (const char* expected : {"begin 0", "begin 1", "begin 2", "end 0", "end 1", "end 2"})
        EXPECT_EQ(std::count(c.begin(), c.end(), expected), 1) << expected;
}

TEST_F(ManagerFixture, StepLimitLetsTheDragGoOnWhileAFollowerCanMove) {
    gui::ValueControl* head = bind(0);
    plugin.set(0, 10.0f); // the head at its top
    plugin.set(1, 10.0f); // a follower at its top too
    plugin.set(2, 0.0f);  // a follower in the middle
    manager.refreshParameter(0);
    manager.linkParameter(parameter(1), head, ControlChangeManager::Steps);
    head->gesture(0, 0);
    // Only a follower at the end of its range: nothing can move.
    EXPECT_EQ(manager.linkedStepLimit(head, 5), 0);
    manager.linkParameter(parameter(2), head, ControlChangeManager::Steps);
    head->gesture(2, 0);
    head->gesture(0, 0);
    EXPECT_EQ(manager.linkedStepLimit(head, 5), 5);
    EXPECT_EQ(manager.linkedStepLimit(head, -40000), 36000);
    head->gesture(1, 5);
    head->gesture(2, 0);
    EXPECT_FLOAT_EQ(plugin.valueAt(0), 10.0f);
    EXPECT_FLOAT_EQ(plugin.valueAt(1), 10.0f);
    EXPECT_NEAR(plugin.valueAt(2), valueAtStep(18005), 1e-5f);
}

TEST_F(ManagerFixture, ValueAndRelativeFollowers) {
    gui::ValueControl* head = bind(0);
    plugin.set(0, 2.0f);
    plugin.set(1, -3.0f);
    plugin.set(2, 3.0f);
    plugin.set(3, 6.0f);
    manager.refreshParameter(0);
    manager.linkParameter(parameter(3), head, ControlChangeManager::Relative);
    manager.linkParameter(parameter(2), head, ControlChangeManager::Relative);
    manager.linkParameter(parameter(1), head, ControlChangeManager::Value);
    ASSERT_EQ(chain(0), (std::vector<int>{0, 1, 2, 3}));
    // Drag the head from 2 to 4: a value follower takes 4; relative ones scale with the head
    // (3 becomes 6; 6 would become 12 and stops at the top).
    head->gesture(0, 0);
    head->gesture(1, 3600);
    head->gesture(2, 0);
    EXPECT_NEAR(plugin.valueAt(0), 4.0f, 1e-5f);
    EXPECT_NEAR(plugin.valueAt(1), 4.0f, 1e-5f);
    EXPECT_NEAR(plugin.valueAt(2), 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(plugin.valueAt(3), 10.0f);
}

TEST_F(ManagerFixture, ChainsInsertAfterTheHeadAndUnlinkOneFollower) {
    gui::ValueControl* head = bind(0);
    manager.linkParameter(parameter(1), head, ControlChangeManager::Steps);
    manager.linkParameter(parameter(2), head, ControlChangeManager::Steps);
    EXPECT_EQ(chain(0), (std::vector<int>{0, 2, 1}));
    manager.unlinkParameter(parameter(2), nullptr);
    EXPECT_EQ(chain(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(manager.binding(2)->previous, -1);
    EXPECT_EQ(manager.binding(2)->next, -1);
    // Linking a follower again moves it instead of closing the chain into a loop.
    manager.linkParameter(parameter(1), head, ControlChangeManager::Steps);
    EXPECT_EQ(chain(0), (std::vector<int>{0, 1}));
    // Unlinking the head dissolves the chain but keeps its control.
    manager.linkParameter(parameter(2), head, ControlChangeManager::Steps);
    manager.unlinkParameter(parameter(0), nullptr);
    EXPECT_EQ(chain(0), (std::vector<int>{0}));
    EXPECT_EQ(manager.binding(1)->previous, -1);
    EXPECT_EQ(manager.binding(2)->previous, -1);
    EXPECT_EQ(manager.binding(0)->control, head);
}

TEST_F(ManagerFixture, LinkIndicatorShowsFollowersThatDifferFromTheHead) {
    gui::ValueControl* head = bind(0);
    plugin.set(0, 1.0f);
    plugin.set(1, 1.0f);
    manager.linkParameter(parameter(1), head, ControlChangeManager::Steps);
    EXPECT_FALSE(head->linkIndicator.get());
    // Within 2^-23 counts as equal (the follower has no control: refreshing it updates the head).
    plugin.set(1, 1.0f + 1.1920929e-7f);
    manager.refreshParameter(1);
    EXPECT_FALSE(head->linkIndicator.get());
    plugin.set(1, 1.0f + 4.0f * 1.1920929e-7f);
    manager.refreshParameter(1);
    EXPECT_TRUE(head->linkIndicator.get());
    plugin.set(1, 1.0f);
    manager.refreshParameter(-1);
    EXPECT_FALSE(head->linkIndicator.get());
}

TEST_F(ManagerFixture, ChannelLayoutShowsMonoOrStereoControls) {
    gui::Control* mono = makeControl();
    gui::Control* stereo = makeControl();
    manager.addMonoOnlyControl(mono);
    manager.addStereoOnlyControl(stereo);
    struct Case {
        int layout;
        bool monoVisible, stereoVisible;
    };
    for (const Case& c : {Case{1, false, true}, Case{0, true, false}, Case{13, false, false}}) {
        plugin.channelLayout = c.layout;
        manager.channelLayoutChanged();
        EXPECT_EQ(mono->visible.get(), c.monoVisible) << c.layout;
        EXPECT_EQ(stereo->visible.get(), c.stereoVisible) << c.layout;
    }
    // The other comparisons.
    gui::Control* wide = makeControl();
    gui::Control* narrow = makeControl();
    gui::Control* notTwo = makeControl();
    manager.addChannelDelegate(new ControlChangeManager::NumChannelsControlDelegate(&manager, 4, 2, wide));
    manager.addChannelDelegate(new ControlChangeManager::NumChannelsControlDelegate(&manager, 4, 3, narrow));
    manager.addChannelDelegate(new ControlChangeManager::NumChannelsControlDelegate(&manager, 2, 1, notTwo));
    plugin.channelLayout = 3; // four channels
    manager.channelLayoutChanged();
    EXPECT_TRUE(wide->visible.get());
    EXPECT_TRUE(narrow->visible.get());
    EXPECT_TRUE(notTwo->visible.get());
    plugin.channelLayout = 1;
    manager.channelLayoutChanged();
    EXPECT_FALSE(wide->visible.get());
    EXPECT_TRUE(narrow->visible.get());
    EXPECT_FALSE(notTwo->visible.get());
}

} // namespace
