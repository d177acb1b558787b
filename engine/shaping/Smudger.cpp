#include "engine/shaping/Smudger.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The looped half's blend weights for segments of `length` samples: the same for every
// buffer of that length, so one table per length serves all of them in the process, built
// once by the first buffer that needs it (main thread; the lock guards against instances
// built on other threads) and freed with the last buffer that holds it.
std::shared_ptr<const std::vector<float>> blendTable(std::int32_t length) {
    static std::mutex lock;
    static std::map<std::int32_t, std::weak_ptr<const std::vector<float>>> tables;
    const std::lock_guard<std::mutex> guard(lock);
    std::weak_ptr<const std::vector<float>>& entry = tables[length];
    std::shared_ptr<const std::vector<float>> table = entry.lock();
    if (!table) {
        const std::int32_t b = length - length / 2;
        std::vector<float> weights(static_cast<std::size_t>(b));
        for (std::int32_t k = 0; k < b; ++k) {
            const float m = static_cast<float>(k) / static_cast<float>(b);
            weights[static_cast<std::size_t>(k)] = m > 0.1f ? std::pow(10.0f, (m - 1.0f) * 36.0f / 20.0f) : m * 0.23988324f;
        }
        table = std::make_shared<const std::vector<float>>(std::move(weights));
        entry = table;
    }
    return table;
}

} // namespace

void Smudger::SegmentBuffer::reset(float sampleRate, float smudgeRate) {
    // Sized for the longest segment at this rate. The size changes only with the sample rate or
    // the smudge rate (main thread): the audio thread's resets keep it and never allocate. A
    // new size takes a store of exactly that size (a grown vector would keep up to twice it)
    // and the blend table of that length.
    const std::int32_t longest = std::max(static_cast<std::int32_t>(sampleRate / smudgeRate), 2);
    if (store.size() != static_cast<std::size_t>(longest)) {
        store = std::vector<float>(static_cast<std::size_t>(longest));
        blend = blendTable(longest);
    }
    writeCount = 0;
    readPosition = 0;
    segmentLength = std::clamp(static_cast<std::int32_t>(sampleRate / smudgeRate), 2, static_cast<std::int32_t>(store.size()));
}

void Smudger::SegmentBuffer::record(const float* in, std::int32_t g) {
    const std::int32_t k = std::min(g, segmentLength - writeCount);
    if (k <= 0) return;
    std::copy(in, in + k, store.begin() + writeCount);
    writeCount += k;
}

void Smudger::SegmentBuffer::render(float* out, std::int32_t g) {
    const std::int32_t l = segmentLength;
    const std::int32_t h = l / 2;
    const std::int32_t b = l - h;
    const float* s = store.data();
    const float* weight = blend->data();
    std::int32_t d = readPosition;
    for (std::int32_t j = 0; j < g; ++j) {
        if (d < h) {
            out[j] = s[d];
        } else {
            const float v = weight[d - h];
            out[j] = (1.0f - v) * s[d] + v * s[d - h];
        }
        if (++d >= l) d = b;
    }
    readPosition = d;
}

Smudger::Smudger(wave::Environment* env) : wave::Filter(env), control(env, 0.0f), rendered{wave::BasicBlock<float>(env), wave::BasicBlock<float>(env)} {
    reset();
    setStateful();
}

void Smudger::propertyChanged(AbstractProperty* property) {
    if (property == &rate) reset();
}

void Smudger::reset() {
    position = 0;
    fadingOut = 0;
    for (SegmentBuffer& buffer : buffers) buffer.reset(environment->getSampleRate(), effectiveRate());
}

std::int32_t Smudger::crossfadeLength(float c) const {
    // NaN and out-of-range drives are held inside 0..1, so the length stays finite and positive.
    const float drive = c > 0.0f ? std::min(c, 1.0f) : 0.0f;
    const float seconds = 0.25f / effectiveRate() + drive * drive;
    return std::max(static_cast<std::int32_t>(seconds * environment->getSampleRate()), 1);
}

void Smudger::filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                     std::int32_t) {
    const wave::BasicBlock<float>* c = control.pull(n);
    const float* in = inputBlock->data;
    float* out = outputBlock->data;
    outputBlock->setConstant(false);
    std::int32_t done = 0;
    while (done < n) {
        const std::int32_t length = crossfadeLength(c->isConstant() ? c->data[0] : c->data[done]);
        const std::int32_t g = std::max(std::min(n - done, length - position), 0);
        buffers[0].record(in + done, g);
        buffers[1].record(in + done, g);
        float* a = rendered[0].data;
        float* b = rendered[1].data;
        buffers[fadingOut].render(a, g);
        buffers[1 - fadingOut].render(b, g);
        for (std::int32_t j = 0; j < g; ++j) {
            const float w = static_cast<float>(position) / static_cast<float>(length);
            out[done + j] = std::clamp((1.0f - w) * a[j] + w * b[j], -1.0f, 1.0f);
            ++position;
        }
        done += g;
        if (position >= length) {
            buffers[fadingOut].reset(environment->getSampleRate(), effectiveRate());
            position = 0;
            fadingOut = 1 - fadingOut;
        }
    }
}
