/*
 * Builds and runs the audio graph for each channel. The input is optionally Mid/Side encoded, then
 * split into bands. Each band runs a feedback mixer, compander gain, distortion and cabinet, is
 * mixed with its latency-matched dry copy and scaled to its output level. The band sums pass
 * through output gain, optional Mid/Side decoding, a soft clipper beside a dry compensator, the
 * global mix and the audition router. The processor owns the objects shared by all channels
 * (matrix, modulation sources, oversampling styles, converters, companders), and parameters reach
 * them through bind listeners. Construction order matters: shared objects come first, then
 * channels, then one pass pushing every stored value. updateParameters reacts to later changes on
 * the audio thread.
 */
#include "engine/TorvexProcessor.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "plugin/BypassProcessor.h"
#include "plugin/MidiInput.h"

namespace {

// Feedback Amount values at or below this count as no feedback.
constexpr float SilentAmount = 1.1920929e-7f; // 2^-23
// Largest input and output gain: +36 dB.
constexpr float MaximumGain = 63.095734f;

constexpr std::int32_t NumBands = BandParameterSetList::NumBands;
constexpr std::int32_t TargetsPerBand = BandParameterSet::TargetsPerBand;

// The targets of band b are a contiguous run of TargetsPerBand numbers starting at FirstTarget +
// TargetsPerBand * b, and offset picks one within the run.
std::int32_t bandTarget(std::int32_t band, std::int32_t offset) {
    return BandParameterSetList::FirstTarget + TargetsPerBand * band + offset;
}

// Source and target numbering of the modulation layout.
constexpr std::int32_t FirstXLFOSource = 8;
constexpr std::int32_t FirstEGSource = 14;
constexpr std::int32_t FirstEFSource = 20;
constexpr std::int32_t FirstMidiSource = 24;
constexpr std::int32_t NumXY = 8;
constexpr std::int32_t NumXLFOs = 6;
constexpr std::int32_t NumEGs = 6;
constexpr std::int32_t NumEFs = 4;
constexpr std::int32_t NumMidiSources = 10;
// These numbers must match setupModulationLayout and the name order in TorvexParameters. A
// mismatch would wire sources to the wrong matrix targets.
constexpr std::int32_t FirstXLFOTarget = 83;
constexpr std::int32_t FirstEGTarget = 101;
constexpr std::int32_t FirstEFTarget = 137;

// Selects a router input at once: the chosen route at gain 1, the others at 0, no ramp.
void startRouter(Router& router, std::int32_t selected) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(router.routes.size()); ++i)
        router.getRoute(i)->gain.setTarget(i == selected ? 1.0f : 0.0f, 0.0f);
    router.selectedInput.assign(selected, nullptr);
}

// Used only when building channel 1, so mine is channel 1's filter and theirs is channel 0's. The
// partner pointers are set both ways, and only mine is linked.
void pairFilters(BiquadFilter& mine, BiquadFilter& theirs) {
    mine.partner = &theirs;
    theirs.partner = &mine;
    mine.link(1);
}

} // namespace

// When the types match, the parameter notifies input directly. Otherwise a converter sits between
// them and is kept in converters, which owns it for the processor's lifetime, because the
// parameter holds only a raw pointer to it.
template <class Source, class Target>
void TorvexProcessor::bind(TypedPluginParameter<Source>& parameter, ValueAssignable<Target>* input) {
    if constexpr (std::is_same_v<Source, Target>) {
        parameter.addValueListener(input);
    } else {
        auto converter = std::make_unique<ValueAssignableConverter<Source, Target>>(input);
        parameter.addValueListener(converter.get());
        converters.push_back(std::move(converter));
    }
}

// ---- band ----

TorvexProcessor::TorvexBand::TorvexBand(TorvexProcessor* processor, TorvexChannel* channel, std::int32_t bandIndex)
    : wave::Filter(processor->getEnvironment()), index(bandIndex), bandInput(environment, &input),
      dynamicsGain(environment), dryInputGain(environment), outputLevel(environment), enableRouter(environment, 2),
      frequencyToDelay(environment, processor->target(bandTarget(bandIndex, BandParameterSet::FeedbackFrequencyTarget))),
      feedbackSource(environment, {{-1.0f, &cabinet}}), feedbackDelay(environment),
      feedbackController(environment, processor->target(bandTarget(bandIndex, BandParameterSet::FeedbackAmountTarget)),
                         processor->inputLevelAnalyser.get()),
      feedbackMixer(environment, 2), distortion(processor->oversampling[0].get()), cabinet(environment),
      dryCompensation(processor->oversampling[0].get()), bandMix(environment, &dryInputGain, &cabinet) {
    // Band graph: bandInput and the feedback delay are mixed, scaled by the band's compander gain,
    // distorted, and passed through the cabinet. The cabinet output is mixed with a
    // latency-matched dry path and scaled by the output level. It needs the processor's shared
    // per-band objects (companders, drive and level converters, distortion controllers), so those
    // must exist before any channel is built.
    const std::int32_t c = channel->channelIndex;
    const bool stereo = processor->isStereo();
    BandParameterSet& parameters = *processor->bands.sets[static_cast<std::size_t>(bandIndex)];
    auto t = [&](std::int32_t offset) { return processor->target(bandTarget(bandIndex, offset)); };

    // Starts on route 1, the processed path; the bind of parameters.enabled below then sets the
    // stored choice.
    startRouter(enableRouter, 1);

    // The loop: -cabinet output, written after the whole graph was pulled, read one period of
    // the Feedback Frequency later (less the oversampling latency already in the loop).
    feedbackDelay.smoothing = false;
    // The delay reads the negated cabinet output, and its time comes from the Feedback Frequency
    // target through frequencyToDelay, whose latency field updateBandLatency keeps equal to the
    // oversampling latency.
    feedbackDelay.input = &feedbackSource;
    feedbackDelay.delayTimeProducer = &frequencyToDelay;

    // Auto-Mute reaches the controller of every band directly; the controller also watches the
    // shared input level analyser passed to its constructor.
    processor->autoMuteFeedback.addValueListener(&feedbackController.autoMute);

    // Stereo uses the per-channel output of the input level/pan voice, so pan acts per channel.
    // Mono uses the Input Gain target (0) unpanned.
    wave::Producer* inputGain = stereo ? static_cast<wave::Producer*>(processor->inputGainPanVoice->getOutput(c))
                                       : processor->target(0);
    // The input gain may reach MaximumGain (+36 dB), while the feedback gain stays within 0..1.
    feedbackMixer.getInput(0)->gain.setRange(0.0f, MaximumGain);
    feedbackMixer.getInput(1)->gain.setRange(0.0f, 1.0f);
    // Input 0 carries the band input scaled by input gain; input 1 carries the feedback delay
    // scaled by the feedback controller's amount.
    feedbackMixer.getInput(0)->gain.setInput(inputGain);
    feedbackMixer.getInput(1)->gain.setInput(&feedbackController);
    feedbackMixer.connect(0, &bandInput);
    feedbackMixer.connect(1, &feedbackDelay);

    dynamicsGain.input = &feedbackMixer;
    // Each band has its own compander, driven by the band's Dynamics target.
    dynamicsGain.gain.setInput(processor->companders[static_cast<std::size_t>(bandIndex)].get());

    distortion.input = &dynamicsGain;
    // Drive follows the same pattern as input gain: per-channel level/pan output in stereo, the
    // plain Drive target in mono.
    distortion.getDriveBus().setInput(
        stereo ? static_cast<wave::Producer*>(processor->driveLevelPans[static_cast<std::size_t>(bandIndex)]->getOutput(c))
               : t(BandParameterSet::DriveTarget));
    const std::int32_t toneTargets[4] = {BandParameterSet::BassTarget, BandParameterSet::MidTarget,
                                         BandParameterSet::TrebleTarget, BandParameterSet::PresenceTarget};
    // Tone stage gains 0..3 take the Bass, Mid, Treble and Presence targets in that order.
    for (std::int32_t k = 0; k < 4; ++k) distortion.getToneStage().gainBus(k).setInput(t(toneTargets[k]));
    cabinet.input = &distortion;

    // Channel 1 links its filters to the same band of channel 0. This relies on channel 0 being
    // fully built first, which the processor constructor's loop over channels ensures.
    if (c == 1) {
        TorvexBand& partner = processor->channel(0).band(bandIndex);
        distortion.getPreEQ().linkPartner(partner.distortion.getPreEQ());
        distortion.getPostEQ().linkPartner(partner.distortion.getPostEQ());
        distortion.getToneStage().linkPartner(partner.distortion.getToneStage());
        distortion.getNoiseFilter().pairWith(partner.distortion.getNoiseFilter());
        for (std::int32_t k = 0; k < CabinetProcessor::MaxFilters; ++k)
            pairFilters(cabinet.filterAt(k), partner.cabinet.filterAt(k));
    }

    // The dry path compensates the raw band input and is scaled by the same input gain as the wet
    // path, so Mix blends signals at matching level and latency.
    dryCompensation.input = &bandInput;
    dryInputGain.input = &dryCompensation;
    dryInputGain.gain.setInput(inputGain);

    bandMix.panningLaw = EffectMixer::Linear;
    // Per-band Mix target, with a linear law between dry and wet.
    bandMix.mix.setInput(t(BandParameterSet::MixTarget));

    outputLevel.input = &bandMix;
    // Output level: per-channel level/pan output in stereo; in mono the signed level converter,
    // without pan.
    outputLevel.gain.setInput(
        stereo ? static_cast<wave::Producer*>(processor->outputLevelPans[static_cast<std::size_t>(bandIndex)]->getOutput(c))
               : processor->outputLevelConverters[static_cast<std::size_t>(bandIndex)].get());

    // Switched off, the band passes its input through the dry compensation: the same latency
    // and phase as the processed path, so the bands still add up around the splits with High
    // Quality on.
    enableRouter.getRoute(0)->input = &dryCompensation;
    enableRouter.getRoute(1)->input = &outputLevel;
    // The Enabled parameter selects route 0 (dry compensation only) or route 1 (the whole band).
    processor->bind(parameters.enabled, &enableRouter.selectedInput);

    // The distortion controller of this band gets one entry per channel.
    processor->distortionControllers[static_cast<std::size_t>(bandIndex)]->addChannel(&distortion, &cabinet);
}

TorvexProcessor::TorvexBand::~TorvexBand() = default;

void TorvexProcessor::TorvexBand::filter(wave::BasicBlock<float>*, wave::BasicBlock<float>*, std::int32_t n,
                                         std::int32_t) {
    // Ignores the passed blocks and publishes whatever the enable router produced for n frames.
    publish(enableRouter.pull(n));
}

void TorvexProcessor::TorvexBand::setActive(bool on) {
    // The mixers still pull a band taken away while their gains ramp down; its delay, no longer
    // written, would hand back the same stretch of its ring every chunk. Emptied, it hands back
    // silence, and a band that comes back starts its loop from rest.
    if (!on && feedbackDelay.active) feedbackDelay.delay.clear();
    // Taking a band away or bringing it back only switches its feedback delay; mixer gains are
    // handled by updateParameters.
    feedbackDelay.setActive(on);
}

// ---- channel ----

TorvexProcessor::TorvexChannel::TorvexChannel(TorvexProcessor* processor, std::int32_t index)
    : GenericPluginProcessor::Channel(processor, index), channelIndex(index), owner(processor) {
    wave::Environment* env = processor->getEnvironment();
    const bool stereo = processor->isStereo();
    // Channel graph: optional input selector, splitter, bands, dry and wet band sums, output gain,
    // optional output and dry selectors, soft clipper beside dry compensation, global mix and
    // audition router.
    const std::int32_t c = index;

    // Mono feeds the splitter from the raw input; stereo feeds it from the Channel Mode selector.
    wave::Producer* splitterInput = input;
    // The three stereo selectors start on route 0, the Left/Right path, before their binds apply
    // the stored choice.
    if (stereo) {
        inputSelector = new Router(env, 2);
        outputSelector = new Router(env, 2);
        drySelector = new Router(env, 2);
        startRouter(*inputSelector, 0);
        startRouter(*outputSelector, 0);
        startRouter(*drySelector, 0);
        // Each channel hands its input to the shared encoder at its own index, and route 1 takes
        // the encoder output for that index.
        processor->inputEncoder->inputs[static_cast<std::size_t>(c)] = input;
        inputSelector->getRoute(0)->input = input;
        inputSelector->getRoute(1)->input = processor->inputEncoder->getOutput(c);
        // Channel Mode indexes the route directly: LeftRight (0) is the raw input, MidSide (1) the
        // encoded one.
        processor->bind(processor->channelMode, &inputSelector->selectedInput);
        splitterInput = inputSelector;
    }

    // Every channel's splitter shares one crossover model, so band count and sample rate are set
    // once for all channels.
    splitter = new MultiBand(env, processor->crossoverModel.get());
    splitter->input.input = splitterInput;
    if (c == 1) splitter->linkPartner(*processor->channel(0).splitter);

    dryBandMixer = new Mixer(env, NumBands);
    wetBandMixer = new Mixer(env, NumBands);
    // The dry mixer sums each band's dry compensation, not the band itself, so the dry path keeps
    // band latency but skips processing. The wet mixer sums the band outputs.
    for (std::int32_t j = 0; j < NumBands; ++j) {
        auto* b = new TorvexBand(processor, this, j);
        bands.push_back(b);
        b->input = splitter->getOutput(j);
        dryBandMixer->connect(j, &b->dryCompensation);
        wetBandMixer->connect(j, b);
        // There is one split fewer than bands; split j takes its frequency from band j's crossover
        // target.
        if (j < NumBands - 1)
            splitter->split(j).frequency.setInput(processor->target(bandTarget(j, BandParameterSet::CrossoverTarget)));
    }

    outputGain = new VolumeFilter(env, wetBandMixer);
    outputGain->gain.setRange(0.0f, MaximumGain);
    // Output gain follows the input gain pattern: per-channel level/pan voice in stereo, the
    // Output Gain target (2) in mono.
    outputGain->gain.setInput(stereo ? static_cast<wave::Producer*>(processor->outputGainPanVoice->getOutput(c))
                                     : processor->target(2));

    wave::Producer* clipperInput = outputGain;
    wave::Producer* dryInput = dryBandMixer;
    if (stereo) {
        // The wet and dry sums are each decoded separately in Mid/Side mode, so both paths reach
        // the global mix in Left/Right form.
        processor->outputDecoder->inputs[static_cast<std::size_t>(c)] = outputGain;
        outputSelector->getRoute(0)->input = outputGain;
        outputSelector->getRoute(1)->input = processor->outputDecoder->getOutput(c);
        processor->bind(processor->channelMode, &outputSelector->selectedInput);
        processor->dryDecoder->inputs[static_cast<std::size_t>(c)] = dryBandMixer;
        drySelector->getRoute(0)->input = dryBandMixer;
        drySelector->getRoute(1)->input = processor->dryDecoder->getOutput(c);
        processor->bind(processor->channelMode, &drySelector->selectedInput);
        clipperInput = outputSelector;
        dryInput = drySelector;
    }

    // The soft clipper and the dry compensator share oversampling[1], so the dry signal is delayed
    // and phased like the clipped one before the global mix.
    softClipper = new SoftClipper(env, processor->oversampling[1].get());
    softClipper->input = clipperInput;
    dryCompensation = new sr::IIRPhaseCompensator(processor->oversampling[1].get());
    dryCompensation->input = dryInput;
    // Mix target 4 blends the compensated dry sum with the clipped wet signal, on a linear law.
    globalMix = new EffectMixer(env, dryCompensation, softClipper);
    globalMix->panningLaw = EffectMixer::Linear;
    globalMix->mix.setInput(processor->target(4));
    // Route order matches the AuditionSignal enum: 0 output, 1 input, 2 side chain.
    auditionRouter = new Router(env, 3);
    startRouter(*auditionRouter, 0);
    auditionRouter->getRoute(0)->input = globalMix;
    auditionRouter->getRoute(1)->input = input;
    auditionRouter->getRoute(2)->input = sideChainInput;
    processor->bind(processor->auditionSignal, &auditionRouter->selectedInput);
    output = auditionRouter;
    // The capture measurement always records what the channel outputs, including auditioned input
    // or side chain.
    processor->captureBuffer->getMeasurement(0)->inputs[static_cast<std::size_t>(c)] = auditionRouter;

    // Channel c fills input c of the shared peak mixers, which feed the level analyser, compander
    // and modulation sources.
    processor->inputPeakMixer->connect(c, input);
    processor->sideChainPeakMixer->connect(c, sideChainInput);
}

TorvexProcessor::TorvexChannel::~TorvexChannel() {
    // Deletes every object the constructor allocated with new, downstream stages first and the
    // splitter last.
    delete auditionRouter;
    delete globalMix;
    delete dryCompensation;
    delete softClipper;
    delete outputGain;
    for (TorvexBand* b : bands) delete b;
    delete inputSelector;
    delete outputSelector;
    delete drySelector;
    delete wetBandMixer;
    delete dryBandMixer;
    delete splitter;
}

// ---- processor ----

TorvexProcessor::TorvexProcessor(int channelLayout)
    : ModulationMatrixProcessor(channelLayout), TorvexParameters(this, this) {
    // initialize and setupParameters come first, so parameters have final ranges before any bind
    // below attaches a listener.
    initialize();
    setupParameters();

    // The matrix is built from the layout that the TorvexParameters constructor filled on this
    // object.
    matrix = new ModulationMatrix(environment, layout);
    prepareModulationDisplay();

    crossoverModel = std::make_unique<CrossoverMultiBandModel>();
    crossoverModel->sampleRate = environment->getSampleRate();
    // The band count parameter drives the crossover model shared by all channel splitters.
    bind(bands.countParameter, &crossoverModel->bandCount);

    const std::int32_t channelCount = getChannelCount();
    // Peak mixers take the largest magnitude across channels, giving one level for the whole input
    // and one for the side chain.
    inputPeakMixer = std::make_unique<Mixer>(environment, channelCount);
    inputPeakMixer->operation = Mixer::MaxMagnitude;
    sideChainPeakMixer = std::make_unique<Mixer>(environment, channelCount);
    sideChainPeakMixer->operation = Mixer::MaxMagnitude;

    // The analyser must exist before any band, since each band's feedback controller is given it.
    inputLevelAnalyser = std::make_unique<FilterAnalyzer>(environment);
    inputLevelAnalyser->input = inputPeakMixer.get();
    inputLevelAnalyser->setStateful();
    inputLevelAnalyser->timeConstant = 50.0f;
    inputLevelAnalyser->threshold = 0.001f;

    // Level/pan pairs on targets 0/1 (input) and 2/3 (output). Their voice controllers give the
    // per-channel outputs used in stereo.
    inputGainPan = std::make_unique<LevelPanTarget>(*matrix, 0, 1);
    inputGainPanVoice = std::make_unique<LevelPanTarget::VoiceController>(*matrix, *inputGainPan);
    outputGainPan = std::make_unique<LevelPanTarget>(*matrix, 2, 3);
    outputGainPanVoice = std::make_unique<LevelPanTarget::VoiceController>(*matrix, *outputGainPan);

    // Room in every converter and oversampling buffer for the High Quality factors, no more.
    oversampling[0] = std::make_unique<sr::IIRConverterStyle>(environment, 1, HighQualityFactors[0]);
    oversampling[1] = std::make_unique<sr::IIRConverterStyle>(environment, 1, HighQualityFactors[1]);

    // buildSources needs the matrix and the peak mixers, which the EG and EF routers read.
    buildSources();

    companderGainChange = std::make_unique<CompanderGainChange>(environment, inputPeakMixer.get());
    // Per-band shared objects are built in band order, since bands look them up by index.
    for (std::int32_t b = 0; b < NumBands; ++b) {
        BandParameterSet& set = *bands.sets[static_cast<std::size_t>(b)];
        auto controller = std::make_unique<DistortionController>();
        styleSet.get().registerWith(*controller);
        bind(set.style, &controller->style);
        distortionControllers.push_back(std::move(controller));

        auto compander = std::make_unique<TorvexCompander>(environment, companderGainChange.get());
        compander->amount.setInput(target(bandTarget(b, BandParameterSet::DynamicsTarget)));
        companders.push_back(std::move(compander));

        // The band's Output Level target, converted to a signed level and then combined with the
        // band pan for stereo.
        auto level = std::make_unique<GainLevelConverter>(environment, target(bandTarget(b, BandParameterSet::LevelTarget)));
        level->transformFunction = GainLevelConverter::SignedLevel;
        auto levelPan = std::make_unique<LevelPanConverter>(environment);
        levelPan->level.setInput(level.get());
        levelPan->pan.setInput(target(bandTarget(b, BandParameterSet::PanTarget)));
        outputLevelConverters.push_back(std::move(level));
        outputLevelPans.push_back(std::move(levelPan));

        auto drivePan = std::make_unique<LevelPanConverter>(environment);
        drivePan->level.setInput(target(bandTarget(b, BandParameterSet::DriveTarget)));
        drivePan->pan.setInput(target(bandTarget(b, BandParameterSet::DrivePanTarget)));
        driveLevelPans.push_back(std::move(drivePan));

        // Each band's solo/mute state is mirrored into a property that updateParameters reads.
        bandState.push_back(std::make_unique<Property<SoloMuteState>>(nullptr, SoloMuteState::Normal));
        bind(bandStates.sets[static_cast<std::size_t>(b)]->state, bandState.back().get());
    }

    inputEncoder = std::make_unique<MidSideConverter>(environment);
    inputEncoder->conversion = MidSideConverter::Encode;
    outputDecoder = std::make_unique<MidSideConverter>(environment);
    outputDecoder->conversion = MidSideConverter::Decode;
    dryDecoder = std::make_unique<MidSideConverter>(environment);
    dryDecoder->conversion = MidSideConverter::Decode;

    // Point of the capture buffer used as audio source 0.
    captureBuffer = std::make_unique<RealTimeAudioBuffer>(environment);
    captureBuffer->setup(channelCount, 512, 20);
    if (!audioSources.empty()) audioSources[0] = captureBuffer->getMeasurement(0);

    bind(highQuality, &highQualityOn);

    // Channels come last, because the channel and band constructors read every shared object built
    // above.
    for (std::int32_t c = 0; c < channelCount; ++c) torvexChannels.push_back(new TorvexChannel(this, c));

    // Every value reaches its listeners once, so the graph, the matrix targets and the slots
    // (default levels included) start from the stored values.
    beginUpdate();
    const int count = getNumParameters();
    for (int i = 0; i < count; ++i) {
        if (AbstractPluginParameter* p = getParameter(i)) {
            p->applyValue(p->getValue());
            // After applying each value, updateParameters runs for it so the graph settings
            // derived from parameters also start from stored values.
            updateParameters(i);
        }
    }
    endUpdate();

    // Delay memory for the largest latency, so that no later latency change allocates, even
    // one made on the audio thread by automation of High Quality.
    bypassProcessor->prepareLatency(MaxLatency);
    // Sets the latency for the stored High Quality state at the current rate.
    setLatency(getHighQualityLatency(environment->getSampleRate()));
}

void TorvexProcessor::buildSources() {
    // Eight axis sources, two per XY set: even i is horizontal, odd i vertical, so i = 5 is set
    // 2's vertical axis.
    for (std::int32_t i = 0; i < NumXY; ++i) {
        auto source = std::make_unique<FloatParameterSource>(environment, 0.0f);
        source->parameter.setRange(-1.0f, 1.0f);
        XYParameterSet& set = *xyControllers.sets[static_cast<std::size_t>(i / 2)];
        bind(i % 2 == 0 ? set.horizontal : set.vertical, source.get());
        matrix->setSource(i, source.get(), 0);
        xySources.push_back(std::move(source));
    }

    for (std::int32_t i = 0; i < NumXLFOs; ++i) {
        XLFOParameterSet& set = *xlfos.sets[static_cast<std::size_t>(i)];
        auto xlfo = std::make_unique<XLFO>(environment);
        matrix->setSource(FirstXLFOSource + i, xlfo.get(), 0);
        // Per XLFO i, targets 83 + 3i, +1 and +2 are frequency, glide and phase offset; for
        // example, XLFO 1 uses 86, 87 and 88. Frequency passes through the controller, which adds
        // offset, sync and tempo.
        auto controller = std::make_unique<XLFOFreqController>(xlfo.get(), target(FirstXLFOTarget + 3 * i));
        xlfo->rate.setInput(controller.get());
        xlfo->glide.setInput(target(FirstXLFOTarget + 3 * i + 1));
        // The phase offset reaches the XLFO through its matrix target, past the XLFO's own cyclic
        // ramp: the target ramps cyclically instead, so a jump from 0.9 to 0.1 moves the wave on
        // by 0.2 of a cycle rather than back by 0.8.
        ModulationMatrix::Target& phaseOffset = matrix->getTarget(FirstXLFOTarget + 3 * i + 2);
        phaseOffset.period = 1.0f;
        phaseOffset.updateRange();
        xlfo->phaseOffset.setInput(target(FirstXLFOTarget + 3 * i + 2));
        bind(set.frequencyOffset, &controller->frequencyOffset);
        bind(set.balance, &xlfo->balance);
        bind(set.syncMode, &controller->syncMode);
        bind(set.steps.countParameter, &xlfo->stepCount);
        for (std::int32_t j = 0; j < XLFO::MaxSteps; ++j) {
            XLFOParameterSet::StepParameterSet& step = *set.steps.sets[static_cast<std::size_t>(j)];
            XLFO::Step& target = *xlfo->steps[static_cast<std::size_t>(j)];
            bind(step.value, &target.value);
            bind(step.glide, &target.glide);
            bind(step.glideFunction, &target.glideCurve);
            bind(step.random, &target.random);
            // The same Snap parameter is bound to every step as well as to xlfoSnap below, so each
            // gets its own listener.
            bind(set.snap, &target.snap);
        }
        // Read by updateParameters to switch the source kind; xlfoMidiTrigger is read by noteOn.
        xlfoSnap.push_back(std::make_unique<Property<bool>>(nullptr, false));
        bind(set.snap, xlfoSnap.back().get());
        xlfoMidiTrigger.push_back(std::make_unique<Property<bool>>(nullptr, false));
        bind(set.midiTrigger, xlfoMidiTrigger.back().get());
        xlfoSources.push_back(std::move(xlfo));
        xlfoControllers.push_back(std::move(controller));
    }

    for (std::int32_t i = 0; i < NumEGs; ++i) {
        EGParameterSet& set = *egs.sets[static_cast<std::size_t>(i)];
        auto router = std::make_unique<Router>(environment, 2);
        // Route 0 is the input peak level, route 1 the side-chain peak; updateParameters picks one
        // from the triggering mode.
        router->getRoute(0)->input = inputPeakMixer.get();
        router->getRoute(1)->input = sideChainPeakMixer.get();
        startRouter(*router, 0);
        auto trigger = std::make_unique<Trigger>(environment, 0.9f);
        trigger->input = router.get();
        trigger->holdTime = 15.0f;
        trigger->active = true;
        trigger->threshold.setRange(0.0f, 1.0f);
        trigger->thresholdDomain = GainChangeDomain::Linear;
        trigger->events.reserve(1024);
        auto generator = std::make_unique<EnvelopeGenerator>(environment);
        generator->trigger = trigger.get();
        matrix->setSource(FirstEGSource + i, generator.get(), 0);
        FloatParameterBus* stages[6] = {&generator->hold,   &generator->delay,   &generator->attack,
                                        &generator->decay,  &generator->sustain, &generator->release};
        // EG i takes targets 101 + 6i onward in the order hold, delay, attack, decay, sustain,
        // release; EG 2 uses 113..118.
        for (std::int32_t k = 0; k < 6; ++k) stages[k]->setInput(target(FirstEGTarget + 6 * i + k));
        bind(set.threshold, &trigger->threshold);
        egTriggering.push_back(
            std::make_unique<Property<EGParameterSet::Triggering>>(nullptr, EGParameterSet::Triggering::NormalInput));
        bind(set.triggering, egTriggering.back().get());
        egRouters.push_back(std::move(router));
        egTriggers.push_back(std::move(trigger));
        envelopeGenerators.push_back(std::move(generator));
    }

    // All followers share one level cache.
    followerLevels = std::make_unique<EnvelopeFollower::LevelCache>(environment);
    for (std::int32_t i = 0; i < NumEFs; ++i) {
        EFParameterSet& set = *efs.sets[static_cast<std::size_t>(i)];
        auto router = std::make_unique<Router>(environment, 2);
        router->getRoute(0)->input = inputPeakMixer.get();
        router->getRoute(1)->input = sideChainPeakMixer.get();
        startRouter(*router, 0);
        auto follower = std::make_unique<EnvelopeFollower>(environment);
        follower->input = router.get();
        follower->levelCache = followerLevels.get();
        matrix->setSource(FirstEFSource + i, follower.get(), 0);
        follower->attack.setInput(target(FirstEFTarget + 2 * i));
        follower->release.setInput(target(FirstEFTarget + 2 * i + 1));
        // Unlike the EG routers, the follower routers take their input choice directly from the
        // parameter.
        bind(set.input, &router->selectedInput);
        efRouters.push_back(std::move(router));
        envelopeFollowers.push_back(std::move(follower));
    }

    // The cache starts with all values 0 except velocity 0.5 and key 48, and only hears MIDI when
    // the event receiver is a DefaultEventReceiver with a channel receiver.
    midiCache = std::make_unique<MidiModSource::Cache>();
    midiCache->keyHandlingMode = MidiModSource::KeyHandlingMode::Immediate;
    midiCache->values.fill(0.0f);
    midiCache->values[MidiModSource::VelocityCode] = 0.5f;
    midiCache->values[MidiModSource::KeyCode] = 48.0f;
    if (auto* receiver = dynamic_cast<DefaultEventReceiver*>(eventReceiver)) {
        if (receiver->getChannelReceiver() != nullptr) receiver->getChannelReceiver()->addListener(midiCache.get());
    }
    // Two sources per MIDI number: set A at matrix index 0, and set B at index 1 with no note
    // ramp. Both get the same parameter binds below.
    for (std::int32_t j = 0; j < NumMidiSources; ++j) {
        midiSourcesA.push_back(std::make_unique<MidiModSource>(environment, *midiCache));
        matrix->setSource(FirstMidiSource + j, midiSourcesA.back().get(), 0);
    }
    for (std::int32_t j = 0; j < NumMidiSources; ++j) {
        midiSourcesB.push_back(std::make_unique<MidiModSource>(environment, *midiCache));
        midiSourcesB.back()->noteRampTime = 0.0f;
        matrix->setSource(FirstMidiSource + j, midiSourcesB.back().get(), 1);
    }
    for (std::int32_t j = 0; j < NumMidiSources; ++j) {
        MidiSourceParameterSet& set = *midiSources.sets[static_cast<std::size_t>(j)];
        for (MidiModSource* source : {midiSourcesA[static_cast<std::size_t>(j)].get(),
                                      midiSourcesB[static_cast<std::size_t>(j)].get()}) {
            bind(set.input, &source->input);
            bind(set.controllerNumber, &source->controllerNumber);
            bind(set.responseCurve, &source->responseCurve);
        }
    }
    // A note at the cache's default key and velocity is fed to the cache once at startup.
    midiCache->noteOn(48, 0.5f);
}

TorvexProcessor::~TorvexProcessor() {
    // Channels go first, since their graph points into the shared objects freed below. The MIDI
    // listener is removed before its cache is freed, and the matrix outlives the sources
    // registered with it.
    for (TorvexChannel* c : torvexChannels) delete c;
    torvexChannels.clear();
    captureBuffer.reset();
    inputEncoder.reset();
    outputDecoder.reset();
    dryDecoder.reset();
    outputLevelPans.clear();
    driveLevelPans.clear();
    outputLevelConverters.clear();
    companders.clear();
    companderGainChange.reset();
    distortionControllers.clear();
    xySources.clear();
    xlfoControllers.clear();
    xlfoSources.clear();
    inputGainPanVoice.reset();
    inputGainPan.reset();
    outputGainPanVoice.reset();
    outputGainPan.reset();
    envelopeGenerators.clear();
    egTriggers.clear();
    egRouters.clear();
    envelopeFollowers.clear();
    followerLevels.reset();
    efRouters.clear();
    inputLevelAnalyser.reset();
    inputPeakMixer.reset();
    sideChainPeakMixer.reset();
    if (auto* receiver = dynamic_cast<DefaultEventReceiver*>(eventReceiver)) {
        if (receiver->getChannelReceiver() != nullptr) receiver->getChannelReceiver()->removeListener(midiCache.get());
    }
    midiSourcesA.clear();
    midiSourcesB.clear();
    midiCache.reset();
    delete matrix;
    matrix = nullptr;
    oversampling[0].reset();
    oversampling[1].reset();
    crossoverModel.reset();
    teardown();
}

// ---- parameter reactions (audio thread) ----

void TorvexProcessor::audioParameterChanged(int index) {
    GenericPluginProcessor::audioParameterChanged(index);
    // Runs the generic handling first, then the product reactions on the audio thread.
    updateParameters(index);
}

void TorvexProcessor::updateParameters(int index) {
    // An index of -1 means every parameter. An XLFO's source kind follows its Snap property, and
    // every slot connected to that source recomputes its amount, since descriptors can carry
    // separate SnappedXLFO factors.
    if (xlfos.containsParameter(index)) {
        for (std::int32_t i = 0; i < NumXLFOs; ++i) {
            if (index != -1 && index != xlfos.sets[static_cast<std::size_t>(i)]->snap.index) continue;
            const std::int32_t source = FirstXLFOSource + i;
            layout.sources[static_cast<std::size_t>(source)].kind =
                xlfoSnap[static_cast<std::size_t>(i)]->get() ? ModulationSourceEntry::SnappedXLFO
                                                            : ModulationSourceEntry::XLFO;
            for (std::int32_t s = 0; s < matrix->getNumSlots(); ++s) {
                ModulationConnection& connection = matrix->getConnection(s);
                if (connection.source == source) connection.updateAmount();
            }
        }
    }

    if (egs.containsParameter(index)) {
        for (std::int32_t i = 0; i < NumEGs; ++i) {
            if (index != -1 && index != egs.sets[static_cast<std::size_t>(i)]->triggering.index) continue;
            const auto triggering = egTriggering[static_cast<std::size_t>(i)]->get();
            // Only MIDI triggering disables the level trigger. Side-chain triggering selects route
            // 1, every other mode route 0, and the envelope is released so no gate stays open
            // across the switch.
            egTriggers[static_cast<std::size_t>(i)]->active = triggering != EGParameterSet::Triggering::Midi;
            egRouters[static_cast<std::size_t>(i)]->selectedInput =
                triggering == EGParameterSet::Triggering::SideChain ? 1 : 0;
            releaseEnvelope(i);
        }
    }

    // Solo counts only among the first n active bands, by bit 0 of the state. Mute, or Normal
    // while any band is soloed, closes only the wet input; the dry input follows only whether the
    // band is active. For example, with band 1 soloed, Normal bands 0 and 2 drop from the wet sum.
    if (index == -1 || index == bands.countParameter.index || bandStates.containsParameter(index)) {
        const std::int32_t n = crossoverModel->getBandCount();
        bool anySolo = false;
        for (std::int32_t j = 0; j < n; ++j)
            anySolo = anySolo || (static_cast<std::int32_t>(bandState[static_cast<std::size_t>(j)]->get()) & 1) != 0;
        for (TorvexChannel* c : torvexChannels) {
            for (std::int32_t j = 0; j < NumBands; ++j) {
                const bool active = j < n;
                const SoloMuteState s = bandState[static_cast<std::size_t>(j)]->get();
                const bool silenced = s == SoloMuteState::Mute || (anySolo && s == SoloMuteState::Normal);
                c->band(j).setActive(active);
                c->dryBandMixer->getInput(j)->gain.setTarget(active ? 1.0f : 0.0f, -1.0f);
                c->wetBandMixer->getInput(j)->gain.setTarget(active && !silenced ? 1.0f : 0.0f, -1.0f);
            }
        }
    }

    if (index == -1 || index == highQuality.index) {
        // Off uses factor 1 on both styles; the designs restart and the feedback delays adopt the
        // new latency.
        const bool on = highQualityOn.get();
        oversampling[0]->setFactor(on ? HighQualityFactors[0] : 1);
        oversampling[1]->setFactor(on ? HighQualityFactors[1] : 1);
        restartOversampling();
        updateBandLatency();
    }
}

void TorvexProcessor::restartOversampling() {
    // Compensators are reset after the new design, so none keeps state from the previous one.
    oversampling[0]->updateDesign();
    oversampling[1]->updateDesign();
    for (TorvexChannel* c : torvexChannels) {
        c->dryCompensation->reset();
        for (TorvexBand* b : c->bands) b->dryCompensation.reset();
    }
}

void TorvexProcessor::updateBandLatency() {
    sr::IIRConverterStyle& style = *oversampling[0];
    // Each band's delay subtracts this latency, since the oversampled loop already delays the
    // feedback by that much.
    const std::int32_t latency = style.getLatency(style.getFactor());
    for (TorvexChannel* c : torvexChannels)
        for (TorvexBand* b : c->bands) b->frequencyToDelay.latency = latency;
}

void TorvexProcessor::parameterChangedHook(int index, float, int) {
    // The host-facing latency follows High Quality; the graph changes happen in updateParameters.
    if (index == -1 || index == highQuality.index) setLatency(getHighQualityLatency(environment->getSampleRate()));
}

void TorvexProcessor::sampleRateChanged() {
    // Order matters: the crossover model rate and oversampling designs are refreshed before the
    // band and host latencies are recomputed from them.
    GenericPluginProcessor::sampleRateChanged();
    crossoverModel->sampleRate = environment->getSampleRate();
    restartOversampling();
    updateBandLatency();
    setLatency(getHighQualityLatency(environment->getSampleRate()));
}

void TorvexProcessor::targetReach(std::int32_t t, float& low, float& high) {
    ModulationMatrix::Target& target = matrix->getTarget(t);
    // While any slot drives the target, its reach is the clamp range; otherwise it spans from the
    // current ramp value to the ramp target. For example, a ramp from 2 towards 6, now at 3, gives
    // 3..6.
    const bool modulated = std::any_of(target.connections.begin(), target.connections.end(), [](const ModulationConnection* c) {
        return c->state != ModulationConnection::Inactive;
    });
    if (modulated) {
        low = std::min(target.lowerClamp, target.upperClamp);
        high = std::max(target.lowerClamp, target.upperClamp);
        return;
    }
    const FloatParameter& ramp = target.baseRamp;
    const float now = ramp.isRamping() ? static_cast<float>(ramp.rampPosition) * ramp.rampIncrement + ramp.rampStart
                                       : ramp.getTarget();
    low = std::min(now, ramp.getTarget());
    high = std::max(now, ramp.getTarget());
}

// Keeps each chunk shorter than the shortest feedback loop among bands that can feed back, so a
// loop is not read before the samples it needs were written. With high = 10 the period is 1000 /
// 1024 ms; at 48000 Hz that is 46 samples, and less a latency of 6 gives 40, already a multiple of
// 4. Without feedback the 1000 ms default leads to maxBlock, and the result is never below 4.
std::int32_t TorvexProcessor::getMaxChunkSize() {
    const std::int32_t maxBlock = environment->getMaxBlockSize();
    double shortest = 1000.0;
    const std::int32_t n = crossoverModel->getBandCount();
    for (std::int32_t b = 0; b < n; ++b) {
        float low = 0.0f;
        float high = 0.0f;
        targetReach(bandTarget(b, BandParameterSet::FeedbackAmountTarget), low, high);
        if (std::fabs(low) <= SilentAmount && std::fabs(high) <= SilentAmount) continue;
        targetReach(bandTarget(b, BandParameterSet::FeedbackFrequencyTarget), low, high);
        shortest = std::min(shortest, 1000.0 / std::exp2(static_cast<double>(high)));
    }
    sr::IIRConverterStyle& style = *oversampling[0];
    const std::int64_t samples = static_cast<std::int64_t>(shortest * environment->getSampleRate() * 0.001) -
                                 style.getLatency(style.getFactor());
    const std::int64_t multiple = samples - (samples & 3);
    if (multiple < 4) return 4;
    return static_cast<std::int32_t>(std::min<std::int64_t>(multiple, maxBlock));
}

void TorvexProcessor::transportChanged(float tempo, float position) {
    // Every XLFO controller gets the new tempo and position.
    for (auto& controller : xlfoControllers) controller->setTransport(tempo, position);
}

void TorvexProcessor::releaseEnvelope(std::int32_t i) {
    EnvelopeGenerator& generator = *envelopeGenerators[static_cast<std::size_t>(i)];
    // Clears any pending trigger and the gate, and resets the update countdown so the release is
    // picked up.
    generator.triggerPending = false;
    generator.gate = false;
    generator.updateCountdown = 0;
}

// Key 0 is an ordinary key: many controllers send it.
void TorvexProcessor::noteOn(std::int32_t, float) {
    // Every note-on counts, whatever its key. XLFOs with MIDI trigger restart, and the others
    // reset syncOrigin; only EGs in MIDI mode get a pending trigger.
    ++heldNotes;
    for (std::int32_t i = 0; i < NumXLFOs; ++i) {
        XLFO& xlfo = *xlfoSources[static_cast<std::size_t>(i)];
        if (xlfoMidiTrigger[static_cast<std::size_t>(i)]->get())
            xlfo.restart();
        else
            xlfo.syncOrigin = 0.0f;
    }
    for (std::int32_t i = 0; i < NumEGs; ++i) {
        if (egTriggering[static_cast<std::size_t>(i)]->get() == EGParameterSet::Triggering::Midi)
            envelopeGenerators[static_cast<std::size_t>(i)]->triggerPending = true;
    }
}

void TorvexProcessor::noteOff(std::int32_t, float) {
    // Unmatched note-offs are ignored. When the last held note ends, every EG is released,
    // whatever its triggering mode.
    if (heldNotes <= 0) return;
    if (--heldNotes == 0)
        for (std::int32_t i = 0; i < NumEGs; ++i) releaseEnvelope(i);
}

float TorvexProcessor::sourceDisplayValue(std::int32_t source) {
    switch (layout.sourceKind(source)) {
    case ModulationSourceEntry::XYAxis:
        if (source < 0 || source >= NumXY) return 0.0f;
        // Maps the -1..1 axis to 0..1; for example, -0.5 shows 0.25.
        return (xySources[static_cast<std::size_t>(source)]->parameter.getTarget() + 1.0f) * 0.5f;
    case ModulationSourceEntry::XLFO:
    case ModulationSourceEntry::SnappedXLFO: {
        const std::int32_t i = source - FirstXLFOSource;
        if (i < 0 || i >= NumXLFOs) return 0.0f;
        return xlfoSources[static_cast<std::size_t>(i)]->displayValue();
    }
    case ModulationSourceEntry::EnvelopeGenerator: {
        const std::int32_t i = source - FirstEGSource;
        if (i < 0 || i >= NumEGs) return 0.0f;
        return envelopeGenerators[static_cast<std::size_t>(i)]->getCurrentValue();
    }
    case ModulationSourceEntry::EnvelopeFollower: {
        const std::int32_t i = source - FirstEFSource;
        if (i < 0 || i >= NumEFs) return 0.0f;
        EnvelopeFollower& follower = *envelopeFollowers[static_cast<std::size_t>(i)];
        // Before any frame has been processed, or without output data, the follower shows 0;
        // otherwise it shows the first sample of its last output.
        if (follower.lastFrame == 0 || follower.output == nullptr || follower.output->data == nullptr) return 0.0f;
        return follower.output->data[0];
    }
    case ModulationSourceEntry::MidiSource: {
        const std::int32_t j = source - FirstMidiSource;
        if (j < 0 || j >= NumMidiSources) return 0.0f;
        // Only set A is shown. Velocity is shifted up by 1, and halved for a bipolar range, before
        // the magnitude is taken: -0.2 becomes 0.8, then 0.4.
        MidiModSource& midi = *midiSourcesA[static_cast<std::size_t>(j)];
        float value = midi.getCurrentValue();
        if (midi.input.get() == MidiModSource::MidiInput::Velocity) {
            value += 1.0f;
            if (midi.range.get() == MidiModSource::Range::Bipolar) value *= 0.5f;
        }
        return std::fabs(value);
    }
    default:
        return 0.0f;
    }
}
