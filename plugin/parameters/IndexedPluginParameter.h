#pragma once

#include <atomic>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/TextUtils.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/GenericParameterOwner.h"

namespace indexed_parameter_detail {

// Truncation toward zero that saturates at the int range; NaN becomes the smallest int, so range
// checks treat it as below every minimum.
inline int wholePart(double x) {
    if (!(x >= -2147483648.0)) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int>(x);
}

// The list of one comma-separated choice text. Choice texts are the product's fixed texts, the
// same in every instance, so each distinct text is split once and its list kept read-only for
// the life of the library, shared by every parameter that names it. Any thread.
const std::vector<std::string>& sharedChoiceList(const std::string& commaSeparated);

} // namespace indexed_parameter_detail

// A parameter of whole-number choices (T = int, bool or an enumeration). Its stored value is an
// index in [minimum, maximum]; it keeps, and hands to its value listeners, the raw value of type T
// that the index stands for. An optional value map (not owned) translates index and raw value;
// optional choice texts name the indices; per-version maxima let a grown list of choices normalise
// within the range an older version knew.
template <class T>
class IndexedPluginParameter : public TypedPluginParameter<T> {
public:
    IndexedPluginParameter(GenericParameterOwner* owner, const std::string& name)
        : TypedPluginParameter<T>(owner, AbstractPluginParameter::Choice, name) {}
    ~IndexedPluginParameter() override = default;

    float dspToValue(float x) const override { return static_cast<float>(rawToIndex(whole(x))); }
    float valueToDsp(float v) const override { return static_cast<float>(indexToRaw(whole(v))); }

    // A zero-width range normalises to 0.
    float toNormalized(float v) const override {
        const std::int64_t width = static_cast<std::int64_t>(maximum) - minimum;
        if (width == 0) return 0.0f;
        return (v - static_cast<float>(minimum)) / static_cast<float>(width);
    }

    float toNormalizedForVersion(float v, int version) const override {
        if (versionMaxima.empty()) return toNormalized(v);
        int low = 0;
        int high = 0;
        versionSegment(version, low, high);
        const int e = whole(v);
        if (e <= low || e > high) return 0.0f;
        return static_cast<float>(static_cast<std::int64_t>(e) - low) /
               static_cast<float>(static_cast<std::int64_t>(high) - low);
    }

    // Nearest index, halves upwards.
    float fromNormalized(float n) const override {
        return static_cast<float>(minimum + nearestStep(n, static_cast<std::int64_t>(maximum) - minimum));
    }

    // A choice text (exactly, then without regard to case), else a whole number read as a raw
    // value whose index lies in the range.
    bool parseText(const std::string& text, float& out) const override {
        if (hasChoiceNames()) {
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t p = 0; p < choices->size(); ++p) {
                    const std::string& choice = (*choices)[p];
                    if (pass == 0 ? choice == text : compareNoCase(choice, text) == 0) {
                        out = static_cast<float>(static_cast<std::int64_t>(minimum) +
                                                 static_cast<std::int64_t>(p));
                        return true;
                    }
                }
            }
        }
        const char* begin = text.c_str();
        char* end = nullptr;
        const long long raw = std::strtoll(begin, &end, 10);
        if (end != begin) {
            const int clamped = raw < INT32_MIN   ? INT32_MIN
                                : raw > INT32_MAX ? INT32_MAX
                                                  : static_cast<int>(raw);
            const int i = rawToIndex(clamped);
            if (i >= minimum && i <= maximum) {
                out = static_cast<float>(i);
                return true;
            }
        }
        out = getValue();
        return false;
    }

    // Fails (with the result written) when the normalised value lands on the last index of the
    // previous version's segment.
    bool fromNormalizedForVersion(float n, int version, float& out) const override {
        if (versionMaxima.empty()) {
            out = fromNormalized(n);
            return true;
        }
        int low = 0;
        int high = 0;
        const bool passedPair = versionSegment(version, low, high);
        const std::int64_t k = nearestStep(n, static_cast<std::int64_t>(high) - low);
        out = static_cast<float>(low + k);
        return !(passedPair && k == 0);
    }

    std::string getShortText(float v, int maximumLength) const override {
        return abbreviateName(getText(v), maximumLength > 0 ? static_cast<std::size_t>(maximumLength) : 0);
    }

    // The choice text of the index; without choices (or for an index outside the list) the raw
    // value as a decimal number.
    std::string getText(float v) const override {
        const int i = whole(v);
        if (hasChoiceNames()) {
            const std::int64_t position = static_cast<std::int64_t>(i) - minimum;
            if (position >= 0 && position < static_cast<std::int64_t>(choices->size())) {
                return (*choices)[static_cast<std::size_t>(position)];
            }
        }
        char text[16];
        std::snprintf(text, sizeof text, "%d", indexToRaw(i));
        return text;
    }

    float getDefaultValue() const override { return static_cast<float>(rawToIndex(defaultRawValue)); }

    int getMaximumForVersion(int version) const override {
        for (const auto& [maximumIndex, pairVersion] : versionMaxima) {
            if (pairVersion == version) return maximumIndex;
        }
        return -1;
    }

    float getMaximum() const override { return static_cast<float>(maximum); }
    float getMinimum() const override { return static_cast<float>(minimum); }
    // Atomic like the float parameter's value: see FloatPluginParameter::getValue.
    float getValue() const override { return static_cast<float>(rawToIndex(static_cast<int>(loadRaw()))); }
    bool hasChoiceNames() const override { return choices != nullptr && !choices->empty(); }

    void setValue(float x, int flags) override {
        int i = whole(x);
        i = i < minimum ? minimum : (i < maximum ? i : maximum);
        if (i == rawToIndex(static_cast<int>(loadRaw()))) return;
        std::atomic_ref<T>(rawValue).store(toRaw(indexToRaw(i)), std::memory_order_relaxed);
        if (this->owner != nullptr) this->owner->parameterChanged(this->index, static_cast<float>(i), flags);
    }

    bool isNumeric() const override { return !hasChoiceNames(); }

    void applyValue(float x) override { this->assignToListeners(toRaw(indexToRaw(whole(x)))); }

    // Selects the index of a raw value (the first mapped index when the map lacks it) with flags 0;
    // answers the argument.
    T setRawValue(T raw) {
        setValue(static_cast<float>(rawToIndex(static_cast<int>(raw))), 0);
        return raw;
    }

    // Selects the index whose mapped item is `item` (the first mapped index when the map lacks it;
    // without a map the item is the index itself) with flags 0. Unlike setRawValue it takes the
    // item as a plain number, so a bool choice can be set from an item index too.
    void setByItemValue(int item) { setValue(static_cast<float>(rawToIndex(item)), 0); }

    // Own choice texts from one comma-separated text ("Disabled,Enabled").
    void setChoices(const std::string& commaSeparated) {
        ownChoices = &indexed_parameter_detail::sharedChoiceList(commaSeparated);
        choices = ownChoices;
    }
    // A list kept alive by its owner and shared by several parameters; null returns to the own list.
    void setSharedChoices(const std::vector<std::string>* list) {
        choices = list != nullptr ? list : ownChoices;
    }

    // Pairs must be added in ascending order of version.
    void addVersionMaximum(int maximumIndex, int version) {
        versionMaxima.emplace_back(maximumIndex, version);
    }

    int indexToRaw(int index) const {
        if (valueMap == nullptr || valueMapCount <= 0) return index;
        std::int64_t position = static_cast<std::int64_t>(index) - firstMappedIndex;
        if (position < 0) position = 0;
        if (position > valueMapCount - 1) position = valueMapCount - 1;
        return valueMap[position];
    }

    int rawToIndex(int raw) const {
        if (valueMap == nullptr) return raw;
        for (int p = 0; p < valueMapCount; ++p) {
            if (valueMap[p] == raw) return firstMappedIndex + p;
        }
        return firstMappedIndex;
    }

    int defaultRawValue = 0;
    int maximum = 1;
    int minimum = 0;
    const int* valueMap = nullptr;
    int valueMapCount = 0;
    int firstMappedIndex = 0;
    T loadRaw() const { return std::atomic_ref<T>(const_cast<T&>(rawValue)).load(std::memory_order_relaxed); }

    T rawValue = static_cast<T>(0);
    // The own list (from setChoices; none at first) and the one in use.
    const std::vector<std::string>* ownChoices = &indexed_parameter_detail::sharedChoiceList(std::string());
    const std::vector<std::string>* choices = ownChoices;
    // (maximum index, version), ascending by version.
    std::vector<std::pair<int, int>> versionMaxima;

private:
    static int whole(float x) { return indexed_parameter_detail::wholePart(x); }

    static T toRaw(int raw) {
        if constexpr (std::is_same_v<T, bool>) {
            return raw != 0;
        } else {
            return static_cast<T>(raw);
        }
    }

    // The index offset nearest to n within [0, width], halves upwards; 0 for an empty width.
    static std::int64_t nearestStep(float n, std::int64_t width) {
        if (width <= 0) return 0;
        const double d = static_cast<double>(width);
        const double t = (0.5 / d + static_cast<double>(n)) * d;
        if (!(t >= 0.0)) return 0;
        if (t > d) return width;
        return static_cast<std::int64_t>(t);
    }

    // Walks the version pairs: the segment of `version` is [low, high]; answers whether at least
    // one pair was passed (so low is the previous segment's last index).
    bool versionSegment(int version, int& low, int& high) const {
        low = minimum;
        high = maximum;
        bool passed = false;
        for (const auto& [maximumIndex, pairVersion] : versionMaxima) {
            if (version <= pairVersion) {
                high = maximumIndex;
                break;
            }
            low = maximumIndex;
            passed = true;
        }
        return passed;
    }
};
