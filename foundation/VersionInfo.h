#pragma once

#include <cstdint>
#include <string>

// A product version as shown to the user: "1.31", "2.05 beta 12 (press preview)".
struct VersionNumber {
    std::int32_t beta = 0; // 0 for a release
    std::int32_t major = 1;
    std::int32_t minor = 0; // one digit when parsed
    bool pressPreview = false;
    std::int32_t sub = 0; // one digit when parsed

    // Reads texts such as "1.31", "2.05 beta 12 press"; answers false and changes nothing
    // when the text gives no usable major and minor version.
    bool parse(const std::string& text);
    std::string toString() const;
};

// Names of the version strings, in the order readVersionString indexes them.
enum VersionStringIndex : std::int32_t {
    kVersionCompanyName = 0,
    kVersionFileDescription = 1,
    kVersionFileVersion = 2,
    kVersionLegalCopyright = 3,
    kVersionProductName = 4,
    kVersionProductVersion = 5,
    kVersionComments = 6,
};

// One version string of a module, UTF-8. An empty file name (or this library's own path)
// means this library, whose strings are built in from the project version; other files
// carry no version strings here and answer an empty text, as does an unknown index.
std::string readVersionString(std::int32_t index, const std::string& fileName);

// The product's identity: names, legal notice and version, shared by everything that shows
// or stores them (the major-version suffix separates the settings and data of major versions).
class VersionInfo {
public:
    // Reads the product version and legal notice of this library.
    explicit VersionInfo(const std::string& productName);
    // Same, from the given texts; an unparsable version text leaves 1.0.
    VersionInfo(const std::string& productName, const std::string& productVersion,
                const std::string& legalNotice);
    virtual ~VersionInfo() = default;

    // " 2" for major version 2 and above, "" for version 1.
    std::string majorVersionSuffix() const;

    const std::string& productName() const { return productName_; }
    // "Quorvanta " + product name.
    const std::string& fullName() const { return fullName_; }
    const std::string& legalNotice() const { return legalNotice_; }
    const VersionNumber& version() const { return version_; }

private:
    std::string productName_;
    std::string fullName_;
    std::string legalNotice_;
    VersionNumber version_;
    std::int32_t suffixThreshold_ = 1;
};
