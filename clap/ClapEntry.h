#pragma once

#include <memory>
#include <string>

#include "clap/abi/ClapAbi.h"
#include "foundation/VersionInfo.h"
#include "plugin/parameters/GenericPluginBase.h"

// The descriptors both factories hand out, with the strings they point to. Built once per first
// entry init and never changed afterwards, so any thread may read it.
struct ClapDescriptorBlock {
    clap_plugin_descriptor plugin{};
    clap_preset_discovery_provider_descriptor provider{};
    std::string pluginId;
    std::string name;
    std::string vendor;
    std::string url;
    std::string supportUrl;
    std::string version;
    std::string manualUrl;
    std::string providerId;
    std::string providerName;
    const char* features[3] = {nullptr, nullptr, nullptr};
};

// The maker's fixed texts.
inline constexpr char kClapVendor[] = "Quorvanta";
inline constexpr char kClapMakerUrl[] = "https://quorvanta.com";

// Descriptors of a product identity at a version.
std::unique_ptr<ClapDescriptorBlock> buildClapDescriptors(const GenericPluginInfo& info,
                                                          const VersionNumber& version);

// The three functions of the entry record. Every library that carries a product defines its
// `clap_entry` from them (see ClapProduct.h). init keeps a count under the entry lock; the
// first successful init builds the descriptors, the deinit that brings the count to 0 frees
// them, a deinit at count 0 is ignored. The library's own handle comes from the dynamic loader,
// never from the path the host passes (some hosts pass the plug-in's folder there).
bool clapEntryInit(const char* pluginPath);
void clapEntryDeinit();
// Null before the first init and after the last deinit.
const void* clapEntryGetFactory(const char* factoryId);

// The current plug-in descriptor; null while the entry is not initialised.
const clap_plugin_descriptor* clapPluginDescriptor();
// The library handle taken by the first init; null while not initialised.
const void* clapModuleHandle();
