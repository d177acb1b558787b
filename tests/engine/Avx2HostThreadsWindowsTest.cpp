// The AVX2 + FMA kernels on threads a Windows host makes. GCC for Windows keeps the stack only
// 16-byte aligned, also where it spills a 32-byte vector: an aligned move to such a slot faults
// whenever the slot lands off 32-byte alignment, which depends on the thread's stack and the
// call depth. A host's audio thread is made with CreateThread (or a runtime's thread over it),
// so the whole audio path (crossover and tone biquads, capacitors, detectors, peak holds, clip
// kernels, noise filters) runs there at four stack depths 16 bytes apart -- at least two of them
// put every spill slot off 32-byte alignment -- and must give the bits it gives on the test's
// own thread.

#include <gtest/gtest.h>

#include <malloc.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "dsp/CpuFeatures.h"
#include "engine/BandParameters.h"
#include "engine/ProcessorRig.h"
#include "engine/shaping/DistortionStyle.h"
#include "tests/dsp/KernelSetScope.h"

namespace {

using rig::ProcessorRig;
using rig::Signal;

constexpr int kDepths = 4;

// Six bands of six different styles with High Quality on: every kernel family of the audio path.
// The styles' noise generators are seeded alike in every render (they start at random).
std::vector<Signal> renderSixBandsHighQuality() {
    ProcessorRig r;
    std::uint32_t seed = 1234567u;
    for (TorvexProcessor::TorvexChannel* c : r->torvexChannels)
        for (TorvexProcessor::TorvexBand* b : c->bands) b->distortion.getNoiseFilter().setSeed(seed += 7919u);
    r.set(r->bands.countParameter, 6.0f);
    r.set(r->highQuality, 1.0f);
    const DistortionStyleType styles[6] = {CleanTube, OldTape, CrunchyAmp, PowerAmp, HeavySaturation, Destroy};
    for (int b = 0; b < 6; ++b) {
        BandParameterSet& band = *r->bands.sets[static_cast<std::size_t>(b)];
        r.set(band.style, static_cast<float>(styles[b]));
        r.set(band.drive, 0.6f);
        r.set(band.feedbackAmount, 0.3f);
    }
    return r.run({rig::noise(8192, 0.7f, 11), rig::noise(8192, 0.7f, 12)});
}

// Renders with the stack `extraBytes` deeper than the caller's.
__attribute__((noinline)) std::vector<Signal> renderAtDepth(std::size_t extraBytes) {
    void* pad = alloca(extraBytes);
    // The block must exist where the compiler cannot see it is unused.
    asm volatile("" : : "r"(pad) : "memory");
    return renderSixBandsHighQuality();
}

struct Renders {
    std::vector<Signal> atDepth[kDepths];
};

void renderAtEveryDepth(Renders& renders) {
    for (int d = 0; d < kDepths; ++d) renders.atDepth[d] = renderAtDepth(static_cast<std::size_t>(16 * d));
}

DWORD WINAPI hostThreadMain(void* context) {
    renderAtEveryDepth(*static_cast<Renders*>(context));
    return 0;
}

void expectSameBits(const std::vector<Signal>& reference, const Renders& renders) {
    for (int d = 0; d < kDepths; ++d) {
        SCOPED_TRACE(testing::Message() << "16 * " << d << " bytes deeper");
        ASSERT_EQ(renders.atDepth[d].size(), reference.size());
        for (std::size_t c = 0; c < reference.size(); ++c) {
            // Bits, not values: a NaN anywhere must match too.
            const std::vector<float>& got = renders.atDepth[d][c];
            ASSERT_EQ(got.size(), reference[c].size());
            EXPECT_EQ(0, std::memcmp(got.data(), reference[c].data(), got.size() * sizeof(float))) << "channel " << c;
        }
    }
}

class Avx2OnHostThreads : public testing::Test {
protected:
    void SetUp() override {
        if (dsp::detectedKernelSet() != dsp::KernelSet::Avx2Fma) GTEST_SKIP() << "this CPU has no AVX2 + FMA";
        reference = renderSixBandsHighQuality();
        ASSERT_GT(rig::peak(reference[0], 4096), 0.01f);
    }

    KernelSetScope kernels{dsp::KernelSet::Avx2Fma};
    std::vector<Signal> reference;
};

TEST_F(Avx2OnHostThreads, ThreadedCreateThreadRendersTheSameBitsAtEveryStackDepth) {
    Renders renders;
    HANDLE thread = CreateThread(nullptr, 0, hostThreadMain, &renders, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
    CloseHandle(thread);
    EXPECT_EQ(exitCode, 0u);
    expectSameBits(reference, renders);
}

TEST_F(Avx2OnHostThreads, ThreadedStdThreadRendersTheSameBitsAtEveryStackDepth) {
    Renders renders;
    std::thread thread([&renders] { renderAtEveryDepth(renders); });
    thread.join();
    expectSameBits(reference, renders);
}

} // namespace
