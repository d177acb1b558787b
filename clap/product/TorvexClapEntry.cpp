// The product library Torvex.clap: the CLAP entry over the product's plug-in object, processor
// object and editor. Only clap_entry is exported.

#include "clap/ClapEntry.h"
#include "clap/ClapProduct.h"
#include "engine/TorvexPlugin.h"
#include "engine/TorvexProcessor.h"
#include "editor/product/TorvexInterface.h"

const ClapProduct& clapProduct() {
    static const ClapProduct product = {
        TorvexParameters::getPluginInfo,
        []() -> GenericPlugin* { return new TorvexPlugin(); },
        [](int layout) -> GenericPluginProcessor* { return new TorvexProcessor(layout); },
        [](gui::UserInterface* ui, GenericPlugin* plugin,
           GenericPluginInterface::InterfaceListener* listener) -> GenericPluginInterface* {
            return new TorvexInterface(ui, static_cast<TorvexPlugin*>(plugin), listener);
        },
    };
    return product;
}

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    kClapVersion, clapEntryInit, clapEntryDeinit, clapEntryGetFactory};
