// Build-time tool: converts the factory bank, kept in the repository as sectioned text presets,
// into the binary presets that a first start installs.
//
//   make_factory_bank <text-tree> <output-tree>
//
// <text-tree>/FactoryPresets/**.qvp become binary presets of the values before the band
// states (the band states keep their defaults when such a preset loads), followed by the short
// custom-value block with the author, description and tags of the text header, so a preset
// browser shows them;
// <text-tree>/ApplicationData/Component Presets/<Kind>/*.<ext> become binary component presets.
// Each preset starts from the parameter defaults, so a text preset lists only what it changes.
// Anything that is not exactly right fails the build: an unknown kind or extension, a file that
// does not read, a parameter name the product does not know, or a value outside its parameter's
// range (the loader would clamp it silently).
//
// The conversion builds a real plug-in object, which reads and writes the user's settings: the
// tool points HOME and the XDG folders at a scratch folder next to the output and removes it.

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/TorvexPlugin.h"
#include "foundation/ErrorResult.h"
#include "foundation/SectionedText.h"
#include "foundation/BinaryData.h"
#include "foundation/Files.h"
#include "plugin/presets/PresetParameterCollection.h"

namespace fs = std::filesystem;

namespace {

bool fail(const std::string& message) {
    std::fprintf(stderr, "make_factory_bank: %s\n", message.c_str());
    return false;
}

std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return files;
    for (fs::recursive_directory_iterator walk(folder, ec); !ec && walk != fs::recursive_directory_iterator();
         walk.increment(ec)) {
        if (walk->is_regular_file(ec) && walk->path().filename().string()[0] != '.') files.push_back(walk->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void resetToDefaults(const PresetParameterCollection& collection) {
    for (AbstractPluginParameter* parameter : collection.parameters) parameter->setValue(parameter->getDefaultValue(), 0);
}

// Every value the text lists must have arrived unchanged: a value outside the parameter's range
// would have been clamped by the loader.
bool checkValues(const fs::path& file, const PresetParameterCollection& collection) {
    std::ifstream stream(file, std::ios::in | std::ios::binary);
    IniReader reader(&stream);
    if (!reader.beginSection(std::string())) return fail(file.string() + ": no header section");
    while (reader.section() != "Parameters") {
        if (reader.readKey().empty() && reader.section().empty()) return fail(file.string() + ": no parameters");
    }
    const std::string prefix = collection.commonPrefix();
    for (std::string key = reader.readKey(); !key.empty(); key = reader.readKey()) {
        const int index = collection.indexOfRelativeName(key, prefix);
        if (index < 0) return fail(file.string() + ": unknown parameter \"" + key + "\"");
        const std::string& text = reader.value();
        double value = 0.0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
            return fail(file.string() + ": \"" + key + "\" has no number");
        const float stored = collection.get(index)->getValue();
        if (std::fabs(stored - value) > 1e-4 * std::max(1.0, std::fabs(value)))
            return fail(file.string() + ": \"" + key + "\" = " + text + " lies outside its range");
    }
    if (reader.error() != IniReader::none) return fail(file.string() + ": malformed line");
    return true;
}

bool convertPreset(TorvexPlugin& plugin, const fs::path& file, const fs::path& output) {
    if (file.extension() != ".qvp") return fail(file.string() + ": a factory preset ends in .qvp");
    resetToDefaults(plugin.parameters);
    std::ifstream stream(file, std::ios::in | std::ios::binary);
    ErrorResult result;
    plugin.loadPresetFromStream(result, stream);
    if (result.hasError()) return fail(file.string() + ": " + result.errorMessage());
    if (!checkValues(file, plugin.parameters)) return false;
    PresetParameterCollection factoryValues(&plugin);
    for (int i = 0; i < TorvexPlugin::kFactoryPresetValues; ++i) factoryValues.addParameter(plugin.getParameter(i));
    // The text loader has put the header's Author, Description and Tags into the custom values.
    std::stringstream content(std::ios::in | std::ios::out | std::ios::binary);
    if (!factoryValues.writeBinaryPreset(content, TorvexPlugin::kPresetVersion, -1, 0))
        return fail(output.string() + ": cannot write");
    if (!plugin.customValues.empty()) {
        BinaryDataWriter writer(&content);
        plugin.writeCustomValues(writer, true);
        if (!writer.ok()) return fail(output.string() + ": cannot write");
    }
    fs::create_directories(output.parent_path());
    if (!replaceFileContents(output.string(), content.str())) return fail(output.string() + ": cannot write");
    return true;
}

bool convertComponentPreset(TorvexPlugin& plugin, const fs::path& file, const fs::path& output) {
    const std::string kindName = file.parent_path().filename().string();
    for (int kind = 0; kind < TorvexPlugin::NumComponentKinds; ++kind) {
        const TorvexPlugin::ComponentKindInfo& info = TorvexPlugin::kComponentKinds[kind];
        if (kindName != info.name) continue;
        if (file.extension() != info.extension) return fail(file.string() + ": a " + kindName + " preset ends in " + info.extension);
        PresetParameterCollection& collection = *plugin.componentCollections[static_cast<std::size_t>(kind)][0];
        resetToDefaults(collection);
        const ErrorResult result = collection.loadPreset(file.string(), TorvexPlugin::kPresetVersion);
        if (result.hasError()) return fail(file.string() + ": " + result.errorMessage());
        if (!checkValues(file, collection)) return false;
        fs::create_directories(output.parent_path());
        if (!collection.savePreset(output.string(), TorvexPlugin::kPresetVersion, -1, 0))
            return fail(output.string() + ": cannot write");
        return true;
    }
    return fail(file.string() + ": no component kind \"" + kindName + "\"");
}

bool convert(const fs::path& source, const fs::path& output) {
    TorvexPlugin plugin;
    const fs::path presets = source / "FactoryPresets";
    const fs::path components = source / "ApplicationData" / "Component Presets";
    for (const fs::path& file : filesBelow(source)) {
        const fs::path relative = file.lexically_relative(source);
        const fs::path inPresets = file.lexically_relative(presets);
        const fs::path inComponents = file.lexically_relative(components);
        const auto inside = [](const fs::path& path) { return !path.empty() && *path.begin() != ".."; };
        if (inside(inPresets)) {
            if (!convertPreset(plugin, file, output / relative)) return false;
        } else if (inside(inComponents) && std::distance(inComponents.begin(), inComponents.end()) == 2) {
            if (!convertComponentPreset(plugin, file, output / relative)) return false;
        } else {
            return fail(file.string() + ": neither a factory preset nor a component preset");
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <text-tree> <output-tree>\n", argv[0]);
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    const fs::path output = fs::absolute(argv[2]);
    const fs::path home = output.string() + ".home";
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home);
    fs::create_directories(output);
#ifndef _WIN32
    // The plug-in object writes its settings and installs its folders in a home of its own.
    // The Windows build runs this tool in a wine prefix of the build's own, whose registry and
    // folders are that home.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
#endif
    const bool converted = convert(source, output);
    fs::remove_all(home, ec);
    if (!converted) {
        fs::remove_all(output, ec);
        return 1;
    }
    return 0;
}
