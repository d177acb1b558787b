#include "dsp/PeakHold.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <xmmintrin.h>

#include "dsp/CpuFeatures.h"
#include "dsp/PeakHoldAvx2.h"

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

// Drops the peaks from the head that have left the window of hold h at sample `index` (they
// lie more than h samples back), on the caller's copies of the ring state as insertInto.
inline void dropBefore(const PeakHold::Peak* ring, std::int32_t mask, std::int32_t& head, std::int32_t& count,
                       std::int64_t index, std::int32_t h) {
    while (count > 0 && ring[head].index + h < index) {
        head = (head + 1) & mask;
        --count;
    }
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

// Running maxima within a group of four: lane k becomes the largest of lanes 0..k (forward)
// or k..3 (backward). The values are magnitudes without NaN, so the 0 shifted in changes
// nothing.
inline __m128 groupPrefixMax(__m128 g) {
    g = _mm_max_ps(g, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(g), 4)));
    return _mm_max_ps(g, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(g), 8)));
}
inline __m128 groupSuffixMax(__m128 g) {
    g = _mm_max_ps(g, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(g), 4)));
    return _mm_max_ps(g, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(g), 8)));
}

// v[j] = the largest of v[j..w-1], eight at a time from the end: the two groups are scanned
// apart and only the carry between rounds waits on the one before.
void suffixMaxima(float* v, std::int32_t w) {
    std::int32_t j = w;
    __m128 carry = _mm_setzero_ps();
    for (; j >= 8; j -= 8) {
        const __m128 high = groupSuffixMax(_mm_loadu_ps(v + j - 4));
        const __m128 low = groupSuffixMax(_mm_loadu_ps(v + j - 8));
        const __m128 highFirst = _mm_shuffle_ps(high, high, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 lowFirst = _mm_shuffle_ps(low, low, _MM_SHUFFLE(0, 0, 0, 0));
        _mm_storeu_ps(v + j - 4, _mm_max_ps(high, carry));
        _mm_storeu_ps(v + j - 8, _mm_max_ps(low, _mm_max_ps(carry, highFirst)));
        carry = _mm_max_ps(carry, _mm_max_ps(highFirst, lowFirst));
    }
    float next = _mm_cvtss_f32(carry);
    for (--j; j >= 0; --j) {
        next = std::max(v[j], next);
        v[j] = next;
    }
}

void suffixMaximaOnThisCpu(float* v, std::int32_t w) {
    if (dsp::useAvx2Fma()) {
        peakHoldSuffixMaximaAvx2(v, w);
    } else {
        suffixMaxima(v, w);
    }
}

// One run of the steady-hold path inside a segment: out[k] = the larger of the running
// maximum of `prefix` and in[0..k] and the previous segment's slot[k + 1], and slot[k] =
// in[k] (the slot read for sample k is overwritten by sample k + 1, so each round reads before
// it writes). Returns the running maximum.
float segmentRun(const float* in, float* slot, float* out, std::int32_t length, float prefix) {
    __m128 carry = _mm_set1_ps(prefix);
    std::int32_t k = 0;
    for (; k + 8 <= length; k += 8) {
        const __m128 low = _mm_loadu_ps(in + k);
        const __m128 high = _mm_loadu_ps(in + k + 4);
        const __m128 previousLow = _mm_loadu_ps(slot + k + 1);
        const __m128 previousHigh = _mm_loadu_ps(slot + k + 5);
        _mm_storeu_ps(slot + k, low);
        _mm_storeu_ps(slot + k + 4, high);
        const __m128 lowMax = groupPrefixMax(low);
        const __m128 highMax = groupPrefixMax(high);
        const __m128 lowLast = _mm_shuffle_ps(lowMax, lowMax, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 highLast = _mm_shuffle_ps(highMax, highMax, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(out + k, _mm_max_ps(_mm_max_ps(lowMax, carry), previousLow));
        _mm_storeu_ps(out + k + 4, _mm_max_ps(_mm_max_ps(highMax, _mm_max_ps(carry, lowLast)), previousHigh));
        carry = _mm_max_ps(carry, _mm_max_ps(lowLast, highLast));
    }
    prefix = _mm_cvtss_f32(carry);
    for (; k < length; ++k) {
        const float v = in[k];
        const float previousSegment = slot[k + 1];
        slot[k] = v;
        prefix = std::max(prefix, v);
        out[k] = std::max(prefix, previousSegment);
    }
    return prefix;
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
    // A segment of up to m + 1 samples and the 0 past its end; the same room holds the m + 2
    // samples the ring is rebuilt from.
    if (static_cast<std::int32_t>(segmentMax.size()) != m + 2) segmentMax.assign(static_cast<std::size_t>(m) + 2, 0.0f);
    segmentPhase = 0;
    segmentPrefix = 0.0f;
    fastHold = 0;
    steadyHold = -1;
    steadySamples = 0;
    peakCount = 0;
    peakHead = 0;
    previous = 0.0f;
    falling = false;
    sampleIndex = 0;
}

// Takes over from the ring at the start of a block: the previous segment is the last h + 1
// samples (read from the history before the block is written), turned into suffix maxima; the
// current segment starts with this block.
void PeakHold::enterSteadyHold(std::int32_t h) {
    const std::int32_t w = h + 1;
    float* seg = segmentMax.data();
    history.read(0, seg, w);
    seg[w] = 0.0f;
    suffixMaximaOnThisCpu(seg, w);
    segmentPhase = 0;
    segmentPrefix = 0.0f;
    fastHold = h;
}

// Hands back to the ring at the start of a block: rebuilds it, as the per-sample step would
// have left it, from the last h + 2 samples (a peak at the window's far end needs the sample
// before it to tell that it is one).
void PeakHold::leaveSteadyHold() {
    const std::int32_t h = fastHold;
    fastHold = 0;
    float* samples = segmentMax.data();
    history.read(0, samples, h + 2);
    std::int32_t count = 0;
    std::int32_t headAt = 0;
    const std::int64_t first = sampleIndex - h - 2;
    float last = samples[0];
    // Whether samples[0] fell does not matter: a peak there has left the window by the end.
    bool fall = false;
    for (std::int32_t j = 1; j < h + 2; ++j) {
        const float v = samples[j];
        const std::int64_t index = first + j;
        if (last <= v) {
            fall = false;
        } else if (!fall) {
            fall = true;
            insertInto(peaks.data(), peakMask, headAt, count, index - 1, last);
        }
        dropBefore(peaks.data(), peakMask, headAt, count, index, h);
        last = v;
    }
    peakHead = headAt;
    peakCount = count;
}

// y[i] = the larger of the current segment's maximum so far and the previous segment's
// maximum from sample i - h on (the 0 past the end when the window is the current segment).
void PeakHold::runSteadyHold(const float* r, float* y, std::int32_t n) {
    const std::int32_t w = fastHold + 1;
    const bool wide = dsp::useAvx2Fma();
    float* seg = segmentMax.data();
    std::int32_t phase = segmentPhase;
    float prefix = segmentPrefix;
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t length = std::min(n - i, w - phase);
        float* slot = seg + phase;
        const float* in = r + i;
        float* out = y + i;
        prefix = wide ? peakHoldSegmentRunAvx2(in, slot, out, length, prefix)
                      : segmentRun(in, slot, out, length, prefix);
        i += length;
        phase += length;
        if (phase == w) {
            // The segment is complete: its suffix maxima serve the next one.
            suffixMaximaOnThisCpu(seg, w);
            phase = 0;
            prefix = 0.0f;
        }
    }
    segmentPhase = phase;
    segmentPrefix = prefix;
}

void PeakHold::insertPeak(std::int64_t index, float value) {
    insertInto(peaks.data(), peakMask, peakHead, peakCount, index, value);
}

void PeakHold::dropExpired(std::int32_t h) {
    dropBefore(peaks.data(), peakMask, peakHead, peakCount, sampleIndex, h);
}

void PeakHold::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock,
                      std::int32_t n, std::int32_t) {
    const float rate = environment->getSampleRate();
    const wave::BasicBlock<float>* hold = holdTime.pull(n);
    const float* x = inputBlock->data;
    float* y = outputBlock->data;
    float* r = rectified.data;

    if (hold->isConstant()) {
        const std::int32_t h = static_cast<std::int32_t>(rate * hold->data[0] * 0.001f);
        // Magnitudes, noting any NaN on the way.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 unordered = _mm_setzero_ps();
        std::int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128 v = _mm_loadu_ps(x + k);
            unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
            _mm_storeu_ps(r + k, _mm_and_ps(v, magnitude));
        }
        bool clean = _mm_movemask_ps(unordered) == 0;
        for (; k < n; ++k) {
            r[k] = std::fabs(x[k]);
            clean = clean && !std::isnan(r[k]);
        }
        rectified.setConstant(false);
        // The steady-hold path gives the plain window maximum, which is what the ring gives
        // once its peaks all came in under this hold: after a window at the same hold (a
        // longer hold than before finds the older peaks already dropped) free of NaN (a NaN
        // hides the peak just after it). Two windows of margin are asked for.
        const bool steady = clean && h > 0 && h == steadyHold && h <= history.maxDelay &&
                            steadySamples >= 2 * static_cast<std::int64_t>(h) + 3;
        if (fastHold != 0 && (!steady || h != fastHold)) leaveSteadyHold();
        if (steady && fastHold == 0) enterSteadyHold(h);
        if (clean && h > 0 && h == steadyHold) {
            steadySamples = std::min<std::int64_t>(steadySamples + n, std::int64_t(1) << 40);
        } else {
            steadyHold = clean && h > 0 ? h : -1;
            steadySamples = clean && h > 0 ? n : 0;
        }
        history.write(r, n);
        if (fastHold != 0) {
            runSteadyHold(r, y, n);
            if (n > 0) {
                falling = !((n > 1 ? r[n - 2] : previous) <= r[n - 1]);
                previous = r[n - 1];
            }
            sampleIndex += n;
            return;
        }
        if (peakCount == 0) sampleIndex = 0;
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
            dropBefore(ring, mask, headAt, count, index, h);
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

    if (fastHold != 0) leaveSteadyHold();
    steadyHold = -1;
    steadySamples = 0;
    if (peakCount == 0) sampleIndex = 0;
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
