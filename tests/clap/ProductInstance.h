#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/SettingSerializer.h"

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

// The settings an editor test starts from, written where the library reads them at its first
// instance: the painting ("GraphicsAcceleration": 0 software, 1 OpenGL), the layout (0 Normal,
// 1 Wide), the modulation section, and no welcome or help hints over what the test reads back
// (`version`: the running version, so that the library takes the settings as its own).
inline void writeEditorSettings(const std::string& productKey, const std::string& version, int acceleration,
                                int layout, bool modulation) {
    RegistryWriter settings(productKey);
    settings.serializeInt("GraphicsAcceleration", acceleration, acceleration);
    settings.serializeInt("InterfaceLayout", layout, layout);
    settings.serializeBool("ShowModulation", modulation, modulation);
    settings.serializeString("CurrentVersion", version, std::string());
    settings.serializeBool("showWelcomeHint", false, false);
    settings.serializeBool("showInteractiveHelp", false, false);
}

// What the host hears of parameter `id` at a flush of `in`, in order: B a gesture's begin, V a
// value, E a gesture's end.
inline std::string hostHearsAtFlush(offline::Instance& instance, clap_id id,
                                    const offline::InputEvents& in = offline::InputEvents()) {
    offline::OutputEvents out;
    instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(instance.plugin(), in.list(), out.list());
    std::string heard;
    for (const offline::OutputEvents::Event& e : out.events) {
        if (e.paramId != id) continue;
        heard += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'B'
                 : e.type == CLAP_EVENT_PARAM_GESTURE_END ? 'E'
                 : e.type == CLAP_EVENT_PARAM_VALUE       ? 'V'
                                                          : '?';
    }
    return heard;
}
