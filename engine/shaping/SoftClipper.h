#pragma once

#include <cstdint>
#include <memory>

#include "dsp/FloatParameter.h"
#include "dsp/sr/IIRConverter.h"
#include "dsp/wave/Producer.h"
#include "foundation/Property.h"

// Limits a channel's summed output with a cubic curve, S(v) = (1.5 - 0.5 c²) c with c the input
// clamped to ±1, scaled so that the output never exceeds the ceiling g = 10^(ceiling / 20)
// (without oversampling) and the small-signal gain is 1.125 at 0 dB. Oversampled when its
// converter style's factor is above 1 (latency: that factor's). Audio thread; the ceiling is
// set between chunks.
class SoftClipper : public wave::Filter, public PropertyOwner {
public:
    // The converter style may be null (never oversampled).
    SoftClipper(wave::Environment* env, sr::IIRConverterStyle* converterStyle);
    ~SoftClipper() override;

    void filter(wave::BasicBlock<float>* inputBlock, wave::BasicBlock<float>* outputBlock, std::int32_t n,
                std::int32_t flags) override;
    void reset() override;
    void propertyChanged(AbstractProperty* property) override;

    float getCeilingGain() const { return ceilingGain; }
    float getPreGain() const { return preGain; }

    // dB.
    Property<float> ceiling{this, 0.0f};

private:
    void updateGains();

    float ceilingGain = 1.0f;
    float preGain = 0.75f;
    sr::IIRConverterStyle* converterStyle;
    std::int32_t factor = 1;
    std::unique_ptr<sr::ConverterBase> interpolator;
    std::unique_ptr<sr::ConverterBase> decimator;
};
