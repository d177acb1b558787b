#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/Converters.h"
#include "dsp/DelayLine.h"
#include "dsp/Detector.h"
#include "dsp/EnvelopeGenerator.h"
#include "dsp/FilterAnalyzer.h"
#include "dsp/FloatParameter.h"
#include "dsp/Mixers.h"
#include "dsp/RealTimeAudioBuffer.h"
#include "dsp/sr/IIRConverter.h"
#include "engine/BandDynamics.h"
#include "engine/CrossoverMultiBandModel.h"
#include "engine/MultiBand.h"
#include "engine/TorvexParameters.h"
#include "engine/shaping/CabinetProcessor.h"
#include "engine/shaping/DistortionController.h"
#include "engine/shaping/DistortionProcessor.h"
#include "engine/shaping/SoftClipper.h"
#include "engine/shaping/StyleSet.h"
#include "modulation/LevelPanTarget.h"
#include "modulation/MidiModSource.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/ModulationMatrixProcessor.h"
#include "modulation/XLFO.h"
#include "modulation/XLFOFreqController.h"

// The audio side of one instance: the product's parameters (processor copies), the modulation
// matrix with its 34 sources, and the block graph of one or two channels, each split into six
// bands that run a feedback loop, the distortion chain and a cabinet before the soft clipper
// and the global mix.
//
// Construction: `TorvexProcessor(layout)` with layout 0 (mono, one channel) or 1 (stereo, two
// channels) on the main thread builds everything, applies every parameter value once and sets
// the latency; the object is then ready for `reset` and `process` (GenericPluginProcessor).
// The channel layout never changes during the object's life.
//
// Threads: `process`, `reset`, the parameter reactions, notes and transport run on the audio
// thread and never allocate or lock. `parameterChangedHook` runs on whatever thread sets a
// parameter and writes only the latency (the bypass stage's delay memory for the largest
// latency is prepared at construction, so that write never allocates).
class TorvexProcessor : public ModulationMatrixProcessor, public TorvexParameters {
public:
    using FeedbackController = FeedbackGainController;

    // Not below the largest latency the product reports at any rate (at most 10 samples); the
    // bypass stage's delay memory is prepared for it at construction.
    static constexpr std::int32_t MaxLatency = 16;
    // Oversampling factors with High Quality on: the band distortion stages, the soft clippers.
    static constexpr std::int32_t HighQualityFactors[2] = {8, 4};

    class TorvexChannel;

    // One band of one channel: input gain and a tuned negative feedback loop, the band's
    // dynamics gain, the distortion chain with its tone stage, the cabinet, the band's own mix,
    // level and pan, and an enable switch that lets the unprocessed band through. Its input is
    // the splitter's output for the band; its output goes to the channel's wet band mixer.
    // Latency: style 0's oversampling on both the wet and the dry path.
    class TorvexBand : public wave::Filter {
    public:
        TorvexBand(TorvexProcessor* processor, TorvexChannel* channel, std::int32_t bandIndex);
        ~TorvexBand() override;
        TorvexBand(const TorvexBand&) = delete;
        TorvexBand& operator=(const TorvexBand&) = delete;

        // Publishes the enable router's block.
        void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                    std::int32_t flags) override;
        // An inactive band stops its feedback delay; the rest is simply not pulled.
        void setActive(bool on) override;

        std::int32_t index;
        wave::InputForwarder bandInput;
        VolumeFilter dynamicsGain;
        VolumeFilter dryInputGain;
        VolumeFilter outputLevel;
        Router enableRouter;
        FreqToDelayConverter frequencyToDelay;
        StaticMixer feedbackSource;
        DelayLine feedbackDelay;
        FeedbackController feedbackController;
        Mixer feedbackMixer;
        DistortionProcessor distortion;
        CabinetProcessor cabinet;
        sr::IIRPhaseCompensator dryCompensation;
        EffectMixer bandMix;
    };

    // The graph of one channel (0 left or mid, 1 right or side): optional mid/side encoding,
    // the band splitter, six bands, the dry and wet band sums, output gain, mid/side decoding,
    // soft clipper, global mix and the audition switch, which is the channel's output.
    class TorvexChannel : public GenericPluginProcessor::Channel {
    public:
        TorvexChannel(TorvexProcessor* processor, std::int32_t channelIndex);
        ~TorvexChannel() override;

        TorvexBand& band(std::int32_t j) { return *bands[static_cast<std::size_t>(j)]; }

        std::int32_t channelIndex;
        TorvexProcessor* owner;
        // Stereo layout only, else null.
        Router* inputSelector = nullptr;
        Router* outputSelector = nullptr;
        Router* drySelector = nullptr;
        MultiBand* splitter = nullptr;
        Mixer* dryBandMixer = nullptr;
        Mixer* wetBandMixer = nullptr;
        std::vector<TorvexBand*> bands;
        VolumeFilter* outputGain = nullptr;
        SoftClipper* softClipper = nullptr;
        sr::IIRPhaseCompensator* dryCompensation = nullptr;
        EffectMixer* globalMix = nullptr;
        Router* auditionRouter = nullptr;
    };

    // Layout 0 builds one channel, any other value two.
    explicit TorvexProcessor(int channelLayout);
    ~TorvexProcessor() override;
    TorvexProcessor(const TorvexProcessor&) = delete;
    TorvexProcessor& operator=(const TorvexProcessor&) = delete;

    // Audio thread, after a parameter's value reached its listeners; -1 means every parameter.
    void updateParameters(int index);
    void audioParameterChanged(int index) override;
    // Thread of the caller: a High Quality change sets the latency before it is queued.
    void parameterChangedHook(int index, float value, int flags) override;
    // No chunk may be longer than the shortest feedback delay that can be heard in it.
    std::int32_t getMaxChunkSize() override;
    void sampleRateChanged() override;
    void transportChanged(float tempo, float position) override;
    void noteOn(std::int32_t key, float velocity) override;
    void noteOff(std::int32_t key, float velocity) override;
    float sourceDisplayValue(std::int32_t source) override;
    // Gives every band of every channel the oversampling latency of the band stages.
    void updateBandLatency();

    wave::Producer* target(std::int32_t t) const { return matrix->getTargetProducer(t); }
    bool isStereo() const { return getChannelCount() == 2; }
    TorvexChannel& channel(std::int32_t c) { return *torvexChannels[static_cast<std::size_t>(c)]; }
    std::int32_t getHeldNoteCount() const { return heldNotes; }

    // Shared per-processor graph members (created in this order by the constructor).
    StyleSetReference styleSet;
    std::unique_ptr<CrossoverMultiBandModel> crossoverModel;
    std::unique_ptr<Mixer> inputPeakMixer;
    std::unique_ptr<Mixer> sideChainPeakMixer;
    std::unique_ptr<FilterAnalyzer> inputLevelAnalyser;
    std::unique_ptr<LevelPanTarget> inputGainPan;
    std::unique_ptr<LevelPanTarget::VoiceController> inputGainPanVoice;
    std::unique_ptr<LevelPanTarget> outputGainPan;
    std::unique_ptr<LevelPanTarget::VoiceController> outputGainPanVoice;
    std::unique_ptr<sr::IIRConverterStyle> oversampling[2];
    std::vector<std::unique_ptr<FloatParameterSource>> xySources;
    std::vector<std::unique_ptr<XLFO>> xlfoSources;
    std::vector<std::unique_ptr<XLFOFreqController>> xlfoControllers;
    std::vector<std::unique_ptr<Router>> egRouters;
    std::vector<std::unique_ptr<Trigger>> egTriggers;
    std::vector<std::unique_ptr<EnvelopeGenerator>> envelopeGenerators;
    std::vector<std::unique_ptr<Router>> efRouters;
    std::vector<std::unique_ptr<EnvelopeFollower>> envelopeFollowers;
    std::unique_ptr<EnvelopeFollower::LevelCache> followerLevels;
    std::unique_ptr<MidiModSource::Cache> midiCache;
    std::vector<std::unique_ptr<MidiModSource>> midiSourcesA;
    std::vector<std::unique_ptr<MidiModSource>> midiSourcesB;
    std::vector<std::unique_ptr<DistortionController>> distortionControllers;
    // The gain change of the input level that every band's compander scales.
    std::unique_ptr<CompanderGainChange> companderGainChange;
    std::vector<std::unique_ptr<TorvexCompander>> companders;
    std::vector<std::unique_ptr<GainLevelConverter>> outputLevelConverters;
    std::vector<std::unique_ptr<LevelPanConverter>> outputLevelPans;
    std::vector<std::unique_ptr<LevelPanConverter>> driveLevelPans;
    std::unique_ptr<MidSideConverter> inputEncoder;
    std::unique_ptr<MidSideConverter> outputDecoder;
    std::unique_ptr<MidSideConverter> dryDecoder;
    std::unique_ptr<RealTimeAudioBuffer> captureBuffer;
    std::vector<TorvexChannel*> torvexChannels;

private:
    friend class TorvexChannel;
    friend class TorvexBand;

    template <class Source, class Target>
    void bind(TypedPluginParameter<Source>& parameter, ValueAssignable<Target>* input);
    void buildSources();
    void releaseEnvelope(std::int32_t i);
    // The styles' designs follow a factor or rate change; the dry compensators start over.
    void restartOversampling();
    // The largest value a target can take in this chunk (and the smallest, through `low`).
    void targetReach(std::int32_t t, float& low, float& high);

    // Value converters between parameters and DSP inputs of other types; owned here.
    std::vector<std::unique_ptr<ManagedObject>> converters;
    // The values as applied on the audio thread, for the reactions that read them.
    Property<bool> highQualityOn{nullptr, false};
    std::vector<std::unique_ptr<Property<bool>>> xlfoSnap;
    std::vector<std::unique_ptr<Property<bool>>> xlfoMidiTrigger;
    std::vector<std::unique_ptr<Property<EGParameterSet::Triggering>>> egTriggering;
    std::vector<std::unique_ptr<Property<SoloMuteState>>> bandState;
    std::int32_t heldNotes = 0;
};
