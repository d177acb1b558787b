#pragma once

#include "editor/GenericPluginInterface.h"
#include "plugin/GenericPlugin.h"
#include "plugin/GenericPluginProcessor.h"
#include "plugin/parameters/GenericPluginBase.h"

// What the CLAP binding needs from the product that a library carries: its identity (for the
// descriptors, before any instance exists) and the one place where its plug-in object and its
// processor objects are made. Each library that exports the CLAP entry defines clapProduct()
// once, in the source that defines the entry record.
struct ClapProduct {
    // Fills the identity record; any thread.
    void (*getPluginInfo)(GenericPluginInfo& info);
    // A new, initialised plug-in object; the host's main thread.
    GenericPlugin* (*createPlugin)();
    // A new, initialised processor object for a channel layout; the host's main thread.
    GenericPluginProcessor* (*createProcessor)(int layout);
    // The product's editor in a user interface, for the plug-in object, calling the host's side
    // through `listener`; the host's main thread. Null when the product has no editor: the
    // library then offers no gui extension.
    GenericPluginInterface* (*createEditor)(gui::UserInterface* ui, GenericPlugin* plugin,
                                            GenericPluginInterface::InterfaceListener* listener) = nullptr;
};

const ClapProduct& clapProduct();
