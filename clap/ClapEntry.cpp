/*
 * Implements the CLAP entry point and its two factories. The first clapEntryInit call builds a
 * descriptor block from the product's info and version and publishes it through an atomic pointer.
 * Later calls only raise a reference count, and the matching clapEntryDeinit frees the block when
 * the count falls back to 0. The factories, the descriptor lookups and clapEntryGetFactory read
 * that pointer without the mutex and return null while it is unset. New plugin adapters and preset
 * providers get pointers into the block.
 */
#include "clap/ClapEntry.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "clap/ClapPluginAdapter.h"
#include "clap/ClapPresetProvider.h"
#include "clap/ClapProduct.h"
#include "foundation/Module.h"

namespace {

// The mutex guards `count` and `moduleHandle`. `block` is read without it.
struct EntryState {
    std::mutex lock;
    std::int32_t count = 0;
    const void* moduleHandle = nullptr;
    // Published for readers without the lock; stays unchanged while the count is above 0.
    std::atomic<ClapDescriptorBlock*> block{nullptr};
};

// A function-local static is built once, on first use, and that construction is thread-safe in
// C++11.
EntryState& entryState() {
    static EntryState state;
    return state;
}

ClapDescriptorBlock* currentBlock() {
    // The acquire load pairs with the release store in clapEntryInit, so a reader that sees the
    // pointer also sees the block's finished strings.
    return entryState().block.load(std::memory_order_acquire);
}

// Only kinds 2 to 8 add a category feature. Any other kind adds none.
const char* categoryOfKind(int kind) {
    switch (kind) {
    case 2: return "filter";
    case 3: return "delay";
    case 4: return "compressor";
    case 5: return "equalizer";
    case 6: return "distortion";
    case 7: return "analyzer";
    case 8: return "reverb";
    default: return nullptr;
    }
}

std::uint32_t pluginCount(const clap_plugin_factory*) {
    return 1;
}

const clap_plugin_descriptor* pluginDescriptor(const clap_plugin_factory*, std::uint32_t index) {
    ClapDescriptorBlock* block = currentBlock();
    return block != nullptr && index == 0 ? &block->plugin : nullptr;
}

const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* pluginId) {
    ClapDescriptorBlock* block = currentBlock();
    if (block == nullptr || host == nullptr || pluginId == nullptr) return nullptr;
    // Hosts whose CLAP major version is below 1 get no plugin.
    if (host->clap_version.major < 1) return nullptr;
    // The id must exactly match the built pluginId, which equals the provider id when the
    // ClapIdIsProviderId flag is set.
    if (std::strcmp(pluginId, block->pluginId.c_str()) != 0) return nullptr;
    auto* adapter = new ClapPluginAdapter(host, &block->plugin, clapProduct());
    return adapter->clapPlugin();
}

std::uint32_t providerCount(const clap_preset_discovery_factory*) {
    return 1;
}

const clap_preset_discovery_provider_descriptor* providerDescriptor(const clap_preset_discovery_factory*,
                                                                    std::uint32_t index) {
    ClapDescriptorBlock* block = currentBlock();
    return block != nullptr && index == 0 ? &block->provider : nullptr;
}

// One provider per request, whatever id the host asks for (the library has one). The host
// frees it through its destroy.
const clap_preset_discovery_provider* createProvider(const clap_preset_discovery_factory*,
                                                     const clap_preset_discovery_indexer* indexer, const char*) {
    ClapDescriptorBlock* block = currentBlock();
    if (block == nullptr || indexer == nullptr) return nullptr;
    auto* provider = new PresetProvider(indexer, &block->provider, block->pluginId.c_str());
    return provider->record();
}

constexpr clap_plugin_factory kPluginFactory = {pluginCount, pluginDescriptor, createPlugin};
constexpr clap_preset_discovery_factory kPresetDiscoveryFactory = {providerCount, providerDescriptor,
                                                                   createProvider};

} // namespace

std::unique_ptr<ClapDescriptorBlock> buildClapDescriptors(const GenericPluginInfo& info,
                                                          const VersionNumber& version) {
    auto block = std::make_unique<ClapDescriptorBlock>();
    const std::string major = std::to_string(version.major);
    block->vendor = kClapVendor;
    block->url = kClapMakerUrl;
    block->supportUrl = block->url + "/support/";
    // For a name "Abc" at major 2, this gives "Abc 2" and the manual path ".../help/abc 2". At
    // major 1 there is no suffix.
    block->name = info.name + (version.major > 1 ? " " + major : std::string());
    block->version = version.toString();
    std::string lower = block->name;
    // Lowercases ASCII A to Z only; spaces and every other byte are kept.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The id is built from info.name, not block->name, so the major number appears only once, as
    // in "com.<vendor>.Abc.2".
    block->pluginId = "com." + block->vendor + "." + info.name + "." + major;
    block->manualUrl = block->url + "/help/" + lower;
    block->providerName = block->name + " Preset Indexer";
    block->providerId = "com." + block->vendor + ".preset-discovery." + info.name + "." + major;
    if ((info.flags & GenericPluginInfo::ClapIdIsProviderId) != 0) block->pluginId = block->providerId;

    int feature = 0;
    block->features[feature++] = info.kind == GenericPluginInfo::KindInstrument ? "instrument" : "audio-effect";
    if (const char* category = categoryOfKind(info.kind)) block->features[feature++] = category;
    // The null entry ends the feature list, which holds either one or two feature names.
    block->features[feature] = nullptr;

    clap_plugin_descriptor& d = block->plugin;
    d.clap_version = kClapVersion;
    d.id = block->pluginId.c_str();
    d.name = block->name.c_str();
    d.vendor = block->vendor.c_str();
    d.url = block->url.c_str();
    d.manual_url = block->manualUrl.c_str();
    d.support_url = block->supportUrl.c_str();
    d.version = block->version.c_str();
    d.description = nullptr;
    // Every string pointer refers to a member of this same block, so the descriptor stays valid
    // only as long as the block does.
    d.features = block->features;

    clap_preset_discovery_provider_descriptor& p = block->provider;
    p.clap_version = kClapVersion;
    p.id = block->providerId.c_str();
    p.name = block->providerName.c_str();
    p.vendor = block->vendor.c_str();
    return block;
}

bool clapEntryInit(const char* /*pluginPath*/) {
    EntryState& state = entryState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Only the first of nested calls builds the block; later ones just count.
    if (++state.count > 1) return true;
    const void* handle = currentModuleHandle();
    if (handle == nullptr) {
        // Resetting the count to 0 lets the next call try again instead of counting a failed init.
        state.count = 0;
        return false;
    }
    state.moduleHandle = handle;
    GenericPluginInfo info;
    clapProduct().getPluginInfo(info);
    const VersionInfo version(info.name);
    // The atomic pointer takes ownership here, and clapEntryDeinit deletes it.
    state.block.store(buildClapDescriptors(info, version.version()).release(), std::memory_order_release);
    return true;
}

void clapEntryDeinit() {
    EntryState& state = entryState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A deinit without a matching init does nothing.
    if (state.count <= 0) return;
    if (--state.count > 0) return;
    // The pointer is cleared before the delete, so readers that load it afterwards get null.
    delete state.block.exchange(nullptr, std::memory_order_acq_rel);
    state.moduleHandle = nullptr;
}

const void* clapEntryGetFactory(const char* factoryId) {
    if (factoryId == nullptr || currentBlock() == nullptr) return nullptr;
    // Both preset-discovery ids return the same factory.
    if (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &kPresetDiscoveryFactory;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kPluginFactory;
    return nullptr;
}

const clap_plugin_descriptor* clapPluginDescriptor() {
    ClapDescriptorBlock* block = currentBlock();
    return block != nullptr ? &block->plugin : nullptr;
}

// Unlike the block readers, this read takes the mutex.
const void* clapModuleHandle() {
    EntryState& state = entryState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.moduleHandle;
}
