#pragma once

#include "plugin/parameters/GenericPluginBase.h"

// The product's parameter model. For now it carries the product's identity, which the CLAP
// entry needs before any instance exists.
class TorvexParameters {
public:
    // Identity feature flags of this product: mono besides stereo, a side-chain input, and a
    // CLAP plug-in id equal to the preset provider's id. No multichannel layouts, no track
    // following, no preset cache, binary presets.
    static constexpr int kPluginFlags = 0x1000 | 0x8 | 0x2;
    static constexpr int kPluginKind = 6; // distortion effect

    // Writes kind, flags, code and name into `info` and touches nothing else; any thread, no
    // instance needed.
    static void getPluginInfo(GenericPluginInfo& info);
};
