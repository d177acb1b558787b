// The product library Torvex.clap: the CLAP entry over the product's plug-in object, processor
// object and editor (when the library is built with one). Only clap_entry is exported.

#include "clap/ClapEntry.h"
#include "clap/ClapProduct.h"
#include "engine/TorvexPlugin.h"
#include "engine/TorvexProcessor.h"
#if TORVEX_CLAP_EDITOR
#include "editor/product/TorvexInterface.h"
#endif

const ClapProduct& clapProduct() {
    static const ClapProduct product = {
        TorvexParameters::getPluginInfo,
        []() -> GenericPlugin* { return new TorvexPlugin(); },
        [](int layout) -> GenericPluginProcessor* { return new TorvexProcessor(layout); },
#if TORVEX_CLAP_EDITOR
        [](gui::UserInterface* ui, GenericPlugin* plugin,
           GenericPluginInterface::InterfaceListener* listener) -> GenericPluginInterface* {
            return new TorvexInterface(ui, static_cast<TorvexPlugin*>(plugin), listener);
        },
#else
        nullptr,
#endif
    };
    return product;
}

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    kClapVersion, clapEntryInit, clapEntryDeinit, clapEntryGetFactory};
