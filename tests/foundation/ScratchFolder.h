#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TestEnvironment.h"
#ifdef _WIN32
#include <memory>

#include "tests/support/windows/ScopedUserHive.h"
#endif

// A fresh temporary folder for one test, removed with everything in it at the end. It can
// also stand in for environment variables (HOME, XDG_*), restoring them afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TORVEX_TEST_TMP");
        std::filesystem::path parent =
            base != nullptr ? base : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(parent);
        path_ = testenv::makeUniqueFolder(parent, "torvex-");
        if (!path_.empty()) path_ = testenv::nativeFolder(path_);
    }
    ~ScratchFolder() {
#ifdef _WIN32
        hive_.reset();
#endif
        for (auto& [name, value] : saved_) {
            if (value)
                testenv::set(name.c_str(), value->c_str());
            else
                testenv::unset(name.c_str());
        }
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // `relative` is written with "/"; the result has the platform's separator throughout.
    std::string operator/(const std::string& relative) const {
        return path_ + kPathSeparatorString + testenv::nativePath(relative);
    }

    // Sets (or with a null value removes) an environment variable until the folder goes.
    void setEnv(const std::string& name, const char* value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr)
            testenv::set(name.c_str(), value);
        else
            testenv::unset(name.c_str());
    }

    // Makes the folder the user's home while it lives: HOME, XDG_CONFIG_HOME ("config") and
    // XDG_DATA_HOME ("data") point into it. On Windows the process gets a user registry of its
    // own instead, whose known folders name the same places: application data in "data",
    // documents in the folder itself. False when that could not be set up.
    bool makeHome() {
        setEnv("HOME", path_.c_str());
        setEnv("XDG_CONFIG_HOME", (*this / "config").c_str());
        setEnv("XDG_DATA_HOME", (*this / "data").c_str());
#ifdef _WIN32
        hive_.reset();
        hive_ = std::make_unique<ScopedUserHive>(*this / "data", path_);
        return hive_->active();
#else
        return true;
#endif
    }

private:
    std::string path_;
#ifdef _WIN32
    std::unique_ptr<ScopedUserHive> hive_;
#endif
    std::map<std::string, std::optional<std::string>> saved_;
};
