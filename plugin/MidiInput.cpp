/*
 * Turns a stream of MIDI messages into calls on per-channel receivers. MidiDecoder::receive
 * resolves running status, drops system messages after an optional reset, counts held notes per
 * channel and key, and discards note-offs for keys that are not held. It then decodes each channel
 * message twice: once for the omni slot 0 and once for slot channel+1. The channel receivers count
 * held keys and fan events out to their listeners. DefaultChannelEventReceiver also routes
 * controllers through the processor's controller mapping and notes to the processor.
 * DefaultEventReceiver owns one channel receiver and moves it between slots when its channel
 * property changes.
 */
#include "plugin/MidiInput.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "plugin/ControllerMapping.h"
#include "plugin/GenericPluginProcessor.h"
#include "plugin/parameters/AbstractPluginParameter.h"

// Ignored by default; the decoder hands every incoming message to the omni slot's receiver here,
// before running status is resolved and before system messages are filtered out.
void AbstractChannelEventReceiver::rawMessage(std::uint8_t, std::uint8_t, std::uint8_t) {}

void AbstractChannelEventReceiver::channelAftertouch(float value) {
    for (MidiListener* l : listeners) l->channelAftertouch(value);
}

void AbstractChannelEventReceiver::polyAftertouch(std::int32_t key, float value) {
    for (MidiListener* l : listeners) l->polyAftertouch(key, value);
}

// Controller 1 reaches each listener twice: first as controlChange, then as modWheel.
void AbstractChannelEventReceiver::controlChange(std::int32_t controller, std::int32_t raw, float value) {
    for (MidiListener* l : listeners) {
        l->controlChange(controller, raw, value);
        if (controller == 1) l->modWheel(value);
    }
}

void AbstractChannelEventReceiver::noteOff(std::int32_t key, float velocity) {
    // Keys outside 0..KeyCount-1 still reach the listeners but are not counted; the count never
    // goes below zero.
    if (key >= 0 && key < KeyCount && heldKeys[key] > 0) --heldKeys[key];
    for (MidiListener* l : listeners) l->noteOff(key, velocity);
}

void AbstractChannelEventReceiver::noteOn(std::int32_t key, float velocity) {
    // The count saturates at UINT16_MAX instead of wrapping, so allNotesOff sends at most that
    // many note-offs for a key.
    if (key >= 0 && key < KeyCount && heldKeys[key] < UINT16_MAX) ++heldKeys[key];
    for (MidiListener* l : listeners) l->noteOn(key, velocity);
}

void AbstractChannelEventReceiver::pitchBend(float value) {
    for (MidiListener* l : listeners) l->pitchBend(value);
}

void AbstractChannelEventReceiver::programChange(std::int32_t, std::int32_t) {}

// Example: a key struck twice has a count of 2, so two noteOff(key, 0) calls go through the
// virtual noteOff. The count is then forced to zero even if an override did not lower it.
void AbstractChannelEventReceiver::allNotesOff() {
    for (std::int32_t key = 0; key < KeyCount; ++key) {
        // The count is taken first: an override of noteOff that skips the base must not make
        // this loop forever.
        const std::uint16_t held = heldKeys[key];
        for (std::uint16_t n = 0; n < held; ++n) noteOff(key, 0.0f);
        heldKeys[key] = 0;
    }
}

void AbstractChannelEventReceiver::addListener(MidiListener* listener) {
    // Null is dropped, but duplicates are kept: a listener added twice hears every event twice,
    // and removeListener removes every copy.
    if (listener != nullptr) listeners.push_back(listener);
}

void AbstractChannelEventReceiver::removeListener(MidiListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void AbstractMusicEventReceiver::setSlotReceiver(std::int32_t slot, AbstractChannelEventReceiver* receiver) {
    // Out-of-range slots are ignored. The slot's listener, if any, is told about the new receiver,
    // and that includes null.
    if (slot < 0 || slot >= SlotCount) return;
    slots[slot].receiver = receiver;
    if (slots[slot].listener != nullptr) slots[slot].listener->receiverReplaced(slot, receiver);
}

DefaultEventReceiver::DefaultEventReceiver(GenericPluginProcessor* owner) : processor(owner) {}

DefaultEventReceiver::~DefaultEventReceiver() {
    // The default receiver owns its channel receiver; setChannelReceiver deletes the previous one
    // unless it is the same object.
    delete channelReceiver;
}

void DefaultEventReceiver::setChannelReceiver(AbstractChannelEventReceiver* receiver) {
    if (receiver == channelReceiver) return;
    delete channelReceiver;
    channelReceiver = receiver;
    // The new receiver takes over the slot the old one occupied.
    setSlotReceiver(previousSlot, receiver);
}

void DefaultEventReceiver::propertyChanged(AbstractProperty* property) {
    if (property != &channel) return;
    const std::int32_t wanted = channel.get();
    // A channel value outside 0..SlotCount-1 falls back to slot 0. Example: going from slot 2 to
    // channel 5 clears slot 2 only if it still holds this receiver, then installs it in slot 5.
    const std::int32_t slot = wanted >= 0 && wanted < SlotCount ? wanted : 0;
    if (slot == previousSlot) return;
    if (getSlotReceiver(previousSlot) == channelReceiver) setSlotReceiver(previousSlot, nullptr);
    setSlotReceiver(slot, channelReceiver);
    previousSlot = slot;
}

void DefaultChannelEventReceiver::controlChange(std::int32_t controller, std::int32_t raw, float value) {
    // Recorded for every controller, mapped or not, before the mapping is consulted.
    processor->lastController = controller;
    const ControllerMapping* map = processor->getControllerMapping();
    // Entries at or above AdditionalTargetBase index additionalMidiTargets. Lower non-negative
    // entries below the parameter count are parameter indices, and any other entry drives nothing.
    const std::int32_t e = map != nullptr ? map->entry(controller) : ControllerMapping::Unmapped;
    if (e >= ControllerMapping::AdditionalTargetBase) {
        const std::int32_t k = e - ControllerMapping::AdditionalTargetBase;
        if (k < static_cast<std::int32_t>(processor->additionalMidiTargets.size())) {
            ValueAssignable<float>* target = processor->additionalMidiTargets[static_cast<std::size_t>(k)];
            if (target != nullptr) target->assign(value, processor);
        }
    } else if (e >= 0 && e < processor->getNumParameters()) {
        // The 0..1 controller value is converted into the parameter's own range and then stored
        // with flags 0.
        if (AbstractPluginParameter* p = processor->getParameter(e)) p->setValue(p->fromNormalized(value), 0);
    }
    AbstractChannelEventReceiver::controlChange(controller, raw, value);
}

void DefaultChannelEventReceiver::noteOff(std::int32_t key, float velocity) {
    // The processor hears the note before the listeners do and before the held count changes.
    processor->noteOff(key, velocity);
    AbstractChannelEventReceiver::noteOff(key, velocity);
}

void DefaultChannelEventReceiver::noteOn(std::int32_t key, float velocity) {
    processor->noteOn(key, velocity);
    AbstractChannelEventReceiver::noteOn(key, velocity);
}

void DefaultChannelEventReceiver::programChange(std::int32_t bank, std::int32_t program) {
    if (processor->processorAdapter != nullptr) processor->processorAdapter->programChange(bank, program);
}

void MidiDecoder::receive(const MidiMessage& message) {
    if (eventReceiver == nullptr) return;
    if (AbstractChannelEventReceiver* omni = eventReceiver->getSlotReceiver(0))
        omni->rawMessage(message.status, message.data1, message.data2);
    const std::int32_t status = message.status;
    if (status >= 0xF0) {
        // System common messages end a running status; real-time messages (0xF8 up) do not.
        if (status < 0xF8) runningStatus = 0;
        if (status == 0xFF && eventReceiver->systemReceiver != nullptr)
            eventReceiver->systemReceiver->systemReset();
        return;
    }
    MidiMessage decoded = message;
    if (status < 0x80) {
        // Running status: the bytes are data of the last channel message's status.
        if (runningStatus == 0) return;
        // Example: after status 0x90, a message with status 0x3C and data1 0x40 is reshaped to
        // status 0x90, data1 0x3C and data2 0x40. The message's own third byte is dropped.
        decoded = MidiMessage{runningStatus, message.status, message.data1};
    } else {
        runningStatus = message.status;
    }
    // A note-off for a key that is not down on its channel ends no note: no receiver hears it,
    // so it cannot end the note of another key, nor that of its key on another channel.
    if (endsNoNote(decoded)) return;
    // Counting happens before decoding, so a receiver that answers a note already sees it counted.
    countNotes(decoded);
    decode(0, decoded);
    // Example: status 0x93 (channel 3) is decoded for slot 0 and then for slot 4.
    decode((decoded.status & 0x0F) + 1, decoded);
}

void MidiDecoder::countNotes(const MidiMessage& message) {
    const std::int32_t channel = message.status & 0x0F;
    const std::int32_t key = message.data1 & 0x7F;
    std::uint16_t& count = held[channel][key];
    switch (message.status & 0xF0) {
    case 0x90:
        // A note-on with velocity zero falls through and is counted as a note-off.
        if ((message.data2 & 0x7F) != 0) {
            if (count < UINT16_MAX) ++count;
            break;
        }
        [[fallthrough]];
    case 0x80:
        if (count > 0) --count;
        break;
    case 0xB0:
        // All notes off: a channel's own receiver ends the notes of its channel, the omni
        // receiver those of every channel, and their later note-offs end nothing.
        if (key == 123) {
            // Here `key` is data1, that is, the controller number.
            if (eventReceiver->getSlotReceiver(0) != nullptr)
                forgetNotes();
            else
                std::fill(std::begin(held[channel]), std::end(held[channel]), std::uint16_t(0));
        }
        break;
    default:
        break;
    }
}

bool MidiDecoder::endsNoNote(const MidiMessage& message) const {
    const std::int32_t type = message.status & 0xF0;
    const bool noteOff = type == 0x80 || (type == 0x90 && (message.data2 & 0x7F) == 0);
    return noteOff && held[message.status & 0x0F][message.data1 & 0x7F] == 0;
}

void MidiDecoder::forgetNotes() {
    for (auto& channel : held) std::fill(std::begin(channel), std::end(channel), std::uint16_t(0));
}

void MidiDecoder::releaseNotes(std::int32_t channel, std::int32_t key, std::uint8_t velocity) {
    // A negative channel or key means all of them, and values that are too large are clamped to 15
    // and 127. Example: releaseNotes(-1, 60, 64) sends key 60 off on all 16 channels, once per
    // held count. Each resend passes endsNoNote and lowers the count in countNotes.
    const std::int32_t firstChannel = channel < 0 ? 0 : std::min(channel, 15);
    const std::int32_t lastChannel = channel < 0 ? 15 : firstChannel;
    const std::int32_t firstKey = key < 0 ? 0 : std::min(key, 127);
    const std::int32_t lastKey = key < 0 ? 127 : firstKey;
    for (std::int32_t c = firstChannel; c <= lastChannel; ++c) {
        for (std::int32_t k = firstKey; k <= lastKey; ++k) {
            // Each note-off takes one count down; the count is read first so that the loop ends
            // even if a receiver strikes notes in answer.
            for (std::uint16_t n = held[c][k]; n > 0; --n)
                receive(MidiMessage{static_cast<std::uint8_t>(0x80 | c), static_cast<std::uint8_t>(k),
                                    static_cast<std::uint8_t>(velocity & 0x7F)});
        }
    }
}

void MidiDecoder::decode(std::int32_t slot, const MidiMessage& message) {
    AbstractChannelEventReceiver* r = eventReceiver->getSlotReceiver(slot);
    if (r == nullptr) return;
    constexpr float scale = 1.0f / 127.0f;
    // Data bytes are 7-bit; a stray high bit is not part of the value.
    const std::int32_t d1 = message.data1 & 0x7F;
    const std::int32_t d2 = message.data2 & 0x7F;
    // Each slot keeps its own bank. Controller 0 sets bits 7..13 and controller 32 sets bits 0..6.
    // Example: MSB 2 then LSB 5 gives 2*128 = 256, then (256 & 0x3F80) + 5 = 261.
    std::int32_t& bank = banks[slot];
    switch (message.status & 0xF0) {
    case 0x80:
        r->noteOff(d1, static_cast<float>(d2) * scale);
        break;
    case 0x90:
        if (d2 == 0)
            r->noteOff(d1, 0.0f);
        else
            r->noteOn(d1, static_cast<float>(d2) * scale);
        break;
    case 0xA0:
        r->polyAftertouch(d1, static_cast<float>(d2) * scale);
        break;
    case 0xB0:
        if (d1 == 0)
            bank = d2 * 128 + (bank & 0x7F);
        else if (d1 == 32)
            bank = (bank & 0x3F80) + d2;
        else if (d1 == 123)
            r->allNotesOff();
        else
            r->controlChange(d1, d2, static_cast<float>(d2) * scale);
        break;
    case 0xC0:
        r->programChange(bank, d1);
        break;
    case 0xD0:
        // For channel aftertouch the pressure value is in data1.
        r->channelAftertouch(static_cast<float>(d1) * scale);
        break;
    case 0xE0:
        // The LSB (data1) and MSB (data2) form 0..16383, which maps to -0.5..+0.5. The centre
        // value 8192 gives about +0.00003, not exactly zero.
        r->pitchBend(static_cast<float>(d2 * 128 + d1) / 16383.0f - 0.5f);
        break;
    default:
        break;
    }
}
