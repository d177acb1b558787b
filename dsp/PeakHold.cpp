#include "dsp/PeakHold.h"

#include <algorithm>
#include <cmath>

namespace {

std::int32_t nextPowerOfTwo(std::int32_t v) {
    std::int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Adds a peak to the ring of strictly falling peaks (`count` entries from `head`, capacity
// mask + 1). Works on the caller's copies of the ring state, so a loop can keep them in
// registers.
inline void insertInto(PeakHold::Peak* ring, std::int32_t mask, std::int32_t& head, std::int32_t& count,
                       std::int64_t index, float value) {
    // The values fall strictly from the head: the new peak replaces every entry it reaches.
    std::int32_t lo = 0;
    std::int32_t hi = count;
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        if (ring[(head + mid) & mask].value <= value) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    count = lo;
    if (count > mask) {
        // Never reached with the capacity chosen in reset; the oldest peak goes rather than
        // writing past the ring.
        head = (head + 1) & mask;
        --count;
    }
    ring[(head + count) & mask] = PeakHold::Peak{index, value};
    ++count;
}

} // namespace

PeakHold::PeakHold(wave::Environment* env)
    : wave::Filter(env), holdTime(env, 0.0f), rectified(env), delayed(env),
      history(env, static_cast<std::int32_t>(0.02 * static_cast<double>(env->getSampleRate()))) {
    holdTime.setRange(0.0f, 20.0f);
    setStateful();
    reset();
}

void PeakHold::reset() {
    const std::int32_t m =
        static_cast<std::int32_t>(maxHoldTime * 0.001 * static_cast<double>(environment->getSampleRate()));
    history.setMaxDelay(m);
    history.clear();
    // A window of h samples holds at most h / 2 + 1 falling peaks (two samples apart at the
    // least), and one more is inserted before the expired ones leave: room for m / 2 + 2.
    const std::int32_t capacity = nextPowerOfTwo(std::max(m / 2 + 2, 1));
    if (static_cast<std::int32_t>(peaks.size()) != capacity)
        peaks.assign(static_cast<std::size_t>(capacity), Peak{0, 0.0f});
    peakMask = capacity - 1;
    peakCount = 0;
    peakHead = 0;
    previous = 0.0f;
    falling = false;
    sampleIndex = 0;
}

void PeakHold::insertPeak(std::int64_t index, float value) {
    insertInto(peaks.data(), peakMask, peakHead, peakCount, index, value);
}

void PeakHold::dropExpired(std::int32_t h) {
    while (peakCount > 0 && peaks[static_cast<std::size_t>(peakHead)].index + h < sampleIndex) {
        peakHead = (peakHead + 1) & peakMask;
        --peakCount;
    }
}

void PeakHold::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                      std::int32_t n, std::int32_t) {
    if (peakCount == 0) sampleIndex = 0;
    const float rate = environment->getSampleRate();
    const wave::BasicBlock<float>* hold = holdTime.pull(n);
    const float* x = inputBlock->data;
    float* y = outputBlock->data;
    float* r = rectified.data;

    if (hold->isConstant()) {
        const std::int32_t h = static_cast<std::int32_t>(rate * hold->data[0] * 0.001f);
        for (std::int32_t i = 0; i < n; ++i) r[i] = std::fabs(x[i]);
        rectified.setConstant(false);
        history.write(r, n);
        if (h == 0 && peakCount == 0) {
            falling = false;
            publish(&rectified);
            return;
        }
        float* d = delayed.data;
        history.read(h, d, n);
        // insertPeak, dropExpired and headValue on local copies of the state: kept in
        // registers, not stored and reloaded around every output sample the compiler must
        // assume could alias them.
        float last = previous;
        bool fall = falling;
        std::int64_t index = sampleIndex;
        std::int32_t count = peakCount;
        std::int32_t headAt = peakHead;
        const std::int32_t mask = peakMask;
        Peak* ring = peaks.data();
        for (std::int32_t i = 0; i < n; ++i) {
            const float v = r[i];
            // Falling from here on unless the signal rose or held; a peak starts each fall.
            // Only that start is a branch: the direction itself changes too often to predict.
            const bool nowFalling = !(last <= v);
            const bool peakStarts = nowFalling && !fall;
            fall = nowFalling;
            if (peakStarts && h > 0) insertInto(ring, mask, headAt, count, index - 1, last);
            while (count > 0 && ring[headAt].index + h < index) {
                headAt = (headAt + 1) & mask;
                --count;
            }
            const float held = count > 0 ? ring[headAt].value : 0.0f;
            y[i] = std::max(std::max(held, v), d[i]);
            ++index;
            last = v;
        }
        previous = last;
        falling = fall;
        sampleIndex = index;
        peakCount = count;
        peakHead = headAt;
        return;
    }

    const float samplesPerMs = static_cast<float>(rate * 0.001);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t h = static_cast<std::int32_t>(samplesPerMs * hold->data[i]);
        const float v = std::fabs(x[i]);
        history.write(&v, 1);
        float back = 0.0f;
        history.read(h, &back, 1);
        if (previous <= v) {
            falling = false;
        } else if (!falling) {
            falling = true;
            if (h > 0) insertPeak(sampleIndex - 1, previous);
        }
        dropExpired(h);
        y[i] = std::max(std::max(headValue(), v), back);
        ++sampleIndex;
        previous = v;
    }
}
