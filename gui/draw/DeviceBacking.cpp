/*
 * Reduces the platform's scale factor to one of eight steps, may replace that step through a
 * windowed or a full-screen mapping table, and tells registered listeners when the resulting scale
 * changes. setSystemScale, parseMapping, setMappedStep and a change of fullScreen all end in
 * update, which looks up effectiveStep and notifies only when the scale value actually moves. Each
 * table holds a step index per system step, with -1 meaning no mapping; parseMapping and
 * mappingString convert the tables to and from a text of percentages. The free functions convert
 * logical coordinates to device pixels with the same rounding that snap uses.
 */
#include "gui/draw/DeviceBacking.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gui {

// Example: 1.5 fails every test down to factor > 1.4 and gives step 2; 2.0 gives 4; 3.0 gives 7.
int quantizeScaleStep(float factor) {
    // Float comparisons on purpose: a percentage such as 160 read as 1.6f must not count as
    // above the 1.6 threshold.
    if (factor > 2.6f) return 7;
    if (factor > 2.4f) return 6;
    if (factor > 2.2f) return 5;
    if (factor > 1.8f) return 4;
    if (factor > 1.6f) return 3;
    if (factor > 1.4f) return 2;
    if (factor > 1.2f) return 1;
    return 0;
}

float quantizeScale(float factor) { return kScaleSteps[static_cast<std::size_t>(quantizeScaleStep(factor))]; }

int toDevicePixel(float v, float scale) {
    constexpr float kLimit = 1073741824.0f; // 2^30
    // The 0.7 offset rounds up fractions of 0.3 and more: at scale 1, 2.5 gives floor(3.2) = 3
    // while 2.2 gives floor(2.9) = 2.
    const float p = std::floor(v * scale + 0.7f);
    // Checked after the floor because a NaN value or scale makes p NaN, which would fail both
    // limit tests; infinities fall into the limits instead.
    if (std::isnan(p)) return 0;
    if (p >= kLimit) return 1 << 30;
    if (p <= -kLimit) return -(1 << 30);
    return static_cast<int>(p);
}

IntRect toDeviceRect(const Rect& r, float scale) {
    return IntRect(toDevicePixel(r.left, scale), toDevicePixel(r.top, scale), toDevicePixel(r.right, scale),
                   toDevicePixel(r.bottom, scale));
}

// -1 in every entry means no mapping, so effectiveStep falls back to the system step.
DeviceBacking::DeviceBacking() : fullScreen(this, false) {
    windowed_.fill(-1);
    fullScreenTable_.fill(-1);
}

// Same rounding as toDevicePixel, returned in logical units: at scale 1.5, x 1.1 gives floor(2.35)
// / 1.5 = 2 / 1.5, about 1.333.
float DeviceBacking::snap(float x) const { return std::floor(x * scale_ + 0.7f) / scale_; }

void DeviceBacking::setSystemScale(float factor) {
    const int step = quantizeScaleStep(factor);
    // A factor inside the same step band changes nothing and notifies no one.
    if (step == systemStep_) return;
    systemStep_ = step;
    scale_ = 0.0f; // forces the update to tell the listeners, even if the mapped scale stays
    // update always stores a nonzero step value here, so snap never divides by the zero just
    // written.
    update();
}

int DeviceBacking::effectiveStep() const {
    const auto& table = fullScreen.get() ? fullScreenTable_ : windowed_;
    const int mapped = table[static_cast<std::size_t>(systemStep_)];
    return mapped < 0 ? systemStep_ : mapped;
}

void DeviceBacking::update() {
    const float next = kScaleSteps[static_cast<std::size_t>(effectiveStep())];
    // A scale that lands on the same step value, within one float epsilon, returns without
    // notifying.
    if (std::fabs(next - scale_) <= 1.1920929e-7f) return;
    scale_ = next;
    // Last registered first. A listener may remove listeners while being told, so the
    // index is checked against the list on every step.
    std::size_t i = listeners_.size();
    while (i > 0) {
        --i;
        if (i < listeners_.size()) listeners_[i]->backingScaleChanged();
    }
}

namespace {

// A whole field as a decimal integer; anything else (empty, letters, trailing text) fails.
bool parseInteger(std::string_view field, int& value) {
    if (field.empty()) return false;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    // from_chars accepts a leading minus but no plus sign or spaces; a value outside int sets ec
    // and fails.
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

// Example: 125 becomes 1.25 and step 1; 120 becomes 1.2 and step 0; negative or small percentages
// give step 0.
int stepOfPercent(int percent) { return quantizeScaleStep(static_cast<float>(percent * 0.01)); }

int percentOfStep(int step) {
    // Step 1 gives 125 and step 7 gives 300.
    return static_cast<int>(std::lround(kScaleSteps[static_cast<std::size_t>(step)] * 100.0));
}

} // namespace

void DeviceBacking::parseMapping(std::string_view text) {
    windowed_.fill(-1);
    fullScreenTable_.fill(-1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool full = false;
        // The F marker applies to this pair only.
        if (text[pos] == 'F') {
            full = true;
            ++pos;
        }
        const std::size_t colon = text.find(':', pos);
        const std::size_t firstEnd = colon == std::string_view::npos ? text.size() : colon;
        int system = 0;
        if (!parseInteger(text.substr(pos, firstEnd - pos), system)) return;
        // A first number without a colon ends parsing; pairs already stored remain.
        if (colon == std::string_view::npos) return;
        const std::size_t secondStart = colon + 1;
        const std::size_t comma = text.find(',', secondStart);
        const std::size_t secondEnd = comma == std::string_view::npos ? text.size() : comma;
        int mapped = 0;
        if (!parseInteger(text.substr(secondStart, secondEnd - secondStart), mapped)) return;
        auto& table = full ? fullScreenTable_ : windowed_;
        // Percentages are stored as steps, so 130:160 sets windowed[1] = 2, since 1.3 quantizes to
        // step 1 and 1.6 to step 2; update runs once per accepted pair.
        table[static_cast<std::size_t>(stepOfPercent(system))] = stepOfPercent(mapped);
        update();
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
}

std::string DeviceBacking::mappingString() const {
    std::string text;
    // Emits entries in step order, windowed first and then full screen with F. The text reads back
    // into the same tables, but pairs may come out reordered and percentages normalised to step
    // values, so 130 is written as 125.
    auto write = [&text](const std::array<int, 8>& table, bool full) {
        for (int k = 0; k < 8; ++k) {
            const int e = table[static_cast<std::size_t>(k)];
            if (e < 0) continue;
            if (!text.empty()) text += ',';
            if (full) text += 'F';
            text += std::to_string(percentOfStep(k));
            text += ':';
            text += std::to_string(percentOfStep(e));
        }
    };
    write(windowed_, false);
    write(fullScreenTable_, true);
    return text;
}

float DeviceBacking::mappedScale(float factor, std::string_view text) {
    // A temporary backing without listeners parses the text, and only its windowed table is
    // consulted.
    DeviceBacking backing;
    backing.parseMapping(text);
    const int step = quantizeScaleStep(factor);
    const int mapped = backing.windowed_[static_cast<std::size_t>(step)];
    return kScaleSteps[static_cast<std::size_t>(mapped < 0 ? step : mapped)];
}

void DeviceBacking::setMappedStep(int step) {
    // Out-of-range steps are ignored, and -1 cannot be written here, so this never clears a
    // mapping.
    if (step < 0 || step > 7) return;
    auto& table = fullScreen.get() ? fullScreenTable_ : windowed_;
    table[static_cast<std::size_t>(systemStep_)] = step;
    update();
}

int DeviceBacking::windowedMapping(int systemStep) const {
    // Returns -1 both for an out-of-range argument and for an unmapped step.
    return systemStep < 0 || systemStep > 7 ? -1 : windowed_[static_cast<std::size_t>(systemStep)];
}

int DeviceBacking::fullScreenMapping(int systemStep) const {
    return systemStep < 0 || systemStep > 7 ? -1 : fullScreenTable_[static_cast<std::size_t>(systemStep)];
}

// No duplicate check: a pointer added twice is notified twice, and removeListener erases every
// copy.
void DeviceBacking::addListener(BackingScaleListener* listener) { listeners_.push_back(listener); }

void DeviceBacking::removeListener(BackingScaleListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void DeviceBacking::propertyChanged(AbstractProperty* property) {
    // Switching full screen makes effectiveStep read the other table.
    if (property == &fullScreen) update();
}

} // namespace gui
