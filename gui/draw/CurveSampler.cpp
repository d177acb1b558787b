/*
 * Turns a function graph into fractional row ranges for a stroke in each device column.
 * CurveColumnSampler keeps recent samples in a ring indexed by column. start fills the ring, and
 * each step samples one column ahead and measures the weighted slope on either side. edges turns
 * the centre, the slopes and the widths into StrokeEdges ramps, whose coverage splits each row
 * between stroke and fill.
 */
#include "gui/draw/CurveSampler.h"

#include <algorithm>
#include <cmath>

namespace gui {

// Example within one row: start 2.2, end 2.6 and row 2 give 3 − 2.4 = 0.6. The ramp is zero before
// 2.2, averages one half over the 0.4 ramp, and is full over the last 0.4.
float StrokeEdges::rampMean(float start, float end, int row) {
    const float startRow = std::floor(start);
    const float y = static_cast<float>(row);
    if (y < startRow) return 0.0f;
    const float endRow = std::floor(end);
    if (startRow == endRow) return y == startRow ? startRow + 1.0f - (start + end) * 0.5f : 1.0f;
    if (y > endRow) return 1.0f;
    const float span = end - start;
    if (y == startRow) {
        const float f = startRow + 1.0f - start;
        return f * f / (2.0f * span);
    }
    if (y == endRow) {
        const float e = end - endRow;
        return 1.0f - e * e / (2.0f * span);
    }
    return (y + 0.5f - start) / span;
}

// Example: 0.5 becomes 0.35 + 0.3 × 0.75 = 0.575, while 0 and 1 are unchanged.
float correctedCoverage(float coverage) {
    const float rest = 1.0f - coverage;
    return 0.7f * coverage + 0.3f * (1.0f - rest * rest);
}

StrokeEdges::Coverage StrokeEdges::coverage(int row) const {
    const float a = rampMean(upperStart, upperEnd, row);
    const float b = rampMean(lowerStart, lowerEnd, row);
    const float c = a * (1.0f - b);
    if (c < 1.0f) {
        const float corrected = correctedCoverage(c);
        return {corrected, b * (1.0f - corrected) / (1.0f - c)};
    }
    return {c, b};
}

CurveColumnSampler::CurveColumnSampler(std::function<float(float)> curve, float scale, float lineWidth,
                                       float softness, int dx, int dy, bool plainSums)
    : curve_(std::move(curve)), scale_(scale), width_(lineWidth * scale), softness_(softness * scale), dx_(dx),
      valueOffset_(static_cast<float>(dy) + 0.5f) {
    // Negative or absurd widths must not size the window past its ring.
    const float spread = std::clamp((softness_ + width_) / 2.0f + 0.495f, 0.0f, static_cast<float>(maximumWindow));
    const int g = static_cast<int>(spread);
    // Example: width 2, softness 0 and scale 1 give spread 1.495, window 5 and half window 2. With
    // m = 1.5, the weights are 0.667 and 0.333.
    h_ = std::min(2 * g + 3, maximumWindow);
    l_ = h_ / 2;
    plainSums_ = plainSums && h_ >= 11;
    const float m = std::max(1.0f, (width_ + softness_ + 1.0f) / 2.0f);
    for (int n = 0; n < l_; ++n) weights_[n] = std::min(1.0f, std::max(0.0f, m - static_cast<float>(n))) / m;
}

float CurveColumnSampler::sample(int column) const {
    const float v = curve_(static_cast<float>(column - dx_) / scale_) * scale_ + valueOffset_;
    if (std::isnan(v)) return valueLimit;
    return std::clamp(v, -valueLimit, valueLimit);
}

void CurveColumnSampler::start(int firstColumn) {
    // Negative columns cast to unsigned still land in consistent slots because 128 divides 2^32.
    // column_ is left one before firstColumn so that the first step lands on it.
    for (int c = firstColumn - l_; c < firstColumn + l_; ++c) ring_[static_cast<unsigned>(c) % ringSize] = sample(c);
    column_ = firstColumn - 1;
}

// Sum of weighted differences w_n × Δ(first + n × direction), n = 0 .. l − 1. Unless plain
// sums are asked for, a term is left out when it opposes the running sum and is smaller
// than it: a turn of the curve within the window does not cancel the slope next to it.
float CurveColumnSampler::weightedSum(int firstColumn, int direction) const {
    float sum = 0.0f;
    for (int n = 0; n < l_; ++n) {
        const float term = weights_[n] * difference(firstColumn + n * direction);
        if (n == 0 || plainSums_ || term * sum >= 0.0f || std::fabs(term) > std::fabs(sum)) sum += term;
    }
    return sum;
}

void CurveColumnSampler::step() {
    ++column_;
    ring_[static_cast<unsigned>(column_ + l_) % ringSize] = sample(column_ + l_);
    const float s = weightedSum(column_, -1);
    const float t = weightedSum(column_ + 1, +1);
    // s sums differences walking left from the column, and t sums them walking right; a positive
    // difference means a larger row. up_ keeps the larger rise toward smaller rows on either side,
    // and down_ keeps the larger fall.
    up_ = std::max({0.0f, s, -t});
    down_ = std::max({0.0f, -s, t});
}

StrokeEdges CurveColumnSampler::edges() const {
    const float y = centre();
    const float p = std::sqrt(up_ * up_ + 1.0f);
    const float r = std::sqrt(down_ * down_ + 1.0f);
    const float top = y - (width_ * p + up_) / 2.0f;
    const float bottom = y + (width_ * r + down_) / 2.0f;
    const float q = softness_ / 2.0f * p;
    const float s = softness_ / 2.0f * r;
    // A slope k widens the vertical stroke to width × √(k² + 1), and the softness ramps scale the
    // same way. Example: width 2, no slope or softness and centre 10 give ramps 9..9 and 11..11.
    return {top - q, top + up_, std::max(bottom - down_, top), bottom + s};
}

} // namespace gui
