#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ErrorResult.h"
#include "foundation/Property.h"

class AbstractPluginParameter;
class BinaryDataReader;
class GenericPlugin;
class IniReader;

// Reads a preset, binary or sectioned text, into parameter slots that the derived loader
// defines. All changes of one load happen inside the plug-in's update bracket, so the processor
// gets them as one batch. Loads run on the UI thread or the host's main thread. Failures are
// recorded (code -1, first one wins) and returned; after a refused signature or version no
// parameter is touched.
class PresetLoader : public ErrorReporter {
public:
    static constexpr std::int32_t kLoadError = -1;

    // `plugin` brackets the load and may be null; `customValuePlugin` receives the custom
    // key/value block and the text header's name and modified flag, and is usually null.
    PresetLoader(GenericPlugin* plugin, GenericPlugin* customValuePlugin, const std::string& signature);
    PresetLoader(const PresetLoader&) = delete;
    PresetLoader& operator=(const PresetLoader&) = delete;

    virtual ~PresetLoader();
    virtual void endLoad(std::int32_t version);
    virtual int getNumParameters() const = 0;
    virtual std::string getSignature() const;
    virtual void beginLoad(std::int32_t version);
    virtual bool acceptSignature(const std::string& signatureText, std::int32_t version);
    virtual bool acceptVersion(std::int32_t version);
    virtual void resetParameter(int index) = 0;
    // The slot that took the value, or -1.
    virtual int setParameterByName(const std::string& parameterName, float value) = 0;
    virtual void setParameterValue(int index, float value) = 0;

    // expectedVersion -1 and an empty expectedSignature leave the decision to acceptVersion
    // and acceptSignature. Text is recognised by its first bytes and read as text.
    ErrorResult readPreset(std::istream& stream, std::int32_t expectedVersion,
                           const std::string& expectedSignature);
    ErrorResult readTextPreset(std::istream& stream, std::int32_t expectedVersion,
                               const std::string& expectedSignature);
    ErrorResult readTextHeader(IniReader& reader, std::int32_t expectedVersion,
                               const std::string& expectedSignature);
    // Reads the text header only; the stream is left where the header section ends.
    ErrorResult validateTextPreset(std::istream& stream, const std::string& expectedSignature);
    // Records "Unknown parameter: " + name unless an error is recorded already. An unknown
    // name is reported but does not make the load fail: the known names are still applied.
    void reportUnknownParameter(const std::string& parameterName);
    // True when the last read failed for a reason other than unknown parameter names (which
    // only report), so a caller can keep a load that applied every name it knew.
    bool failed() const { return failed_; }

    // The header section's name; empty means "Preset".
    Property<std::string> sectionName;
    // Of the last stream read; empty when it could not be read.
    std::string signatureRead;
    bool textFlag = false;
    GenericPlugin* plugin;
    GenericPlugin* customValuePlugin;
    std::string signature;
    std::string headerName;
    std::string headerAuthor;
    std::string headerDescription;
    std::string headerTags;
    bool modified = true;
    std::int32_t headerVersion = 0;

protected:
    std::string headerSection() const;
    // Records a failure of the read (first message wins, as with every error).
    void fail(const std::string& message);
    // Clears the error and the failure flag at the start of a read.
    void restart();

private:
    bool failed_ = false;
    // Applies the accept rules shared by the binary and text paths; records the error when
    // refused.
    bool checkSignatureAndVersion(const std::string& signatureText, std::int32_t version,
                                  std::int32_t expectedVersion, const std::string& expectedSignature);
    bool checkVersion(std::int32_t version, std::int32_t expectedVersion);
    void beginPluginUpdate();
    void endPluginUpdate();
};

// Loads the plug-in's own presets into all of its parameters, remapping presets of older
// versions through the preset maps the library carries. Created for one load.
class CustomPresetLoader : public PresetLoader {
public:
    // One slot per value of the preset being read: the parameter it sets (null for a value that
    // no longer exists) and the last value given to it.
    struct Slot {
        AbstractPluginParameter* parameter = nullptr;
        float value = 0.0f;
    };

    // A preset map: old value index -> new parameter index (-1 dropped) and the parameters that
    // old presets lack.
    struct PresetMap {
        std::int32_t newCount = 0;
        std::vector<std::int32_t> oldToNew;
        std::vector<std::int32_t> defaults;
        std::int32_t droppedCount = 0;
    };

    // Maps larger than this are not product data and are refused before anything is allocated.
    static constexpr std::int32_t kMaxMapCount = 1 << 20;

    // `currentVersion` -1 loads every version without remapping.
    CustomPresetLoader(GenericPlugin* plugin, std::int32_t currentVersion);
    ~CustomPresetLoader() override;

    int getNumParameters() const override;
    void beginLoad(std::int32_t version) override;
    bool acceptSignature(const std::string& signatureText, std::int32_t version) override;
    bool acceptVersion(std::int32_t version) override;
    void resetParameter(int index) override;
    int setParameterByName(const std::string& parameterName, float value) override;
    void setParameterValue(int index, float value) override;

    // The map of `version` for this plug-in's signature; false when it is missing, unreadable or
    // inconsistent (indices outside the new count, a negative number of defaults).
    bool loadPresetMap(std::int32_t version, std::vector<std::int32_t>& oldToNew,
                       std::vector<std::int32_t>& defaultList, std::int32_t& droppedCount);
    // Parses one map from a stream; the checks of loadPresetMap.
    static bool parsePresetMap(BinaryDataReader& reader, PresetMap& map);
    // Walks the maps below the current version until one is missing; false when a map does not
    // fit the plug-in's parameter count.
    bool validatePresetMaps();

    // "PresetMap_" + signature + "_" + version + ".qvpresetmap".
    std::string presetMapName(std::int32_t version) const;

    std::int32_t currentVersion;
    // Further accepted signatures, each with the one version accepted for it.
    std::vector<std::pair<std::string, std::int32_t>> acceptedSignatures;
    std::int32_t builtVersion = -1;
    std::vector<Slot> slots;
    std::map<std::string, int> nameMap;
    std::vector<std::int32_t> defaultList;

protected:
    // The map resource's bytes, or null when the library has none by that name.
    virtual std::unique_ptr<std::istream> openPresetMap(const std::string& resourceName);

private:
    void addSlot(AbstractPluginParameter* parameter);
    void addAllParameterSlots();
    bool mapFitsPlugin(const PresetMap& map) const;
};
