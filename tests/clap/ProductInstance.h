#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/clap-host/ClapHost.h"

// Opens the built Torvex.clap and makes an initialised instance of its first plug-in, as a
// host does before it asks for extensions. A failed step fails the calling test.
inline void openProductInstance(offline::ClapLibrary& library, offline::OfflineHost& loop,
                                std::unique_ptr<offline::Instance>& instance) {
    ASSERT_TRUE(library.open(TORVEX_PRODUCT_CLAP)) << library.error();
    const clap_plugin_factory* factory = library.pluginFactory();
    ASSERT_NE(factory, nullptr);
    instance = std::make_unique<offline::Instance>(library, loop, factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_TRUE(instance->created());
    ASSERT_TRUE(instance->init());
}
