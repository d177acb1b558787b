/*
 * Converts a spectrum source's bin magnitudes into one level per display column on a logarithmic
 * frequency axis. Each update first remaps the points that tie columns to bins when needed. It
 * then sets raw levels by measuring or fading and eases the smoothed levels toward them. Finally
 * buildCurve interpolates between points into work_, and smoothAcrossColumns writes output_, which
 * levels exposes. work_ keeps kLeadIn slots before column 0 so the column window can read behind
 * it.
 */
#include "editor/product/SpectrumPresenter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/SpectrumSource.h"
#include "gui/Curve.h"

namespace {

constexpr float kLog2Of1k = 9.965784f;
constexpr float kEpsilon = 1.1920929e-7f;
// Frames whose loudest bin stays at or below -90 dB do not count towards an average.
constexpr float kAverageThreshold = 3.1622778e-5f;

float magnitudeToDecibels(float u) {
    const float a = std::fabs(u);
    // Zero, tiny and NaN magnitudes all give -180 dB; for example, 0.1 gives -20 dB.
    if (!(a > 1e-10f)) return -180.0f;
    return std::max(20.0f * std::log10(a), -180.0f);
}

} // namespace

SpectrumPresenter::SpectrumPresenter(SpectrumSource* source, std::unique_ptr<IntervalTimer> stopwatch)
    : source_(source), stopwatch_(stopwatch != nullptr ? std::move(stopwatch) : IntervalTimer::create()) {
    computeWindow();
    computeAxis();
}

void SpectrumPresenter::propertyChanged(AbstractProperty* property) {
    if (property == &sampleRate) {
        const float rate = sampleRate.get();
        if (!(rate > 0.0f) || !std::isfinite(rate)) {
            // Every bin would lie at an infinite frequency: keep the last usable rate.
            sampleRate = lastGoodRate_;
            return;
        }
        // A valid rate falls through to recompute the axis and schedule a remap, since every
        // column's bin depends on it.
        lastGoodRate_ = rate;
    }
    if (property == &smoothingWidth) {
        computeWindow();
        return;
    }
    if (property == &averageMode) {
        // Switching average mode restarts accumulation: averaged points sum from 0, the others
        // restart at the floor.
        averagedFrames_ = 0;
        for (Point& p : points_) {
            p.raw = averageMode.get() ? 0.0f : floor.get();
            p.smoothed = floor.get();
        }
        return;
    }
    computeAxis();
    if (property != &tilt) remapNeeded_ = true;
}

void SpectrumPresenter::computeWindow() {
    const int w = std::clamp(smoothingWidth.get(), 1, kLeadIn);
    double sum = 0.0;
    double values[kLeadIn] = {};
    for (int i = 0; i < w; ++i) {
        // The weights are raised-cosine with the zero endpoints left out, normalised to sum 1. For
        // example, w 3 gives 0.25, 0.5, 0.25, and w 1 gives a single weight of 1 that leaves
        // columns unchanged.
        values[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 1) / (w + 1));
        sum += values[i];
    }
    for (int i = 0; i < kLeadIn; ++i) window_[i] = i < w && sum > 0.0 ? static_cast<float>(values[i] / sum) : 0.0f;
}

void SpectrumPresenter::computeAxis() {
    // One column spans the whole range: its axis has no width to divide.
    const float spans = static_cast<float>(std::max(columns() - 1, 1));
    const float range = maxLogFrequency.get() - minLogFrequency.get();
    octavesPerColumn_ = range / spans;
    // Example: log range 4 to 14 over 11 columns gives 1 octave per column and a pivot column of
    // about 5.97, the column at log frequency kLog2Of1k.
    pivotColumn_ = range != 0.0f ? (kLog2Of1k - minLogFrequency.get()) * spans / range : 0.0f;
}

const float* SpectrumPresenter::levels(std::int32_t& count, float& floorOut, float& tiltOut) {
    // The pointer stays valid only until a remap grows output_.
    count = std::min<std::int32_t>(columns(), static_cast<std::int32_t>(output_.size()));
    floorOut = floor.get();
    tiltOut = tilt.get();
    return output_.data();
}

void SpectrumPresenter::update(int elapsedMs) {
    const float* spectrum = source_ != nullptr ? source_->getSpectrum() : nullptr;
    // Fewer than four samples leave no bins to show.
    int size = source_ != nullptr && spectrum != nullptr ? source_->getSize() : 0;
    if (size < 4) size = 0;
    if (size != sizeAtRemap_ || remapNeeded_) remap(size);

    const std::int32_t frame = source_ != nullptr ? source_->getUpdateCount() : lastFrame_;
    if (active.get() && size > 0 && frame != lastFrame_) {
        lastFrame_ = frame;
        measure(spectrum);
    } else {
        fadeWhenStale(size);
    }
    smoothInTime(std::max(elapsedMs, 0), size);
    buildCurve();
    smoothAcrossColumns();
}

void SpectrumPresenter::remap(int size) {
    oldPoints_.swap(points_);
    points_.clear();
    const int count = columns();
    const int oldSize = sizeAtRemap_;
    const bool average = averageMode.get();
    if (size > 0) {
        const double spans = std::max(count - 1, 1);
        const double range = static_cast<double>(maxLogFrequency.get()) - minLogFrequency.get();
        const double rate = sampleRate.get();
        const int lastBin = size / 2 - 1;
        std::size_t match = 0;
        int previousBin = -1;
        for (int i = 0; i < count; ++i) {
            // Column i sits at 2^(min + i·range/spans), and its bin is the floor of size·f/rate
            // capped at size/2 - 1. Example: size 1024 at 48000 Hz with f 1000 gives 21.33, so bin
            // 21.
            const float f = static_cast<float>(std::exp2(i * range / spans + minLogFrequency.get()));
            const double exact = static_cast<double>(size) * f / rate;
            const int bin = exact >= lastBin ? lastBin : std::max(static_cast<int>(exact), 0);
            // A column on the previous column's bin is skipped, so column 0 is always the first
            // point and no two neighbouring points share a bin.
            if (bin == previousBin) continue;
            previousBin = bin;
            Point p{i, bin, average ? 0.0f : floor.get(), floor.get()};
            // The old point that covered the same frequency passes its levels on.
            const int m = oldSize > 0 ? static_cast<int>(static_cast<std::int64_t>(bin) * oldSize / size) : 0;
            while (match < oldPoints_.size() && oldPoints_[match].bin < m) ++match;
            // m is the bin scaled to the old size, e.g. size 1024 to 2048 maps bin 42 to 21.
            // Levels are not carried over after a fade, for old points within 1 dB of the old
            // floor, or from the first old point unless its bin is exactly m.
            if (match < oldPoints_.size()) {
                const Point& old = oldPoints_[match];
                if (!faded_ && old.smoothed - 1.0f > floorAtRemap_ && (match != 0 || old.bin == m)) {
                    p.raw = old.raw;
                    p.smoothed = old.smoothed;
                }
            }
            points_.push_back(p);
        }
    }
    sizeAtRemap_ = size;
    floorAtRemap_ = floor.get();
    // The buffers only grow. work_ adds kLeadIn slots before the columns, and output_ holds at
    // least one value.
    if (static_cast<int>(output_.size()) < count) {
        work_.resize(static_cast<std::size_t>(count + kLeadIn));
        output_.resize(static_cast<std::size_t>(std::max(count, 1)));
    }
    remapNeeded_ = false;
}

void SpectrumPresenter::measure(const float* spectrum) {
    const bool average = averageMode.get();
    float peak = 0.0f;
    int from = 0;
    for (Point& p : points_) {
        float u = 0.0f;
        // Each point takes the loudest bin since the previous point, so bins between sampled
        // columns still show.
        for (int b = from; b <= p.bin; ++b) u = std::max(u, spectrum[b]);
        from = p.bin + 1;
        // Averaging sums linear magnitudes. Otherwise raw is tilt plus decibels, never below the
        // floor.
        if (average) {
            p.raw += u;
            peak = std::max(peak, u);
        } else {
            p.raw = std::max(floor.get(), tiltAt(p.column) + magnitudeToDecibels(u));
        }
    }
    stopwatch_->reset();
    faded_ = false;
    // Every frame adds to raw, but only frames above the threshold raise averagedFrames_.
    if (average && peak > kAverageThreshold) ++averagedFrames_;
}

void SpectrumPresenter::fadeWhenStale(int size) {
    if (averageMode.get() || faded_) return;
    // t is size (at least 8192) in ms at 44100 Hz, clamped to 20–500. Size 8192 gives 185, so
    // levels drop to the floor after 555 ms without a new frame.
    const int t = std::clamp(std::max(size, 8192) * 1000 / 44100, 20, 500);
    if (stopwatch_->elapsed() <= static_cast<std::uint32_t>(3 * t)) return;
    faded_ = true;
    for (Point& p : points_) p.raw = floor.get();
}

void SpectrumPresenter::smoothInTime(int elapsedMs, int size) {
    const double t = elapsedMs;
    const double rate = sampleRate.get();
    if (averageMode.get()) {
        const int count = averagedFrames_;
        // Example: 10 counted frames of size 2048 at 48000 Hz give d = 0.853 / 10 ≈ 0.085. With no
        // frame counted, d is 0 and levels read -180 dB plus tilt.
        const double d = std::min(count * static_cast<double>(size) * 2.0 / rate, 1.0) / std::max(count, 1);
        for (Point& p : points_)
            p.smoothed = tiltAt(p.column) + magnitudeToDecibels(static_cast<float>(d * p.raw));
        return;
    }
    // a is riseTime scaled by size/rate relative to 2048 samples at 44100 Hz. rise closes 90% of
    // the gap in a seconds, or all of it when a ≤ 0.
    const double a = size * static_cast<double>(riseTime.get()) * (44100.0 / 2048.0) / rate;
    const double rise = a > 0.0 ? 1.0 - std::exp(-std::numbers::ln10 * 0.001 * t / a) : 1.0;
    // While frozen, the fall gain drains to 0 over 350 ms, so levels still rise but stop falling.
    // Unfrozen, the gain returns to 1 over a second.
    if (frozen.get()) {
        if (std::fabs(freezeGain_) > kEpsilon) freezeGain_ = std::max(freezeGain_ - static_cast<float>(t / 350.0), 0.0f);
    } else if (std::fabs(freezeGain_ - 1.0f) > kEpsilon) {
        freezeGain_ = std::min(freezeGain_ + static_cast<float>(t * 0.001), 1.0f);
    }
    const double fallSeconds = fallTime.get();
    double fall = fallSeconds > 0.0 ? 1.0 - std::exp(-std::numbers::ln10 * 0.001 * t / fallSeconds) : 1.0;
    fall *= freezeGain_;
    const double c = columns() * 0.1;
    const int focus = focusColumn.get();
    for (Point& p : points_) {
        double weight = 0.0;
        if (focus >= 0 && c > 0.0) {
            // c is 10% of the columns, and distances up to int(0.2·c) count as 0. Weight is 1 -
            // (d/c)², reaching 0 at c. Example: 200 columns and a focus 14 columns away give d 10
            // and weight 0.75. A negative focus turns weighting off.
            const double d = std::max(std::abs(p.column - focus) - static_cast<int>(c * 0.2), 0);
            if (d < c) weight = 1.0 - (d / c) * (d / c);
        }
        const double delta = static_cast<double>(p.raw) - p.smoothed;
        if (delta > 0.0)
            p.smoothed += static_cast<float>((1.0 - focusRiseDamping.get() * weight) * rise * delta);
        else
            p.smoothed += static_cast<float>((1.0 - focusFallDamping.get() * weight) * fall * delta);
    }
}

void SpectrumPresenter::buildCurve() {
    const int count = std::min(columns(), static_cast<int>(output_.size()));
    if (count <= 0) return;
    float* columnsAt = work_.data() + kLeadIn;
    const float bottom = floor.get();
    const std::size_t n = points_.size();
    // Fewer than four points fill the lead-in and the columns with the floor.
    if (n < 4) {
        std::fill(work_.begin(), work_.begin() + kLeadIn + count, bottom);
        return;
    }
    auto yOf = [&](const Point& p) {
        float y = p.smoothed;
        for (const AddedCurve* curve : addedCurves) y += curve->valueAt(static_cast<float>(p.column));
        return y;
    };
    std::fill(columnsAt, columnsAt + count, bottom);
    gui::Cubic cubic;
    float previousY = yOf(points_[0]);
    float startY = previousY;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const Point& start = points_[k];
        const Point& end = points_[k + 1];
        const float endY = yOf(end);
        const int from = start.column;
        const int to = std::min(end.column, count);
        if (k + 2 == n) {
            // The last segment has nothing beyond it to shape a curve with.
            for (int col = from; col < to; ++col) columnsAt[col] = startY;
        } else if (end.column - start.column > 1) {
            // Wider gaps get a cubic through the previous, start, end and next points, with x
            // measured from the start column. The first segment uses a flat point at x -1.
            const float x0 = static_cast<float>(start.column);
            const Point& next = points_[k + 2];
            const gui::Point p0 = k == 0 ? gui::Point(-1.0f, previousY)
                                         : gui::Point(static_cast<float>(points_[k - 1].column) - x0, previousY);
            gui::Cubic::fitSmoothSegment(cubic, p0, gui::Point(0.0f, startY),
                                         gui::Point(static_cast<float>(end.column) - x0, endY),
                                         gui::Point(static_cast<float>(next.column) - x0, yOf(next)));
            for (int col = from; col < to; ++col) columnsAt[col] = cubic.valueAt(static_cast<float>(col) - x0);
        } else if (from < count) {
            columnsAt[from] = startY;
        }
        previousY = startY;
        startY = endY;
    }
    if (points_[n - 1].column < count) columnsAt[points_[n - 1].column] = startY;
    // The lead-in repeats column 0, so the window's taps behind it read that level.
    std::fill(work_.begin(), work_.begin() + kLeadIn, columnsAt[0]);
}

void SpectrumPresenter::smoothAcrossColumns() {
    const int count = std::min(columns(), static_cast<int>(output_.size()));
    if (count <= 0) return;
    float* buffer = work_.data() + kLeadIn;
    const int w = smoothingWidth.get();
    if (w > 1) {
        // Each column takes the loudest of the w columns from itself on; reading only ahead
        // lets this run in place.
        for (int c = 0; c < count; ++c) {
            // Example with w 3: column c becomes the maximum of columns c, c+1 and c+2, clipped at
            // the last column.
            const int last = std::min(c + w, count);
            float m = buffer[c];
            for (int k = c + 1; k < last; ++k) m = std::max(m, buffer[k]);
            buffer[c] = m;
        }
    }
    for (int c = 0; c < count; ++c) {
        float sum = 0.0f;
        // With w 3, output c = 0.25·b[c] + 0.5·b[c-1] + 0.25·b[c-2], reaching into the lead-in for
        // the first columns.
        for (int k = 0; k < kLeadIn; ++k) sum += window_[k] * buffer[c - k];
        output_[static_cast<std::size_t>(c)] = sum;
    }
}
