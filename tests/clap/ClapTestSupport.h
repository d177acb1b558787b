#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "clap/ClapEntry.h"
#include "clap/ClapPluginAdapter.h"
#include "tests/clap/ClapTestProduct.h"
#include "tests/plugin/PluginHomeFixture.h"
#include "tools/clap-host/ClapHost.h"

// Runs a shell command and answers its exit status (-1 when it did not exit normally) and its
// standard output.
inline int runCommand(const std::string& command, std::string& output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Instances of the test product created through this binary's own entry and factory, driven
// by the offline host, in a fresh home per test. The adapter and the two objects behind an
// instance can be looked at directly.
class ClapInstanceTest : public PluginHomeTest {
protected:
    static constexpr const char* kPluginId = "com.Quorvanta.preset-discovery.Torvex.1";

    void SetUp() override {
        PluginHomeTest::SetUp();
        ASSERT_TRUE(clapEntryInit("unused"));
    }
    void TearDown() override {
        instances.clear();
        hosts.clear();
        clapEntryDeinit();
    }

    static const clap_plugin_factory* factory() {
        return static_cast<const clap_plugin_factory*>(clapEntryGetFactory(CLAP_PLUGIN_FACTORY_ID));
    }

    // A created and initialised instance with a host of these options.
    offline::Instance& make(offline::HostOptions options = offline::HostOptions()) {
        hosts.push_back(std::make_unique<offline::OfflineHost>(options));
        instances.push_back(std::make_unique<offline::Instance>(factory(), *hosts.back(), kPluginId));
        offline::Instance& instance = *instances.back();
        EXPECT_TRUE(instance.created());
        EXPECT_TRUE(instance.init());
        return instance;
    }
    offline::OfflineHost& hostOf(std::size_t i = 0) { return *hosts.at(i); }

    static ClapPluginAdapter* adapterOf(const offline::Instance& instance) {
        return ClapPluginAdapter::fromPlugin(instance.plugin());
    }
    static ClapTestPlugin* pluginOf(const offline::Instance& instance) {
        return static_cast<ClapTestPlugin*>(adapterOf(instance)->getPlugin());
    }
    static testproc::TestProcessor* processorOf(const offline::Instance& instance) {
        return static_cast<testproc::TestProcessor*>(adapterOf(instance)->getProcessor());
    }
    template <class T>
    static const T& ext(const offline::Instance& instance, const char* id) {
        const T* record = instance.extension<T>(id);
        EXPECT_NE(record, nullptr) << id;
        return *record;
    }

    // Two stereo ports of constant input, one stereo output.
    static std::vector<std::vector<std::vector<float>>> stereoInputs(std::uint32_t frames, float value = 0.5f) {
        return {std::vector<std::vector<float>>(2, std::vector<float>(frames, value)),
                std::vector<std::vector<float>>(2, std::vector<float>(frames, 0.0f))};
    }

    std::vector<std::unique_ptr<offline::OfflineHost>> hosts;
    std::vector<std::unique_ptr<offline::Instance>> instances;
};
