#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessorTestSupport.h"
#include "plugin/MidiInput.h"

using namespace testproc;

namespace {

// Writes every call as text, e.g. "on 60 0.5", so cases compare as strings.
class RecordingChannelReceiver : public AbstractChannelEventReceiver {
public:
    void channelAftertouch(float v) override { add("at " + num(v)); }
    void polyAftertouch(std::int32_t k, float v) override { add("pat " + std::to_string(k) + " " + num(v)); }
    void controlChange(std::int32_t c, std::int32_t raw, float v) override {
        add("cc " + std::to_string(c) + " " + std::to_string(raw) + " " + num(v));
    }
    // The base keeps the per-key note count that all notes off releases.
    void noteOff(std::int32_t k, float v) override {
        add("off " + std::to_string(k) + " " + num(v));
        AbstractChannelEventReceiver::noteOff(k, v);
    }
    void noteOn(std::int32_t k, float v) override {
        add("on " + std::to_string(k) + " " + num(v));
        AbstractChannelEventReceiver::noteOn(k, v);
    }
    void pitchBend(float v) override { add("pb " + num(v)); }
    void programChange(std::int32_t bank, std::int32_t program) override {
        add("pc " + std::to_string(bank) + " " + std::to_string(program));
    }

    static std::string num(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.5f", static_cast<double>(v));
        return text;
    }
    void add(const std::string& s) { calls.push_back(s); }
    std::vector<std::string> calls;
};

struct SystemRecorder : SystemEventReceiver {
    void systemReset() override { ++resets; }
    int resets = 0;
};

struct DecoderFixture {
    AbstractMusicEventReceiver receivers;
    RecordingChannelReceiver omni;
    RecordingChannelReceiver channel5; // slot 6
    SystemRecorder system;
    MidiDecoder decoder{&receivers};
    DecoderFixture() {
        receivers.setSlotReceiver(0, &omni);
        receivers.systemReceiver = &system;
    }
    void send(std::vector<MidiMessage> messages) {
        for (const MidiMessage& m : messages) decoder.receive(m);
    }
};

struct ListenerLog : MidiListener {
    void channelAftertouch(float) override { calls.push_back("at"); }
    void polyAftertouch(std::int32_t, float) override { calls.push_back("pat"); }
    void controlChange(std::int32_t c, std::int32_t, float) override {
        calls.push_back("cc" + std::to_string(c));
    }
    void modWheel(float) override { calls.push_back("wheel"); }
    void noteOff(std::int32_t, float) override { calls.push_back("off"); }
    void noteOn(std::int32_t, float) override { calls.push_back("on"); }
    void pitchBend(float) override { calls.push_back("pb"); }
    std::vector<std::string> calls;
};

} // namespace

TEST(MidiDecoderTest, ChannelMessagesDecodeIntoReceiverCalls) {
    struct Case {
        std::vector<MidiMessage> messages;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{{0x90, 60, 127}}, {"on 60 1.00000"}},
        {{{0x90, 60, 127}, {0x90, 60, 0}}, {"on 60 1.00000", "off 60 0.00000"}}, // note on with velocity 0 is a note off
        {{{0x93, 61, 127}, {0x83, 61, 64}}, {"on 61 1.00000", "off 61 0.50394"}},
        // A note-off for a key not down on its channel ends nothing and is not heard: not of a
        // key never struck, nor of another key, nor of the key struck on another channel.
        {{{0x80, 60, 0}, {0x90, 60, 0}}, {}},
        {{{0x90, 60, 127}, {0x80, 61, 0}, {0x80, 60, 0}}, {"on 60 1.00000", "off 60 0.00000"}},
        {{{0x90, 60, 127}, {0x85, 60, 0}, {0x95, 60, 0}, {0x80, 60, 0}}, {"on 60 1.00000", "off 60 0.00000"}},
        {{{0xA0, 62, 127}}, {"pat 62 1.00000"}},
        {{{0xB0, 7, 127}}, {"cc 7 127 1.00000"}},
        {{{0xB0, 123, 0}}, {}}, // all notes off with none down: no call, no controller change
        // Key 0 is an ordinary key.
        {{{0x90, 0, 127}, {0x80, 0, 0}}, {"on 0 1.00000", "off 0 0.00000"}},
        // All notes off ends each note still down, as often as it was struck, and only those.
        {{{0x90, 60, 127}, {0x90, 60, 127}, {0x91, 0, 127}, {0x90, 64, 127}, {0x80, 64, 0}, {0xB0, 123, 0}},
         {"on 60 1.00000", "on 60 1.00000", "on 0 1.00000", "on 64 1.00000", "off 64 0.00000", "off 0 0.00000",
          "off 60 0.00000", "off 60 0.00000"}},
        // A second all notes off finds nothing left; a stray note-off does not go below none.
        {{{0x80, 5, 0}, {0x90, 5, 127}, {0xB0, 123, 0}, {0xB0, 123, 0}}, {"on 5 1.00000", "off 5 0.00000"}},
        // All notes off on one channel ends the notes of every channel for the omni receiver;
        // a note-off from before it then ends nothing struck since.
        {{{0x93, 64, 127}, {0xB0, 123, 0}, {0x90, 64, 127}, {0x83, 64, 0}},
         {"on 64 1.00000", "off 64 0.00000", "on 64 1.00000"}},
        {{{0xB0, 0, 2}, {0xB0, 32, 5}, {0xC0, 3, 0}}, {"pc 261 3"}},
        {{{0xB0, 32, 5}, {0xB0, 0, 2}, {0xC0, 4, 0}}, {"pc 261 4"}},
        {{{0xC0, 9, 0}}, {"pc 0 9"}},
        {{{0xD0, 127, 0}}, {"at 1.00000"}},
        {{{0xE0, 0x00, 0x40}}, {"pb 0.00003"}},
        {{{0xE0, 0x00, 0x00}}, {"pb -0.50000"}},
        {{{0xE0, 0x7F, 0x7F}}, {"pb 0.50000"}},
        // Running status: data bytes continue the last channel status.
        {{{0x90, 60, 100}, {62, 100, 0}, {60, 0, 0}}, {"on 60 0.78740", "on 62 0.78740", "off 60 0.00000"}},
        // A note-off that ends nothing still sets the running status.
        {{{0x90, 60, 100}, {0x80, 61, 0}, {60, 0, 0}}, {"on 60 0.78740", "off 60 0.00000"}},
        // A real-time byte keeps the running status, a system common message ends it.
        {{{0xB0, 7, 1}, {0xF8, 0, 0}, {7, 2, 0}, {0xF2, 0, 0}, {7, 3, 0}},
         {"cc 7 1 0.00787", "cc 7 2 0.01575"}},
        {{{0x40, 1, 2}}, {}}, // data without any status
        {{{0xF0, 1, 2}, {0xFE, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        DecoderFixture f;
        f.send(c.messages);
        EXPECT_EQ(f.omni.calls, c.calls) << static_cast<int>(c.messages[0].status);
    }
}

TEST(MidiDecoderTest, SlotsReceiveTheirChannelAndKeepTheirOwnBank) {
    DecoderFixture f;
    f.receivers.setSlotReceiver(6, &f.channel5);
    f.send({{0x95, 60, 127}, {0x94, 61, 127}});
    EXPECT_EQ(f.omni.calls, (std::vector<std::string>{"on 60 1.00000", "on 61 1.00000"}));
    EXPECT_EQ(f.channel5.calls, (std::vector<std::string>{"on 60 1.00000"}));

    // A bank select on channel 1 changes only the omni bank and channel 1's slot.
    f.send({{0xB1, 0, 1}, {0xC5, 7, 0}});
    EXPECT_EQ(f.omni.calls.back(), "pc 128 7");
    EXPECT_EQ(f.channel5.calls.back(), "pc 0 7");

    f.send({{0xFF, 0, 0}});
    EXPECT_EQ(f.system.resets, 1);
}

TEST(MidiDecoderTest, ListenersHearEveryEventAndTheModWheel) {
    AbstractChannelEventReceiver receiver;
    ListenerLog a;
    ListenerLog b;
    receiver.addListener(&a);
    receiver.addListener(&b);
    AbstractMusicEventReceiver receivers;
    receivers.setSlotReceiver(0, &receiver);
    MidiDecoder decoder(&receivers);
    for (MidiMessage m : std::vector<MidiMessage>{{0x90, 1, 1},
                                                  {0x80, 1, 1},
                                                  {0xA0, 1, 1},
                                                  {0xB0, 1, 9},
                                                  {0xB0, 2, 9},
                                                  {0xD0, 1, 0},
                                                  {0xE0, 0, 0}})
        decoder.receive(m);
    const std::vector<std::string> expected = {"on", "off", "pat", "cc1", "wheel", "cc2", "at", "pb"};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);
    receiver.removeListener(&a);
    decoder.receive({0x90, 1, 1});
    EXPECT_EQ(a.calls.size(), expected.size());
}

TEST(MidiDecoderTest, DefaultReceiverFollowsItsChannelProperty) {
    struct SlotLog : ChannelSlotListener {
        void receiverReplaced(std::int32_t slot, AbstractChannelEventReceiver* r) override {
            events.push_back({slot, r != nullptr});
        }
        std::vector<std::pair<std::int32_t, bool>> events;
    } slotLog;
    TestProcessor p;
    auto* receiver = static_cast<DefaultEventReceiver*>(p.getEventReceiver());
    AbstractChannelEventReceiver* channelReceiver = receiver->getChannelReceiver();
    ASSERT_NE(channelReceiver, nullptr);
    EXPECT_EQ(receiver->getSlotReceiver(0), channelReceiver);
    receiver->slots[3].listener = &slotLog;

    receiver->channel = 3;
    EXPECT_EQ(receiver->getSlotReceiver(0), nullptr);
    EXPECT_EQ(receiver->getSlotReceiver(3), channelReceiver);
    EXPECT_EQ(slotLog.events, (std::vector<std::pair<std::int32_t, bool>>{{3, true}}));

    // Only MIDI channel 2 reaches the processor now.
    pushMidi(p, 0x90, 60, 127, 0);
    pushMidi(p, 0x92, 61, 127, 0);
    HostBuffers host(2, 8);
    host.run(p, 8);
    auto ons = p.logOf(Kind::NoteOn);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].a, 61);

    receiver->channel = 99; // outside: back to omni
    EXPECT_EQ(receiver->getSlotReceiver(0), channelReceiver);
    EXPECT_EQ(receiver->getSlotReceiver(3), nullptr);
}

TEST(MidiDecoderTest, MappedControllersChangeProcessorParameters) {
    TestProcessor p;
    RecordingAdapter adapter;
    p.processorAdapter = &adapter;
    float extra = -1.0f;
    struct Target : ValueAssignable<float> {
        float* out;
        explicit Target(float* o) : out(o) {}
        void assign(float v, void*) override { *out = v; }
    } target(&extra);
    p.additionalMidiTargets.push_back(&target);

    ControllerMapping* map = p.getControllerMapping();
    map->assign(7, p.driveParameter.index);
    map->assign(8, ControllerMapping::AdditionalTargetBase);
    map->assign(9, ControllerMapping::AdditionalTargetBase + 1); // no such target
    map->assign(10, 5000);                                       // no such parameter

    pushMidi(p, 0xB0, 7, 127, 0);
    pushMidi(p, 0xB0, 8, 127, 1);
    pushMidi(p, 0xB0, 9, 127, 2);
    pushMidi(p, 0xB0, 10, 64, 3);
    HostBuffers host(2, 16);
    host.run(p, 16);

    EXPECT_FLOAT_EQ(p.driveParameter.getValue(), 10.0f);
    EXPECT_FLOAT_EQ(extra, 1.0f);
    EXPECT_EQ(adapter.changedIndices, (std::vector<std::int32_t>{p.driveParameter.index}));
    EXPECT_EQ(adapter.controllers, (std::vector<std::int32_t>{10})); // the last controller of the block
    // The change was queued and applied at its cut, within the same block.
    auto applied = p.logOf(Kind::Applied);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].a, p.driveParameter.index);

    // A block of notes only reports -1; a block without MIDI reports nothing.
    pushMidi(p, 0x90, 60, 1, 0);
    host.run(p, 16);
    host.run(p, 16);
    EXPECT_EQ(adapter.controllers, (std::vector<std::int32_t>{10, -1}));
}

TEST(MidiDecoderTest, AllNotesOffLeavesTheProcessorWithNoNoteHeld) {
    struct Case {
        const char* name;
        std::vector<MidiMessage> messages;
        int held;
    };
    const Case cases[] = {
        {"three keys down", {{0x90, 60, 100}, {0x90, 62, 100}, {0x90, 64, 100}}, 3},
        {"key 0 counts as a note", {{0x90, 0, 100}, {0x90, 60, 100}}, 2},
        {"key 0 note-off ends one note", {{0x90, 0, 100}, {0x90, 60, 100}, {0x80, 0, 0}}, 1},
        {"all notes off", {{0x90, 60, 100}, {0x90, 0, 100}, {0x90, 60, 100}, {0xB0, 123, 0}}, 0},
        {"notes after all notes off count again", {{0x90, 60, 100}, {0xB0, 123, 0}, {0x90, 61, 100}}, 1},
    };
    for (const Case& c : cases) {
        TestProcessor p;
        for (const MidiMessage& m : c.messages) pushMidi(p, m.status, m.data1, m.data2, 0);
        HostBuffers host(2, 8);
        host.run(p, 8);
        EXPECT_EQ(p.heldNotes, c.held) << c.name;
    }
}

TEST(MidiDecoderTest, ProgramChangesGoToTheAdapter) {
    TestProcessor p;
    RecordingAdapter adapter;
    p.processorAdapter = &adapter;
    pushMidi(p, 0xB0, 0, 1, 0);
    pushMidi(p, 0xB0, 32, 2, 0);
    pushMidi(p, 0xC0, 3, 0, 0);
    HostBuffers host(2, 4);
    host.run(p, 4);
    EXPECT_EQ(adapter.programs, (std::vector<std::pair<std::int32_t, std::int32_t>>{{130, 3}}));
}

// Releasing with wildcards ends exactly the notes held on the channels and keys named, each as
// often as it was struck, as plain note-offs, channel by channel: channel 5's own slot hears
// only its own.
TEST(MidiDecoderTest, ReleasingNotesEndsOnlyTheHeldNotesTheyName) {
    const struct {
        const char* what;
        std::int32_t channel, key;
        std::vector<std::string> omni, channel5;
        std::int32_t heldAfter; // notes still down on every channel, as the decoder counts them
    } cases[] = {
        {"one key on one channel", 5, 60, {"off 60 0.50394", "off 60 0.50394"}, {"off 60 0.50394", "off 60 0.50394"}, 3},
        {"every key of one channel", 5, -1, {"off 60 0.50394", "off 60 0.50394", "off 62 0.50394"},
         {"off 60 0.50394", "off 60 0.50394", "off 62 0.50394"}, 2},
        {"one key on every channel", -1, 60, {"off 60 0.50394", "off 60 0.50394", "off 60 0.50394"},
         {"off 60 0.50394", "off 60 0.50394"}, 2},
        {"every key of every channel", -1, -1,
         {"off 60 0.50394", "off 61 0.50394", "off 60 0.50394", "off 60 0.50394", "off 62 0.50394"},
         {"off 60 0.50394", "off 60 0.50394", "off 62 0.50394"}, 0},
        {"a key nobody holds", 5, 70, {}, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderFixture f;
        f.receivers.setSlotReceiver(6, &f.channel5);
        // Channel 5: key 60 twice and 62; channel 0: keys 60 and 61.
        f.send({{0x95, 60, 100}, {0x95, 60, 100}, {0x95, 62, 100}, {0x90, 60, 100}, {0x90, 61, 100}});
        f.omni.calls.clear();
        f.channel5.calls.clear();
        f.decoder.releaseNotes(c.channel, c.key, 64);
        EXPECT_EQ(f.omni.calls, c.omni);
        EXPECT_EQ(f.channel5.calls, c.channel5);
        std::int32_t held = 0;
        for (std::int32_t channel = 0; channel < 16; ++channel)
            for (std::int32_t key = 0; key < 128; ++key) held += f.decoder.heldCount(channel, key);
        EXPECT_EQ(held, c.heldAfter);
    }
}
