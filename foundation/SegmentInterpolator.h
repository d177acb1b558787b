#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

// Piecewise-linear lookup over keys sorted by position. Values are interpolated element by
// element: arithmetic types directly, anything else through size() and operator[] (arrays,
// small coefficient structs). The segment found last is remembered, so a caller that sweeps
// positions slowly does not search. valueAt neither allocates nor locks, so it may run on the
// audio thread once the keys are set; changing the keys may allocate. The remembered segment
// is plain state: one object must not be read from two threads at once.
template <class T>
class SegmentInterpolator {
public:
    struct Key {
        T value;
        float position;
    };

    SegmentInterpolator() = default;
    explicit SegmentInterpolator(std::vector<Key> keys) { setKeys(std::move(keys)); }

    // Replaces the table; the keys are sorted by position (stable, so of two keys at the same
    // position the one given first comes first).
    void setKeys(std::vector<Key> keys) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const Key& a, const Key& b) { return a.position < b.position; });
        keys_ = std::move(keys);
        segment_ = 0;
    }

    // Inserts behind every key at the same or a lower position.
    void addKey(float position, T value) {
        auto at = std::upper_bound(keys_.begin(), keys_.end(), position,
                                   [](float p, const Key& k) { return p < k.position; });
        keys_.insert(at, Key{std::move(value), position});
        segment_ = 0;
    }

    void clear() {
        keys_.clear();
        segment_ = 0;
    }

    const std::vector<Key>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }

    // Below the first key (or NaN) the first value, at or above the last key the last value,
    // an empty table the value type's default.
    T valueAt(float position) const {
        const std::size_t count = keys_.size();
        if (count == 0) return T{};
        if (!(position >= keys_.front().position)) return keys_.front().value;
        if (position >= keys_.back().position) return keys_.back().value;

        // Here count >= 2 and first <= position < last, so the segment [j - 1, j] with
        // keys_[j - 1].position <= position < keys_[j].position exists and has positive width.
        std::size_t j = segment_;
        if (j == 0 || j >= count || !(keys_[j - 1].position <= position && position < keys_[j].position)) {
            auto it = std::upper_bound(keys_.begin(), keys_.end(), position,
                                       [](float p, const Key& k) { return p < k.position; });
            j = static_cast<std::size_t>(it - keys_.begin());
            segment_ = j;
        }
        const Key& a = keys_[j - 1];
        const Key& b = keys_[j];
        const float t = (position - a.position) / (b.position - a.position);
        return interpolate(a.value, b.value, t);
    }

private:
    static T interpolate(const T& a, const T& b, float t) {
        if constexpr (std::is_arithmetic_v<T>) {
            return static_cast<T>(a + (b - a) * t);
        } else {
            T result = a;
            for (std::size_t i = 0; i < result.size(); ++i) result[i] = a[i] + (b[i] - a[i]) * t;
            return result;
        }
    }

    std::vector<Key> keys_;
    // Index of the upper key of the segment used last; 0 = none yet.
    mutable std::size_t segment_ = 0;
};
