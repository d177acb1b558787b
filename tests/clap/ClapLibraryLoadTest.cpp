/*
 * Loads the built test library at run time as a host would, through offline::ClapLibrary. It
 * checks what the library exports, and that its entry keeps its own factories and init count apart
 * from this binary's clapEntryGetFactory. It also checks that repeated open, instance and close
 * cycles leave the process's file descriptors, threads and /dev/shm mappings where they were. The
 * last test runs the offline host tool against the library with a scratch home and searches its
 * output for expected lines.
 */
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/clap/ClapTestSupport.h"

namespace {

// Used on /proc/self/fd and /proc/self/task to count open descriptors and threads;
// directory_iterator throws if the folder cannot be opened.
std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Counts lines of /proc/self/maps that name /dev/shm/; one mapping split into several regions
// counts once per region.
std::size_t sharedMappings() {
    std::ifstream maps("/proc/self/maps");
    std::size_t n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find("/dev/shm/") != std::string::npos ? 1 : 0;
    return n;
}

// Tests that load the test library as a host would; the home is a scratch folder.
using ClapLibraryLoad = PluginHomeTest;

// One full host session. The inner block destroys the instance before close is called on the
// library.
void oneSession(offline::ClapLibrary& library) {
    ASSERT_TRUE(library.open(TORVEX_TEST_CLAP)) << library.error();
    offline::OfflineHost host;
    {
        const clap_plugin_factory* factory = library.pluginFactory();
        ASSERT_NE(factory, nullptr);
        offline::Instance instance(library, host, factory->get_plugin_descriptor(factory, 0)->id);
        ASSERT_TRUE(instance.init());
        ASSERT_TRUE(instance.activate(48000, 1, 128));
        ASSERT_TRUE(instance.startProcessing());
        // One input port holding two channels of 128 samples at 0.5; the last sample of the second
        // output channel is expected to stay 0.5.
        std::vector<std::vector<std::vector<float>>> inputs{{std::vector<float>(128, 0.5f), std::vector<float>(128, 0.5f)}};
        std::vector<std::vector<float>> outputs;
        EXPECT_EQ(instance.process(inputs, outputs, 128), CLAP_PROCESS_CONTINUE);
        EXPECT_FLOAT_EQ(outputs[1][127], 0.5f);
    }
    library.close();
}

TEST_F(ClapLibraryLoad, ExportsOnlyTheEntry) {
    offline::ClapLibrary library;
    ASSERT_TRUE(library.open(TORVEX_TEST_CLAP)) << library.error();
    EXPECT_NE(::dlsym(library.handle(), "clap_entry"), nullptr);
    // Loading and the entry's init touch no file: nothing is unpacked or created before an instance.
    EXPECT_EQ(countEntries(home.path().c_str()), 0u);
    // None of these symbol names resolve; only clap_entry is visible to dlsym.
    for (const char* hidden : {"_Z13clapEntryInitPKc", "_Z11clapProductv", "_Z19openSharedMemoryRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm"})
        EXPECT_EQ(::dlsym(library.handle(), hidden), nullptr) << hidden;
    const clap_plugin_entry* entry = library.entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 5u);
    // The library's own factories, not this binary's.
    EXPECT_NE(library.pluginFactory(), clapEntryGetFactory(CLAP_PLUGIN_FACTORY_ID));
    // Init counting inside the loaded library: a second init and deinit leave it usable.
    ASSERT_TRUE(entry->init(TORVEX_TEST_CLAP));
    // The loader's own init plus this one make the count 2, so this deinit leaves 1 and the
    // factory stays available.
    entry->deinit();
    EXPECT_NE(library.pluginFactory(), nullptr);
}

TEST_F(ClapLibraryLoad, LoadingAgainAndAgainKeepsWorkingWithoutLeaks) {
    offline::ClapLibrary library;
    oneSession(library); // the first load may set up process-wide things of the runtime
    // Baselines taken after the first session, so one-time runtime setup is not counted as a leak.
    const std::size_t files = countEntries("/proc/self/fd");
    const std::size_t threads = countEntries("/proc/self/task");
    const std::size_t mappings = sharedMappings();
    for (int i = 0; i < 4; ++i) oneSession(library);
    EXPECT_EQ(countEntries("/proc/self/fd"), files);
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(sharedMappings(), mappings);
}

TEST_F(ClapLibraryLoad, OfflineHostToolListsAndDrivesTheLibrary) {
    // HOME and both XDG folders point into the scratch home, so the tool reads and writes only
    // there.
    const std::string environment = "HOME='" + std::string(home.path()) + "' XDG_CONFIG_HOME='" +
                                    std::string(home / "config") + "' XDG_DATA_HOME='" + std::string(home / "data") + "' ";
    std::string listing;
    ASSERT_EQ(runCommand(environment + TORVEX_CLAP_HOST_TOOL " list " TORVEX_TEST_CLAP, listing), 0) << listing;
    for (const char* line : {"id: com.Quorvanta.preset-discovery.Torvex.1\n", "features: audio-effect, distortion\n",
                             "audio in 0 \"Main In\" channels 2 type stereo main\n",
                             "audio in 1 \"Sidechain In\" channels 2 type stereo\n",
                             "audio out 0 \"Main Out\" channels 2 type stereo main\n",
                             "config 0 \"Mono\" in 2 out 1 main 1/1\n", "config 1 \"Stereo\" in 2 out 1 main 2/2\n",
                             "note in 0 \"Note Port\" dialects 3 preferred 2\n", "tail: 2147483647\n",
                             "parameters: 4\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;

    std::string lifecycle;
    // Every rate from 8000 to 768000 is tried with block sizes 1, 17 and 4096; only the largest
    // pair is checked here.
    ASSERT_EQ(runCommand(environment + TORVEX_CLAP_HOST_TOOL " lifecycle " TORVEX_TEST_CLAP " 8000,48000,768000 1,17,4096",
                  lifecycle),
              0)
        << lifecycle;
    EXPECT_NE(lifecycle.find("rate 768000 block 4096: activate ok, start ok, 4 blocks, output finite"),
              std::string::npos)
        << lifecycle;
    EXPECT_NE(lifecycle.find("destroy: ok"), std::string::npos);
    std::string failure;
    // A library path that does not exist must end the tool with a nonzero status.
    EXPECT_NE(runCommand(environment + TORVEX_CLAP_HOST_TOOL " list /nonexistent.clap 2>&1", failure), 0);
}

} // namespace
