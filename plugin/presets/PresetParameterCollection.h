#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <string>

#include "foundation/ErrorResult.h"
#include "foundation/Property.h"
#include "plugin/parameters/GenericPluginBase.h"
#include "plugin/presets/PresetLoader.h"

class GenericPlugin;
class IniWriter;

// A named, ordered subset of the plug-in's parameters saved and loaded as a preset of its own:
// the whole plug-in, one component (a band, a modulation source) or the interface settings kept
// across instances. The parameters are not owned. Used on the UI thread or the host's main
// thread.
class PresetParameterCollection : public ParameterCollection {
public:
    // Flag of writeTextPreset: include the current preset's name and modified flag.
    static constexpr int kWriteName = 1;
    // Feature flag of plug-ins whose saved presets are text.
    static constexpr int kTextPresetsFeature = 0x200;

    explicit PresetParameterCollection(GenericPlugin* plugin);
    ~PresetParameterCollection() override;

    // Also maps the parameter's name and aliases to its index; the first holder of a name keeps it.
    int addParameter(AbstractPluginParameter* parameter) override;

    // -1 for a name or alias the collection does not hold.
    int indexOf(const std::string& parameterName) const;
    // The plug-in's code, taken on first use.
    std::string getSignature() const;
    // The name of the first parameter's set and a blank when every parameter's name starts with
    // it (or with "Num Active " and it); else empty.
    std::string commonPrefix() const;
    // The name as written in text presets under `prefix`.
    static std::string relativeName(const AbstractPluginParameter* parameter, const std::string& prefix);
    // The index of a text preset's name under `prefix`, or -1.
    int indexOfRelativeName(const std::string& relative, const std::string& prefix) const;
    // Whether the collection holds as many parameters as the plug-in (the main collection).
    bool coversPlugin() const;

    ErrorResult loadPreset(const std::string& file, std::int32_t version);
    // first -1 writes the whole file; otherwise only the parameters whose plug-in index lies in
    // [first, first + count) are replaced in the existing file, which must carry this collection's
    // signature, version and value count. The file is replaced through a temporary file, so a
    // failed save leaves the old one as it was.
    bool savePreset(const std::string& file, std::int32_t version, int first, int count);
    // In partial mode the stream must hold the existing preset; only the saved values' bytes change.
    bool writeBinaryPreset(std::iostream& stream, std::int32_t version, int first, int count);
    bool writeTextPreset(std::ostream& stream, std::int32_t version, int flags);
    // The text form of a partial save: the file's text with the range's values replaced.
    bool mergeIntoTextPreset(const std::string& file, std::int32_t version, int first, int count);
    // i = 1, 2, 3: the custom value "AUTHOR", "DESCRIPTION" or "TAGS" as the header key "Author",
    // "Description" or "Tags", when it is not empty.
    void writeHeaderLine(IniWriter& writer, int i);

    // The text header section; empty means "Preset".
    Property<std::string> sectionName;
    std::map<std::string, int> nameMap;
    GenericPlugin* plugin;
    mutable std::string signature;

private:
    bool inRange(const AbstractPluginParameter* parameter, int first, int count) const;
    std::string headerSection() const;
};

// Reads a preset into one collection. Text names are taken relative to the collection's common
// prefix, so a band's preset loads into any band. Custom values are not touched.
class CollectionPresetLoader : public PresetLoader {
public:
    explicit CollectionPresetLoader(PresetParameterCollection* collection);

    int getNumParameters() const override;
    std::string getSignature() const override;
    void beginLoad(std::int32_t version) override;
    void resetParameter(int index) override;
    int setParameterByName(const std::string& parameterName, float value) override;
    void setParameterValue(int index, float value) override;

    PresetParameterCollection* collection;
    std::string namePrefix;
};
