/*
 * Tests a splitter that turns one input into up to six bands through a tree of crossover filters.
 * The Splitter rig wires a source into the splitter, sets band count, slopes and split frequencies
 * through the model and the splitter, then pulls all six outputs each chunk between advancing and
 * processing the environment. Band outputs are checked against chains of standalone
 * CrossoverFilters built by referenceChain, and band sums are measured by a single-frequency DFT.
 * Other tests cover pool sizes, slope steps, the one-band case, slope propagation to compensation
 * all-passes, and fading when the band count changes mid-run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/CrossoverFilter.h"
#include "engine/EngineTestSources.h"
#include "engine/MultiBand.h"

namespace {

using engine_test::VectorSource;

// Every render pulls this many samples at a time, and the fade test needs the whole fade to fit
// inside one chunk.
constexpr int chunk = 256;
// Used both as the environment's sample rate and as the rate that dft converts hertz against.
constexpr float rate = 48000.0f;

struct Splitter {
    explicit Splitter(std::vector<float> samples) : source(&env, std::move(samples)) {
        env.setSampleRate(rate);
        splitter.input.input = &source;
    }
    // Sets the slope on all five model crossovers, even unused ones, but sets frequencies only for
    // as many splits as are listed, so an empty list leaves every split frequency untouched.
    void setBands(int bands, const std::vector<float>& log2Frequencies, float slopeDb) {
        for (int k = 0; k < 5; ++k) model.crossover(k).slope = slopeDb;
        model.bandCount = bands;
        for (size_t k = 0; k < log2Frequencies.size(); ++k) splitter.split(static_cast<int>(k)).frequency.setTarget(log2Frequencies[k], 0.0f);
    }
    // Runs `total` samples; per band the output samples, appended to `bands`.
    void render(int total, std::vector<std::vector<float>>& bands) {
        // Six slots whatever the band count, so outputs past the band count are still recorded (as
        // zeros).
        bands.resize(6);
        // Whole chunks only: a total that is not a multiple of 256 is rounded up. For example,
        // 12288 - 4352 = 7936 is exactly 31 chunks.
        for (int done = 0; done < total; done += chunk) {
            env.advanceFrame();
            for (int j = 0; j < 6; ++j) {
                wave::BasicBlock<float>* b = splitter.getOutput(j)->pull(chunk);
                // Outputs past the wired band count must hand back the environment's shared zero
                // block itself, not a block that merely holds zeros.
                if (j >= splitter.getBandCount()) {
                    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(env.getZeroBlock())) << "band " << j;
                }
                // A constant block is read only at data[0] and expanded to a full chunk, so every
                // band gets exactly chunk samples per pull.
                const bool constant = b->isConstant();
                for (int i = 0; i < chunk; ++i) bands[static_cast<size_t>(j)].push_back(constant ? b->data[0] : b->data[i]);
            }
            env.process(chunk, 0);
        }
    }
    wave::Environment env;
    CrossoverMultiBandModel model;
    MultiBand splitter{&env, &model};
    VectorSource source;
};

// The length comes from bands[0]; render gives every band the same length.
std::vector<float> sumOf(const std::vector<std::vector<float>>& bands) {
    std::vector<float> sum(bands[0].size(), 0.0f);
    for (const auto& b : bands)
        for (size_t i = 0; i < b.size(); ++i) sum[i] += b[i];
    return sum;
}

// Evaluates the transform of h at any frequency by turning a unit phasor by -2π·hz/rate per
// sample. At 12000 Hz the turn is -π/2, so the samples are weighted 1, -i, -1, i, and so on.
std::complex<double> dft(const std::vector<float>& h, double hz) {
    const std::complex<double> rotation = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> phasor(1.0, 0.0), acc(0.0, 0.0);
    for (float v : h) {
        acc += static_cast<double>(v) * phasor;
        phasor *= rotation;
    }
    return acc;
}

// Impulse response of standalone crossover filters in series, one per (response, log2 Hz).
std::vector<float> referenceChain(const std::vector<std::pair<CrossoverFilter::Response, float>>& chain,
                                  CrossoverFilter::Slope slope, int total) {
    // A separate environment keeps the reference filters' state apart from any splitter under
    // test.
    wave::Environment env;
    env.setSampleRate(rate);
    VectorSource impulse(&env, {1.0f});
    std::vector<std::unique_ptr<CrossoverFilter>> filters;
    // Each new filter reads the previous one, so the impulse passes through the chain in listed
    // order.
    wave::Producer* last = &impulse;
    for (const auto& [response, log2Hz] : chain) {
        auto f = std::make_unique<CrossoverFilter>(&env);
        f->response = response;
        f->slope = slope;
        f->frequencyBus.setTarget(log2Hz, 0.0f);
        f->input = last;
        last = f.get();
        filters.push_back(std::move(f));
    }
    return engine_test::renderPlain(env, *last, total, chunk);
}

TEST(MultiBand, PoolSizeAndSlopeSteps) {
    // Expected pool size for each band count from 0 to 6.
    const int pools[] = {0, 0, 0, 1, 2, 4, 6};
    for (int bands = 0; bands <= 6; ++bands) EXPECT_EQ(MultiBand::poolSizeFor(bands), pools[bands]) << bands;
    const struct {
        float db;
        CrossoverFilter::Slope slope;
    } steps[] = {{6, CrossoverFilter::Slope6},   {8.9f, CrossoverFilter::Slope6},  {9, CrossoverFilter::Slope12},
                 {12, CrossoverFilter::Slope12}, {18, CrossoverFilter::Slope24},   {24, CrossoverFilter::Slope24},
                 {30, CrossoverFilter::Slope36}, {41.9f, CrossoverFilter::Slope36}, {42, CrossoverFilter::Slope48},
                 {48, CrossoverFilter::Slope48}};
    for (const auto& s : steps) EXPECT_EQ(MultiBand::slopeFor(s.db), s.slope) << s.db;
}

// For every band count, slope and order of the split frequencies, the bands add up to an
// all-pass: flat within the per-split flatness of the crossover (0.01 dB, 0.03 dB for splits
// below 55 Hz) summed over the splits in use, with the phase of the split all-passes in series.
TEST(MultiBand, BandsSumToAnAllPass) {
    const std::vector<float> hz = {45.0f, 250.0f, 1200.0f, 5000.0f, 14000.0f};
    const float slopes[] = {6.0f, 12.0f, 24.0f, 36.0f, 48.0f};
    const int length = 6144;
    for (int bands = 1; bands <= 6; ++bands) {
        // The splits start in ascending order, so next_permutation visits every order exactly
        // once.
        std::vector<float> order(hz.begin(), hz.begin() + (bands - 1));
        std::vector<std::vector<float>> orders;
        int index = 0;
        // Thins out the orders. Four splits have 24 orders and every 12th is kept, giving 2. Five
        // splits have 120 and every 60th is kept, giving 2. Up to three splits keep all of their
        // at most 6 orders.
        const int stride = bands <= 4 ? 1 : bands == 5 ? 12 : 60;
        do {
            if (index++ % stride == 0) orders.push_back(order);
        } while (std::next_permutation(order.begin(), order.end()));
        std::reverse(order.begin(), order.end()); // after the loop: ascending; reversed: descending
        // With five splits the kept indices are 0 and 60, while descending is index 119, so it is
        // appended here.
        if (std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
        for (const auto& frequencies : orders) {
            for (float slopeDb : slopes) {
                std::vector<float> log2s;
                double boundDb = 0.0, boundPhase = 0.0;
                for (float f : frequencies) {
                    log2s.push_back(std::log2(f));
                    // A log2 of 5.5 is about 45.25 Hz, so only the 45 Hz split (log2 about 5.49)
                    // gets the looser bound.
                    boundDb += std::log2(f) > 5.5f ? 0.01 : 0.03;
                    boundPhase += std::log2(f) > 5.5f ? 2e-3 : 1e-2;
                }
                SCOPED_TRACE(testing::Message() << bands << " bands, slope " << slopeDb << ", first split "
                                                << (frequencies.empty() ? 0.0f : frequencies[0]) << " Hz");
                // A unit impulse input makes each band output its impulse response.
                Splitter s({1.0f});
                s.setBands(bands, log2s, slopeDb);
                std::vector<std::vector<float>> out;
                s.render(length, out);
                const std::vector<float> sum = sumOf(out);
                std::vector<std::pair<CrossoverFilter::Response, float>> allPasses;
                for (float l : log2s) allPasses.push_back({CrossoverFilter::AllPass, l});
                // Subtracting the same-slope all-pass chain from the sum leaves a difference whose
                // DFT magnitude measures both phase and gain mismatch.
                const std::vector<float> reference =
                    referenceChain(allPasses, MultiBand::slopeFor(slopeDb), length);
                double worstDb = 0.0, worstPhase = 0.0;
                std::vector<float> difference(sum.size());
                for (size_t i = 0; i < sum.size(); ++i) difference[i] = sum[i] - reference[i];
                // 25 log-spaced points from 20 Hz (i = 0) through about 632 Hz (i = 12) to 20 kHz
                // (i = 24).
                for (int i = 0; i <= 24; ++i) {
                    const double f = 20.0 * std::pow(1000.0, i / 24.0);
                    worstDb = std::max(worstDb, std::fabs(20.0 * std::log10(std::abs(dft(sum, f)))));
                    worstPhase = std::max(worstPhase, std::abs(dft(difference, f)));
                }
                // One band has no splits, so its bounds are 0. The 1e-4 floor leaves room for
                // float rounding.
                EXPECT_LE(worstDb, std::max(boundDb, 1e-4));
                EXPECT_LE(worstPhase, std::max(boundPhase, 1e-4));
            }
        }
    }
}

// Each band's path is the chain of low passes, high passes and all-passes of the tree.
TEST(MultiBand, BandPathsFollowTheTree) {
    using C = CrossoverFilter;
    const C::Response L = C::LowPass, H = C::HighPass, A = C::AllPass;
    struct Case {
        int bands;
        std::vector<std::vector<std::pair<C::Response, int>>> paths;
    };
    // Each path lists the filters the impulse meets, in order, with a split index into log2s. In
    // the 3-band case, band 2 takes the high pass of split 1 and then split 0 as an all-pass,
    // matching the phase bands 0 and 1 get from split 0's low and high passes.
    const Case cases[] = {
        {2, {{{L, 0}}, {{H, 0}}}},
        {3, {{{L, 1}, {L, 0}}, {{L, 1}, {H, 0}}, {{H, 1}, {A, 0}}}},
        {6,
         {{{L, 2}, {A, 3}, {A, 4}, {L, 1}, {L, 0}},
          {{L, 2}, {A, 3}, {A, 4}, {L, 1}, {H, 0}},
          {{L, 2}, {A, 3}, {A, 4}, {H, 1}, {A, 0}},
          {{H, 2}, {A, 0}, {A, 1}, {L, 4}, {L, 3}},
          {{H, 2}, {A, 0}, {A, 1}, {L, 4}, {H, 3}},
          {{H, 2}, {A, 0}, {A, 1}, {H, 4}, {A, 3}}}},
    };
    // Splits from 2^7 = 128 Hz up to 2^13.1, about 8.8 kHz.
    const std::vector<float> log2s = {7.0f, 8.3f, 9.9f, 11.2f, 13.1f};
    const int length = 2048;
    for (const Case& c : cases) {
        Splitter s({1.0f});
        s.setBands(c.bands, log2s, 24.0f);
        std::vector<std::vector<float>> out;
        s.render(length, out);
        for (int b = 0; b < c.bands; ++b) {
            SCOPED_TRACE(testing::Message() << c.bands << " bands, band " << b);
            std::vector<std::pair<C::Response, float>> chain;
            for (const auto& [response, split] : c.paths[static_cast<size_t>(b)]) chain.push_back({response, log2s[static_cast<size_t>(split)]});
            const std::vector<float> reference = referenceChain(chain, C::Slope24, length);
            double worst = 0.0;
            // A sample-by-sample match within 1e-6 requires the band to be exactly that chain in
            // series.
            for (int i = 0; i < length; ++i) worst = std::max(worst, static_cast<double>(std::fabs(out[b][i] - reference[i])));
            EXPECT_LT(worst, 1e-6);
        }
    }
}

TEST(MultiBand, OneBandIsTheInputItself) {
    Splitter s(engine_test::sine(1024, 440.0, rate, 0.5));
    s.setBands(1, {}, 24.0f);
    s.env.advanceFrame();
    // The source is pulled first in this frame; output 0 must return this very block, not a
    // filtered copy.
    wave::BasicBlock<float>* in = s.source.pull(chunk);
    EXPECT_EQ(s.splitter.getOutput(0)->pull(chunk), in);
    for (int j = 1; j < 6; ++j) EXPECT_EQ(static_cast<void*>(s.splitter.getOutput(j)->pull(chunk)), static_cast<void*>(s.env.getZeroBlock()));
}

// A slope change reaches the split's filters and the all-passes that follow it.
TEST(MultiBand, SlopeChangesReachCompensation) {
    Splitter s({1.0f});
    s.setBands(6, {7.0f, 8.3f, 9.9f, 11.2f, 13.1f}, 24.0f);
    // No render runs between this change and the checks, so the split's filters must show the
    // model's new slope when read.
    s.model.crossover(3).slope = 48.0f;
    MultiBand::Crossover& split = s.splitter.split(3);
    EXPECT_EQ(split.lowPass.slope.get(), CrossoverFilter::Slope48);
    EXPECT_EQ(split.highPass.slope.get(), CrossoverFilter::Slope48);
    ASSERT_EQ(split.compensation.size(), 2u); // bands 0-2 pass split 3 as an all-pass, band 5 too
    for (CrossoverFilter* f : split.compensation) {
        EXPECT_EQ(f->slope.get(), CrossoverFilter::Slope48);
        // Compensation all-passes take their frequency from the split's forwarder, so they track
        // that split's frequency.
        EXPECT_EQ(f->frequencySource, &split.frequencyForwarder);
    }
    EXPECT_EQ(s.splitter.split(2).lowPass.slope.get(), CrossoverFilter::Slope24);
    // Six bands use all six pooled filters, matching poolSizeFor(6).
    EXPECT_EQ(s.splitter.getPoolCursor(), 6);
}

// Going 6 -> 4 -> 6 bands while running fades around each rebuild: in the chunk after the
// change the old bands fade out to silence, the next chunk starts the new tree from a reset state
// and fades it in, and from then on the bands are exactly what a fresh splitter makes of the
// input from the rebuild on. Outputs past the wired band count are the zero block throughout,
// and the sum of the bands steps no more than a few times the input's own largest step.
TEST(MultiBand, BandCountChangesFadeAroundARebuildFromReset) {
    const int segment = 4096;
    const float peak = 0.5f;
    // The fade length in samples must fit within one chunk so that the fade-out and the fade-in
    // each finish inside their own chunk.
    const int fadeLength = static_cast<int>(MultiBand::FadeMilliseconds * 0.001f * rate);
    ASSERT_LE(fadeLength, chunk);
    // Three segments of a 97 Hz sine, one for each band count: 6, 4, then 6.
    const std::vector<float> input = engine_test::sine(3 * segment, 97.0, rate, peak);
    const std::vector<float> log2s = {7.0f, 8.3f, 9.9f, 11.2f, 13.1f};
    Splitter s(input);
    std::vector<std::vector<float>> out;
    s.setBands(6, log2s, 24.0f);
    s.render(segment, out);
    s.setBands(4, log2s, 24.0f);
    s.render(segment, out);
    s.setBands(6, log2s, 24.0f);
    s.render(segment, out);

    // The tree heard before each change, as a splitter that never changed, and where it started.
    auto previous = std::make_unique<Splitter>(input);
    previous->setBands(6, log2s, 24.0f);
    std::vector<std::vector<float>> previousOut;
    previous->render(3 * segment, previousOut);
    int previousStart = 0;
    for (int part = 1; part <= 2; ++part) {
        const int bands = part == 1 ? 4 : 6;
        SCOPED_TRACE(testing::Message() << "after switching to " << bands);
        const int change = part * segment;
        // The new tree starts one chunk after the change; for part 1 that is 4096 + 256 = 4352.
        const int rebuilt = change + chunk;
        auto fresh = std::make_unique<Splitter>(std::vector<float>(input.begin() + rebuilt, input.end()));
        fresh->setBands(bands, log2s, 24.0f);
        std::vector<std::vector<float>> expected;
        fresh->render(3 * segment - rebuilt, expected);
        for (int j = 0; j < 6; ++j) {
            SCOPED_TRACE(testing::Message() << "band " << j);
            double fadingOut = 0.0;
            double fadingIn = 0.0;
            double after = 0.0;
            for (int i = 0; i < chunk; ++i) {
                // Falls linearly by 1/fadeLength per sample, reaching 0 at i = fadeLength - 1 and
                // staying 0 for the rest of the chunk.
                const float gain = std::max(0.0f, 1.0f - static_cast<float>(i + 1) / static_cast<float>(fadeLength));
                // The previous output began at previousStart in input time; for part 2 the offset
                // is 8192 - 4352 = 3840.
                const float old = previousOut[static_cast<size_t>(j)][static_cast<size_t>(change - previousStart + i)];
                fadingOut = std::max(fadingOut, static_cast<double>(std::fabs(out[j][change + i] - gain * old)));
                // The mirror of the fade-out: it reaches 1 at i = fadeLength - 1 and stays there.
                const float rising = std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(fadeLength));
                fadingIn = std::max(fadingIn, static_cast<double>(std::fabs(out[j][rebuilt + i] - rising * expected[j][i])));
            }
            // Runs up to sample rebuilt + segment - chunk - 1, which is the last sample before the
            // next change (8191 for part 1).
            for (int i = chunk; i < segment - chunk; ++i)
                after = std::max(after, static_cast<double>(std::fabs(out[j][rebuilt + i] - expected[j][i])));
            EXPECT_LT(fadingOut, 1e-6);
            EXPECT_LT(fadingIn, 1e-6);
            EXPECT_LT(after, 1e-6);
        }
        // The fresh splitter and its output become the reference for the fade-out at the next
        // change.
        previous = std::move(fresh);
        previousOut = std::move(expected);
        previousStart = rebuilt;
    }
    // The sine's largest step between samples sets the bound: fades may at most double it in the
    // summed bands.
    double inputStep = 0.0;
    for (size_t i = 1; i < input.size(); ++i) inputStep = std::max(inputStep, static_cast<double>(std::fabs(input[i] - input[i - 1])));
    const std::vector<float> sum = sumOf(out);
    double largestStep = 0.0;
    for (size_t i = 1; i < sum.size(); ++i) largestStep = std::max(largestStep, static_cast<double>(std::fabs(sum[i] - sum[i - 1])));
    EXPECT_LE(largestStep, 2.0 * inputStep);
}

} // namespace
