/*
 * Tests the core wave graph. It covers once-per-frame computation shared by consumers and the
 * environment's processing list with its front group and modes. It also covers activation, reset
 * kinds, sample-rate changes, settled queries, producer destruction, forwarders, host input and
 * multi-output producers. TestSource writes each process call as "name:flags" into a shared
 * RunLog, so the order and flags of environment-driven runs compare as string vectors. Every test
 * follows the frame cycle of advanceFrame, then pulls, then process(n, flags).
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsp/wave/Producer.h"

namespace {

struct RunLog {
    std::vector<std::string> entries;
    // Entries read like "B:2", the producer's name followed by the flags passed to process.
    void add(const std::string& name, int flags) { entries.push_back(name + ":" + std::to_string(flags)); }
};

// Writes a constant per run, records every process call and reset.
class TestSource : public wave::Source {
public:
    TestSource(wave::Environment* env, std::string n, RunLog* l, float v = 1.0f)
        : wave::Source(env), name(std::move(n)), log(l), value(v) {}
    // Fills the block with its own value, so a consumer can tell which source fed it.
    void process(wave::BasicBlock<float>* block, int n, int flags) override {
        ++calls;
        if (log != nullptr) log->add(name, flags);
        for (int i = 0; i < n; ++i) block->data[i] = value;
    }
    void reset() override { ++resets; }
    // Counts the queries, so a test can see where the environment's isSettled stops asking.
    bool isSettled() override {
        ++settledQueries;
        return settled;
    }
    std::string name;
    RunLog* log;
    float value;
    int calls = 0;
    int resets = 0;
    int settledQueries = 0;
    bool settled = true;
};

class AddOne : public wave::Filter {
public:
    using wave::Filter::Filter;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int n, int) override {
        ++calls;
        for (int i = 0; i < n; ++i) out->data[i] = in->data[i] + 1.0f;
    }
    int calls = 0;
};

class GraphTest : public ::testing::Test {
protected:
    wave::Environment env{64};
    RunLog log;

    // A mode of −1 leaves the default processing mode. Producers made here are owned by sources,
    // so clearing the vector destroys them.
    TestSource* make(const std::string& name, int mode = -1) {
        sources.push_back(std::make_unique<TestSource>(&env, name, &log));
        if (mode >= 0) sources.back()->setProcessingMode(mode);
        return sources.back().get();
    }
    std::vector<std::unique_ptr<TestSource>> sources;
};

TEST_F(GraphTest, ProducerComputesOncePerFrameForAllConsumers) {
    TestSource* s = make("s");
    AddOne a(&env, s);
    AddOne b(&env, s);
    env.advanceFrame();
    wave::BasicBlock<float>* first = a.pull(16);
    wave::BasicBlock<float>* second = b.pull(16);
    // Two consumers in one frame share one computation of s, and both read 1 + 1 = 2.
    EXPECT_EQ(1, s->calls);
    EXPECT_EQ(s->ownBlock, s->output);
    EXPECT_EQ(2.0f, first->data[15]);
    EXPECT_EQ(2.0f, second->data[0]);
    // A repeat pull in the same frame returns the same block without calling filter again.
    EXPECT_EQ(first, a.pull(16));
    EXPECT_EQ(1, a.calls);
    env.process(16, 0);
    env.advanceFrame();
    a.pull(16);
    // After process and the next advanceFrame, a pull computes the source again. process(16) moved
    // the sample position to 16.
    EXPECT_EQ(2, s->calls);
    EXPECT_EQ(16, env.getSamplePosition());
}

TEST_F(GraphTest, UnpulledOutputReadsAsZeroBlockAndMissingInputAsZeros) {
    TestSource* s = make("s");
    // Before any pull, the output is the environment's shared zero block. A filter with no input
    // reads zeros, so AddOne yields 1, and a null output also reads a current value of 0.
    EXPECT_EQ(env.getZeroBlock(), s->output);
    EXPECT_EQ(0.0f, s->getCurrentValue());
    AddOne unconnected(&env);
    env.advanceFrame();
    EXPECT_EQ(1.0f, unconnected.pull(8)->data[7]);
    s->output = nullptr;
    EXPECT_EQ(0.0f, s->getCurrentValue());
}

TEST_F(GraphTest, PostPullRunsFollowModesAndRegistrationOrder) {
    TestSource* a = make("A", 0);
    TestSource* b = make("B", 0);
    TestSource* c = make("C", 1);
    TestSource* d = make("D", 1);
    TestSource* e = make("E", 2);
    TestSource* f = make("F", 2);
    make("unregistered");
    // Only the two mode-0 producers count toward the front group. The default-mode producer is
    // outside it.
    EXPECT_EQ(2, env.getFrontCount());

    env.advanceFrame();
    b->pull(8);
    d->pull(8);
    env.process(8, 0);
    // B and D log flag 0 when they are pulled. process then runs the mode-0 group with flag 2, B
    // before A, even though B already ran. Next come the mode-1 and mode-2 producers not pulled
    // this frame, each with flag 1 in registration order; D is skipped because it was pulled. The
    // default-mode producer never runs.
    const std::vector<std::string> expected = {"B:0", "D:0", "B:2", "A:2", "C:1", "E:1", "F:1"};
    EXPECT_EQ(expected, log.entries);
    (void)a, (void)c, (void)e, (void)f;

    // Flag bit 0: the graph was not pulled; nothing runs but the position still moves.
    log.entries.clear();
    env.advanceFrame();
    env.process(8, 1);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(16, env.getSamplePosition());
}

TEST_F(GraphTest, ChangingModeMovesProducerBetweenGroups) {
    TestSource* a = make("A", 0);
    TestSource* b = make("B", 2);
    // Moving A from mode 0 to mode 2 drops the front count to 0 while both producers stay listed.
    a->setProcessingMode(2);
    EXPECT_EQ(0, env.getFrontCount());
    ASSERT_EQ(2u, env.getProcessingList().size());
    b->setProcessingMode(0);
    EXPECT_EQ(1, env.getFrontCount());
    env.advanceFrame();
    env.process(4, 0);
    // B, now in the front group, runs first with flag 2. A, in mode 2 and unpulled, runs with flag
    // 1.
    const std::vector<std::string> expected = {"B:2", "A:1"};
    EXPECT_EQ(expected, log.entries);
}

TEST_F(GraphTest, InactiveProducerLeavesListAndIsResetWhenSwitchedOn) {
    TestSource* a = make("A", 1);
    a->setStateful();
    a->setActive(false);
    // An inactive producer leaves the processing list, so process never calls it.
    EXPECT_TRUE(env.getProcessingList().empty());
    env.advanceFrame();
    env.process(4, 0);
    EXPECT_EQ(0, a->calls);

    a->setProcessingMode(0); // stored only while inactive
    EXPECT_TRUE(env.getProcessingList().empty());
    // Activation resets the stateful producer once and applies the stored mode 0, so it joins the
    // front group and runs with flag 2.
    a->setActive(true);
    EXPECT_EQ(1, a->resets);
    EXPECT_EQ(1, env.getFrontCount());
    env.advanceFrame();
    env.process(4, 0);
    EXPECT_EQ(std::vector<std::string>{"A:2"}, log.entries);

    a->setActive(true); // no change: no second reset
    EXPECT_EQ(1, a->resets);
}

// kind is passed to env.reset. movesResetPosition says whether the reset position becomes the
// current sample position. The two counts are the resets expected on active and on inactive
// stateful producers.
struct ResetCase {
    int kind;
    bool movesResetPosition;
    int activeResets;
    int inactiveResets;
};

class EnvironmentResetTest : public GraphTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(EnvironmentResetTest, MarksAndResetsFollowKind) {
    const ResetCase& rc = GetParam();
    TestSource* on = make("on");
    TestSource* off = make("off");
    on->setStateful();
    off->setStateful();
    off->setActive(false);
    const int offResetsBefore = off->resets;
    env.advanceFrame();
    env.process(40, 0);
    // After 40 samples every kind sets the jump position to 40. Kind 2 leaves the reset position
    // at 0 and resets nothing. Kind 1 also resets inactive producers, while kinds 0 and 3 reset
    // only active ones.
    env.reset(rc.kind);
    EXPECT_EQ(40, env.getJumpPosition());
    EXPECT_EQ(rc.movesResetPosition ? 40 : 0, env.getResetPosition());
    EXPECT_EQ(rc.activeResets, on->resets);
    EXPECT_EQ(rc.inactiveResets, off->resets - offResetsBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnvironmentResetTest,
                         ::testing::Values(ResetCase{0, true, 1, 0}, ResetCase{1, true, 1, 1},
                                           ResetCase{2, false, 0, 0}, ResetCase{3, true, 1, 0}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

TEST_F(GraphTest, SampleRateChangeResetsAndNotifiesOnlyOnRealChange) {
    TestSource* s = make("s");
    s->setStateful();
    s->setActive(false);
    int notified = 0;
    void* sender = nullptr;
    env.sampleRateChanged.setHandlerFunc([&](void* who) {
        ++notified;
        sender = who;
    });
    env.advanceFrame();
    env.process(10, 0);

    // Setting a rate equal to the current one raises no notification, resets nothing and leaves
    // the reset position at 0.
    env.setSampleRate(44100.0f);
    EXPECT_EQ(0, notified);
    EXPECT_EQ(0, s->resets);
    EXPECT_EQ(0, env.getResetPosition());

    // A real change notifies once with the environment as sender. It resets stateful producers and
    // moves the reset and jump positions to the current sample, 10.
    env.setSampleRate(48000.0f);
    EXPECT_EQ(1, notified);
    EXPECT_EQ(&env, sender);
    EXPECT_EQ(1, s->resets); // inactive producers are reset as well
    EXPECT_EQ(10, env.getResetPosition());
    EXPECT_EQ(10, env.getJumpPosition());
    EXPECT_EQ(48000.0f, env.getSampleRate());

    env.setSampleRate(48000.0f);
    EXPECT_EQ(1, notified);
    EXPECT_EQ(1, s->resets);
}

// isSettled asks the stateful producers in order and stops at the first false: a is asked, b
// answers false, and c is never asked.
TEST_F(GraphTest, SettledAsksStatefulProducersUntilFirstFalse) {
    TestSource* a = make("a");
    TestSource* b = make("b");
    TestSource* c = make("c");
    a->setStateful();
    b->setStateful();
    c->setStateful();
    EXPECT_TRUE(env.isSettled());
    b->settled = false;
    a->settledQueries = c->settledQueries = 0;
    EXPECT_FALSE(env.isSettled());
    EXPECT_EQ(1, a->settledQueries);
    EXPECT_EQ(0, c->settledQueries);
}

// Destroying a producer removes it from the processing, front and stateful lists. After
// beginShutdown, destruction leaves the lists untouched.
TEST_F(GraphTest, DestroyedProducerLeavesListsUnlessShuttingDown) {
    TestSource* keep = make("keep", 0);
    {
        TestSource gone(&env, "gone", &log);
        gone.setProcessingMode(0);
        gone.setStateful();
        EXPECT_EQ(2, env.getFrontCount());
    }
    EXPECT_EQ(1, env.getFrontCount());
    EXPECT_EQ(std::vector<wave::Producer*>{keep}, env.getProcessingList());
    EXPECT_TRUE(env.getStatefulList().empty());

    keep->setStateful();
    env.beginShutdown();
    EXPECT_TRUE(env.isShuttingDown());
    sources.clear();
    // The lists still name the deleted producer; they are only freed with the environment.
    EXPECT_EQ(1u, env.getProcessingList().size());
    EXPECT_EQ(1u, env.getStatefulList().size());
    EXPECT_EQ(1, env.getFrontCount());
}

// Forwarders have no block of their own and publish the pulled producer's block, so s computes
// once for both. InputForwarder reads its source through the slot on every pull, so reassigning
// the slot switches the source, and a null slot yields the zero block.
TEST_F(GraphTest, ForwardersPublishForeignBlocksWithoutCopying) {
    TestSource* s = make("s");
    TestSource* t = make("t");
    t->value = 3.0f;
    wave::Forwarder forward(&env, s);
    wave::Producer* slot = s;
    wave::InputForwarder viaSlot(&env, &slot);
    EXPECT_EQ(nullptr, forward.ownBlock);

    env.advanceFrame();
    EXPECT_EQ(s->ownBlock, forward.pull(8));
    EXPECT_EQ(s->ownBlock, viaSlot.pull(8));
    EXPECT_EQ(1, s->calls);
    EXPECT_EQ(env.getFrame(), viaSlot.lastFrame);

    slot = t;
    env.advanceFrame();
    EXPECT_EQ(t->ownBlock, viaSlot.pull(8));
    EXPECT_EQ(3.0f, viaSlot.getCurrentValue());
    slot = nullptr;
    env.advanceFrame();
    EXPECT_EQ(env.getZeroBlock(), viaSlot.pull(8));
}

TEST_F(GraphTest, InputCopiesHostSamplesAndZeroFillsPastTheEnd) {
    wave::Input input(&env);
    std::vector<float> host = {1, 2, 3, 4, 5, 6};
    input.setHostSamples(host.data(), 6);
    env.advanceFrame();
    // Each pull copies up to n host samples and lowers remaining. Six samples pulled four at a
    // time give 5, 6 and then zeros on the second pull.
    wave::BasicBlock<float>* b = input.pull(4);
    EXPECT_EQ(4.0f, b->data[3]);
    EXPECT_FALSE(b->isConstant());
    EXPECT_EQ(2, input.remaining);
    env.advanceFrame();
    b = input.pull(4);
    EXPECT_EQ(5.0f, b->data[0]);
    EXPECT_EQ(6.0f, b->data[1]);
    EXPECT_EQ(0.0f, b->data[2]);
    EXPECT_EQ(0.0f, b->data[3]);
    EXPECT_EQ(0, input.remaining);
}

// Two outputs: the sum and the difference of two inputs, counting its computations.
class SumDiff : public wave::MultiFilter {
public:
    explicit SumDiff(wave::Environment* env) : wave::MultiFilter(env) {}
    // Both outputs come from one call, so a test can check that pulling either output computes
    // them together.
    void filterAll(wave::BasicBlock<float>** in, wave::BasicBlock<float>** out, int n, int) override {
        ++calls;
        for (int i = 0; i < n; ++i) {
            out[0]->data[i] = in[0]->data[i] + in[1]->data[i];
            out[1]->data[i] = in[0]->data[i] - in[1]->data[i];
        }
    }
    void reset() override { ++resets; }
    int calls = 0;
    int resets = 0;
};

TEST_F(GraphTest, MultiProducerPublishesAllOutputsFromOnePull) {
    TestSource* x = make("x");
    TestSource* y = make("y");
    x->value = 5.0f;
    y->value = 2.0f;
    SumDiff sd(&env);
    sd.inputs[0] = x;
    sd.inputs[1] = y;

    env.advanceFrame();
    // Pulling output 1 computes both outputs and stamps output 0 with the current frame, so the
    // later pull of output 0 reuses the result and calls stays at 1.
    wave::BasicBlock<float>* diff = sd.getOutput(1)->pull(8);
    EXPECT_EQ(3.0f, diff->data[7]);
    EXPECT_EQ(env.getFrame(), sd.getOutput(0)->lastFrame);
    wave::BasicBlock<float>* sum = sd.getOutput(0)->pull(8);
    EXPECT_EQ(1, sd.calls);
    EXPECT_EQ(7.0f, sum->data[0]);
    EXPECT_EQ(sd.ownBlocks[0], sum);
    EXPECT_EQ(7.0f, sd.getOutput(0)->getCurrentValue());
    EXPECT_EQ(3.0f, sd.getOutputValue(1));
    // An output index past the two outputs reads 0.
    EXPECT_EQ(0.0f, sd.getOutputValue(2));
    // Resetting an output resets the multi-filter that owns it.
    sd.getOutput(1)->reset();
    EXPECT_EQ(1, sd.resets);
}

} // namespace
