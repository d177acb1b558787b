/*
 * Supplies the default bool, double and int serialization by turning each value and fallback into
 * text, passing them to the subclass's serializeString or serializeInt, and parsing the text that
 * comes back. A writing serializer answers the text it was given, so the value parses back
 * unchanged. For a reading one, stored text that does not parse yields the fallback.
 */
#include "foundation/SettingSerializer.h"

#include <charconv>
#include <climits>

#include "foundation/TextUtils.h"

namespace {

// A decimal floating-point number filling the whole text (leading blanks allowed), read
// independently of the process locale.
bool readWholeDouble(const std::string& text, double& out) {
    std::size_t i = 0;
    while (i < text.size() && isTextBlank(text[i])) ++i;
    if (i == text.size()) {
        out = 0.0; // an empty stored text counts as 0
        return true;
    }
    // from_chars accepts no leading '+', so a single '+' is stepped over here; "+-" is left in
    // place so that the parse fails.
    if (text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data() + i, end, value);
    // Trailing text, including trailing blanks, makes the whole read fail, so the caller answers
    // its fallback.
    if (result.ec != std::errc() || result.ptr != end) return false;
    out = value;
    return true;
}

} // namespace

bool SettingSerializer::serializeBool(const std::string& name, bool value, bool fallback) {
    // Any nonzero stored integer reads as true.
    return serializeInt(name, value ? 1 : 0, fallback ? 1 : 0) != 0;
}

double SettingSerializer::serializeDouble(const std::string& name, double value, double fallback) {
    std::string text = serializeString(name, formatNumber(value, "%.15g"), formatNumber(fallback, "%.15g"));
    double parsed = 0.0;
    return readWholeDouble(text, parsed) ? parsed : fallback;
}

std::int32_t SettingSerializer::serializeInt(const std::string& name, std::int32_t value,
                                             std::int32_t fallback) {
    std::string text = serializeString(name, std::to_string(value), std::to_string(fallback));
    std::int32_t parsed = 0;
    return readLeadingInt(text, parsed) ? parsed : fallback;
}

std::string registryKeyPath(const std::string& productName, std::int32_t majorVersion) {
    return "Software\\Quorvanta\\" + productName + "\\" + std::to_string(majorVersion) + ".0";
}
