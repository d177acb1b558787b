/*
 * Defines what each distortion style sets up in a band's distortion chain. The base class builds
 * one shared clip style from its constants and, in apply, makes that the clipper's current style
 * before calling resetStyle. Each subclass first calls the base apply and then adds its own
 * settings: filters for the pre-clip EQ through pre, filters for the post-clip EQ through post, a
 * noise level through noise, or router inputs. pre and post fill two separate stages, so
 * interleaved calls only set the order within each stage.
 */
#include "engine/shaping/DistortionStyle.h"

namespace {

// Filter shapes of the style stages.
constexpr std::int32_t lowPass = 0;
constexpr std::int32_t lowShelf = 2;
constexpr std::int32_t highPass = 3;
constexpr std::int32_t highShelf = 5;
constexpr std::int32_t peak = 7;

// The level of the hum-free amplifier noise, -124 dB.
constexpr float amplifierNoise = 6.3095735e-7f;

} // namespace

// The last argument is the level-linked flag, and 0 turns it off. Every style built here therefore
// uses a shaper that is not level-linked, and the clipper skips its level-oscillator branch for
// all of them.
DistortionStyle::DistortionStyle(const ClipStyleConstants& c)
    : clipStyle(std::make_unique<FunctionTableClipper::Style>(c.curve, c.exponent, c.negativeScale, c.minimumDb,
                                                              c.maximumDb, c.referenceDb, c.trimDb, 0)) {}

DistortionStyle::~DistortionStyle() = default;

void DistortionStyle::apply(DistortionProcessor& p) const {
    FunctionTableClipper& clipper = p.getClipper();
    // Compares object identity. One Style object exists per distortion style, so applying the same
    // style again keeps the converters' filter memories. Only a real switch clears them, because
    // their state came from another shaper.
    if (clipper.getStyle() != clipStyle.get()) {
        clipper.setStyle(clipStyle.get());
        clipper.reset();
    }
    // Runs after the clip style is settled and before any subclass adds filters. A subclass that
    // added settings before calling the base apply would have them followed by this reset.
    p.resetStyle();
}

void CleanTubeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    // A subclass's pre calls fill the pre-clip stage in call order, so the first call becomes the
    // first filter in the chain.
    pre(p, 8000.0f, 1.5f, 0.41585413f, highShelf, 1.0f);
    post(p, 24.0f, 0.0f, 1.0f, highPass, 1.0f);
    post(p, 100.0f, 0.5f, 0.41585413f, lowShelf, 1.0f);
}

void WarmTubeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 24.0f, 0.0f, 1.0f, highPass, 1.0f);
    pre(p, 1200.0f, 1.5f, 1.8856181f, peak, 1.0f);
    pre(p, 10000.0f, 3.0f, 0.41585413f, highShelf, 1.0f);
    // Order 3.0 lies inside the stage's clamp range of -1..9, so it is stored unchanged.
    pre(p, 18000.0f, 0.0f, 1.0f, lowPass, 3.0f);
    post(p, 100.0f, 3.0f, 0.41585413f, lowShelf, 1.0f);
    post(p, 20000.0f, 0.0f, 1.0f, lowPass, 3.0f);
}

void BrokenTubeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    // Fills the pre-clip stage with four peaks at 24, 38, 240 and 557 Hz. The 60 Hz high-pass on
    // the next line goes to the post-clip stage, so its position between them does not change
    // their order.
    pre(p, 24.0f, 30.0f, 9.42809f, peak, 1.0f);
    pre(p, 38.0f, 10.0f, 14.142136f, peak, 1.0f);
    post(p, 60.0f, 12.0f, 1.0f, highPass, 1.0f);
    pre(p, 240.0f, -15.0f, 18.85618f, peak, 1.0f);
    pre(p, 557.0f, -17.0f, 37.71236f, peak, 1.0f);
}

void WarmTapeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    // Although this post call comes first, it only decides the first slot of the post-clip stage.
    // The pre-clip stage still runs 1200 Hz, then 10 kHz, then the 24 Hz high-pass.
    post(p, 100.0f, 3.0f, 0.41585413f, lowShelf, 1.0f);
    pre(p, 1200.0f, 1.0f, 1.8856181f, peak, 1.0f);
    pre(p, 10000.0f, 2.0f, 0.41585413f, highShelf, 1.0f);
    pre(p, 24.0f, 0.0f, 1.0f, highPass, 1.0f);
    post(p, 18000.0f, 0.0f, 1.0f, lowPass, 1.0f);
}

void OldTapeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 30.0f, 0.0f, 1.5f, highPass, 1.0f);
    pre(p, 1000.0f, -2.0f, 0.41585413f, highShelf, 1.0f);
    pre(p, 16000.0f, 30.0f, 2.828427f, peak, 1.0f);
    post(p, 7000.0f, 0.0f, 1.2f, lowPass, 1.0f);
}

void SmoothAmpStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 122.0f, 0.0f, 1.0f, highPass, 1.0f);
    pre(p, 6324.0f, 10.3f, 0.42143565f, peak, 1.0f);
    pre(p, 7015.0f, 0.0f, 1.0f, lowPass, 1.0f);
    post(p, 110.0f, 10.38f, 4.068221f, peak, 1.0f);
    post(p, 436.38f, -9.25f, 0.3742952f, peak, 1.0f);
    post(p, 2816.3f, 7.44f, 0.41585413f, highShelf, 1.0f);
    post(p, 6517.6f, 0.0f, 3.118f, lowPass, 1.0f);
    // Only the five amp styles in this file set the noise level. Other styles do not call noise.
    noise(p, amplifierNoise);
}

void CrunchyAmpStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 186.0f, 0.0f, 0.295f, highPass, 1.0f);
    pre(p, 1033.7f, -5.41f, 0.794788f, peak, 1.0f);
    // Two low-pass filters share the 8446 Hz corner with different Qs. Run in series, they give a
    // steeper roll-off at that one frequency than either filter alone.
    pre(p, 8446.0f, 0.0f, 1.11308f, lowPass, 1.0f);
    pre(p, 8446.0f, 0.0f, 2.6872f, lowPass, 1.0f);
    // Fills all four post slots with the three calls here. Any further post call would be refused,
    // because addFilter returns false once the stage holds four filters.
    post(p, 112.9f, 14.28f, 2.3108249f, peak, 1.0f);
    post(p, 2179.3f, -13.53f, 1.0029135f, lowShelf, 1.0f);
    post(p, 6517.6f, 0.0f, 2.568f, lowPass, 1.0f);
    noise(p, amplifierNoise);
}

void LeadAmpStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 93.707f, 30.0f, 0.8545543f, lowShelf, 1.0f);
    pre(p, 421.93f, 0.0f, 1.248f, highPass, 1.0f);
    pre(p, 1289.9f, -6.32f, 1.7894516f, peak, 1.0f);
    pre(p, 2100.0f, 0.0f, 1.0f, lowPass, 1.0f);
    post(p, 29.56f, 0.0f, 0.287f, highPass, 1.0f);
    post(p, 112.92f, 10.0f, 3.7740645f, peak, 1.0f);
    post(p, 633.62f, -15.34f, 0.32621193f, peak, 1.0f);
    post(p, 6300.0f, 0.0f, 4.5f, lowPass, 1.0f);
    noise(p, amplifierNoise);
}

void ScreamingAmpStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 60.0f, 0.0f, 1.3f, highPass, 1.0f);
    pre(p, 679.51f, 30.0f, 0.32998317f, peak, 1.0f);
    pre(p, 3682.0f, -17.37f, 1.8394204f, peak, 1.0f);
    pre(p, 6828.6f, 0.0f, 5.137f, lowPass, 1.0f);
    post(p, 41.5f, 0.0f, 10.5f, highPass, 1.0f);
    post(p, 353.8f, 14.21f, 1.3840437f, peak, 1.0f);
    post(p, 1746.5f, 12.18f, 1.9139024f, peak, 1.0f);
    post(p, 5284.3f, 0.0f, 4.86f, lowPass, 1.0f);
    noise(p, amplifierNoise);
}

void PowerAmpStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    pre(p, 26.0f, -30.0f, 5.355145f, lowShelf, 1.0f);
    pre(p, 120.0f, 7.65f, 8.1289f, peak, 1.0f);
    pre(p, 525.83f, 14.14f, 0.7815887f, peak, 1.0f);
    pre(p, 2688.0f, 0.0f, 5.582f, lowPass, 1.0f);
    post(p, 60.0f, 18.0f, 1.0f, lowShelf, 1.0f);
    post(p, 187.0f, 12.0f, 7.5424724f, peak, 1.0f);
    post(p, 1200.0f, 10.0f, 1.8856181f, peak, 1.0f);
    noise(p, amplifierNoise);
}

void SmudgeStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    // Sets no filters and changes only which input each router selects. The EQ stages and noise
    // stay as the base apply left them.
    p.getRouterC().selectedInput = 0;
    p.getRouterA().selectedInput = 1;
}

void RectifyStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    post(p, 100.0f, 7.0f, 0.41585413f, lowShelf, 1.0f);
    // This high-pass uses order 3.0 in the post stage, where the clean-tube style uses 1.0 at the
    // same 24 Hz.
    post(p, 24.0f, 0.0f, 1.0f, highPass, 3.0f);
}

void DestroyStyle::apply(DistortionProcessor& p) const {
    DistortionStyle::apply(p);
    // Only router B is switched here. The other routers keep whatever the base apply left.
    p.getRouterB().selectedInput = 1;
}
