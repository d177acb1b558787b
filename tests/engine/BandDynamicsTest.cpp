#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/DelayLine.h"
#include "dsp/FilterAnalyzer.h"
#include "dsp/Mixers.h"
#include "dsp/sr/IIRConverter.h"
#include "engine/BandDynamics.h"
#include "engine/EngineTestSources.h"

namespace {

using engine_test::VectorSource;
using graph_test::runChunk;
using graph_test::ValueSource;

constexpr float rate = 48000.0f;
constexpr int chunk = 64;

float gainOf(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The processor's input level analyser: time constant 50 ms, threshold 0.001.
struct AutoMuteGraph {
    explicit AutoMuteGraph(float inputLevel, float feedbackAmount, bool constantAmount = true)
        : level(&env, inputLevel), amount(&env, feedbackAmount, constantAmount), controller(&env, &amount, &analyser) {
        env.setSampleRate(rate);
        analyser.timeConstant = 50.0f;
        analyser.threshold = 0.001f;
        analyser.input = &level;
    }
    // Runs `samples` and returns the last output block's last sample.
    float run(int samples) {
        float last = 0.0f;
        for (int done = 0; done < samples; done += chunk) {
            wave::BasicBlock<float>* b = runChunk(env, controller, chunk);
            last = b->isConstant() ? b->data[0] : b->data[chunk - 1];
        }
        return last;
    }
    wave::Environment env;
    ValueSource level;
    ValueSource amount;
    FilterAnalyzer analyser{&env};
    FeedbackGainController controller;
};

TEST(FeedbackGainController, AutoMuteFactorFollowsTheInputLevel) {
    const struct {
        double inputDb;
        float factor;
    } cases[] = {{0.0, 1.0f}, {-40.0, 1.0f}, {-66.0, 0.50119f}, {-80.0, 0.1f}, {-100.0, 0.01f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputDb << " dB");
        AutoMuteGraph g(gainOf(c.inputDb), 0.8f);
        // Twenty time constants: the smoothed level has settled.
        EXPECT_NEAR(g.run(48000), 0.8f * c.factor, 0.8f * c.factor * 1e-3f);
    }
}

TEST(FeedbackGainController, SilenceFadesTheFeedbackWithTheTimeConstant) {
    AutoMuteGraph g(gainOf(-80.0), 1.0f);
    g.run(48000);
    g.level.value = 0.0f;
    const float at50ms = g.run(2400);
    EXPECT_NEAR(at50ms, 0.1f * std::exp(-1.0f), 0.1f * 0.01f);
    EXPECT_LT(g.run(48000), 1e-9f);
}

TEST(FeedbackGainController, PassesTheAmountThroughWhenMutingCannotAct) {
    // Auto Mute off: the amount block itself, sample for sample, whatever the input.
    {
        AutoMuteGraph g(0.0f, 0.7f, false);
        g.controller.autoMute = false;
        g.env.advanceFrame();
        wave::BasicBlock<float>* out = g.controller.pull(chunk);
        EXPECT_EQ(out, g.amount.pull(chunk));
        EXPECT_EQ(out->data[5], 0.7f);
        EXPECT_EQ(g.analyser.lastFrame, 0) << "the analyser is not pulled";
    }
    // Amount constant 0 with Auto Mute on: the amount block, and the analyser is not pulled.
    {
        AutoMuteGraph g(gainOf(-80.0), 0.0f);
        g.env.advanceFrame();
        EXPECT_EQ(g.controller.pull(chunk), g.amount.pull(chunk));
        EXPECT_EQ(g.analyser.lastFrame, 0);
    }
    // A modulated amount is scaled per sample and stays non-constant.
    {
        AutoMuteGraph g(gainOf(-80.0), 0.5f, false);
        g.run(48000);
        g.env.advanceFrame();
        wave::BasicBlock<float>* out = g.controller.pull(chunk);
        EXPECT_FALSE(out->isConstant());
        EXPECT_NEAR(out->data[3], 0.05f, 1e-4f);
    }
}

TEST(FreqToDelayConverter, DelayIsOnePeriodLessTheLatency) {
    const struct {
        float log2Hz;
        int latency;
        float rate;
    } cases[] = {{10.0f, 4, 48000.0f}, {10.0f, 0, 48000.0f}, {6.0f, 5, 44100.0f}, {13.5f, 3, 96000.0f}};
    for (const auto& c : cases) {
        for (bool constant : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.log2Hz << " latency " << c.latency << " constant " << constant);
            wave::Environment env;
            env.setSampleRate(c.rate);
            ValueSource frequency(&env, c.log2Hz, constant);
            FreqToDelayConverter converter(&env, &frequency);
            converter.latency = c.latency;
            wave::BasicBlock<float>* out = runChunk(env, converter, chunk);
            const double expected = 1000.0 / std::exp2(static_cast<double>(c.log2Hz)) - c.latency * 1000.0 / c.rate;
            EXPECT_EQ(out->isConstant(), constant);
            EXPECT_NEAR(out->data[0], expected, std::fabs(expected) * 1e-6);
            EXPECT_NEAR(out->data[chunk - 1], expected, std::fabs(expected) * 1e-6);
        }
    }
}

// A steady input peak at a level; the gain after the smoother has settled.
TEST(TorvexCompander, SettledGainFollowsTheInputLevel) {
    const struct {
        double inputDb;
        float amount;
        double gainDb;
    } cases[] = {
        {-30.0, 1.0f, 18.0},  {-30.0, -1.0f, -18.0}, {-30.0, 0.5f, 9.0}, {-12.0, 1.0f, 1.5},
        {-60.0, 1.0f, 36.0},  {0.0, 1.0f, 0.0},      {-3.0, -1.0f, 0.0}, {-30.0, 0.0f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputDb << " dB, amount " << c.amount);
        wave::Environment env;
        env.setSampleRate(rate);
        ValueSource level(&env, gainOf(c.inputDb), false);
        TorvexCompander compander(&env, &level);
        compander.amount.setTarget(c.amount, 0.0f);
        std::vector<float> out = engine_test::renderPlain(env, compander, 2 * 48000, 256);
        EXPECT_NEAR(engine_test::dB(out.back()), c.gainDb, 0.02);
        if (c.amount == 0.0f) {
            for (float v : out) ASSERT_EQ(v, 1.0f);
        }
    }
}

// The gain change builds up over half a second and vanishes at once when the input gets loud.
TEST(TorvexCompander, SlowRiseFastFall) {
    wave::Environment env;
    env.setSampleRate(rate);
    std::vector<float> input(4 * 48000, gainOf(-30.0));
    std::fill(input.begin() + 3 * 48000, input.end(), gainOf(-3.0));
    VectorSource level(&env, input);
    TorvexCompander compander(&env, &level);
    compander.amount.setTarget(1.0f, 0.0f);
    const std::vector<float> out = engine_test::renderPlain(env, compander, 4 * 48000, 256);
    // 90 % of the 18 dB after the 0.5 s attack time, not long before.
    EXPECT_NEAR(engine_test::dB(out[24000]), 0.9 * 18.0, 0.5);
    EXPECT_LT(engine_test::dB(out[12000]), 0.8 * 18.0);
    // Within half a millisecond of the loud input the gain is back at 1 (within 0.05 dB).
    EXPECT_LT(std::fabs(engine_test::dB(out[3 * 48000 + 24])), 0.05);
}

// Companders scaling one shared gain change give, sample for sample, what companders with a
// gain change of their own give; an amount of 0 gives exactly 1 and leaves the shared gain
// change running, so a compander whose amount moves later finds it built up.
TEST(TorvexCompander, SharedGainChangeGivesTheSameGains) {
    wave::Environment env;
    env.setSampleRate(rate);
    std::vector<float> input(2 * 48000, gainOf(-30.0));
    std::fill(input.begin() + 24000, input.begin() + 36000, gainOf(-3.0));
    VectorSource level(&env, input);
    CompanderGainChange shared(&env, &level);
    // The amounts of a few bands; the last stays at 0 until half-way.
    const float amounts[3] = {1.0f, -0.5f, 0.0f};
    std::vector<std::unique_ptr<TorvexCompander>> own, sharing;
    for (float a : amounts) {
        own.push_back(std::make_unique<TorvexCompander>(&env, &level));
        sharing.push_back(std::make_unique<TorvexCompander>(&env, &shared));
        own.back()->amount.setTarget(a, 0.0f);
        sharing.back()->amount.setTarget(a, 0.0f);
    }
    for (std::int32_t done = 0; done < 2 * 48000; done += 256) {
        if (done == 256 * 180) {
            own[2]->amount.setTarget(1.0f, 0.0f);
            sharing[2]->amount.setTarget(1.0f, 0.0f);
        }
        env.advanceFrame();
        for (std::size_t k = 0; k < 3; ++k) {
            const wave::BasicBlock<float>* a = own[k]->pull(256);
            const wave::BasicBlock<float>* b = sharing[k]->pull(256);
            for (std::int32_t i = 0; i < 256; ++i) {
                const float x = a->isConstant() ? a->data[0] : a->data[i];
                const float y = b->isConstant() ? b->data[0] : b->data[i];
                ASSERT_EQ(x, y) << "compander " << k << " at " << done + i;
                if (k == 2 && done < 256 * 180) {
                    ASSERT_EQ(y, 1.0f);
                }
            }
        }
        env.process(256, 0);
    }
    // The third compander took up the gain the quiet input had built while its amount was 0.
    EXPECT_EQ(sharing[2]->output->data[0], sharing[0]->output->data[0]);
    EXPECT_GT(engine_test::dB(sharing[2]->output->data[0]), 17.0);
}

// A band-limited impulse through a negative feedback loop whose forward path holds the
// oversampling latency: the echoes repeat at one period of the feedback frequency, with High
// Quality's factor 8 (4 samples of latency at 48 kHz) and without oversampling.
TEST(FreqToDelayConverter, FeedbackLoopPeriodIsOneOverTheFrequency) {
    for (int factor : {1, 8}) {
        for (float log2Hz : {8.3f, 9.0f, 7.1f}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", " << std::exp2(log2Hz) << " Hz");
            wave::Environment env;
            env.setSampleRate(rate);
            // Hann-windowed sinc at a quarter of the rate, centred on sample 32.
            std::vector<float> pulse(65, 0.0f);
            for (int i = 0; i < 65; ++i) {
                const double t = i - 32;
                const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t / 2.0) / (std::numbers::pi * t / 2.0);
                pulse[static_cast<size_t>(i)] = static_cast<float>(sinc * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / 64.0)));
            }
            VectorSource impulse(&env, pulse);
            sr::IIRConverterStyle style(&env, factor);
            ValueSource frequency(&env, log2Hz);
            FreqToDelayConverter converter(&env, &frequency);
            converter.latency = style.getLatency(style.getFactor());
            Mixer mixer(&env, 2);
            sr::IIRPhaseCompensator forward(&style);
            StaticMixer inverter(&env, {{-1.0f, &forward}});
            DelayLine delay(&env);
            delay.smoothing = false;
            delay.delayTimeProducer = &converter;
            delay.input = &inverter;
            forward.input = &mixer;
            mixer.connect(0, &impulse);
            mixer.connect(1, &delay);
            mixer.getInput(1)->gain.setTarget(0.5f, 0.0f);
            if (factor > 1) {
                EXPECT_GT(converter.latency.get(), 0);
            }

            const std::vector<float> out = engine_test::renderPlain(env, forward, 2048, 16);
            // Peak positions of the first two echoes, refined by a parabola through |y|.
            auto peakNear = [&](double around) {
                int best = static_cast<int>(around) - 20;
                for (int i = best; i < static_cast<int>(around) + 20; ++i)
                    if (std::fabs(out[static_cast<size_t>(i)]) > std::fabs(out[static_cast<size_t>(best)])) best = i;
                const double a = std::fabs(out[best - 1]), b = std::fabs(out[best]), c = std::fabs(out[best + 1]);
                return best + 0.5 * (a - c) / (a - 2.0 * b + c);
            };
            const double period = rate / std::exp2(static_cast<double>(log2Hz));
            const double first = peakNear(32.0 + converter.latency.get());
            const double second = peakNear(first + period);
            const double third = peakNear(second + period);
            // A steady delay is read in whole samples, so the loop keeps the period to within one.
            EXPECT_NEAR(second - first, period, 1.0);
            EXPECT_NEAR(third - second, period, 1.0);
            // Negative feedback at gain 0.5: each echo is the previous one inverted and halved.
            EXPECT_LT(out[static_cast<size_t>(std::lround(second))] * out[static_cast<size_t>(std::lround(first))], 0.0f);
        }
    }
}

} // namespace
