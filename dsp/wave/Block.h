#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Sample storage of the block graph. Every block is allocated once at the graph's maximum
// block size and reused every frame, so nothing on the audio thread allocates.

namespace aligned_detail {

// One zero-filled allocation whose returned pointer is 32-byte aligned. The area behind it
// always extends to the next multiple of 32 bytes past the requested size, so vector kernels
// may run whole groups of 8 floats past the last sample. The raw pointer sits in the 8 bytes
// below the aligned pointer, so freeing needs nothing else.
inline void* allocate(std::size_t bytes) {
    const std::size_t total = ((bytes + 31) | 31) + 8;
    void* raw = std::calloc(total, 1);
    if (raw == nullptr) throw std::bad_alloc();
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + 39) & ~std::uintptr_t(31);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof(raw));
    return reinterpret_cast<void*>(aligned);
}

inline void release(void* aligned) {
    if (aligned == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(aligned) - 8, sizeof(raw));
    std::free(raw);
}

} // namespace aligned_detail

template <class T>
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::int32_t n) { resize(n); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer() { aligned_detail::release(data); }

    // Keeps the leading min(old, n) elements; new elements are zero. Allocates, so it is
    // called only while the graph is not being processed.
    void resize(std::int32_t n) {
        if (n == size) return;
        if (n <= 0) {
            aligned_detail::release(data);
            data = nullptr;
            size = n;
            return;
        }
        T* fresh = static_cast<T*>(aligned_detail::allocate(static_cast<std::size_t>(n) * sizeof(T)));
        if (data != nullptr && size > 0) {
            std::memcpy(fresh, data, static_cast<std::size_t>(std::min(size, n)) * sizeof(T));
        }
        aligned_detail::release(data);
        data = fresh;
        size = n;
    }

    T& operator[](std::int32_t i) { return data[i]; }
    const T& operator[](std::int32_t i) const { return data[i]; }

    std::int32_t size = 0;
    T* data = nullptr;
};

namespace wave {

class Environment;

// Whether the first n samples are one value, bit for bit (so -0 and +0 differ): a block that
// holds one value may be flagged constant, and its consumers take their one-value paths.
inline bool holdsOneValue(const float* samples, std::int32_t n) {
    if (n <= 0) return false;
    std::uint32_t first;
    std::memcpy(&first, samples, sizeof(first));
    std::uint32_t differs = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof(bits));
        differs |= bits ^ first;
    }
    return differs == 0;
}

class DynamicMaxBlockSizeListener {
public:
    virtual void onMaxBlockSizeChanged() = 0;
    virtual ~DynamicMaxBlockSizeListener() = default;
};

namespace block_detail {
// Defined with the environment; kept out of line so that blocks need only its declaration.
std::int32_t maxBlockSizeOf(Environment* environment);
void addListener(Environment* environment, DynamicMaxBlockSizeListener* listener);
void removeListener(Environment* environment, DynamicMaxBlockSizeListener* listener);
} // namespace block_detail

// A block of samples. Bit 0 of `flags` marks it constant: only element 0 is meaningful,
// although producers still write the value into every sample of the chunk.
template <class T>
class BasicBlock : public AlignedBuffer<T>, public DynamicMaxBlockSizeListener {
public:
    static constexpr std::int32_t ConstantFlag = 1;

    // With a null environment the block is empty and sized by hand with resize.
    explicit BasicBlock(Environment* env) : environment(env) {
        if (environment != nullptr) {
            this->resize(block_detail::maxBlockSizeOf(environment));
            block_detail::addListener(environment, this);
        }
    }
    ~BasicBlock() override {
        if (environment != nullptr) block_detail::removeListener(environment, this);
    }

    void onMaxBlockSizeChanged() override {
        if (environment != nullptr) this->resize(block_detail::maxBlockSizeOf(environment));
    }

    bool isConstant() const { return (flags & ConstantFlag) != 0; }
    void setConstant(bool on) { flags = on ? (flags | ConstantFlag) : (flags & ~ConstantFlag); }

    // Writes `value` into the first n samples and flags the block constant.
    void fillConstant(T value, std::int32_t n) {
        std::fill(this->data, this->data + n, value);
        flags |= ConstantFlag;
    }

    Environment* environment;
    std::int32_t flags = 0;
};

using Block = BasicBlock<float>;

// Holds one value in every element; always flagged constant.
class ConstValueBlock : public BasicBlock<float> {
public:
    ConstValueBlock(Environment* env, float v) : BasicBlock<float>(env), value(v) { refill(); }

    void onMaxBlockSizeChanged() override {
        BasicBlock<float>::onMaxBlockSizeChanged();
        refill();
    }

    float value;

private:
    void refill() {
        std::fill(data, data + std::max<std::int32_t>(size, 0), value);
        flags |= ConstantFlag;
    }
};

} // namespace wave
