#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/SpectrumLevelSource.h"
#include "foundation/IntervalTimer.h"
#include "foundation/Property.h"

class SpectrumSource;

// Turns the magnitude spectrum of an analyser into one level in dB per display column on a
// logarithmic frequency axis: each FFT bin feeds the first column that reaches it, the columns
// between bins are joined by monotone cubics, levels rise and fall with their own times and
// fall away when measurements stop. Optional tilt about 1 kHz, averaging and smoothing across
// columns. UI thread only; `update` runs inside the source's lock, which keeps the analyser
// from replacing its result meanwhile. Buffers only grow.
class SpectrumPresenter : public PropertyOwner, public ISpectrumLevelSource {
public:
    // A curve added to every column level (dB at a column position).
    class AddedCurve {
    public:
        virtual ~AddedCurve() = default;
        virtual float valueAt(float column) const = 0;
    };

    // One column that owns an FFT bin; `raw` is the target (dB, or a linear sum while
    // averaging) and `smoothed` the level shown, in dB.
    struct Point {
        std::int32_t column;
        std::int32_t bin;
        float raw;
        float smoothed;
    };

    static constexpr int kLeadIn = 16;

    // `source` is not owned; the stopwatch times the pauses between measurements (the
    // platform's when null).
    explicit SpectrumPresenter(SpectrumSource* source, std::unique_ptr<IntervalTimer> stopwatch = nullptr);

    Property<int> columnCount{this, 0};
    // Seconds for 90 % of a rise, for an FFT of 2048 at 44.1 kHz.
    Property<float> riseTime{nullptr, 0.025f};
    Property<bool> averageMode{this, false};
    Property<bool> active{nullptr, true};
    // While on, the fall speed fades to zero.
    Property<bool> frozen{nullptr, false};
    LimitedProperty<float> focusRiseDamping{nullptr, 0.0f, 1.0f, 0.0f};
    Property<int> focusColumn{nullptr, -1};
    LimitedProperty<float> focusFallDamping{nullptr, 0.0f, 1.0f, 0.0f};
    Property<float> maxLogFrequency{this, 14.287712f};
    Property<float> minLogFrequency{this, 4.321928f};
    Property<float> floor{this, -60.0f};
    // Seconds for 90 % of a fall.
    Property<float> fallTime{nullptr, 2.0f};
    // A rate that is not positive and finite is refused: the previous rate stays.
    Property<float> sampleRate{this, 44100.0f};
    LimitedProperty<int> smoothingWidth{this, 1, 16, 3};
    // dB per octave about 1 kHz.
    Property<float> tilt{this, 0.0f};

    // Not owned.
    std::vector<const AddedCurve*> addedCurves;

    void propertyChanged(AbstractProperty* property) override;
    const float* levels(std::int32_t& count, float& floorOut, float& tiltOut) override;

    // One step of `elapsedMs` milliseconds; the caller holds the source's lock.
    void update(int elapsedMs);

    // columnCount levels in dB after the first update.
    const float* output() const { return output_.data(); }
    const std::vector<Point>& points() const { return points_; }
    const float* window() const { return window_; }
    int averagedFrames() const { return averagedFrames_; }
    float freezeGain() const { return freezeGain_; }

private:
    void computeWindow();
    void computeAxis();
    void remap(int size);
    void measure(const float* spectrum);
    void fadeWhenStale(int size);
    void smoothInTime(int elapsedMs, int size);
    void buildCurve();
    void smoothAcrossColumns();
    int columns() const { return columnCount.get() > 0 ? columnCount.get() : 0; }
    float tiltAt(int column) const { return tilt.get() * octavesPerColumn_ * (static_cast<float>(column) - pivotColumn_); }

    int averagedFrames_ = 0;
    float window_[kLeadIn] = {};
    std::vector<float> work_;
    bool remapNeeded_ = true;
    bool faded_ = false;
    float freezeGain_ = 0.0f;
    std::vector<float> output_;
    float floorAtRemap_ = 0.0f;
    SpectrumSource* source_;
    std::vector<Point> points_;
    std::vector<Point> oldPoints_;
    int sizeAtRemap_ = 0;
    std::int32_t lastFrame_ = -1;
    float octavesPerColumn_ = 0.0f;
    float pivotColumn_ = 0.0f;
    float lastGoodRate_ = 44100.0f;
    std::unique_ptr<IntervalTimer> stopwatch_;
};
