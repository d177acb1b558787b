#pragma once

#include <cstdint>

#include "dsp/FloatParameter.h"
#include "dsp/wave/Producer.h"
#include "modulation/ModulationMatrix.h"

// Turns a level target and a pan target of the matrix into the gains of the two channels:
// pan moves the gain away from one channel (positive pans towards channel 1). While neither
// target has a slot the two gains come from smoothed ramps recomputed only when a base value
// changes; a constant centre pan passes the level block to both channels untouched.
// Built on the main thread; the secondary-target hook runs wherever the targets' bases are set
// (between chunks); the voice controller runs on the audio thread.
class LevelPanTarget : public wave::Component, public ModulationMatrix::SecondaryTarget {
public:
    // Publishes the two gains as outputs 0 and 1.
    class VoiceController : public wave::MultiProducer {
    public:
        VoiceController(AbstractModulationMatrix& matrix, LevelPanTarget& target);
        void processAll(wave::BasicBlock<float>** blocks, std::int32_t n, std::int32_t flags) override;

        wave::Producer* levelProducer;
        wave::Producer* panProducer;
        LevelPanTarget& target;
    };

    LevelPanTarget(ModulationMatrix& matrix, std::int32_t levelTarget, std::int32_t panTarget);
    ~LevelPanTarget() override;
    LevelPanTarget(const LevelPanTarget&) = delete;
    LevelPanTarget& operator=(const LevelPanTarget&) = delete;

    void targetChanged() override;
    // Neither target has a slot in its list, active or not.
    virtual bool hasNoConnections() const;

    // The two gains for a level and a pan in -1..1.
    static float channel0Gain(float level, float pan) { return level - (pan > 0.0f ? pan : 0.0f) * level; }
    static float channel1Gain(float level, float pan) { return (pan < 0.0f ? pan : 0.0f) * level + level; }

    wave::Environment* environment;
    FloatParameterSource channel0;
    FloatParameterSource channel1;
    ModulationMatrix::Target& level;
    std::int32_t levelIndex;
    ModulationMatrix::Target& pan;
    std::int32_t panIndex;
};
