/*
 * Checks that the processing graph produces the same output whatever block size it is pulled in. A
 * channel strip is run in chunks of several sizes, and parameter changes are applied between
 * chunks at fixed sample positions. A second test pushes silence through ramping gains, a volume
 * stage and mid/side encoding and expects exact zeros.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "GraphTestSources.h"
#include "dsp/Converters.h"
#include "dsp/Mixers.h"

namespace {

// A small channel strip: two signals mixed with a moving gain, a volume stage, a dry/wet
// mix, a router between the wet path and the raw mix, and a decibel read-out of the result.
struct Strip {
    explicit Strip(int chunk) : chunkSize(chunk) {
        env.setSampleRate(48000.0f);
        mixer.connect(0, &a);
        mixer.connect(1, &b);
        volume.input = &mixer;
        fx.mix.setTarget(0.0f, 0.0f);
        // Route 0 carries the effect mixer's output and route 1 carries the raw mix.
        router.getRoute(0)->input = &fx;
        router.getRoute(1)->input = &mixer;
        db.input = &router;
    }

    // Changes at fixed sample positions, applied between chunks.
    void applyEvents(int position) {
        // At 300 the second input's gain jumps and a volume ramp starts. At 1000 the mix is set
        // and the router switches to the raw mix. At 2500 it switches back to the effect path and
        // the effect mixer uses the EqualPower law.
        if (position == 300) {
            mixer.getInput(1)->gain.assign(0.2f, nullptr);
            volume.gain.setTarget(0.5f, 3.0f);
        } else if (position == 1000) {
            fx.mix.assign(0.7f, nullptr);
            router.selectedInput = 1;
        } else if (position == 2500) {
            router.selectedInput = 0;
            fx.panningLaw = EffectMixer::EqualPower;
        }
    }

    std::vector<float> run(int total) {
        const int events[] = {300, 1000, 2500};
        std::vector<float> out;
        int done = 0;
        // Each chunk is cut short at the next event, so events land on the same sample whatever
        // the chunk size. With 256, for example, the chunks run 0..256 and then 256..300.
        while (done < total) {
            applyEvents(done);
            int n = std::min(chunkSize, total - done);
            for (int e : events) {
                if (e > done) n = std::min(n, e - done);
            }
            // The order in each chunk is advanceFrame, then a pull from the end of the chain, then
            // env.process(n, 0) to advance the position.
            env.advanceFrame();
            wave::BasicBlock<float>* block = db.pull(n);
            out.insert(out.end(), block->data, block->data + n);
            env.process(n, 0);
            done += n;
        }
        return out;
    }

    int chunkSize;
    wave::Environment env;
    graph_test::SignalSource a{&env, 0.013, 0.8f};
    graph_test::SignalSource b{&env, 0.0071, 0.5f, 0.2f};
    Mixer mixer{&env, 2};
    VolumeFilter volume{&env};
    EffectMixer fx{&env, &mixer, &volume};
    Router router{&env, 2};
    DBConverter db{&env};
};

TEST(GraphChunkingTest, ChunkSizeDoesNotChangeTheResult) {
    const int total = 4000;
    // The sizes compared include 1 and sizes that do not divide the event positions.
    Strip reference(256);
    const std::vector<float> expected = reference.run(total);
    for (int size : {1, 7, 32, 100, 255}) {
        Strip strip(size);
        const std::vector<float> got = strip.run(total);
        ASSERT_EQ(expected.size(), got.size());
        for (int i = 0; i < total; ++i) {
            // Decibels of values near zero magnify rounding; compare with a relative bound.
            ASSERT_NEAR(expected[i], got[i], 1e-3f + std::fabs(expected[i]) * 1e-4f)
                << "chunk " << size << " at " << i;
        }
    }
}

TEST(GraphChunkingTest, SilenceInGivesExactSilenceOut) {
    wave::Environment env;
    graph_test::ValueSource silence(&env, 0.0f, false);
    Mixer mixer(&env, 1);
    mixer.connect(0, &silence);
    mixer.getInput(0)->gain.setTarget(0.3f, 10.0f);
    VolumeFilter volume(&env, &mixer);
    volume.gain.setTarget(0.7f, 5.0f);
    MidSideConverter ms(&env);
    ms.conversion = MidSideConverter::Encode;
    // Both mid/side inputs read the same volume stage, and every sample of both outputs must be
    // exactly 0.
    ms.inputs[0] = &volume;
    ms.inputs[1] = &volume;
    for (int k = 0; k < 20; ++k) {
        env.advanceFrame();
        for (int o = 0; o < 2; ++o) {
            wave::BasicBlock<float>* b = ms.getOutput(o)->pull(64);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(0.0f, b->data[i]);
        }
        env.process(64, 0);
    }
}

} // namespace
