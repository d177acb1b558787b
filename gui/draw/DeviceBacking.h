#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Property.h"

namespace gui {

// The eight interface scale steps, indexed 0..7.
inline constexpr std::array<float, 8> kScaleSteps = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 2.5f, 3.0f};

// Index of the scale step for a factor; the thresholds are strict (1.2 itself is step 0).
int quantizeScaleStep(float factor);
// The step value for a factor: 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5 or 3.
float quantizeScale(float factor);

// The device pixel of a logical coordinate at a scale: floor(v * scale + 0.7), held inside
// +-2^30 so that later integer arithmetic cannot overflow; NaN gives 0.
int toDevicePixel(float v, float scale);
// A logical rectangle converted edge by edge.
IntRect toDeviceRect(const Rect& r, float scale);

class IDeviceBacking {
public:
    virtual ~IDeviceBacking() = default;
    // Snaps a logical coordinate to the nearest device pixel edge as the devices round it.
    virtual float snap(float x) const = 0;
};

// The display scale of one user interface. The system scale is reduced to a step; the user
// may map each system step to another step, separately in a window and in full screen.
// Used on the UI thread only.
class DeviceBacking : public PropertyOwner, public IDeviceBacking {
public:
    class BackingScaleListener {
    public:
        virtual ~BackingScaleListener() = default;
        // Called after the effective scale changed.
        virtual void backingScaleChanged() = 0;
    };

    DeviceBacking();
    ~DeviceBacking() override = default;
    DeviceBacking(const DeviceBacking&) = delete;
    DeviceBacking& operator=(const DeviceBacking&) = delete;

    // Mirrors the root control's full-screen state; a change switches mapping tables.
    Property<bool> fullScreen;

    float scale() const { return scale_; }
    int systemStep() const { return systemStep_; }

    float snap(float x) const override;
    void setSystemScale(float factor);
    // The step in use: the mapped step of the table in use, else the system step.
    int effectiveStep() const;
    void update();

    // Reads "125:150,150:200,F125:300": system:interface percentages, F for full screen.
    // Both tables are reset first; pairs before a malformed one stay in effect.
    void parseMapping(std::string_view text);
    std::string mappingString() const;
    static float mappedScale(float factor, std::string_view text);

    // Writes `step` into the table in use at the current system step and updates.
    void setMappedStep(int step);
    int windowedMapping(int systemStep) const;
    int fullScreenMapping(int systemStep) const;

    void addListener(BackingScaleListener* listener);
    void removeListener(BackingScaleListener* listener);

    void propertyChanged(AbstractProperty* property) override;

private:
    std::array<int, 8> windowed_;
    std::array<int, 8> fullScreenTable_;
    float scale_ = 1.0f;
    std::vector<BackingScaleListener*> listeners_;
    int systemStep_ = 0;
};

} // namespace gui
