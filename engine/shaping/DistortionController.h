#pragma once

#include <cstdint>
#include <vector>

#include "engine/shaping/CabinetProcessor.h"
#include "engine/shaping/DistortionProcessor.h"
#include "engine/shaping/DistortionStyle.h"
#include "foundation/Property.h"

// Applies a band's selected style to the distortion chain and cabinet of each of the band's
// channels. Owns none of the objects it lists. Registration runs while the processor is built
// (main thread); Style changes arrive on the thread that applies processor parameters.
class DistortionController : public PropertyOwner {
public:
    DistortionController();

    void propertyChanged(AbstractProperty* property) override;

    // Appends a style with its cabinet (null: the style has no cabinet); once the list reaches
    // the selected style, that style is applied.
    void addStyle(const DistortionStyle* style, const CabinetStyle* cabinet);
    // Registers one channel's chain and cabinet (either may be null) and applies the style.
    void addChannel(DistortionProcessor* processor, CabinetProcessor* cabinet);

    // The selected style on every channel: outside the registered styles, the neutral chain
    // and the cabinet off.
    void applyStyle();

    Property<std::int32_t> style{this, 0};

private:
    std::vector<CabinetProcessor*> cabinetProcessors;
    std::vector<const CabinetStyle*> cabinetStyles;
    std::vector<DistortionProcessor*> distortionProcessors;
    std::vector<const DistortionStyle*> styles;
};
