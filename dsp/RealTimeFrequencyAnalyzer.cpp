/*
 * Runs the analysis on the reader's thread when a measurement is first locked. A lock nest,
 * counted on the analyzer across its measurements, calls update once. Update locks every source
 * and copies their blocks into one history ring per measurement and channel. It does this one hop
 * at a time, so each hop boundary triggers transformAll. transformAll loads the last N samples of
 * each ring into that channel's Transform, runs it to completion and folds the magnitudes into the
 * measurement's spectrum.
 */
#include "dsp/RealTimeFrequencyAnalyzer.h"

#include <algorithm>
#include <cstring>

static constexpr std::int32_t DefaultSize = 2048;

RealTimeFrequencyAnalyzer::SpectrumMeasurement::SpectrumMeasurement(RealTimeFrequencyAnalyzer* owner)
    : analyzer(owner) {
    // Sized for the largest transform, so the n/2 + 1 bins of any later size fit.
    spectrum.resize(owner->fft->bufferLength);
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::lock() {
    // Only the outermost lock of a nest updates.
    if (analyzer->lockCount++ == 0) analyzer->update();
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::unlock() {
    if (analyzer->lockCount > 0) --analyzer->lockCount;
}

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer() : RealTimeFrequencyAnalyzer(IntervalTimer::create()) {}

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer(std::unique_ptr<IntervalTimer> timer)
    : fft(std::make_unique<RealFft>(DefaultSize)), staleTimer(std::move(timer)) {
    fft->setKaiserWindow();
    fft->setSize(DefaultSize);
    for (std::int32_t c = 0; c < channelsPerMeasurement; ++c) {
        transforms.push_back(std::make_unique<RealFft::Transform>(fft.get()));
        history.push_back(std::make_unique<AlignedBuffer<float>>(fft->bufferLength));
    }
    measurements.push_back(std::make_unique<SpectrumMeasurement>(this));
}

RealTimeFrequencyAnalyzer::~RealTimeFrequencyAnalyzer() = default;

std::int32_t RealTimeFrequencyAnalyzer::channelsOf(SpectrumMeasurement* measurement) const {
    // Bounds the source's count to 0 ... channelsPerMeasurement, so history and transform indices
    // stay in range.
    return std::clamp(measurement->source->getChannelCount(), 0, channelsPerMeasurement);
}

void RealTimeFrequencyAnalyzer::update() {
    for (const auto& m : measurements) {
        // Returns before any source is locked, so the unlock at the end is never reached
        // unbalanced.
        if (m->source == nullptr) return;
    }
    for (const auto& m : measurements) m->source->lock();

    // The counts come from another thread or a stream: take what every source can supply.
    std::int32_t length = measurements.front()->source->getBlockLength();
    std::int32_t blocks = measurements.front()->source->getBlockCount();
    for (const auto& m : measurements) {
        length = std::min(length, m->source->getBlockLength());
        blocks = std::min(blocks, m->source->getBlockCount());
    }
    if (length <= 0) blocks = 0;

    fft->setSize(fftSize.get());
    const std::int32_t n = fft->size;

    if (blocks > 0) {
        // A pause this long in the audio makes the old history meaningless.
        const std::int32_t limit = std::clamp(std::max(n, 8192) * 1000 / 44100, 20, 500);
        if (staleTimer->elapsed() > static_cast<std::uint32_t>(3 * limit)) {
            historyWrapped = false;
            writePosition = 0;
            staleTimer->reset();
        }
    }

    // With n = 2048, hop = 512: a transform every 512 new samples over 2048, a 75 % overlap.
    const std::int32_t hop = n / 4;
    const std::int32_t ring = fft->bufferLength;
    std::int32_t block = 0;
    std::int32_t inBlock = 0;
    bool first = true;
    for (;;) {
        bool boundary = false;
        while (block < blocks && !boundary) {
            // A run never crosses a hop boundary or the end of the current block. Because hop and
            // ring are powers of two with hop ≤ ring, writePosition reaches the ring end exactly
            // on a boundary.
            const std::int32_t run = std::min(hop - writePosition % hop, length - inBlock);
            for (std::size_t mi = 0; mi < measurements.size(); ++mi) {
                SpectrumMeasurement* m = measurements[mi].get();
                const std::int32_t channels = channelsOf(m);
                for (std::int32_t c = 0; c < channels; ++c) {
                    float* to = history[mi * static_cast<std::size_t>(channelsPerMeasurement) +
                                        static_cast<std::size_t>(c)]
                                    ->data +
                                writePosition;
                    const float* from = m->source->getBlock(block, c);
                    if (from != nullptr)
                        std::memcpy(to, from + inBlock, static_cast<std::size_t>(run) * sizeof(float));
                    else
                        std::fill(to, to + run, 0.0f);
                }
            }
            writePosition += run;
            inBlock += run;
            if (inBlock == length) {
                ++block;
                inBlock = 0;
            }
            boundary = writePosition % hop == 0;
        }
        // A partial hop waits for the next update.
        if (!boundary) break;
        // The first transform of an update overwrites the spectrum; the rest keep the per-bin
        // maximum.
        transformAll(first);
        first = false;
        // The wrap comes after the transform, since transformAll takes writePosition as the end of
        // the newest samples.
        if (writePosition >= ring) {
            historyWrapped = true;
            writePosition = 0;
        }
        // The timer measures the time since the last transform, so only pauses without a full hop
        // count as stale.
        staleTimer->reset();
    }

    for (const auto& m : measurements) m->source->unlock();
}

void RealTimeFrequencyAnalyzer::transformAll(bool firstOfUpdate) {
    const std::int32_t n = fft->size;
    const std::int32_t ring = fft->bufferLength;
    // The last n samples end at writePosition; those before the ring's start come from its end
    // once it has wrapped, and are silence before that.
    const std::int32_t older = std::max(n - writePosition, 0);
    // Example: n = 2048, writePosition = 512 gives older = 1536, read from the ring's last 1536
    // samples, and newer = 512 from its start.
    const std::int32_t newer = n - older;
    for (std::size_t mi = 0; mi < measurements.size(); ++mi) {
        SpectrumMeasurement* m = measurements[mi].get();
        ++m->updateCount;
        const std::int32_t channels = channelsOf(m);
        for (std::int32_t c = 0; c < channels; ++c) {
            const float* h =
                history[mi * static_cast<std::size_t>(channelsPerMeasurement) + static_cast<std::size_t>(c)]
                    ->data;
            // One Transform per channel index, shared by all measurements; each use finishes
            // before the next load.
            RealFft::Transform& t = *transforms[static_cast<std::size_t>(c)];
            if (older > 0) t.load(0, historyWrapped ? h + ring - older : nullptr, older);
            t.load(older, h + writePosition - newer, newer);
            // totalWork completes the whole transform in this one call.
            t.advance(fft->totalWork);
            if (firstOfUpdate && c == 0)
                t.writeMagnitudes(m->spectrum.data, n / 2 + 1);
            else
                t.maxMagnitudes(m->spectrum.data, n / 2 + 1);
        }
    }
}
