#pragma once

#include <functional>

// Turns a function graph y = f(x) into per-column stroke extents for the software curve
// rasteriser (and any other device that strokes curves column by column).
namespace gui {

// Where a stroke lies in one device column: an upper ramp rising from 0 at `upperStart` to
// 1 at `upperEnd`, a lower ramp rising from 0 at `lowerStart` to 1 at `lowerEnd`, in device
// rows (fractional). Stroke coverage of a row is a × (1 − b) with a, b the ramps' means
// over that row; the share below the stroke is b.
struct StrokeEdges {
    float upperStart = 0.0f;
    float upperEnd = 0.0f;
    float lowerStart = 0.0f;
    float lowerEnd = 0.0f;

    // Mean over the row [row, row + 1] of a ramp from 0 at `start` to 1 at `end`.
    static float rampMean(float start, float end, int row);

    struct Coverage {
        float line;  // the stroke's share, perceptually corrected
        float below; // the share of the fill below the stroke
    };
    Coverage coverage(int row) const;
};

// The perceptual correction of a partial stroke coverage: c' = 0.7 c + 0.3 (1 − (1 − c)²).
float correctedCoverage(float coverage);

// Samples one curve column by column with a sliding window that measures how steeply the
// curve leaves the column on either side, so that steep parts get a thicker vertical
// stroke. Evaluates the curve once per column.
class CurveColumnSampler {
public:
    static constexpr int ringSize = 128;
    static constexpr int maximumWindow = 105;
    // Sample values are held within ± this many device rows, and a NaN sample lies at its
    // bottom, so that far or broken values still give finite, bounded rows.
    static constexpr float valueLimit = 16777216.0f;

    // `curve` maps curve x to curve y (logical units); `dx`, `dy` place curve space on the
    // device: column c shows x = (c − dx) / scale, and value v lies on row v × scale + dy + 0.5.
    CurveColumnSampler(std::function<float(float)> curve, float scale, float lineWidth, float softness, int dx,
                       int dy, bool plainSums);

    int window() const { return h_; }
    int halfWindow() const { return l_; }
    float weight(int n) const { return weights_[n]; }

    // Evaluates the samples before the first column; then step(x0), step(x0 + 1), ...
    void start(int firstColumn);
    void step();

    int column() const { return column_; }
    float centre() const { return sampleAt(column_); }
    float upwardExtent() const { return up_; }
    float downwardExtent() const { return down_; }
    StrokeEdges edges() const;

    // The device row of a curve value at a column (what the sampler stores).
    float sample(int column) const;

private:
    float sampleAt(int column) const { return ring_[static_cast<unsigned>(column) % ringSize]; }
    float difference(int column) const { return sampleAt(column) - sampleAt(column - 1); }
    float weightedSum(int firstColumn, int direction) const;

    std::function<float(float)> curve_;
    float scale_;
    float width_;
    float softness_;
    int dx_;
    float valueOffset_;
    int h_;
    int l_;
    bool plainSums_;
    float weights_[maximumWindow / 2 + 1] = {};
    float ring_[ringSize] = {};
    int column_ = 0;
    float up_ = 0.0f;
    float down_ = 0.0f;
};

} // namespace gui
