/*
 * Crossfades between a plugin's processed output and its dry input, delaying the dry input by the
 * plugin's latency so both line up. The main thread sizes delay memory in prepareLatency and
 * publishes it through pendingRings. The audio thread takes it in updateLatencyDelays and parks
 * the old set in retiredRings for the next prepareLatency to free. process runs once per chunk: it
 * advances the bypass state, writes the dry delay, decides whether processChunk runs or silent
 * input lets it be skipped, and mixes by the ramp, where 1 is fully dry and 0 fully processed.
 */
#include "plugin/BypassProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Smallest power of two not below samples (at least 1), so indices wrap with a mask: 612 gives
// 1024.
std::int32_t ringSizeFor(std::int32_t samples) {
    std::int32_t size = 1;
    while (size < samples) size <<= 1;
    return size;
}

} // namespace

GenericPluginProcessor::BypassProcessor::DelayRings::DelayRings(std::int32_t channelCount,
                                                                std::int32_t ringSize)
    : channels(channelCount), size(ringSize),
      data(new float[static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(ringSize)]()) {}

GenericPluginProcessor::BypassProcessor::DelayRings::~DelayRings() {
    delete[] data;
}

void GenericPluginProcessor::BypassProcessor::DelayRings::clear() {
    std::memset(data, 0, static_cast<std::size_t>(channels) * static_cast<std::size_t>(size) * sizeof(float));
}

GenericPluginProcessor::BypassProcessor::BypassProcessor(GenericPluginProcessor* processor)
    : ramp(processor->environment, 0.0f), owner(processor),
      tailCounter(processor->getDefaultTailSamples() == -2 ? -1 : 0),
      dryScratch(new float[static_cast<std::size_t>(processor->environment->getMaxBlockSize())]()) {
    prepareLatency(owner->getLatency());
    updateLatencyDelays();
}

GenericPluginProcessor::BypassProcessor::~BypassProcessor() {
    delete rings;
    delete pendingRings.load();
    delete retiredRings.load();
    delete[] dryScratch;
}

void GenericPluginProcessor::BypassProcessor::prepareLatency(std::int32_t latency) {
    // The set updateLatencyDelays retired is freed here, since that method never deletes.
    delete retiredRings.exchange(nullptr);
    if (owner->kind == 1 || latency < 1) return;
    // Room for the latency plus one block: latency 100 with 512-sample blocks needs 1024. Memory
    // only grows; a smaller need returns early.
    const std::int32_t needed = ringSizeFor(latency + owner->environment->getMaxBlockSize());
    if (needed <= preparedSize) return;
    // Published whole; a set the audio thread has not taken yet is simply replaced.
    delete pendingRings.exchange(new DelayRings(std::min(owner->getChannelCount(), MaxChannels), needed));
    preparedSize = needed;
}

void GenericPluginProcessor::BypassProcessor::updateLatencyDelays() {
    const std::int32_t latency = owner->getLatency();
    if (owner->kind == 1 || latency == delayLatency) return;
    // Take delay memory the main thread prepared, unless the previous set still waits to be freed.
    if (retiredRings.load() == nullptr) {
        if (DelayRings* fresh = pendingRings.exchange(nullptr)) {
            retiredRings.store(rings);
            rings = fresh;
        }
    }
    if (latency < 1) {
        delayLatency = latency;
        delaysActive = false;
        return;
    }
    // Not enough memory yet: keep the old delays and try again at the next chunk.
    if (rings == nullptr || rings->size < latency + owner->environment->getMaxBlockSize()) return;
    delayLatency = latency;
    // Cleared so a new latency starts reading silence, not stale samples.
    rings->clear();
    writePosition = 0;
    delaysActive = true;
}

void GenericPluginProcessor::BypassProcessor::startTransition(bool want) {
    countdown = owner->getLatency();
    const std::int64_t position = owner->environment->getSamplePosition();
    // Lets a reversal mid-fade continue from where the fade is.
    if (position > owner->environment->getJumpPosition()) ramp.positionStamp = position;
    // Leaving bypass with latency: processing resumes at once, since waiting keeps process from
    // skipping it, but the fade to the processed signal starts only after countdown has run down
    // the latency.
    if (!want && countdown > 0) {
        waiting = true;
        bypassed = false;
        return;
    }
    waiting = false;
    bypassed = want;
    ramp.setTarget(want ? 1.0f : 0.0f, CrossfadeMs);
}

void GenericPluginProcessor::BypassProcessor::writeDelays(const float* const* inputs, std::int32_t channels,
                                                          std::int32_t frames) {
    const std::int32_t mask = rings->size - 1;
    const std::int32_t count = std::min(channels, rings->channels);
    for (std::int32_t c = 0; c < count; ++c) {
        float* ring = rings->data + static_cast<std::size_t>(c) * static_cast<std::size_t>(rings->size);
        const float* in = inputs[c];
        for (std::int32_t i = 0; i < frames; ++i)
            ring[(writePosition + i) & mask] = in != nullptr ? in[i] : 0.0f;
    }
}

const float* GenericPluginProcessor::BypassProcessor::dryOf(const float* input, std::int32_t channel,
                                                            std::int32_t frames) {
    const float* zeros = owner->environment->getZeroBlock()->data;
    if (owner->kind == 1) return zeros;
    if (!delaysActive) return input != nullptr ? input : zeros;
    if (channel >= rings->channels) return zeros;
    const std::int32_t mask = rings->size - 1;
    const float* ring =
        rings->data + static_cast<std::size_t>(channel) * static_cast<std::size_t>(rings->size);
    // Reads delayLatency samples behind this chunk's writes; negative indices wrap through the
    // mask (writePosition 10, latency 100, size 1024 gives 934). A ring of at least latency plus a
    // block keeps these samples from being overwritten by the current chunk. dryScratch is shared
    // by all channels, so each result must be used before the next call.
    for (std::int32_t i = 0; i < frames; ++i) dryScratch[i] = ring[(writePosition + i - delayLatency) & mask];
    return dryScratch;
}

void GenericPluginProcessor::BypassProcessor::process(const float* const* hostInputs, float* const* outputs,
                                                      std::int32_t channels, std::int32_t position,
                                                      std::int32_t frames, std::int32_t* flags) {
    wave::Environment* env = owner->environment;
    channels = std::clamp(channels, 0, MaxChannels);
    updateLatencyDelays();
    env->advanceFrame();

    if (resetPending) {
        resetPending = false;
        tailCounter = owner->getDefaultTailSamples() == -2 ? -1 : 0;
        if (waiting) {
            ramp.setTarget(0.0f, -1.0f);
            waiting = false;
        }
        // Jumps the ramp to its end, so a reset leaves no fade in progress.
        ramp.rampPosition = ramp.rampLength;
    } else if (waiting) {
        // The countdown is checked before it is lowered, so latency 300 with 128-frame chunks
        // starts the fade in the fourth chunk.
        if (countdown > 0) {
            countdown -= frames;
        } else {
            ramp.setTarget(0.0f, CrossfadeMs);
            waiting = false;
        }
    }

    const wave::BasicBlock<float>* r = ramp.fillRamp(frames);
    const bool rampConstant = r->isConstant();

    // This chunk's inputs, null for a missing channel.
    const float* inputs[MaxChannels] = {};
    for (std::int32_t c = 0; c < channels; ++c)
        inputs[c] = hostInputs != nullptr && hostInputs[c] != nullptr ? hostInputs[c] + position : nullptr;
    // Written on every chunk, bypassed or not, so the delayed dry signal has no gap when a fade
    // starts.
    if (delaysActive) writeDelays(inputs, channels, frames);

    bool mixing = true;
    bool skipped = false;
    if (rampConstant && std::fabs(r->data[0] - 1.0f) <= SilenceLevel) {
        mixing = false;
        // Fully dry needs no processing, except while waiting for the fade back to the processed
        // signal.
        skipped = !waiting;
    }
    if (!skipped) {
        if ((*flags & SilentInput) != 0) {
            if (tailCounter == -1) {
                const std::int32_t t = owner->getTailSamples();
                const std::int32_t latency = delayLatency;
                // Tail length plus latency in samples; a negative tail counts only the latency, or
                // stays -1 without latency.
                tailCounter = t < 0 ? (latency > 0 ? latency : -1) : t + latency;
            }
            // Tail run out: the silent inputs stand in for the outputs and processChunk is
            // skipped.
            if (tailCounter == 0) {
                const float* zeros = env->getZeroBlock()->data;
                for (std::int32_t c = 0; c < channels; ++c)
                    outputPointers[c] = inputs[c] != nullptr ? inputs[c] : zeros;
                skipped = true;
            }
        } else {
            tailCounter = -1;
        }
    }
    if (!skipped) {
        owner->processChunk(outputPointers, channels, frames);
        if (tailCounter >= 0) {
            tailCounter = std::max(tailCounter - frames, 0);
            if (tailCounter == 0) {
                // A negative tail stops counting (-2); an unsettled environment gets another chunk
                // by re-arming to 1, which the next pass brings back to 0.
                if (owner->getTailSamples() < 0)
                    tailCounter = -2;
                else if (!env->isSettled())
                    tailCounter = 1;
            }
            *flags &= ~SilentOutput;
        } else if ((*flags & SilentInput) != 0 && owner->getTailSamples() == -1 && env->isSettled() &&
                   owner->isSilent(outputPointers, channels, frames)) {
            // Silent output confirmed on silent input: the next silent chunk skips processing and
            // SilentOutput stays set.
            tailCounter = 0;
        } else {
            *flags &= ~SilentOutput;
        }
    }

    env->process(frames, skipped ? 1 : 0);

    const bool processedOnly = rampConstant && std::fabs(r->data[0]) <= SilenceLevel;
    for (std::int32_t c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (out == nullptr) continue;
        out += position;
        if (processedOnly) {
            // memmove tolerates the processed buffer overlapping the host output.
            std::memmove(out, outputPointers[c], static_cast<std::size_t>(frames) * sizeof(float));
            continue;
        }
        const float* dry = dryOf(inputs[c], c, frames);
        if (mixing) {
            const float* processed = outputPointers[c];
            for (std::int32_t i = 0; i < frames; ++i) {
                const float pr = processed[i];
                // pr and dry[i] are read before out[i] is written, so in-place buffers work; r =
                // 0.25, dry 1, processed 0 gives 0.25.
                out[i] = (dry[i] - pr) * r->data[i] + pr;
            }
        } else {
            if (out != dry) std::memmove(out, dry, static_cast<std::size_t>(frames) * sizeof(float));
            // With latency the delayed dry signal can still carry sound after the input fell
            // silent, so SilentOutput is cleared if any sample exceeds SilenceLevel.
            if (delayLatency > 0 && (*flags & SilentOutput) != 0) {
                for (std::int32_t i = 0; i < frames; ++i) {
                    if (std::fabs(out[i]) > SilenceLevel) {
                        *flags &= ~SilentOutput;
                        break;
                    }
                }
            }
        }
    }
    // Advanced only after every channel's dryOf has read relative to the old position.
    if (delaysActive) writePosition = (writePosition + frames) & (rings->size - 1);
}
