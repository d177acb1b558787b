/*
 * Drives ModulationMatrix through MatrixRig, mostly via the slot controller, and checks each
 * target's output block. The checks cover value, constant flag and sometimes block identity. Cases
 * cover the base ramp alone, summing and clamping of constant and per-sample slot inputs, slot
 * states (Summed, Inactive, Deferred), loop refusal, inversion, slots modulating other slots'
 * levels, source rows and unclamped audio targets. StepSource and RunSource never flag their
 * blocks constant, which forces the matrix onto its per-sample path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "MatrixTestSupport.h"

using namespace modtest;

namespace {

// Samples i / 64 - 0.5: a source that changes every sample.
class StepSource : public wave::Source {
public:
    explicit StepSource(wave::Environment* env) : wave::Source(env) {}
    // For example, sample 0 gives -0.5, sample 32 gives 0 and sample 63 gives 0.484375, so a
    // 64-sample chunk covers -0.5..0.5.
    static float at(std::int32_t i) { return static_cast<float>(i) / 64.0f - 0.5f; }
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = at(i);
        block->setConstant(false);
    }
};

// start + i * step at sample i, never flagged constant (even when step is 0).
class RunSource : public wave::Source {
public:
    RunSource(wave::Environment* env, float first, float increment)
        : wave::Source(env), start(first), step(increment) {}
    void process(wave::BasicBlock<float>* block, std::int32_t n, std::int32_t) override {
        for (std::int32_t i = 0; i < n; ++i) block->data[i] = start + static_cast<float>(i) * step;
        // Left unflagged even when step is 0, so a still source tests the matrix's own detection
        // of a constant result, not the source's flag.
        block->setConstant(false);
    }
    float start;
    float step;
};

// Source column indices used as slot sources below; XLFO 1 and 2 are also referred to through the
// XlfoRate0 targets.
constexpr std::int32_t Midi1 = 6;
constexpr std::int32_t Midi2 = 7;
constexpr std::int32_t Xlfo1 = 0;
constexpr std::int32_t Xlfo2 = 1;

// An ASSERT here only returns from this helper, so the calling test goes on with its next case
// after a failure.
void expectConstant(const wave::BasicBlock<float>* b, float value, std::int32_t n, const std::string& what) {
    ASSERT_TRUE(b->isConstant()) << what;
    for (std::int32_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(b->data[i], value) << what << " sample " << i;
}

} // namespace

// With no slot attached, the target hands out the ramp's own block. The base of 1.7 lies above the
// range, so the ramp settles at its limit of 1.0.
TEST(ModulationMatrixTest, UnmodulatedTargetHandsOutItsBaseRampBlock) {
    MatrixRig rig;
    ModulationMatrix::Target& t = rig.matrix->getTarget(5);
    t.setBase(1.7f);
    const wave::BasicBlock<float>* b = rig.settle(5);
    EXPECT_EQ(b, &t.baseRamp.valueBlock) << "no copy";
    expectConstant(b, 1.0f, 256, "the ramp's own limit, nothing else");

    // A ramp in progress passes through unflagged.
    t.setBase(0.2f);
    // Changing the base starts a ramp, so the same block now varies within the chunk.
    b = rig.run(5);
    EXPECT_EQ(b, &t.baseRamp.valueBlock);
    EXPECT_FALSE(b->isConstant());
}

// Each expected value is clamp(base + value * level * factor, 0, 1). For example, 0.9 + 1 * 0.5 =
// 1.4 clamps to 1, and the inverted 0.2 - 0.5 clamps to 0. Two slots give 0.5 + 0.2 - 0.1 = 0.6.
// The kind-factor case 0.1 + 0.25 * 0.5 * f = 0.35 implies f = 2 for an XLFO on an XLFO rate. A
// Midi source on the same target is scaled by 1 (0.1 + 0.3 = 0.4). A level of 0 leaves the slot
// Summed but adds nothing.
TEST(ModulationMatrixTest, ConstantInputsSumClampAndStayScalar) {
    struct SlotCase {
        std::int32_t source;
        float value;
        float level;
        bool inverted;
    };
    const struct {
        const char* name;
        std::int32_t target;
        float base;
        std::vector<SlotCase> slots;
        float expected;
    } cases[] = {
        {"clamped above", 0, 0.9f, {{Midi1, 1.0f, 0.5f, false}}, 1.0f},
        {"negative source", 0, 0.9f, {{Midi1, -1.0f, 0.5f, false}}, 0.4f},
        {"inverted, clamped below", 0, 0.2f, {{Midi1, 1.0f, 0.5f, true}}, 0.0f},
        {"two slots", 0, 0.5f, {{Midi1, 0.5f, 0.4f, false}, {Midi2, -1.0f, 0.1f, false}}, 0.6f},
        {"kind factor", XlfoRate0 + 1, 0.1f, {{Xlfo1, 0.25f, 0.5f, false}}, 0.35f},
        {"first override of a kind", XlfoRate0 + 1, 0.1f, {{Midi1, 1.0f, 0.3f, false}}, 0.4f},
        {"factor 0", ZeroFactorTarget, 0.3f, {{Midi1, 1.0f, 0.9f, false}}, 0.3f},
        {"level 0 stays active", 0, 0.3f, {{Midi1, 1.0f, 0.0f, false}}, 0.3f},
    };
    for (const auto& c : cases) {
        // A fresh rig per case keeps slots and bases from one case out of the next.
        MatrixRig rig;
        rig.matrix->getTarget(c.target).setBase(c.base);
        std::int32_t slot = 0;
        for (const SlotCase& s : c.slots) {
            rig.sources[static_cast<std::size_t>(s.source)]->value = s.value;
            rig.connect(slot, s.source, c.target, s.level);
            rig.controller().setInverted(slot, s.inverted);
            EXPECT_EQ(rig.stateOf(slot), ModulationConnection::Summed) << c.name;
            ++slot;
        }
        // Only the first 100 samples are produced and checked.
        expectConstant(rig.settle(c.target, 100), c.expected, 100, c.name);
    }
}

TEST(ModulationMatrixTest, OneChangingInputMakesTheWholeChunkPerSample) {
    // The changing source sits first, last or alone among constant ones; the constant sum so
    // far must be spread over the chunk before per-sample terms are added to it.
    const struct {
        const char* name;
        std::vector<bool> changing;
    } cases[] = {{"alone", {true}}, {"first", {true, false}}, {"last", {false, false, true}}};
    for (const auto& c : cases) {
        MatrixRig rig;
        StepSource step(&rig.environment);
        rig.matrix->setSource(20, &step, 0);
        rig.matrix->getTarget(0).setBase(0.25f);
        // Tracks base plus 0.5 * 0.1 for each constant slot; the "last" case reaches 0.35.
        float constantPart = 0.25f;
        for (std::size_t s = 0; s < c.changing.size(); ++s) {
            const auto slot = static_cast<std::int32_t>(s);
            if (c.changing[s]) {
                rig.connect(slot, 20, 0, 0.4f);
            } else {
                // Each constant slot gets its own column (Midi1 + slot), so setting one value does
                // not alter another slot's input.
                rig.sources[static_cast<std::size_t>(Midi1 + slot)]->value = 0.5f;
                rig.connect(slot, Midi1 + slot, 0, 0.1f);
                constantPart += 0.05f;
            }
        }
        const wave::BasicBlock<float>* b = rig.settle(0, 64);
        ASSERT_FALSE(b->isConstant()) << c.name;
        for (std::int32_t i = 0; i < 64; ++i) {
            const float expected = std::clamp(constantPart + StepSource::at(i) * 0.4f, 0.0f, 1.0f);
            ASSERT_NEAR(b->data[i], expected, 1e-6f) << c.name << " sample " << i;
        }
    }
}

// The sum is flagged constant when all 64 samples hold one value, either because the source is
// still or because the clamp pins them. "Reaching the limit" gives 0.9 + 0.004 * i, which only
// hits 1 from sample 25 on, so the chunk varies. "Moving inside" stays between 0.05 and 0.44.
TEST(ModulationMatrixTest, PerSampleSumsHoldingOneValueAreFlaggedConstant) {
    // One slot of level 0.4 from a per-sample source on a target limited to 0..1.
    const struct {
        const char* name;
        float base;
        float start;
        float step;
        bool constant;
    } cases[] = {
        {"a source that sits still", 0.25f, 0.5f, 0.0f, true},
        {"held at the upper limit", 0.9f, 0.5f, 0.01f, true},
        {"held at the lower limit", 0.1f, -1.0f, -0.01f, true},
        {"moving inside the range", 0.25f, -0.5f, 1.0f / 64.0f, false},
        {"reaching the limit within the chunk", 0.9f, 0.0f, 0.01f, false},
    };
    for (const auto& c : cases) {
        MatrixRig rig;
        RunSource source(&rig.environment, c.start, c.step);
        rig.matrix->setSource(20, &source, 0);
        rig.matrix->getTarget(0).setBase(c.base);
        rig.connect(0, 20, 0, 0.4f);
        const wave::BasicBlock<float>* b = rig.settle(0, 64);
        EXPECT_EQ(b->isConstant(), c.constant) << c.name;
        for (std::int32_t i = 0; i < 64; ++i) {
            const float expected = std::clamp(c.base + (c.start + static_cast<float>(i) * c.step) * 0.4f, 0.0f, 1.0f);
            ASSERT_NEAR(b->data[i], expected, 1e-6f) << c.name << " sample " << i;
        }
    }
}

TEST(ModulationMatrixTest, RampingBaseIsFollowedSampleBySample) {
    MatrixRig rig;
    rig.sources[Midi1]->value = 1.0f;
    rig.connect(0, Midi1, 0, 0.1f);
    rig.matrix->getTarget(0).setBase(0.2f);
    // Settling first finishes the ramp at 0.2, so the next change starts a fresh ramp toward 0.6.
    rig.settle(0);
    rig.matrix->getTarget(0).setBase(0.6f);
    const wave::BasicBlock<float>* b = rig.run(0, 128);
    const wave::BasicBlock<float>* ramp = &rig.matrix->getTarget(0).baseRamp.valueBlock;
    ASSERT_FALSE(b->isConstant());
    // A modulated ramping target writes into its own block and adds the slot's 0.1 to each ramp
    // sample.
    ASSERT_NE(b, ramp);
    EXPECT_LT(ramp->data[0], ramp->data[127]);
    for (std::int32_t i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(b->data[i], ramp->data[i] + 0.1f) << i;
}

// Each case disables slot 0 one way and restores it the same way.
TEST(ModulationMatrixTest, InactiveSlotsContributeNothingUntilTheyRunAgain) {
    const struct {
        const char* name;
        void (*disable)(MatrixRig&);
        void (*enable)(MatrixRig&);
    } cases[] = {
        {"bypassed", [](MatrixRig& r) { r.controller().setBypassed(0, true); },
         [](MatrixRig& r) { r.controller().setBypassed(0, false); }},
        {"no source", [](MatrixRig& r) { r.controller().setSource(0, -1); },
         [](MatrixRig& r) { r.controller().setSource(0, Midi1); }},
        {"no target", [](MatrixRig& r) { r.controller().setTarget(0, -1); },
         [](MatrixRig& r) { r.controller().setTarget(0, 0); }},
    };
    for (const auto& c : cases) {
        MatrixRig rig;
        rig.matrix->getTarget(0).setBase(0.5f);
        rig.connect(0, Midi1, 0, 0.2f);
        // 0.7 = base 0.5 + 0.2 from the slot.
        expectConstant(rig.settle(0), 0.7f, 256, c.name);
        c.disable(rig);
        EXPECT_EQ(rig.stateOf(0), ModulationConnection::Inactive) << c.name;
        // The amount set while inactive must be used on re-enable: 0.5 + 0.3 = 0.8.
        rig.controller().setAmount(0, 0.3f); // changed while inactive
        expectConstant(rig.settle(0), 0.5f, 256, c.name);
        c.enable(rig);
        EXPECT_EQ(rig.stateOf(0), ModulationConnection::Summed) << c.name;
        expectConstant(rig.settle(0), 0.8f, 256, c.name);
    }
}

// Each pair of connections is checked in order. The connection that would close a loop is made
// Inactive, while the earlier one stays Summed. A slot on its own level and a source on its own
// parameter are refused at once.
TEST(ModulationMatrixTest, LoopsAreRefused) {
    MatrixRig rig;
    // A slot on its own level.
    rig.connect(3, Midi1, FirstSlotTarget + 3, 0.5f);
    EXPECT_EQ(rig.stateOf(3), ModulationConnection::Inactive);
    EXPECT_FALSE(rig.controller().isSlotActive(3));

    // XLFO 1 on XLFO 2's rate, then XLFO 2 on XLFO 1's rate: the second closes the loop.
    rig.connect(0, Xlfo1, XlfoRate0 + 1, 0.5f);
    rig.connect(1, Xlfo2, XlfoRate0, 0.2f);
    EXPECT_EQ(rig.stateOf(0), ModulationConnection::Summed);
    EXPECT_EQ(rig.stateOf(1), ModulationConnection::Inactive);

    // A source on its own parameter.
    rig.connect(2, Xlfo1 + 2, XlfoRate0 + 2, 0.5f);
    EXPECT_EQ(rig.stateOf(2), ModulationConnection::Inactive);

    // Two slots on each other's level.
    rig.connect(10, Midi1, FirstSlotTarget + 11, 0.5f);
    rig.connect(11, Midi2, FirstSlotTarget + 10, 0.5f);
    EXPECT_EQ(rig.stateOf(10), ModulationConnection::Summed);
    EXPECT_EQ(rig.stateOf(11), ModulationConnection::Inactive);

    // Opening the loop re-enables the slot it blocked, with its amount.
    rig.matrix->getTarget(XlfoRate0).setBase(0.1f);
    rig.controller().setTarget(0, -1);
    EXPECT_EQ(rig.stateOf(1), ModulationConnection::Summed);
    expectConstant(rig.settle(XlfoRate0), 0.1f + 0.2f * XlfoFactor, 256, "re-enabled slot on XLFO 1's rate");
    EXPECT_EQ(rig.stateOf(11), ModulationConnection::Inactive) << "unrelated loop stays refused";
}

// Inverting moves the slot's level target to the range -XlfoFactor..0 (depth, clamps and ramp
// bounds alike), while the stored amount keeps 0.16. The target then gets 0.9 - 0.16 * XlfoFactor.
TEST(ModulationMatrixTest, InvertedSlotTurnsItsLevelTargetOver) {
    MatrixRig rig;
    rig.matrix->getTarget(XlfoRate0 + 1).setBase(0.9f);
    rig.connect(0, Xlfo1, XlfoRate0 + 1, 0.16f);
    rig.controller().setInverted(0, true);
    ModulationMatrix::Target& level = rig.matrix->getTarget(FirstSlotTarget);
    EXPECT_EQ(level.depth, -XlfoFactor);
    EXPECT_EQ(level.lowerClamp, -XlfoFactor);
    EXPECT_EQ(level.upperClamp, 0.0f);
    EXPECT_EQ(level.baseRamp.minimum, -XlfoFactor);
    EXPECT_EQ(level.baseRamp.maximum, 0.0f);
    EXPECT_EQ(level.baseRamp.range, XlfoFactor);
    EXPECT_FLOAT_EQ(rig.controller().getAmount(0), 0.16f) << "the level itself is unchanged";
    expectConstant(rig.settle(XlfoRate0 + 1), 0.9f - 0.16f * XlfoFactor, 256, "inverted XLFO slot");

    rig.controller().setInverted(0, false);
    EXPECT_EQ(level.depth, XlfoFactor);
    // Uninverted, 0.9 + 0.16 * XlfoFactor goes past the range and clamps to 1.
    expectConstant(rig.settle(XlfoRate0 + 1), 1.0f, 256, "back to normal");
}

// Sum order follows attachment, not slot number: 0.1 + 0.2 + 0.3 = 0.6. Detaching slot 5 leaves
// 0.4, and reattaching puts it after slot 2.
TEST(ModulationMatrixTest, SlotsSumInAttachmentOrderAndDetachIndependently) {
    MatrixRig rig;
    rig.matrix->getTarget(0).setBase(0.1f);
    rig.connect(5, Midi1, 0, 0.2f);
    rig.connect(2, Midi2, 0, 0.3f);
    std::vector<std::int32_t> order;
    rig.controller().getSlotsWithTarget(0, order);
    EXPECT_EQ(order, (std::vector<std::int32_t>{5, 2}));
    expectConstant(rig.settle(0), 0.6f, 256, "both");
    rig.controller().setTarget(5, -1);
    expectConstant(rig.settle(0), 0.4f, 256, "the second alone");
    rig.controller().setTarget(5, 0);
    rig.controller().getSlotsWithTarget(0, order);
    EXPECT_EQ(order, (std::vector<std::int32_t>{2, 5}));
}

TEST(ModulationMatrixTest, ASlotOnAnotherSlotsLevelChangesItsAmountPerSample) {
    MatrixRig rig;
    StepSource step(&rig.environment);
    rig.matrix->setSource(20, &step, 0);
    rig.matrix->getTarget(0).setBase(0.5f);
    rig.connect(0, 20, 0, 0.5f);
    // Slot 1 adds 0.25 to slot 0's level of 0.5, so the step source is scaled by 0.75 per sample.
    rig.connect(1, Midi1, FirstSlotTarget, 0.25f); // on slot 0's level
    const wave::BasicBlock<float>* b = rig.settle(0, 64);
    for (std::int32_t i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(b->data[i], 0.5f + StepSource::at(i) * 0.75f) << i;

    // Inverting slot 0 also flips the factor used for slot 1 on slot 0's level.
    rig.controller().setInverted(0, true);
    // With slot 0 inverted, its level target uses factor -1 for Midi1, so the combined level
    // becomes -0.75.
    EXPECT_EQ(rig.matrix->getTarget(FirstSlotTarget).sourceFactor(Midi1), -1.0f);
    b = rig.settle(0, 64);
    for (std::int32_t i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(b->data[i], 0.5f - StepSource::at(i) * 0.75f) << i;
}

// A source set only on row 0 also feeds row 1: 0.75 + 0.5 = 1.25 clamps to 1. Setting a row 1
// source then changes only row 1 (0.75 - 0.5 = 0.25), while target 0 keeps 0.25 + 0.5 = 0.75.
TEST(ModulationMatrixTest, SourceRowsAndAbsentSources) {
    MatrixRig rig;
    graph_test::ValueSource rowZero(&rig.environment, 0.5f);
    graph_test::ValueSource rowOne(&rig.environment, -0.5f);
    rig.matrix->setSource(Midi1, &rowZero, 0);
    rig.connect(0, Midi1, 0, 1.0f);
    rig.connect(1, Midi1, RowOneTarget, 1.0f);
    rig.matrix->getTarget(0).setBase(0.25f);
    rig.matrix->getTarget(RowOneTarget).setBase(0.75f);
    expectConstant(rig.settle(RowOneTarget), 1.0f, 256, "row 0 filled row 1 too");
    rig.matrix->setSource(Midi1, &rowOne, 1);
    expectConstant(rig.settle(RowOneTarget), 0.25f, 256, "row 1 alone changed");
    expectConstant(rig.settle(0), 0.75f, 256, "row 0 kept");

    // A source column without a producer defers its slots and switches clamping off.
    rig.matrix->setSource(Midi2, nullptr, 0);
    EXPECT_FALSE(rig.matrix->isSourcePresent(Midi2));
    rig.connect(2, Midi2, 0, 1.0f);
    EXPECT_EQ(rig.stateOf(2), ModulationConnection::Deferred);
    auto* producer = static_cast<ModulationMatrix::GlobalModulationProducer*>(rig.matrix->getTargetProducer(0));
    EXPECT_FALSE(producer->clampsOutput());
    rig.controller().setTarget(2, -1);
    EXPECT_TRUE(producer->clampsOutput());
}

// An unmodulated audio target gives the environment's zero block and ignores its base. Modulated,
// it carries only the slot sum, so 0.9 + 0.8 = 1.7 is not clamped. A per-sample source then adds
// step * 0.5 on top.
TEST(ModulationMatrixTest, AudioTargetsCarryOnlyTheUnclampedModulation) {
    MatrixRig rig;
    rig.matrix->getTarget(AudioTarget).setBase(0.5f);
    EXPECT_EQ(rig.settle(AudioTarget), rig.environment.getZeroBlock());
    rig.connect(0, Midi1, AudioTarget, 0.9f);
    rig.connect(1, Midi2, AudioTarget, 0.8f);
    expectConstant(rig.settle(AudioTarget), 1.7f, 256, "sum without base or clamp");

    StepSource step(&rig.environment);
    rig.matrix->setSource(20, &step, 0);
    rig.connect(2, 20, AudioTarget, 0.5f);
    const wave::BasicBlock<float>* b = rig.settle(AudioTarget, 64);
    ASSERT_FALSE(b->isConstant());
    for (std::int32_t i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(b->data[i], 1.7f + StepSource::at(i) * 0.5f) << i;
}
