#include "dsp/PeakHold.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <xmmintrin.h>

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

// The samples of r at which a peak starts: the signal falls there (!(r[i - 1] <= r[i]), so a
// NaN counts as falling) and did not fall at the sample before. `last` and `wasFalling` are
// the sample before r[0] and whether it fell. Writes the positions in order to `starts` and
// returns their count.
std::int32_t findPeakStarts(const float* r, std::int32_t n, float last, bool wasFalling, std::int32_t* starts) {
    std::int32_t count = 0;
    std::int32_t i = 0;
    bool fellBefore = wasFalling;
    if (n >= 1) {
        const bool f = !(last <= r[0]);
        starts[count] = 0;
        count += f && !fellBefore;
        fellBefore = f;
        i = 1;
    }
    // Group by group: bit k of `fell` says whether sample i + k falls.
    std::uint32_t previousBit = fellBefore ? 1u : 0u;
    for (; i + 4 <= n; i += 4) {
        const auto fell = static_cast<std::uint32_t>(
            _mm_movemask_ps(_mm_cmpnle_ps(_mm_loadu_ps(r + i - 1), _mm_loadu_ps(r + i))));
        std::uint32_t begins = fell & ~((fell << 1) | previousBit);
        previousBit = (fell >> 3) & 1u;
        while (begins != 0) {
            starts[count++] = i + std::countr_zero(begins);
            begins &= begins - 1;
        }
    }
    fellBefore = previousBit != 0;
    for (; i < n; ++i) {
        const bool f = !(r[i - 1] <= r[i]);
        starts[count] = i;
        count += f && !fellBefore;
        fellBefore = f;
    }
    return count;
}

} // namespace

PeakHold::PeakHold(wave::Environment* env)
    : wave::Filter(env), holdTime(env, 0.0f), rectified(env), delayed(env),
      history(env, static_cast<std::int32_t>(0.02 * static_cast<double>(env->getSampleRate()))),
      peakStarts(static_cast<std::size_t>(env->getMaxBlockSize()) + 1) {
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
        const float* d = history.readInPlace(h, n);
        if (d == nullptr) {
            history.read(h, delayed.data, n);
            d = delayed.data;
        }
        // insertPeak, dropExpired and headValue on local copies of the state: kept in
        // registers, not stored and reloaded around every output sample the compiler must
        // assume could alias them.
        float last = previous;
        bool fall = falling;
        const std::int64_t base = sampleIndex;
        std::int32_t count = peakCount;
        std::int32_t headAt = peakHead;
        const std::int32_t mask = peakMask;
        Peak* ring = peaks.data();
        // The samples where a peak starts (the signal falls after rising or holding), found
        // four at a time: between them and the expiries of the head the ring does not change,
        // so the output there is one maximum per sample.
        std::int32_t* starts = peakStarts.data();
        std::int32_t startCount = 0;
        if (h > 0) startCount = findPeakStarts(r, n, last, fall, starts);
        starts[startCount] = n;
        std::int32_t nextStart = 0;
        for (std::int32_t i = 0; i < n;) {
            // The first sample from i on at which the head has left the window (if any).
            std::int32_t end = starts[nextStart];
            if (count > 0) {
                const std::int64_t expiry = ring[headAt].index + h + 1 - base;
                if (expiry < end) end = static_cast<std::int32_t>(std::max<std::int64_t>(expiry, i));
            }
            const float held = count > 0 ? ring[headAt].value : 0.0f;
            for (; i < end; ++i) y[i] = std::max(std::max(held, r[i]), d[i]);
            if (i == n) break;
            // Sample i changes the ring: the per-sample step.
            const std::int64_t index = base + i;
            if (starts[nextStart] == i) {
                insertInto(ring, mask, headAt, count, index - 1, i > 0 ? r[i - 1] : last);
                ++nextStart;
            }
            while (count > 0 && ring[headAt].index + h < index) {
                headAt = (headAt + 1) & mask;
                --count;
            }
            const float now = count > 0 ? ring[headAt].value : 0.0f;
            y[i] = std::max(std::max(now, r[i]), d[i]);
            ++i;
        }
        // The direction after the block: falling when the last sample lies below the one
        // before it.
        if (n > 0) {
            fall = !((n > 1 ? r[n - 2] : last) <= r[n - 1]);
            last = r[n - 1];
        }
        const std::int64_t index = base + n;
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
