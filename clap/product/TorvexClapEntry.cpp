// The product library Torvex.clap: the CLAP entry over the product's plug-in object and
// processor object. Only clap_entry is exported.

#include "clap/ClapEntry.h"
#include "clap/ClapProduct.h"
#include "engine/TorvexPlugin.h"
#include "engine/TorvexProcessor.h"

const ClapProduct& clapProduct() {
    static const ClapProduct product = {
        TorvexParameters::getPluginInfo,
        []() -> GenericPlugin* { return new TorvexPlugin(); },
        [](int layout) -> GenericPluginProcessor* { return new TorvexProcessor(layout); },
    };
    return product;
}

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    kClapVersion, clapEntryInit, clapEntryDeinit, clapEntryGetFactory};
