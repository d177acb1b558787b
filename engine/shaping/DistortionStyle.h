#pragma once

#include <cstdint>
#include <memory>

#include "engine/shaping/ClipStyles.h"
#include "engine/shaping/DistortionProcessor.h"
#include "engine/shaping/FunctionTableClipper.h"

// The sixteen distortion styles, in the order of a band's Style parameter.
enum DistortionStyleType : std::int32_t {
    CleanTube = 0,
    WarmTube = 1,
    BrokenTube = 2,
    CleanTape = 3,
    WarmTape = 4,
    OldTape = 5,
    SmoothAmp = 6,
    CrunchyAmp = 7,
    LeadAmp = 8,
    ScreamingAmp = 9,
    PowerAmp = 10,
    GentleSaturation = 11,
    HeavySaturation = 12,
    Smudge = 13,
    Rectify = 14,
    Destroy = 15,
    DistortionStyleTypeCount = 16,
};

// A distortion style: a clip style for the table clipper plus the settings it gives a band's
// distortion chain (style EQs, routers, noise level). One object per style serves every band of
// every instance: it holds no per-band state and is read-only after construction. `apply` runs
// on the thread that applies processor parameters (the audio thread) and allocates nothing.
class DistortionStyle {
public:
    explicit DistortionStyle(const ClipStyleConstants& constants);
    virtual ~DistortionStyle();
    DistortionStyle(const DistortionStyle&) = delete;
    DistortionStyle& operator=(const DistortionStyle&) = delete;

    // Makes the clip style current (resetting the clipper's converters only when it changes),
    // then puts the chain into its neutral state; subclasses add their settings after this.
    virtual void apply(DistortionProcessor& processor) const;

    const FunctionTableClipper::Style& getClipStyle() const { return *clipStyle; }

protected:
    static void pre(DistortionProcessor& p, float hz, float db, float q, std::int32_t shape, float order) {
        p.getPreEQ().addFilter(hz, db, q, shape, order);
    }
    static void post(DistortionProcessor& p, float hz, float db, float q, std::int32_t shape, float order) {
        p.getPostEQ().addFilter(hz, db, q, shape, order);
    }
    static void noise(DistortionProcessor& p, float gain) { p.getNoiseLevel().setTarget(gain, -1.0f); }

private:
    std::unique_ptr<FunctionTableClipper::Style> clipStyle;
};

#define TORVEX_DISTORTION_STYLE(Name, Index)                                                                \
    class Name : public DistortionStyle {                                                                    \
    public:                                                                                                  \
        Name() : DistortionStyle(clipStyleConstants[Index]) {}                                               \
        void apply(DistortionProcessor& processor) const override;                                           \
    };

TORVEX_DISTORTION_STYLE(CleanTubeStyle, CleanTube)
TORVEX_DISTORTION_STYLE(WarmTubeStyle, WarmTube)
TORVEX_DISTORTION_STYLE(BrokenTubeStyle, BrokenTube)
TORVEX_DISTORTION_STYLE(WarmTapeStyle, WarmTape)
TORVEX_DISTORTION_STYLE(OldTapeStyle, OldTape)
TORVEX_DISTORTION_STYLE(SmoothAmpStyle, SmoothAmp)
TORVEX_DISTORTION_STYLE(CrunchyAmpStyle, CrunchyAmp)
TORVEX_DISTORTION_STYLE(LeadAmpStyle, LeadAmp)
TORVEX_DISTORTION_STYLE(ScreamingAmpStyle, ScreamingAmp)
TORVEX_DISTORTION_STYLE(PowerAmpStyle, PowerAmp)
TORVEX_DISTORTION_STYLE(SmudgeStyle, Smudge)
TORVEX_DISTORTION_STYLE(RectifyStyle, Rectify)
TORVEX_DISTORTION_STYLE(DestroyStyle, Destroy)

#undef TORVEX_DISTORTION_STYLE

// Styles that add nothing to the neutral chain.
class CleanTapeStyle : public DistortionStyle {
public:
    CleanTapeStyle() : DistortionStyle(clipStyleConstants[CleanTape]) {}
};

class GentleSaturationStyle : public DistortionStyle {
public:
    GentleSaturationStyle() : DistortionStyle(clipStyleConstants[GentleSaturation]) {}
};

class HeavySaturationStyle : public DistortionStyle {
public:
    HeavySaturationStyle() : DistortionStyle(clipStyleConstants[HeavySaturation]) {}
};
