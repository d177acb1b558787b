/*
 * Exercises AlignedBuffer resizing, alignment and padding, BasicBlock sizing and listener
 * registration through an Environment, ConstValueBlock filling, and the bit layout of the constant
 * flag.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/wave/Block.h"
#include "dsp/wave/Environment.h"

namespace {

// Counts listener registrations so a block without an environment can be shown not to register.
class CountingEnvironment : public wave::Environment {
public:
    explicit CountingEnvironment(std::int32_t size) : wave::Environment(size) {}
    void addBlockSizeListener(wave::DynamicMaxBlockSizeListener*) override { ++added; }
    void removeBlockSizeListener(wave::DynamicMaxBlockSizeListener*) override { ++removed; }
    int added = 0;
    int removed = 0;
};

// The test expects resizing to the current size to keep the same pointer, shrinking to keep the
// leading elements, growing to zero-fill the new tail, and a size of zero or below to free the
// data and leave it null.
TEST(AlignedBufferTest, ResizeKeepsLeadingElementsAndZeroFillsGrowth) {
    AlignedBuffer<float> buffer(256);
    for (int i = 0; i < 256; ++i) buffer[i] = static_cast<float>(i + 1);
    float* before = buffer.data;
    buffer.resize(256);
    EXPECT_EQ(before, buffer.data);
    EXPECT_EQ(17.0f, buffer[16]);

    buffer.resize(128);
    ASSERT_EQ(128, buffer.size);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(static_cast<float>(i + 1), buffer[i]);

    buffer.resize(300);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(static_cast<float>(i + 1), buffer[i]);
    for (int i = 128; i < 300; ++i) ASSERT_EQ(0.0f, buffer[i]);

    buffer.resize(0);
    EXPECT_EQ(nullptr, buffer.data);
    EXPECT_EQ(0, buffer.size);
    buffer.resize(-3);
    EXPECT_EQ(nullptr, buffer.data);
}

TEST(AlignedBufferTest, DataIsAlignedAndPaddedToWholeVectors) {
    // ASan reports any access past the allocation, so touching the padding checks its size.
    for (int n = 1; n <= 70; ++n) {
        AlignedBuffer<float> f(n);
        ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(f.data) % 32) << n;
        // Rounds n floats up to whole 32-byte vectors: for n = 9, (36 + 31) / 32 = 2 vectors, so
        // 16 floats must be writable.
        const int padded = (n * 4 + 31) / 32 * 8;
        for (int i = 0; i < padded; ++i) f.data[i] = 1.0f;
        AlignedBuffer<double> d(n);
        ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(d.data) % 32) << n;
        // Same rounding for doubles, four per vector: for n = 5, (40 + 31) / 32 = 2 vectors, so 8
        // doubles.
        const int paddedD = (n * 8 + 31) / 32 * 4;
        for (int i = 0; i < paddedD; ++i) d.data[i] = 1.0;
    }
}

TEST(BasicBlockTest, FollowsEnvironmentSizeAndListenerRegistration) {
    CountingEnvironment env(64);
    // Taken after the environment is built, so only the block's own registration is counted
    // against it.
    const int baseline = env.added;
    {
        wave::BasicBlock<double> block(&env);
        EXPECT_EQ(64, block.size);
        EXPECT_EQ(0, block.flags);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(0.0, block[i]);
        // A block given an environment takes that environment's size, starts zeroed with no flags
        // set, and registers as a block-size listener once.
        EXPECT_EQ(baseline + 1, env.added);
    }
    // Leaving the scope destroys the block, which must remove the registration it made.
    EXPECT_EQ(1, env.removed);
    {
        // With a null environment the block starts at size 0 and registers nothing, but can still
        // be resized by hand.
        wave::BasicBlock<float> loose(nullptr);
        EXPECT_EQ(0, loose.size);
        loose.resize(10);
        EXPECT_EQ(10, loose.size);
    }
    EXPECT_EQ(baseline + 1, env.added);
    EXPECT_EQ(1, env.removed);
}

TEST(BasicBlockTest, ConstValueBlockHoldsValueEverywhereAndStaysConstant) {
    wave::Environment env(32);
    wave::ConstValueBlock block(&env, 0.25f);
    EXPECT_TRUE(block.isConstant());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(0.25f, block[i]);
    // After a max-block-size change the value must still fill the block and the constant flag must
    // survive.
    block.onMaxBlockSizeChanged();
    EXPECT_TRUE(block.isConstant());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(0.25f, block[i]);

    wave::ConstValueBlock* zero = env.getZeroBlock();
    EXPECT_TRUE(zero->isConstant());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(0.0f, (*zero)[i]);
}

TEST(BasicBlockTest, ConstantFlagTogglesOnlyBitZero) {
    wave::BasicBlock<float> block(nullptr);
    // 6 sets bits 1 and 2; setting the constant flag must add only bit 0 (giving 7), and clearing
    // it must restore 6.
    block.flags = 6;
    block.setConstant(true);
    EXPECT_EQ(7, block.flags);
    block.setConstant(false);
    EXPECT_EQ(6, block.flags);
}

} // namespace
