#include "dsp/RealTimeAudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Enough groups for this many samples per second...
static constexpr double MaxCaptureRate = 768000.0;
// ...where the requested group count covers this rate.
static constexpr double ReferenceRate = 96000.0;

RealTimeAudioBuffer::Measurement::Measurement(RealTimeAudioBuffer* owner)
    : buffer(owner), inputs(static_cast<std::size_t>(owner->channelCount), nullptr) {}

void RealTimeAudioBuffer::Measurement::lock() {
    if (buffer->lockCount++ == 0) buffer->collect();
}

void RealTimeAudioBuffer::Measurement::unlock() {
    // An unlock without a lock would hand back groups the reader never took.
    if (buffer->lockCount <= 0) return;
    if (--buffer->lockCount > 0) return;
    std::vector<std::int32_t>& groups = buffer->readableGroups;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) buffer->freeGroups.push(*it);
    groups.clear();
}

std::int32_t RealTimeAudioBuffer::Measurement::getBlockLength() {
    return buffer->pool.empty() ? 0 : buffer->pool.front()->size;
}

const float* RealTimeAudioBuffer::Measurement::getBlock(std::int32_t i, std::int32_t channel) {
    const std::vector<std::int32_t>& groups = buffer->readableGroups;
    if (i < 0 || static_cast<std::size_t>(i) >= groups.size() || channel < 0 ||
        channel >= buffer->channelCount || index < 0)
        return nullptr;
    const std::size_t block =
        static_cast<std::size_t>(groups[static_cast<std::size_t>(i)]) +
        static_cast<std::size_t>(index) * static_cast<std::size_t>(buffer->channelCount) +
        static_cast<std::size_t>(channel);
    return buffer->pool[block]->data;
}

std::int32_t RealTimeAudioBuffer::Measurement::getBlockCount() {
    return static_cast<std::int32_t>(buffer->readableGroups.size());
}

std::int32_t RealTimeAudioBuffer::Measurement::getChannelCount() {
    return buffer->channelCount;
}

void RealTimeAudioBuffer::Measurement::propertyChanged(AbstractProperty* property) {
    if (property == &enabled) buffer->updateActive();
}

RealTimeAudioBuffer::RealTimeAudioBuffer(wave::Environment* env) : wave::Producer(env) {
    // Nothing to capture until setup has created a measurement.
    setActive(false);
}

RealTimeAudioBuffer::~RealTimeAudioBuffer() = default;

void RealTimeAudioBuffer::setup(std::int32_t channels, std::int32_t length, std::int32_t groups) {
    if (!measurements.empty()) return; // the group layout is fixed once blocks exist
    channelCount = std::max(channels, 1);
    blockLength = std::max(length, 1);
    groupCount = std::clamp(groups, 1, MaxGroupCount);
    currentGroup = -1;
    fillPosition = 0;
    lockCount = 0;
    measurements.push_back(createMeasurement());
    measurements.back()->index = 0;

    const auto mostGroups =
        static_cast<std::size_t>(std::lround(groupCount * (MaxCaptureRate / ReferenceRate)));
    pool.reserve(static_cast<std::size_t>(channelCount) * mostGroups);
    readableGroups.reserve(mostGroups);
    allocateGroups();
    currentInputs.assign(static_cast<std::size_t>(blocksPerGroup()), nullptr);

    setStateful();
    setProcessingMode(0);
    updateActive();
    capturing = captureWanted.load();
    // From here on the buffer stays in the processing list; switching capture only sets a flag.
    setActive(true);
}

std::int32_t RealTimeAudioBuffer::blocksPerGroup() const {
    return static_cast<std::int32_t>(measurements.size()) * channelCount;
}

std::int32_t RealTimeAudioBuffer::getGroupTotal() const {
    const std::int32_t per = blocksPerGroup();
    return per > 0 ? static_cast<std::int32_t>(pool.size()) / per : 0;
}

void RealTimeAudioBuffer::allocateGroups() {
    const std::int32_t per = blocksPerGroup();
    if (per <= 0) return;
    double factor =
        std::min(static_cast<double>(environment->getSampleRate()), MaxCaptureRate) / ReferenceRate;
    if (!(factor >= 1.0)) factor = 1.0; // also a rate that is not a number
    const auto wanted = static_cast<std::size_t>(std::lround(groupCount * factor));
    const std::size_t blocksWanted = static_cast<std::size_t>(per) * wanted;
    while (pool.size() < blocksWanted) {
        const auto group = static_cast<int>(pool.size());
        for (std::int32_t i = 0; i < per; ++i) {
            auto block = std::make_unique<wave::BasicBlock<float>>(nullptr);
            block->resize(blockLength);
            pool.push_back(std::move(block));
        }
        // Queued only once its blocks exist.
        freeGroups.push(group);
    }
}

void RealTimeAudioBuffer::returnGroups() {
    int group;
    while (filledGroups.pop(group)) freeGroups.push(group);
    if (currentGroup >= 0) freeGroups.push(currentGroup);
    currentGroup = -1;
    fillPosition = 0;
}

void RealTimeAudioBuffer::reset() {
    returnGroups();
    allocateGroups();
}

std::unique_ptr<RealTimeAudioBuffer::Measurement> RealTimeAudioBuffer::createMeasurement() {
    return std::make_unique<Measurement>(this);
}

bool RealTimeAudioBuffer::collect() {
    int group;
    while (filledGroups.pop(group)) {
        // Groups around a stop are not contiguous with what follows: drop them.
        if (overflowed.load())
            freeGroups.push(group);
        else
            readableGroups.push_back(group);
    }
    overflowed.store(false);
    return false;
}

void RealTimeAudioBuffer::process(wave::BasicBlock<float>*, std::int32_t n, std::int32_t flags) {
    // Capture once per chunk, in the post-pull run; a pull by a consumer must not copy the
    // chunk a second time.
    if ((flags & wave::FrontRun) == 0) return;
    const bool wanted = captureWanted.load(std::memory_order_acquire);
    if (wanted != capturing) {
        capturing = wanted;
        // Capture starts over: what was captured before the pause does not join up with now.
        if (wanted) returnGroups();
    }
    if (!capturing) return;
    if (overflowed.load(std::memory_order_relaxed)) return;

    std::size_t k = 0;
    for (const auto& measurement : measurements) {
        for (std::int32_t c = 0; c < channelCount; ++c) {
            wave::Producer* in = measurement->inputs[static_cast<std::size_t>(c)];
            currentInputs[k++] = wave::pullOrZero(in, environment, n)->data;
        }
    }

    std::int32_t done = 0;
    while (done < n) {
        if (currentGroup < 0) {
            int group;
            if (!freeGroups.pop(group)) {
                if (stopWhenFullFlag.load(std::memory_order_relaxed)) {
                    overflowed.store(true);
                    return;
                }
                // Overwrite the oldest unread group; when the reader holds them all, this
                // chunk is lost.
                if (!filledGroups.pop(group)) return;
            }
            currentGroup = group;
            fillPosition = 0;
        }
        const std::int32_t take = std::min(blockLength - fillPosition, n - done);
        const auto bytes = static_cast<std::size_t>(take) * sizeof(float);
        for (std::size_t i = 0; i < currentInputs.size(); ++i) {
            std::memcpy(pool[static_cast<std::size_t>(currentGroup) + i]->data + fillPosition,
                        currentInputs[i] + done, bytes);
        }
        fillPosition += take;
        done += take;
        if (fillPosition == blockLength) {
            filledGroups.push(currentGroup);
            currentGroup = -1;
            fillPosition = 0;
        }
    }
}

void RealTimeAudioBuffer::propertyChanged(AbstractProperty* property) {
    if (property == &stopWhenFull) stopWhenFullFlag.store(stopWhenFull.get());
}

void RealTimeAudioBuffer::updateActive() {
    bool any = false;
    for (const auto& measurement : measurements) any = any || measurement->enabled.get();
    captureWanted.store(any, std::memory_order_release);
}
