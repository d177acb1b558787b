/*
 * Runs the audio side of a plug-in. initialize builds the processing environment and its helpers
 * once, teardown frees them once, and process splits each host block into chunks at MIDI event
 * offsets, passing every chunk through the bypass processor. Parameter changes reach the audio
 * thread through a lock-free queue; when the queue is full, flags request reset, jump or a full
 * re-application of every value instead. A per-library counter of live processors lets the first
 * set up the shared objects and the last shut them down, and a shared counter stamps transport
 * starts. Display data and level requests travel as streams.
 */
#include "plugin/GenericPluginProcessor.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Defined only on x86 targets, so elsewhere DenormalGuard changes nothing.
#define TORVEX_HAS_MXCSR 1
#endif

#include "foundation/BinaryData.h"
#include "foundation/Locks.h"
#include "foundation/SharedMemory.h"
#include "plugin/BypassProcessor.h"
#include "plugin/ControllerMapping.h"
#include "plugin/DisplayData.h"
#include "plugin/parameters/AbstractPluginParameter.h"
#include "plugin/parameters/IndexedPluginParameter.h"

namespace {

constexpr float TransportTolerance = 1.0f / 8388608.0f; // 2^-23

// Process-wide state of all processors of this library, created when the library loads.
struct ProcessorShared {
    LockedObject lock;
    // Changed only under lock by initialize and teardown; the first processor runs
    // initSharedObjects and the last runs shutdownSharedObjects.
    std::int32_t instanceCount = 0;
    // Points into the shared block when it could be opened, else at localCounter. It stays set
    // after the count drops to zero, so a later first processor reuses it without reopening.
    std::int32_t* playStartCounter = nullptr;
    std::int32_t localCounter = 0;
};

// A single instance shared by every processor of this library.
ProcessorShared& shared() {
    static ProcessorShared state;
    return state;
}

// Sets flush-to-zero and denormals-are-zero (all exceptions masked, round to nearest) for the
// processing of one block and gives the host thread its own mode back afterwards.
class DenormalGuard {
public:
    DenormalGuard() {
#ifdef TORVEX_HAS_MXCSR
        // The destructor restores the host's saved mode on every exit from the enclosing scope.
        saved = _mm_getcsr();
        _mm_setcsr(0x9FC0);
#endif
    }
    ~DenormalGuard() {
#ifdef TORVEX_HAS_MXCSR
        _mm_setcsr(saved);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned int saved = 0;
};

} // namespace

// ---- Channel ----

void GenericPluginProcessor::Channel::ConnectedSideChainInput::process(wave::BasicBlock<float>* block,
                                                                       std::int32_t n, std::int32_t flags) {
    // Fills the block as a plain input, then replaces it with the environment's zero block unless
    // the side chain is both used and reported connected.
    wave::Input::process(block, n, flags);
    if (!(processor->usesSideChain() && processor->sideChainConnected.load(std::memory_order_relaxed)))
        publish(environment->getZeroBlock());
}

// Registers itself in the owner's channel list, and the destructor removes it again, so a Channel
// must not outlive its processor.
GenericPluginProcessor::Channel::Channel(GenericPluginProcessor* owner, std::int32_t channelIndex)
    : speakerCode(speakerCodeOf(owner->channelLayout, channelIndex)),
      connectedSideChainInput(new ConnectedSideChainInput(owner->environment, owner)), index(channelIndex),
      input(new wave::Input(owner->environment)), sideChainInput(new wave::Input(owner->environment)),
      processor(owner) {
    owner->channels.push_back(this);
}

GenericPluginProcessor::Channel::~Channel() {
    auto& list = processor->channels;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete input;
    delete sideChainInput;
    delete connectedSideChainInput;
}

// ---- construction ----

GenericPluginProcessor::GenericPluginProcessor(int layout)
    : GenericPluginBase(nullptr, layout), parameterCollection(this) {
    // collection points at the member parameterCollection and is valid only as long as this
    // processor lives.
    collection = &parameterCollection;
}

// teardown checks initialized and tornDown, so destroying a processor that was never initialized,
// or already torn down, frees nothing twice.
GenericPluginProcessor::~GenericPluginProcessor() {
    teardown();
}

std::int32_t GenericPluginProcessor::channelCountOfLayout(int layout) {
    // Layouts above stereo are not offered by this product; they fall back to stereo.
    return layout == 0 ? 1 : 2;
}

// Mono gives one code for any channel. Stereo maps channels 0 and 1 to fixed codes and any other
// index to 0.
std::int32_t GenericPluginProcessor::speakerCodeOf(int layout, std::int32_t channel) {
    if (layout == 0) return 256;
    static constexpr std::int32_t stereo[2] = {542, 1054};
    return channel >= 0 && channel < 2 ? stereo[channel] : 0;
}

std::int32_t* GenericPluginProcessor::getPlayStartCounter() {
    return shared().playStartCounter;
}

void GenericPluginProcessor::initialize() {
    // The flag is set before any work, so a repeated call does nothing.
    if (initialized) return;
    initialized = true;
    {
        ProcessorShared& s = shared();
        ILock::ScopedLock guard(s.lock);
        if (s.instanceCount++ == 0) {
            // The counter is looked up once per library; if the shared block cannot be opened,
            // stamps come from a counter local to this library.
            if (s.playStartCounter == nullptr) {
                void* block = openSharedMemory("QuorvantaProcess2", 32);
                s.playStartCounter = block != nullptr ? static_cast<std::int32_t*>(block) : &s.localCounter;
            }
            initSharedObjects();
        }
    }
    environment = new wave::Environment();
    environment->sampleRateChanged.setHandler(this, &GenericPluginProcessor::onSampleRateChanged);
    controllerMapping = new ControllerMapping();
    eventReceiver = createEventReceiver();
    midiDecoder = new MidiDecoder(eventReceiver);
    bypassProcessor = new BypassProcessor(this);
    // Negative configured counts give empty vectors. Every slot starts null, and the lock and
    // unlock loops in writeDisplayData skip null slots.
    audioSources.resize(static_cast<std::size_t>(std::max(numAudioSources, 0)), nullptr);
    // Holds numLevelSourcesPerChannel slots per channel plus the extras. Example: stereo with 2
    // per channel and 1 extra gives 5 slots.
    levelSources.resize(static_cast<std::size_t>(std::max(
                            getChannelCount() * numLevelSourcesPerChannel + numExtraLevelSources, 0)),
                        nullptr);
    spectrumSources.resize(static_cast<std::size_t>(std::max(numSpectrumSources, 0)), nullptr);
    // Only with MidiDisplayFlag does writeDisplayData append queued MIDI events to its output.
    if ((flags & MidiDisplayFlag) != 0) midiDisplayQueue = new LockFreeQueue<MidiEvent>(32, 32);
}

void GenericPluginProcessor::teardown() {
    // Runs at most once and only after initialize.
    if (!initialized || tornDown) return;
    tornDown = true;
    {
        ProcessorShared& s = shared();
        ILock::ScopedLock guard(s.lock);
        if (--s.instanceCount == 0) shutdownSharedObjects();
    }
    // Each helper is deleted and nulled. The decoder goes before the receiver it was built with,
    // and the environment begins shutdown before it is deleted.
    delete midiDisplayQueue;
    midiDisplayQueue = nullptr;
    delete bypassProcessor;
    bypassProcessor = nullptr;
    delete midiDecoder;
    midiDecoder = nullptr;
    delete eventReceiver;
    eventReceiver = nullptr;
    delete controllerMapping;
    controllerMapping = nullptr;
    if (environment != nullptr) environment->beginShutdown();
    delete environment;
    environment = nullptr;
}

AbstractMusicEventReceiver* GenericPluginProcessor::createEventReceiver() {
    // The receiver and its channel receiver are created here; teardown deletes the receiver
    // through eventReceiver.
    auto* receiver = new DefaultEventReceiver(this);
    receiver->setChannelReceiver(new DefaultChannelEventReceiver(this));
    return receiver;
}

void GenericPluginProcessor::setLatency(std::int32_t samples) {
    // Negative latency is stored as 0. Before initialize there is no bypass processor, so only the
    // stored value changes.
    latency.store(std::max(samples, 0), std::memory_order_relaxed);
    if (bypassProcessor != nullptr) bypassProcessor->prepareLatency(std::max(samples, 0));
}

void GenericPluginProcessor::onSampleRateChanged(void*) {
    // Bound to the environment's sampleRateChanged event in initialize; passes the change on to
    // every channel.
    sampleRateChanged();
}

void GenericPluginProcessor::sampleRateChanged() {
    for (Channel* c : channels) c->sampleRateChanged();
}

// ---- parameter owner ----

void GenericPluginProcessor::beginUpdate() {
    // Nesting count. While it is above zero, process and reset leave queued changes in the queue.
    updateDepth.fetch_add(1);
}

void GenericPluginProcessor::endUpdate() {
    updateDepth.fetch_sub(1);
}

void GenericPluginProcessor::parameterChanged(int index, float value, int changeFlags) {
    // The hook runs first, then the change is queued for the audio thread. Bit 0 of changeFlags
    // suppresses the adapter notification.
    parameterChangedHook(index, value, changeFlags);
    pushParameterChange(index, value);
    if ((changeFlags & 1) == 0 && processorAdapter != nullptr)
        processorAdapter->processorParameterChanged(index);
}

void GenericPluginProcessor::jumpToParameterValues() {
    // Jump and reset requests travel as records with reserved indices; when the queue is full, a
    // flag makes applyResyncRequests perform them instead.
    if (!parameterQueue.push(ParameterChange{JumpRequest, 0.0f})) jumpPending.store(true);
}

void GenericPluginProcessor::resetProcessing() {
    if (!parameterQueue.push(ParameterChange{ResetRequest, 0.0f})) resetPending.store(true);
}

bool GenericPluginProcessor::pushParameterChange(std::int32_t index, float value) {
    if (parameterQueue.push(ParameterChange{index, value})) return true;
    resyncPending.store(true);
    return false;
}

void GenericPluginProcessor::applyQueuedParameterChanges() {
    // Holds one update guard on eventForwarder for the whole batch while records are drained in
    // order.
    UpdatedObject::UpdateGuard guard(eventForwarder);
    ParameterChange change;
    while (parameterQueue.pop(change)) {
        if (change.index == JumpRequest) {
            environment->reset(2);
        } else if (change.index == ResetRequest) {
            environment->reset(0);
        } else if (AbstractPluginParameter* p = getParameter(change.index)) {
            p->applyValue(change.value);
            // While this record is applied, audioValueOf returns its queued value instead of
            // getValue().
            applyingIndex = change.index;
            applyingValue = change.value;
            audioParameterChanged(change.index);
            applyingIndex = -1;
        }
    }
    // Runs after the drain, so requests raised while the queue was full are served after every
    // record that did fit.
    applyResyncRequests();
}

void GenericPluginProcessor::applyResyncRequests() {
    // Records that did not fit the queue are replaced by a full copy: every value is applied
    // again, so none of the lost changes stays lost.
    if (resetPending.exchange(false)) environment->reset(0);
    if (jumpPending.exchange(false)) environment->reset(2);
    // Without a pending resync nothing more happens. Otherwise each non-null parameter from 0 to
    // count-1 is reapplied from getValue() and announced.
    if (!resyncPending.exchange(false)) return;
    const int count = getNumParameters();
    for (int i = 0; i < count; ++i) {
        if (AbstractPluginParameter* p = getParameter(i)) {
            p->applyValue(p->getValue());
            audioParameterChanged(i);
        }
    }
}

float GenericPluginProcessor::audioValueOf(int index, const AbstractPluginParameter* parameter) const {
    // applyingIndex is -1 outside a queued apply, so any real index then reads getValue().
    return index == applyingIndex ? applyingValue : parameter->getValue();
}

void GenericPluginProcessor::audioParameterChanged(int index) {
    // Every channel sees the change first; after that the MIDI-state and bypass parameters, when
    // set, are handled here.
    for (Channel* c : channels) c->parameterChanged(index);
    if (midiStateParameter != nullptr && index == midiStateParameter->index) {
        const std::int32_t state = static_cast<std::int32_t>(audioValueOf(index, midiStateParameter));
        // Notes are released only on the transition into MidiIgnore, not while MIDI stays ignored
        // or when it leaves that state.
        const bool becameIgnore = state == MidiIgnore && midiState != MidiIgnore;
        midiState = state;
        // Notes still down would never hear their note-off while MIDI is ignored. The decoder
        // forgets them too: a note-off of one of them after reception is back ends nothing.
        if (becameIgnore && eventReceiver != nullptr) {
            for (std::int32_t slot = 0; slot < AbstractMusicEventReceiver::SlotCount; ++slot) {
                if (AbstractChannelEventReceiver* r = eventReceiver->getSlotReceiver(slot)) r->allNotesOff();
            }
            if (midiDecoder != nullptr) midiDecoder->forgetNotes();
        }
    }
    if (bypassParameter != nullptr && index == bypassParameter->index) {
        const bool on = static_cast<std::int32_t>(audioValueOf(index, bypassParameter)) != 0;
        // bypassState follows the parameter. The bypass processor starts a transition only when
        // its own state differs, and leaving bypass also resets the environment.
        if (on != bypassState) {
            bypassState = on;
            if (on != bypassProcessor->isBypassed()) {
                const bool wasBypassed = bypassProcessor->isBypassed();
                bypassProcessor->startTransition(on);
                if (wasBypassed) environment->reset(0);
            }
        }
    }
}

// ---- audio thread ----

bool GenericPluginProcessor::isSilent(const float* const* buffers, std::int32_t count, std::int32_t frames) {
    // Null buffers count as silent, and any sample above 1e-7 in magnitude makes the whole set
    // non-silent. Zero channels or zero frames return true.
    for (std::int32_t c = 0; c < count; ++c) {
        const float* b = buffers[c];
        if (b == nullptr) continue;
        for (std::int32_t i = 0; i < frames; ++i) {
            if (std::fabs(b[i]) > 1e-7f) return false;
        }
    }
    return true;
}

LockFreeQueue<MidiEvent>* GenericPluginProcessor::prepareEvents(LockFreeQueue<MidiEvent>* queue,
                                                                std::int32_t) {
    // Passes the queue through unchanged; the frame count is not used here.
    return queue;
}

void GenericPluginProcessor::setInputBuffers(const float* const* inputs, std::int32_t inputCount,
                                             std::int32_t frames) {
    // When kind is 1, the channels' inputs are left as they are.
    if (kind == 1) return;
    const std::int32_t count = getChannelCount();
    auto inputAt = [&](std::int32_t i) -> const float* {
        return inputs != nullptr && i >= 0 && i < inputCount ? inputs[i] : nullptr;
    };
    for (Channel* c : channels) {
        if (c->index < 0 || c->index >= count) continue;
        const float* main = inputAt(c->index);
        // With a side chain, channel i's side input is host buffer i plus the channel count
        // (stereo: main 0 and 1, side 2 and 3). Without one, the side inputs reuse the main
        // buffer. A missing buffer is set with 0 frames.
        const float* side = usesSideChain() ? inputAt(c->index + count) : main;
        const std::int32_t n = std::max(frames, 0);
        c->input->setHostSamples(main, main != nullptr ? n : 0);
        c->sideChainInput->setHostSamples(side, side != nullptr ? n : 0);
        c->connectedSideChainInput->setHostSamples(side, side != nullptr ? n : 0);
    }
}

void GenericPluginProcessor::processChunk(const float** outputPointers, std::int32_t count,
                                          std::int32_t frames) {
    const std::int32_t channelCount = static_cast<std::int32_t>(channels.size());
    for (std::int32_t i = 0; i < count; ++i) {
        // Output indices beyond the channel list pass a null producer to pullOrZero.
        wave::Producer* out = i < channelCount ? channels[static_cast<std::size_t>(i)]->output : nullptr;
        outputPointers[i] = wave::pullOrZero(out, environment, frames)->data;
    }
}

void GenericPluginProcessor::reset() {
    // Clears the graph, the bypass state and the free-running beat position. Queued parameter
    // changes are applied unless an update is in progress.
    environment->reset(0);
    bypassProcessor->requestReset();
    bypassProcessor->updateLatencyDelays();
    beatPosition = 0.0;
    samplesSinceUpdate = 0;
    if (updateDepth.load() == 0) applyQueuedParameterChanges();
}

void GenericPluginProcessor::updateTransport(float hostTempo, double hostPosition, double, bool hostPlaying) {
    // Tempos within TransportTolerance of zero become 120.
    const float t = std::fabs(hostTempo) > TransportTolerance ? hostTempo : 120.0f;
    const float position = static_cast<float>(hostPosition);
    // When the host position has not moved and playback is stopped, the beat position runs on from
    // the samples counted since the last update and wraps into 0 to 256. Example: 48000 Hz, 120
    // BPM and 24000 samples add (1/60)/48000 × 24000 × 120 = 1 beat.
    if (std::fabs(position - lastHostPosition) <= TransportTolerance && !hostPlaying) {
        beatPosition += (1.0 / 60.0) / static_cast<double>(environment->getSampleRate()) *
                        (static_cast<double>(samplesSinceUpdate) * static_cast<double>(t));
        const double turns = beatPosition / 256.0;
        beatPosition = 256.0 * (turns - std::floor(turns));
    } else {
        beatPosition = hostPosition;
        if (hostPlaying && !playing) playbackStarted();
    }
    // Each update bumps the play-start counter. While playing, the new count goes into the upper
    // 32 bits of a stamp stored in the first slot holding -1; the fixed low word means a stamp
    // never equals -1. When stopped, every slot is cleared to -1.
    if (std::int32_t* counter = shared().playStartCounter) {
        const std::int32_t c = std::atomic_ref<std::int32_t>(*counter).fetch_add(1) + 1;
        if (hostPlaying) {
            const auto stamp = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32) | 0xFFFFFFFEull);
            for (auto& s : playStartStamps) {
                if (s.load() == -1) {
                    s.store(stamp);
                    break;
                }
            }
        } else {
            for (auto& s : playStartStamps) s.store(-1);
        }
    }
    tempo = t;
    lastHostPosition = position;
    playing = hostPlaying;
    transportUpdated = true;
    samplesSinceUpdate = 0;
}

void GenericPluginProcessor::writeDisplayData(std::ostream& stream) {
    // Keeps display-only processing on for the next second of audio.
    framesSinceFetch.store(0);
    // Every non-null source is locked before any section is written and unlocked only after all
    // sections are done.
    for (IAudioSource* source : audioSources)
        if (source != nullptr) source->lock();
    for (SpectrumSource* source : spectrumSources)
        if (source != nullptr) source->lock();
    for (IAudioSource* source : audioSources) writeAudioSourceSection(stream, source);
    for (ILevelSource* source : levelSources) writeLevelSourceSection(stream, source);
    for (SpectrumSource* source : spectrumSources) writeSpectrumSourceSection(stream, source);
    // For the capture buffer this hands the blocks just written back to the audio thread.
    for (SpectrumSource* source : spectrumSources)
        if (source != nullptr) source->unlock();
    for (IAudioSource* source : audioSources)
        if (source != nullptr) source->unlock();

    // Trailer after the sections: tempo, then every play-start stamp, then, with a display queue,
    // each event as a 1 byte followed by status, data1 and data2, closed by a 0 byte.
    BinaryDataWriter writer(&stream);
    writer.write(tempo);
    for (const auto& stamp : playStartStamps) writer.write(static_cast<std::int64_t>(stamp.load()));
    if (midiDisplayQueue != nullptr) {
        MidiEvent event;
        while (midiDisplayQueue->pop(event)) {
            writer.write(std::uint8_t(1));
            writer.write(event.message.status);
            writer.write(event.message.data1);
            writer.write(event.message.data2);
        }
        writer.write(std::uint8_t(0));
    }
}

void GenericPluginProcessor::readLevelRequests(std::istream& stream) {
    // Reads one flag byte per level slot in order, null slots included, so the stream must follow
    // the slot count. A failed read stops at once. Bits 0 and 1 each request one action.
    BinaryDataReader reader(&stream);
    for (ILevelSource* source : levelSources) {
        const std::uint8_t flags = reader.readByte();
        if (!reader.ok()) return;
        if (source == nullptr) continue;
        if ((flags & 1) != 0) source->requestLevelAction1();
        if ((flags & 2) != 0) source->requestLevelAction2();
    }
}

void GenericPluginProcessor::deliverMidi(const MidiEvent& event) {
    // Ordinary events go to the decoder. Wildcard events release notes instead, with -1 passed in
    // place of the channel or key. Example: EveryKey on status 0x93 releases on channel 3 for
    // every key.
    if (event.wildcard == 0) {
        midiDecoder->receive(event.message);
        return;
    }
    const std::int32_t channel = (event.wildcard & MidiEvent::EveryChannel) != 0 ? -1 : event.message.status & 0x0F;
    const std::int32_t key = (event.wildcard & MidiEvent::EveryKey) != 0 ? -1 : event.message.data1 & 0x7F;
    midiDecoder->releaseNotes(channel, key, event.message.data2);
}

void GenericPluginProcessor::process(const float* const* inputs, std::int32_t inputCount,
                                     float* const* outputs, std::int32_t outputCount, std::int32_t frames,
                                     std::int32_t* silenceFlags) {
    // A negative frame count is processed as an empty block.
    frames = std::max(frames, 0);
    std::int32_t fetched = framesSinceFetch.load();
    // Adds the frames with a compare-exchange loop capped at MaxFramesSinceFetch, so the count
    // cannot overflow between fetches. Display processing stays active while fewer frames than the
    // sample rate, about one second, have passed since writeDisplayData.
    while (!framesSinceFetch.compare_exchange_weak(
        fetched, static_cast<std::int32_t>(
                     std::min<std::int64_t>(std::int64_t(fetched) + frames, MaxFramesSinceFetch)))) {
    }
    fetched = framesSinceFetch.load();
    environment->setDisplayActive(static_cast<float>(fetched) < environment->getSampleRate());

    samplesSinceUpdate += frames;
    // Held until process returns, so it covers parameter application and every chunk.
    DenormalGuard denormals;

    // Reset for each block; the adapter hears of it at the end only if a MIDI event was delivered.
    lastController = -1;
    if (updateDepth.load() == 0) applyQueuedParameterChanges();
    if (transportUpdated) {
        transportChanged(tempo, static_cast<float>(beatPosition));
        transportUpdated = false;
    }

    // Channel count is limited by the outputs supplied, the layout and MaxChannels; a null outputs
    // array processes none.
    const std::int32_t channelCount =
        std::clamp(std::min(outputs != nullptr ? outputCount : 0, getChannelCount()), 0, MaxChannels);
    // A chunk longer than the graph's blocks would overrun them.
    auto chunkLimit = [this]() { return std::clamp(getMaxChunkSize(), 1, environment->getMaxBlockSize()); };
    std::int32_t maxChunk = chunkLimit();
    setInputBuffers(inputs, inputCount, frames);
    // Host inputs are kept for the first channels; past inputCount, past the layout, or when kind
    // is 1 the entry is null.
    for (std::int32_t i = 0; i < MaxChannels; ++i) {
        currentInputs[i] =
            kind != 1 && inputs != nullptr && i < inputCount && i < getChannelCount() ? inputs[i] : nullptr;
    }
    // Starts at 3 when the host flags the input silent, else 0. The bypass processor updates it
    // per chunk, and the final value goes back to silenceFlags.
    std::int32_t work = silenceFlags != nullptr && (*silenceFlags & SilentInput) != 0 ? 3 : 0;
    LockFreeQueue<MidiEvent>* queue = prepareEvents(&midiEventQueue, frames);

    bool delivered = false;
    MidiEvent event;
    std::int32_t p = 0;
    // Events are taken one at a time: audio up to the event's offset is processed in chunks of at
    // most maxChunk, then the event is delivered. Unless an update is in progress, queued changes
    // then apply and the limit is re-read. Example: 512 frames, maxChunk 128, one event at 200
    // gives chunks 0–128 and 128–200, the event, then 200–328, 328–456 and 456–512.
    while (p < frames) {
        const bool pending = queue != nullptr && queue->pop(event);
        const std::int32_t end = pending ? std::min(frames, event.offset) : frames;
        while (p < end) {
            const std::int32_t n = std::min(maxChunk, end - p);
            bypassProcessor->process(currentInputs, outputs, channelCount, p, n, &work);
            p += n;
        }
        if (!pending) break;
        deliverMidi(event);
        delivered = true;
        if (updateDepth.load() == 0) {
            applyQueuedParameterChanges();
            maxChunk = chunkLimit();
        }
    }
    if (silenceFlags != nullptr) *silenceFlags = work;
    // Events still queued once every frame is processed are delivered now, so none carries over
    // into the next block.
    while (queue != nullptr && queue->pop(event)) {
        deliverMidi(event);
        delivered = true;
    }
    if (delivered && processorAdapter != nullptr) processorAdapter->controllerReceived(lastController);
}
