#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Property.h"

class GenericPluginProcessor;

// One 3-byte MIDI channel or system message.
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// The element of the processor's MIDI queues: a message and its sample offset within the host
// block it arrived with. A note-off may stand for many (a host's "every key" or "every
// channel"): `wildcard` then says which of its key and channel are placeholders, and the
// processor expands it into note-offs for exactly the notes held when it is delivered, so one
// host event is one queue record however many notes it ends.
struct MidiEvent {
    static constexpr std::uint8_t EveryKey = 1;
    static constexpr std::uint8_t EveryChannel = 2;

    MidiEvent() = default;
    MidiEvent(MidiMessage message, std::int32_t offset, std::uint8_t wildcard = 0)
        : message(message), wildcard(wildcard), offset(offset) {}

    MidiMessage message;
    std::uint8_t wildcard = 0;
    std::int32_t offset = 0;
};
static_assert(sizeof(MidiEvent) == 8, "MIDI events are 8-byte queue records");

class MidiMessageReceiver {
public:
    virtual ~MidiMessageReceiver() = default;
    virtual void receive(const MidiMessage& message) = 0;
};

// Hears the decoded channel events of a channel event receiver, on the audio thread. Values are
// scaled to 0..1 (pitch bend -0.5..+0.5).
class MidiListener {
public:
    virtual ~MidiListener() = default;
    virtual void channelAftertouch(float value) = 0;
    virtual void polyAftertouch(std::int32_t key, float value) = 0;
    virtual void controlChange(std::int32_t controller, std::int32_t raw, float value) = 0;
    virtual void modWheel(float value) = 0;
    virtual void noteOff(std::int32_t key, float velocity) = 0;
    virtual void noteOn(std::int32_t key, float velocity) = 0;
    virtual void pitchBend(float value) = 0;
};

// Receives the decoded events of one MIDI channel (or of all of them) and fans each out to its
// listeners in the order they were added. Listeners are added and removed on the main thread
// while no block is processed; they are not owned. The base note calls also count, per key, the
// notes that are down, so that all notes off can release exactly those.
class AbstractChannelEventReceiver {
public:
    static constexpr std::int32_t KeyCount = 128;

    virtual ~AbstractChannelEventReceiver() = default;
    virtual void rawMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    virtual void channelAftertouch(float value);
    virtual void polyAftertouch(std::int32_t key, float value);
    virtual void controlChange(std::int32_t controller, std::int32_t raw, float value);
    virtual void noteOff(std::int32_t key, float velocity);
    virtual void noteOn(std::int32_t key, float velocity);
    virtual void pitchBend(float value);
    virtual void programChange(std::int32_t bank, std::int32_t program);
    // All notes off (controller 123, or MIDI switched off): one noteOff (velocity 0) for every
    // note still down, as often as it was struck, so whatever counts notes comes back to none
    // held and every envelope they hold is released. Audio thread.
    virtual void allNotesOff();

    // How many notes of `key` are down (0 outside 0..127).
    std::int32_t heldCount(std::int32_t key) const {
        return key >= 0 && key < KeyCount ? heldKeys[key] : 0;
    }

    void addListener(MidiListener* listener);
    void removeListener(MidiListener* listener);

    std::vector<MidiListener*> listeners;
    // Note-ons not yet ended, per key; saturates instead of wrapping.
    std::uint16_t heldKeys[KeyCount] = {};
};

// Told of system messages; only a system reset is passed on.
class SystemEventReceiver {
public:
    virtual ~SystemEventReceiver() = default;
    virtual void systemReset() = 0;
};

// Told when the receiver of a slot is replaced.
class ChannelSlotListener {
public:
    virtual ~ChannelSlotListener() = default;
    virtual void receiverReplaced(std::int32_t slot, AbstractChannelEventReceiver* receiver) = 0;
};

// The receivers a MIDI decoder drives: one for system messages and 17 channel slots. Slot 0
// (omni) gets the messages of every channel, slot c + 1 those of MIDI channel c. Receivers are
// not owned here.
class AbstractMusicEventReceiver {
public:
    static constexpr std::int32_t SlotCount = 17;

    struct Slot {
        AbstractChannelEventReceiver* receiver = nullptr;
        ChannelSlotListener* listener = nullptr;
    };

    virtual ~AbstractMusicEventReceiver() = default;

    // Slot numbers outside 0..16 are ignored.
    void setSlotReceiver(std::int32_t slot, AbstractChannelEventReceiver* receiver);
    AbstractChannelEventReceiver* getSlotReceiver(std::int32_t slot) const {
        return slot >= 0 && slot < SlotCount ? slots[slot].receiver : nullptr;
    }

    SystemEventReceiver* systemReceiver = nullptr;
    Slot slots[SlotCount];
};

// The processor's event receiver: one owned channel receiver, kept in the slot that the
// `channel` property chooses (0 omni, 1..16 a single MIDI channel). Main thread.
class DefaultEventReceiver : public AbstractMusicEventReceiver, public PropertyOwner {
public:
    explicit DefaultEventReceiver(GenericPluginProcessor* processor);
    ~DefaultEventReceiver() override;

    // Takes ownership of `receiver` and puts it in the current channel's slot; the previous
    // receiver is deleted.
    void setChannelReceiver(AbstractChannelEventReceiver* receiver);
    AbstractChannelEventReceiver* getChannelReceiver() const { return channelReceiver; }

    void propertyChanged(AbstractProperty* property) override;

    // Out-of-range values fall back to omni.
    Property<std::int32_t> channel{this, 0};
    AbstractChannelEventReceiver* channelReceiver = nullptr;
    std::int32_t previousSlot = 0;
    GenericPluginProcessor* processor;
};

// Turns channel events into the processor's reactions: note hooks, program-change requests to
// the adapter and controller changes through the processor's controller map. Audio thread.
class DefaultChannelEventReceiver : public AbstractChannelEventReceiver {
public:
    explicit DefaultChannelEventReceiver(GenericPluginProcessor* owner) : processor(owner) {}

    void controlChange(std::int32_t controller, std::int32_t raw, float value) override;
    void noteOff(std::int32_t key, float velocity) override;
    void noteOn(std::int32_t key, float velocity) override;
    void programChange(std::int32_t bank, std::int32_t program) override;

    GenericPluginProcessor* processor;
};

// Decodes 3-byte messages into calls on the receivers of a music event receiver, keeping a bank
// number per slot for program changes. A message that starts with a data byte continues the
// last channel message's status (running status). It counts the notes down per channel and key:
// a note-off for a key that is not down on its channel reaches no receiver. Audio thread;
// allocates nothing.
class MidiDecoder : public MidiMessageReceiver {
public:
    explicit MidiDecoder(AbstractMusicEventReceiver* receiver) : eventReceiver(receiver) {}

    void receive(const MidiMessage& message) override;
    // Note-offs (status 0x80 | channel, the key, the velocity byte) for every note held on
    // `channel` (-1: on any channel) with `key` (-1: any key), each as often as it was struck.
    void releaseNotes(std::int32_t channel, std::int32_t key, std::uint8_t velocity);
    // Forgets every note down without telling any receiver: for when the receivers ended them
    // themselves (MIDI reception switched off).
    void forgetNotes();
    // How many notes of `key` are down on MIDI channel `channel` (0..15) as this decoder saw them.
    std::int32_t heldCount(std::int32_t channel, std::int32_t key) const {
        return channel >= 0 && channel < 16 && key >= 0 && key < 128 ? held[channel][key] : 0;
    }

    std::int32_t banks[AbstractMusicEventReceiver::SlotCount] = {};
    AbstractMusicEventReceiver* eventReceiver;
    // Status of the last channel message, 0 when none is running.
    std::uint8_t runningStatus = 0;

private:
    void decode(std::int32_t slot, const MidiMessage& message);
    void countNotes(const MidiMessage& message);
    // Whether the message is a note-off (or a note-on of velocity 0) for a key not down on its
    // channel.
    bool endsNoNote(const MidiMessage& message) const;

    // Notes down per channel and key; saturates instead of wrapping.
    std::uint16_t held[16][128] = {};
};
