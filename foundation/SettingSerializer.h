#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Settings code is written once for both directions: it calls the serializer once per
// setting with the setting's name, current value and fallback; a reading serializer answers
// the stored value (or the fallback), a writing one stores the value and answers it.
class SettingSerializer {
public:
    virtual ~SettingSerializer() = default;
    virtual bool isWriting() const = 0;
    // Reads into or writes from bytes; a read of a missing value leaves bytes empty.
    virtual void serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) = 0;
    // Through serializeInt, as 1 or 0.
    virtual bool serializeBool(const std::string& name, bool value, bool fallback);
    // Through serializeString, as "%.15g" text; a text that is not wholly a number reads as
    // the fallback, an empty one as 0.
    virtual double serializeDouble(const std::string& name, double value, double fallback);
    // Through serializeString, as "%d" text; trailing text after the number is ignored.
    virtual std::int32_t serializeInt(const std::string& name, std::int32_t value, std::int32_t fallback);
    virtual std::string serializeString(const std::string& name, const std::string& value,
                                        const std::string& fallback) = 0;
};

// Reads settings below a key path such as "Software\Quorvanta\Torvex\1.0" from the user's
// settings store. Each call reads the store anew; a missing value or one of another type
// answers the fallback. Main thread: every call does file I/O.
class RegistryReader : public SettingSerializer {
public:
    explicit RegistryReader(std::string keyPath) : keyPath_(std::move(keyPath)) {}

    bool isWriting() const override { return false; }
    void serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) override;
    std::int32_t serializeInt(const std::string& name, std::int32_t value, std::int32_t fallback) override;
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& fallback) override;

    const std::string& keyPath() const { return keyPath_; }

private:
    std::string keyPath_;
};

// Writes settings below a key path, creating it when missing. Each value is stored at once;
// a failed write changes nothing and is not reported. Main thread: every call does file I/O.
class RegistryWriter : public SettingSerializer {
public:
    explicit RegistryWriter(std::string keyPath) : keyPath_(std::move(keyPath)) {}

    bool isWriting() const override { return true; }
    void serializeBinary(const std::string& name, std::vector<std::uint8_t>& bytes) override;
    std::int32_t serializeInt(const std::string& name, std::int32_t value, std::int32_t fallback) override;
    std::string serializeString(const std::string& name, const std::string& value,
                                const std::string& fallback) override;

    const std::string& keyPath() const { return keyPath_; }

private:
    std::string keyPath_;
};

// "Software\Quorvanta\<product>\<major>.0": separate settings for each major version.
std::string registryKeyPath(const std::string& productName, std::int32_t majorVersion);
