#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "KernelSetScope.h"
#include "tests/support/TestEnvironment.h"

TEST(CpuFeatures, ForcingAKernelSetIsScopedAndNeverPicksMissingInstructions) {
    const dsp::KernelSet detected = dsp::detectedKernelSet();
    ASSERT_EQ(dsp::activeKernelSet(), detected);
    {
        KernelSetScope sse2(dsp::KernelSet::Sse2);
        EXPECT_EQ(dsp::activeKernelSet(), dsp::KernelSet::Sse2);
        EXPECT_FALSE(dsp::useAvx2Fma());
        {
            // Only a CPU with AVX2 and FMA may run those kernels.
            KernelSetScope avx(dsp::KernelSet::Avx2Fma);
            EXPECT_EQ(dsp::activeKernelSet(), detected);
        }
        EXPECT_EQ(dsp::activeKernelSet(), dsp::KernelSet::Sse2);
    }
    EXPECT_EQ(dsp::activeKernelSet(), detected);
}

// A host measuring the SSE2 kernels on a CPU with AVX2 sets TORVEX_KERNELS=sse2 before the
// plug-in first runs; the child process asks for the first time after setting it.
TEST(CpuFeatures, TheEnvironmentCanAskForTheSse2KernelsBeforeTheFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testenv::set("TORVEX_KERNELS", "sse2");
            std::_Exit(dsp::activeKernelSet() == dsp::KernelSet::Sse2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
