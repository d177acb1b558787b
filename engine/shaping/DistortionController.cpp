/*
 * Keeps parallel lists of styles with their cabinet styles, and of channels with their chain and
 * cabinet. It pushes the selected style onto every channel when the selection changes, when a
 * channel is added, and when the style list first reaches the selected index.
 */
#include "engine/shaping/DistortionController.h"

DistortionController::DistortionController() {
    cabinetStyles.reserve(DistortionStyleTypeCount);
    styles.reserve(DistortionStyleTypeCount);
}

void DistortionController::propertyChanged(AbstractProperty* property) {
    if (property == &style) applyStyle();
}

void DistortionController::addStyle(const DistortionStyle* s, const CabinetStyle* cabinet) {
    styles.push_back(s);
    cabinetStyles.push_back(cabinet);
    // For example, with style 2 the third addStyle applies it, and later additions do not apply it
    // again.
    if (static_cast<std::int32_t>(styles.size()) == style.get() + 1) applyStyle();
}

void DistortionController::addChannel(DistortionProcessor* processor, CabinetProcessor* cabinet) {
    distortionProcessors.push_back(processor);
    cabinetProcessors.push_back(cabinet);
    applyStyle();
}

void DistortionController::applyStyle() {
    const std::int32_t index = style.get();
    const bool known = index >= 0 && index < static_cast<std::int32_t>(styles.size());
    const DistortionStyle* selected = known ? styles[static_cast<std::size_t>(index)] : nullptr;
    const CabinetStyle* cabinet = known ? cabinetStyles[static_cast<std::size_t>(index)] : nullptr;
    for (std::size_t i = 0; i < distortionProcessors.size(); ++i) {
        // Entries at the same index belong to one channel, and a null entry is skipped.
        if (DistortionProcessor* p = distortionProcessors[i]) {
            if (selected != nullptr) {
                selected->apply(*p);
            } else {
                p->resetStyle();
            }
        }
        if (CabinetProcessor* c = cabinetProcessors[i]) {
            if (cabinet != nullptr) {
                cabinet->apply(*c);
            } else {
                c->switchOff();
            }
        }
    }
}
