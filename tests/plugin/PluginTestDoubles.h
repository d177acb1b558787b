/*
 * Provides the objects the plug-in tests share. addTestParameters gives an owner the identity
 * fields and a row of float parameters. TestPlugin builds on it and calls initialize and shutdown
 * around its lifetime. RecordingAdapter and RecordingListener append every call they receive to a
 * mutex-guarded log, so tests can read back calls made on any thread in their order of arrival.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/GenericPlugin.h"
#include "plugin/parameters/FloatPluginParameter.h"

// Gives a plug-in or processor object the product's identity and a row of float parameters in
// [-10, 10] whose defaults are 0.5 apart, kept alive by `owned`.
template <class Owner>
void addTestParameters(Owner& owner, std::vector<std::unique_ptr<FloatPluginParameter>>& owned,
                       int parameterCount, int extraFlags) {
    owner.kind = 6;
    // extraFlags is ORed into the base flags, which lets callers add feature bits such as
    // FeaturePresetCache.
    owner.flags = 0x100A | extraFlags;
    owner.code = "QTvx";
    owner.name = "Torvex";
    for (int i = 0; i < parameterCount; ++i) {
        // Each parameter is created with new and handed straight to owned, which deletes it.
        auto* parameter = new FloatPluginParameter(&owner, "Param " + std::to_string(i));
        parameter->minimum = -10.0f;
        parameter->maximum = 10.0f;
        // Defaults step by 0.5 from parameter 0 (0, 0.5, 1, …), and the state tests compare
        // restored values against these.
        parameter->defaultValue = 0.5f * static_cast<float>(i);
        parameter->value = parameter->defaultValue;
        owned.emplace_back(parameter);
    }
}

// A plug-in object with the product's identity and a row of float parameters in [-10, 10]
// whose defaults are 0.5 apart.
class TestPlugin : public GenericPlugin {
public:
    explicit TestPlugin(int parameterCount = 12, int extraFlags = 0) {
        addTestParameters(*this, owned, parameterCount, extraFlags);
        // The parameters are added before initialize() is called.
        initialize();
    }
    ~TestPlugin() override { shutdown(); }

    int getDefaultEditorHeight() const override { return 368; }
    int getDefaultEditorWidth() const override { return 720; }

    float valueAt(int index) const { return getParameter(index)->getValue(); }
    std::vector<float> values() const {
        std::vector<float> result;
        for (int i = 0; i < getNumParameters(); ++i) result.push_back(valueAt(i));
        return result;
    }

    // Members are destroyed after ~TestPlugin's body (so after shutdown()) and before
    // GenericPlugin's destructor runs.
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
};

// Records every adapter call in order as text, e.g. "sync -2", "begin 3".
class RecordingAdapter : public GenericPlugin::Adapter {
public:
    void editParameter(int index, float value) override {
        // %g keeps the text short: 0.5 records as "edit 3 0.5" and 2.0 as "edit 3 2".
        record("edit " + std::to_string(index) + " " + fmt(value));
    }
    void controllerMappingChanged() override { record("mapping"); }
    void endParameterEdit(int index) override { record("end " + std::to_string(index)); }
    void latencyChanged() override { record("latency"); }
    void sendMidiToProcessor(const MidiMessage& message) override {
        record("midi " + std::to_string(message.status) + " " + std::to_string(message.data1) + " " +
               std::to_string(message.data2));
    }
    void syncParameter(int index) override { record("sync " + std::to_string(index)); }
    void stateChanged(int flag) override { record("state " + std::to_string(flag)); }
    void transferDisplayData(std::uint32_t /*elapsed*/) override { record("transfer"); }
    void sendProcessorCommand(int code, int value) override {
        record("command " + std::to_string(code) + " " + std::to_string(value));
    }
    void beginParameterEdit(int index) override { record("begin " + std::to_string(index)); }
    void parameterChanged(int index, float value) override {
        record("changed " + std::to_string(index) + " " + fmt(value));
    }

    // Returns a copy taken under the lock, so the caller can inspect it while other threads keep
    // recording.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(mutex);
        return log;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex);
        log.clear();
    }

private:
    static std::string fmt(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
    void record(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back(call);
    }

    std::mutex mutex;
    std::vector<std::string> log;
};

// An editor stand-in: records notifications from any thread.
class RecordingListener : public GenericPlugin::Listener {
public:
    struct Note {
        int code;
        int value;
        bool operator==(const Note&) const = default;
    };

    // No interface lock is offered, so callers receive nullptr.
    ILock* getInterfaceLock() override { return nullptr; }
    void notify(int code, int value) override {
        std::lock_guard<std::mutex> guard(mutex);
        notes.push_back(Note{code, value});
    }
    std::vector<Note> received() {
        std::lock_guard<std::mutex> guard(mutex);
        return notes;
    }
    // Counts only the notes whose code matches, under the same lock as notify.
    int count(int code) {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const Note& note : notes) n += note.code == code ? 1 : 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex);
        notes.clear();
    }

private:
    std::mutex mutex;
    std::vector<Note> notes;
};
