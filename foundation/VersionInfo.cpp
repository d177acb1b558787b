/*
 * Parses and prints product version texts, and builds the product identity from this library's
 * version strings. parse takes the major number before the dot and one digit each for minor and
 * sub, plus an optional beta number and a press-preview flag.
 */
#include "foundation/VersionInfo.h"

#include <climits>

#include "foundation/TextUtils.h"

namespace {

std::int32_t leadingIntOr(const std::string& text, std::int32_t fallback) {
    std::int32_t value = fallback;
    return readLeadingInt(text, value) ? value : fallback;
}

std::int32_t digitOr(const std::string& text, std::size_t position, std::int32_t fallback) {
    return position < text.size() && isTextDigit(text[position]) ? text[position] - '0' : fallback;
}

} // namespace

bool VersionNumber::parse(const std::string& text) {
    std::int32_t newMajor = -1, newMinor = 0, newSub = 0, newBeta = 0;
    std::size_t dot = text.find('.');
    // With no dot, or fewer than two characters after it, the major is read from the whole text
    // and minor stays 0, so "1.3" gives 1.0.
    if (dot == std::string::npos || text.size() - dot - 1 < 2) {
        newMajor = leadingIntOr(text, -1);
    } else {
        newMajor = leadingIntOr(text.substr(0, dot), -1);
        // For "1.31" this gives major 1, minor 3 and sub 1. A non-digit right after the dot makes
        // minor -1, and parse fails.
        newMinor = digitOr(text, dot + 1, -1);
        newSub = digitOr(text, dot + 2, 0);
    }
    static const std::string kBeta = "beta ";
    if (std::size_t at = text.find(kBeta); at != std::string::npos) {
        // At most two characters after "beta " are read, so "beta 123" gives 12.
        newBeta = leadingIntOr(text.substr(at + kBeta.size(), 2), 0);
    }
    if (newMajor <= 0 || newMinor < 0) return false;
    beta = newBeta;
    major = newMajor;
    minor = newMinor;
    sub = newSub;
    pressPreview = text.find("press") != std::string::npos;
    return true;
}

std::string VersionNumber::toString() const {
    // Minor and sub are written with nothing between them, so 1, 3, 1 becomes "1.31".
    std::string text = std::to_string(major) + "." + std::to_string(minor) + std::to_string(sub);
    if (beta > 0) text += " beta " + std::to_string(beta);
    if (pressPreview) text += " (press preview)";
    return text;
}

VersionInfo::VersionInfo(const std::string& productName)
    : VersionInfo(productName, readVersionString(kVersionProductVersion, {}),
                  readVersionString(kVersionLegalCopyright, {})) {}

VersionInfo::VersionInfo(const std::string& productName, const std::string& productVersion,
                         const std::string& legalNotice)
    : productName_(productName), fullName_("Quorvanta " + productName), legalNotice_(legalNotice) {
    // The result is ignored, so an unparsable text keeps the VersionNumber defaults.
    version_.parse(productVersion);
}

std::string VersionInfo::majorVersionSuffix() const {
    if (version_.major <= suffixThreshold_) return std::string();
    std::string suffix(1, ' ');
    suffix += std::to_string(version_.major);
    return suffix;
}
