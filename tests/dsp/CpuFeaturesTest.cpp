#include "dsp/CpuFeatures.h"

#include <gtest/gtest.h>

#include "KernelSetScope.h"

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
