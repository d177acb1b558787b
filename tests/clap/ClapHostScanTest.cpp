#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/clap/ClapTestSupport.h"
#include "tests/plugin/PluginHomeFixture.h"

namespace {

// Debian's qtractor scans plug-ins in a helper process: one "CLAP:<path>" line on its standard
// input, one line per plug-in on its standard output. scripts/setup installs it.
constexpr const char* kQtractorScanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";

std::string outputOf(const std::string& command) {
    std::string output;
    runCommand(command, output);
    return output;
}

// The scanner is not built with our sanitizer; a sanitized library needs its runtime loaded first.
std::string sanitizerPreload() {
#if defined(__SANITIZE_ADDRESS__)
    std::string runtime = outputOf("gcc -print-file-name=libasan.so");
    while (!runtime.empty() && (runtime.back() == '\n' || runtime.back() == '\r')) runtime.pop_back();
    return "LD_PRELOAD=" + runtime + " ASAN_OPTIONS=detect_leaks=0 ";
#else
    return std::string();
#endif
}

using ClapHostScan = PluginHomeTest;

// What a third-party host learns when it scans a library: name, main audio input and output
// (2:2 channels), the note input (1:0), the parameter count and the flags, up to the path. The
// scanner counts every parameter the params extension lists, automatable or not, so the
// product shows all 899 ("High Quality" and Band 6 Crossover Frequency included). Both have an
// editor, which the scanner reports as GUI.
TEST_F(ClapHostScan, QtractorScannerListsTheLibraries) {
    ASSERT_TRUE(std::filesystem::exists(kQtractorScanner)) << "scripts/setup installs qtractor";
    const struct {
        std::string library;
        std::string line;
    } cases[] = {{TORVEX_TEST_CLAP, "CLAP|Torvex|2:2|1:0|4:0|GUI,EXT,RT|"},
                 {TORVEX_PRODUCT_CLAP, "CLAP|Torvex|2:2|1:0|899:0|GUI,EXT,RT|"}};
    for (const auto& c : cases) {
        const std::string output = outputOf("echo 'CLAP:" + c.library + "' | env QT_QPA_PLATFORM=offscreen " +
                                              sanitizerPreload() + kQtractorScanner + " 2>/dev/null");
        const std::string expected = c.line + c.library + "|0|";
        EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
    }
}

} // namespace
