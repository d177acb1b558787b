/*
 * Builds a speaker cabinet as a multi-tap early-reflection delay feeding a series of up to six EQ
 * filters. The input reaches the delay through a forwarder. The delay writes each block into one
 * ring and adds every tap's delayed span onto the dry signal. The first filterCount filters then
 * run in series, and the last block is published. Every filter is made in the constructor, so a
 * style only switches the cabinet off and then adds its taps and filters in order.
 */
#include "engine/shaping/CabinetProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Samples in 10 ms, truncated: 48000 Hz gives 480.
std::int32_t tenMilliseconds(const wave::Environment* env) {
    return static_cast<std::int32_t>(0.01f * env->getSampleRate());
}

} // namespace

CabinetProcessor::MultiDelay::MultiDelay(wave::Environment* env)
    : wave::Filter(env), line(std::make_unique<wave::Delay>(env, tenMilliseconds(env))) {
    setStateful();
}

CabinetProcessor::MultiDelay::~MultiDelay() = default;

std::int32_t CabinetProcessor::MultiDelay::lineLength() const { return line->maxDelay; }

void CabinetProcessor::MultiDelay::reset() {
    // Resizing clears only when the size changes; a reset must leave no old samples either way.
    line->setMaxDelay(tenMilliseconds(environment));
    line->clear();
    written = 0;
    // written restarts at 0, so every tap start goes back to 0 with it.
    for (std::int64_t& start : tapStart) start = 0;
}

bool CabinetProcessor::MultiDelay::addTap(float timeMs, float gain) {
    // A seventh tap is refused, and the existing taps stay as they were.
    if (tapCount >= MaxTaps) return false;
    times[tapCount] = timeMs;
    gains[tapCount] = gain;
    // The new tap hears nothing written before it.
    tapStart[tapCount] = written;
    ++tapCount;
    return true;
}

// This only shrinks the count, which is clamped to 0..tapCount: asking for 10 with four taps
// leaves four. Taps dropped this way come back only through addTap.
void CabinetProcessor::MultiDelay::setTapCount(std::int32_t count) { tapCount = std::clamp(count, 0, tapCount); }

void CabinetProcessor::MultiDelay::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                                          std::int32_t n, std::int32_t) {
    const float* in = inputBlock->data;
    float* out = outputBlock->data;
    outputBlock->flags = inputBlock->flags;
    // With no taps the input is copied, and its flags (set above) pass through unchanged.
    if (tapCount == 0 || n <= 0) {
        std::memcpy(out, in, static_cast<std::size_t>(std::max(n, 0)) * sizeof(float));
        return;
    }
    outputBlock->setConstant(false);
    // Every tap reads the same input, so one ring serves them all: each tap reads its span of
    // the ring in place, and samples from before the tap was added (or the line emptied) read
    // as the zeros an emptied line of its own would give.
    wave::Delay& ring = *line;
    // The block is written before any tap reads, so a tap with delay 0 reads this block's own
    // samples.
    ring.write(in, n);
    written += n;
    const float* data = ring.ring.data;
    const float* zeros = environment->getZeroBlock()->data;
    // Positions are mapped into the ring with this mask, which relies on ringSize() being a power
    // of two.
    const std::int32_t size = ring.ringSize();
    const std::int32_t mask = size - 1;
    const float rate = environment->getSampleRate();
    // Sample i of the block reads, for tap t, the sample written at position first[t] + i. The
    // block splits where a tap's span leaves its silent start or wraps round the ring's end:
    // within each piece every tap reads one run of samples.
    std::int64_t first[MaxTaps];
    std::int32_t cuts[2 * MaxTaps + 1];
    std::int32_t cutCount = 0;
    for (std::int32_t t = 0; t < tapCount; ++t) {
        // For example, 1.07 ms at 48000 Hz is 51.36, truncated to 51 samples; longer times are
        // held at the line's length.
        const std::int32_t d = std::clamp(static_cast<std::int32_t>(times[t] * 0.001f * rate), 0, ring.maxDelay);
        first[t] = written - n - d;
        const std::int64_t heard = tapStart[t] - first[t];
        if (heard > 0 && heard < n) cuts[cutCount++] = static_cast<std::int32_t>(heard);
        // Block offset at which the position reaches a multiple of the ring size: with size 1024
        // and first 1000, -1000 & 1023 = 24, and sample 24 reads ring index 0.
        const std::int32_t wrap = static_cast<std::int32_t>(-first[t] & mask);
        if (wrap > 0 && wrap < n) cuts[cutCount++] = wrap;
    }
    // n closes the last piece; each tap adds at most two cuts, plus this one.
    cuts[cutCount++] = n;
    // At most 13 cuts: sorted by insertion (std::sort here trips g++'s bounds warning at -O3).
    for (std::int32_t c = 1; c < cutCount; ++c) {
        const std::int32_t v = cuts[c];
        std::int32_t j = c;
        for (; j > 0 && cuts[j - 1] > v; --j) cuts[j] = cuts[j - 1];
        cuts[j] = v;
    }
    const float* taps[MaxTaps];
    for (std::int32_t c = 0, i = 0; c < cutCount; ++c) {
        const std::int32_t end = cuts[c];
        // Equal cuts leave an empty piece, which is skipped.
        if (end <= i) continue;
        for (std::int32_t t = 0; t < tapCount; ++t) {
            const std::int64_t position = first[t] + i;
            // Because heard was a cut, a piece starts before tapStart only when the whole piece
            // lies before it, so the zero block stands in for all of it.
            taps[t] = position < tapStart[t] ? zeros : data + (position & mask);
        }
        // The sum in the taps' order, sample by sample, as adding one tap after another would.
        const std::int32_t length = end - i;
        const float* x = in + i;
        float* o = out + i;
        // Four taps, which every style here sets, take an unrolled path. It adds in the same order
        // as the general path, so both give identical sums.
        if (tapCount == 4) {
            const float g0 = gains[0], g1 = gains[1], g2 = gains[2], g3 = gains[3];
            const float *t0 = taps[0], *t1 = taps[1], *t2 = taps[2], *t3 = taps[3];
            for (std::int32_t k = 0; k < length; ++k) {
                float v = x[k] + g0 * t0[k];
                v = v + g1 * t1[k];
                v = v + g2 * t2[k];
                o[k] = v + g3 * t3[k];
            }
        } else {
            // memmove keeps the copy defined if the output block overlaps the input.
            std::memmove(o, x, static_cast<std::size_t>(length) * sizeof(float));
            for (std::int32_t t = 0; t < tapCount; ++t) {
                const float g = gains[t];
                const float* tap = taps[t];
                for (std::int32_t k = 0; k < length; ++k) o[k] += g * tap[k];
            }
        }
        i = end;
    }
}

CabinetProcessor::CabinetProcessor(wave::Environment* env)
    : wave::FilterBase(env, nullptr, NoOwnBlock), inputForwarder(env, &input), multiDelay(env) {
    multiDelay.input = &inputForwarder;
    for (std::int32_t i = 0; i < MaxFilters; ++i) {
        filters[i] = std::make_unique<EQFilter>(env, 8);
        filters[i]->coefficientCalculation = EQFilter::Refined;
        // Each filter reads the one before it, and the first reads the delay. All six exist from
        // the start, so addFilter never allocates.
        filters[i]->input = i == 0 ? static_cast<wave::Producer*>(&multiDelay) : filters[i - 1].get();
    }
}

CabinetProcessor::~CabinetProcessor() = default;

void CabinetProcessor::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t) {
    // With no filters, the delay's block is published as it is.
    if (filterCount == 0) {
        publish(multiDelay.pull(n));
        return;
    }
    BiquadFilter* chain[MaxFilters];
    for (std::int32_t i = 0; i < filterCount; ++i) chain[i] = filters[i].get();
    // Only the first filterCount filters are pulled; the rest keep their settings but go unused.
    publish(BiquadFilter::pullChain(chain, filterCount, n));
}

bool CabinetProcessor::addFilter(float frequencyHz, float gainDb, float q, std::int32_t shape, float order) {
    if (filterCount >= MaxFilters) return false;
    EQFilter& f = *filters[filterCount];
    // Stored as log2 of the frequency in Hz: 1000 Hz gives about 9.966.
    f.frequencyBus.setTarget(static_cast<float>(std::log(static_cast<double>(frequencyHz)) * (1.0 / std::log(2.0))), 0.0f);
    f.gainBus.setTarget(gainDb, 0.0f);
    f.qBus.setTarget(q, 0.0f);
    f.shape = static_cast<AnalogFilterPrototype::Shape>(shape);
    f.slope = std::clamp(order, -1.0f, 9.0f);
    f.reset();
    ++filterCount;
    return true;
}

void CabinetProcessor::switchOff() {
    // Taps and filters keep their settings and only the counts drop, so the next addTap and
    // addFilter start again at index 0.
    multiDelay.setTapCount(0);
    filterCount = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Tap {
    float timeMs;
    float gain;
};

// Switching off first makes taps and filters start at index 0, and four taps fit within MaxTaps,
// so none is refused.
void setTaps(CabinetProcessor& cabinet, const Tap (&taps)[4]) {
    cabinet.switchOff();
    for (const Tap& tap : taps) cabinet.getMultiDelay().addTap(tap.timeMs, tap.gain);
}

} // namespace

void CabinetSpeaker1Style::apply(CabinetProcessor& cabinet) const {
    setTaps(cabinet, {{1.07f, -0.21f}, {2.18f, -0.209f}, {5.97f, -0.23f}, {8.0f, -0.22f}});
    addFilter(cabinet, 41.464f, 0.0f, 1.0f, 3, 1.0f);
    addFilter(cabinet, 103.96f, 6.07f, 1.5047232f, 7, 1.0f);
    addFilter(cabinet, 5109.6f, -11.05f, 1.0587746f, 7, 1.0f);
    addFilter(cabinet, 5496.3f, 0.0f, 1.0f, 0, 3.0f);
}

void CabinetSpeaker2Style::apply(CabinetProcessor& cabinet) const {
    setTaps(cabinet, {{1.07f, -0.215f}, {2.18f, -0.228f}, {5.97f, -0.217f}, {7.99f, -0.217f}});
    addFilter(cabinet, 52.219f, 0.0f, 1.399f, 3, 1.0f);
    addFilter(cabinet, 550.92f, 7.04f, 0.94280905f, 7, 1.0f);
    addFilter(cabinet, 5109.6f, -7.07f, 1.0587746f, 7, 1.0f);
    addFilter(cabinet, 5996.9f, 0.0f, 1.0f, 0, 3.0f);
}

void CabinetSpeaker3Style::apply(CabinetProcessor& cabinet) const {
    setTaps(cabinet, {{1.07f, -0.053f}, {2.18f, -0.048f}, {5.97f, -0.051f}, {8.0f, -0.051f}});
    addFilter(cabinet, 100.0f, 5.0f, 0.41585413f, 2, 1.0f);
    addFilter(cabinet, 495.0f, -4.0f, 0.94280905f, 7, 1.0f);
    addFilter(cabinet, 6000.0f, 1.5f, 0.94280905f, 7, 1.0f);
}

void CabinetSpeaker4Style::apply(CabinetProcessor& cabinet) const {
    // Five filters, the most any style here adds, which is still within MaxFilters.
    setTaps(cabinet, {{1.17f, -0.31f}, {4.33f, -0.12f}, {7.97f, 0.18f}, {9.99f, -0.3f}});
    addFilter(cabinet, 30.0f, 0.0f, 1.1f, 3, 1.0f);
    addFilter(cabinet, 154.0f, 5.0f, 1.6027753f, 7, 1.0f);
    addFilter(cabinet, 2000.0f, -10.0f, 2.6398654f, 7, 1.0f);
    addFilter(cabinet, 4400.0f, 0.0f, 0.838417f, 0, 1.0f);
    addFilter(cabinet, 4400.0f, 0.0f, 2.02412f, 0, 1.0f);
}
