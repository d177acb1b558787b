/*
 * Computes the magnitude spectrum of a windowed real block in slices, so one transform's cost can
 * be spread over many calls. RealFft holds the tables for the current size: bit-reversal order,
 * twiddles, window and per-stage work costs. Each Transform points at one RealFft and owns two
 * buffers sized for the largest size. load writes windowed samples into buffers[0] and restarts at
 * stage 1; advance spends work units on a bit-reversed gather with first butterflies into
 * buffers[1], then the remaining complex butterflies in place, then a split back into buffers[0].
 * writeMagnitudes and maxMagnitudes do nothing until isComplete holds.
 */
#include "dsp/RealFft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/AnalysisWindow.h"

namespace {

constexpr std::int32_t MinSize = 4;
constexpr std::int32_t MaxSize = 1 << 24;

// Clamps to [4, 2^24] before rounding up, so 0 gives 4 and 1000 gives 1024, and bit_ceil never
// sees a value it cannot represent.
std::int32_t powerOfTwoAtOrAbove(std::int32_t n) {
    const auto clamped = static_cast<std::uint32_t>(std::clamp(n, MinSize, MaxSize));
    return static_cast<std::int32_t>(std::bit_ceil(clamped));
}

} // namespace

// Every Transform sizes its buffers from bufferLength, which also caps every later setSize.
RealFft::RealFft(std::int32_t maxSize) : bufferLength(powerOfTwoAtOrAbove(maxSize)) {}

void RealFft::setSize(std::int32_t n) {
    // Never exceeds bufferLength; asking again for the current size keeps all tables, window
    // included.
    const std::int32_t wanted = std::min(powerOfTwoAtOrAbove(n), bufferLength);
    if (wanted == size) return;
    size = wanted;
    // size is a power of two, so its trailing zero count is log2: 1024 gives 10 stages.
    stageCount = std::countr_zero(static_cast<std::uint32_t>(size));
    inverseSize = 1.0f / static_cast<float>(size);

    const std::int32_t half = size / 2;
    // The N real samples are treated as N/2 complex points indexed with log2(N/2) bits; for N = 8,
    // index 1 (01) maps to 2 (10).
    const std::int32_t bits = stageCount - 1;
    bitReversal.assign(static_cast<std::size_t>(half), 0);
    for (std::int32_t i = 0; i < half; ++i) {
        std::int32_t r = 0;
        for (std::int32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversal[static_cast<std::size_t>(i)] = r;
    }

    twiddles.resize(size);
    // Half a turn of e^(i 2πk/N); each butterfly stage reads it at a stride, the split at stride
    // 1.
    for (std::int32_t k = 0; k < half; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / size;
        twiddles[2 * k] = static_cast<float>(std::cos(angle));
        twiddles[2 * k + 1] = static_cast<float>(std::sin(angle));
    }

    // Work units roughly follow the operations: the first stage also gathers the input.
    stageCosts.assign(static_cast<std::size_t>(stageCount), size);
    stageCosts[0] = 2 * size;
    totalWork = 0;
    // One whole transform costs totalWork units: for N = 8, 16 + 8 + 8 = 32.
    for (std::int32_t cost : stageCosts) totalWork += cost;

    makeWindow();
}

void RealFft::setKaiserWindow() {
    windowType = KaiserWindow;
    // The window is rebuilt now only once a size exists; otherwise setSize builds it.
    windowParameter = 72.0f;
    if (size > 0) makeWindow();
}

void RealFft::makeWindow() {
    window.resize(size);
    double sum = 0.0;
    // Periodic: one point longer than the transform, the last point left out.
    makeAnalysisWindow(windowType, window.data, 0, size, size + 1, windowParameter, &sum);
    // Two over the window sum the helper reports, so a sine centred on a bin reads about its
    // amplitude; a zero sum leaves the scale at 1.
    magnitudeScale = sum > 0.0 ? static_cast<float>(2.0 / sum) : 1.0f;
}

std::int64_t RealFft::stageElements(std::int32_t stage) const {
    // Butterflies of N/2 complex points, or the bins 0 ... N/4 of the split.
    return stage == stageCount ? size / 4 + 1 : size / 4;
}

RealFft::Transform::Transform(RealFft* tables) : fft(tables) {
    buffers[0].resize(fft->bufferLength);
    buffers[1].resize(fft->bufferLength);
}

void RealFft::Transform::load(std::int32_t offset, const float* samples, std::int32_t count) {
    stage = 1;
    stageProgress = 0;
    stageWork = 0;
    // Only the slice landing inside [0, size) is written; a null source writes zeros there, and
    // the rest of the buffer keeps what it held.
    const std::int32_t from = std::max(offset, 0);
    const std::int32_t to = std::min(offset + std::max(count, 0), fft->size);
    float* in = buffers[0].data;
    const float* w = fft->window.data;
    for (std::int32_t i = from; i < to; ++i) in[i] = samples != nullptr ? w[i] * samples[i - offset] : 0.0f;
}

void RealFft::Transform::advance(std::int64_t work) {
    while (work > 0 && stage <= fft->stageCount) {
        const std::int64_t cost = fft->stageCosts[static_cast<std::size_t>(stage - 1)];
        const std::int64_t take = std::min(work, cost - stageWork);
        stageWork += take;
        work -= take;
        // Elements run in proportion to work paid: stage 1 of N = 8 costs 16 for 2 butterflies, so
        // advance(8) runs butterfly 0 and another advance(8) runs butterfly 1 and moves to stage
        // 2.
        const std::int64_t target = fft->stageElements(stage) * stageWork / cost;
        runStage(stageProgress, target);
        stageProgress = target;
        if (stageWork >= cost) {
            ++stage;
            stageProgress = 0;
            stageWork = 0;
        }
    }
}

void RealFft::Transform::runStage(std::int64_t from, std::int64_t to) {
    const std::int32_t n = fft->size;
    const std::int32_t m = n / 2; // complex points
    const float* tw = fft->twiddles.data;
    float* z = buffers[1].data; // interleaved re, im

    if (stage == 1) {
        // Gather in bit-reversed order and combine neighbours (twiddle 1).
        const float* x = buffers[0].data;
        const std::int32_t* rev = fft->bitReversal.data();
        // Butterfly b combines points 2b and 2b + 1 of the reordered input, fetched straight from
        // buffers[0], so no separate reorder pass is needed.
        for (std::int64_t b = from; b < to; ++b) {
            const std::int32_t j = static_cast<std::int32_t>(2 * b);
            const std::int32_t s0 = 2 * rev[j], s1 = 2 * rev[j + 1];
            const float ar = x[s0], ai = x[s0 + 1], br = x[s1], bi = x[s1 + 1];
            z[2 * j] = ar + br;
            z[2 * j + 1] = ai + bi;
            z[2 * j + 2] = ar - br;
            z[2 * j + 3] = ai - bi;
        }
        return;
    }

    if (stage < fft->stageCount) {
        const std::int32_t h = 1 << (stage - 1); // half the size of the transforms made here
        const std::int32_t step = n / (2 * h);   // twiddle index step
        for (std::int64_t b = from; b < to; ++b) {
            // j is the position within a half-block and i0 its pair's first point: h = 2, b = 3
            // gives j = 1, i0 = 5, i1 = 7.
            const std::int32_t j = static_cast<std::int32_t>(b) & (h - 1);
            const std::int32_t i0 = (static_cast<std::int32_t>(b) - j) * 2 + j;
            const std::int32_t i1 = i0 + h;
            const float c = tw[2 * j * step], s = tw[2 * j * step + 1];
            // e^{-i theta} * z[i1]
            const float xr = z[2 * i1], xi = z[2 * i1 + 1];
            const float tr = c * xr + s * xi;
            const float ti = c * xi - s * xr;
            const float ur = z[2 * i0], ui = z[2 * i0 + 1];
            z[2 * i0] = ur + tr;
            z[2 * i0 + 1] = ui + ti;
            z[2 * i1] = ur - tr;
            z[2 * i1 + 1] = ui - ti;
        }
        return;
    }

    // Split the packed spectrum Z into X: with E = (Z[k] + conj Z[m-k]) / 2 and
    // O = (Z[k] - conj Z[m-k]) / 2i, X[k] = E + W^k O and X[m-k] = conj(E - W^k O).
    float* out = buffers[0].data;
    for (std::int64_t kk = from; kk < to; ++kk) {
        const auto k = static_cast<std::int32_t>(kk);
        // Bins 0 and m are real; the sum and difference of Z[0]'s parts fill out[0] and out[m].
        // Elsewhere out[k] is the real part and out[m + k] the imaginary part of bin k.
        if (k == 0) {
            out[0] = z[0] + z[1];
            out[m] = z[0] - z[1];
            continue;
        }
        const std::int32_t l = m - k;
        const float zr = z[2 * k], zi = z[2 * k + 1];
        const float yr = z[2 * l], yi = -z[2 * l + 1]; // conj Z[m-k]
        const float er = 0.5f * (zr + yr), ei = 0.5f * (zi + yi);
        // (a + ib) / 2i = (b - ia) / 2
        const float orr = 0.5f * (zi - yi), oi = -0.5f * (zr - yr);
        const float c = tw[2 * k], s = tw[2 * k + 1];
        const float wr = c * orr + s * oi; // e^{-i theta} * O
        const float wi = c * oi - s * orr;
        out[k] = er + wr;
        out[m + k] = ei + wi;
        // At k = m/2, l equals k and the bin is written once.
        if (l != k) {
            out[l] = er - wr;
            out[m + l] = -(ei - wi);
        }
    }
}

float RealFft::Transform::magnitude(std::int32_t bin) const {
    const std::int32_t n = fft->size;
    const std::int32_t m = n / 2;
    const float* r = buffers[0].data;
    // A real input's spectrum is conjugate symmetric, so bins above m read their mirror: for N =
    // 8, bin 6 reads bin 2.
    if (bin > m) bin = n - bin;
    // Bins 0 and m have no stored imaginary part.
    if (bin == 0 || bin == m) return std::fabs(r[bin]) * fft->magnitudeScale;
    return std::sqrt(r[bin] * r[bin] + r[m + bin] * r[m + bin]) * fft->magnitudeScale;
}

void RealFft::Transform::writeMagnitudes(float* out, std::int32_t count) const {
    if (!isComplete()) return;
    count = std::min(count, fft->size);
    for (std::int32_t i = 0; i < count; ++i) out[i] = magnitude(i);
}

void RealFft::Transform::maxMagnitudes(float* out, std::int32_t count) const {
    if (!isComplete()) return;
    count = std::min(count, fft->size);
    // Keeps the larger of what out already holds and this transform's magnitude, bin by bin.
    for (std::int32_t i = 0; i < count; ++i) out[i] = std::max(out[i], magnitude(i));
}
