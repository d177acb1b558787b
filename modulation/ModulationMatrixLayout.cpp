/*
 * Answers the layout's lookups: each index query is bounds-checked and falls back to Unset, -1 or
 * null, descriptorOf goes through targetKindOf, and the product's defaults, the matrix's target
 * count and numbered name lists are built here.
 */
#include "modulation/ModulationMatrixLayout.h"

#include <algorithm>

float ModulationTargetDescriptor::factorFor(std::int32_t sourceKind) const {
    // A linear scan over the overrides, so a repeated source kind keeps its earliest factor.
    for (const auto& [kindOfSource, factor] : factorOverrides) {
        if (kindOfSource == sourceKind) return factor;
    }
    return defaultFactor;
}

void ModulationMatrixLayout::setDefaults() {
    numSlots = 50;
    numTargets = 195;
    numRows = 2;
    sources.resize(34);
    targetKinds.resize(19);
    // The resize keeps existing descriptors; only targets added by growing get -1.
    targets.resize(195, -1);
}

// The counts stay as they are; only the lists are emptied.
void ModulationMatrixLayout::clear() {
    sources.clear();
    targetKinds.clear();
    targets.clear();
}

std::int32_t ModulationMatrixLayout::sourceKind(std::int32_t source) const {
    if (source < 0 || source >= numSources()) return ModulationSourceEntry::Unset;
    return sources[static_cast<std::size_t>(source)].kind;
}

std::int32_t ModulationMatrixLayout::targetKindOf(std::int32_t target) const {
    if (target < 0 || target >= static_cast<std::int32_t>(targets.size())) return -1;
    const std::int32_t k = targets[static_cast<std::size_t>(target)];
    // A record dropped by setDefaults leaves its targets without a descriptor.
    return k >= 0 && k < static_cast<std::int32_t>(targetKinds.size()) ? k : -1;
}

const ModulationTargetDescriptor* ModulationMatrixLayout::descriptorOf(std::int32_t target) const {
    const std::int32_t k = targetKindOf(target);
    return k >= 0 ? &targetKinds[static_cast<std::size_t>(k)] : nullptr;
}

std::int32_t ModulationMatrixLayout::targetCount() const {
    // With numTargets 195, firstSlotTarget 180 and 50 slots this gives 230; the 0 keeps the count
    // from going negative.
    return std::max({numTargets, firstSlotTarget + numSlots, 0});
}

std::string makeNumberedChoiceList(const std::string& name, std::int32_t count,
                                   const std::vector<std::string>& items) {
    const std::string separator = name.size() < 2 ? "" : " ";
    std::string text;
    bool first = true;
    for (std::int32_t n = 1; n <= count; ++n) {
        std::string prefix = name + separator;
        if (count > 1) prefix += std::to_string(n) + " ";
        for (const std::string& item : items) {
            // The comma goes before every item but the very first, across all numbers n.
            if (!first) text += ",";
            first = false;
            text += prefix;
            text += item;
        }
    }
    return text;
}
