#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TestEnvironment.h"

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
    }
    ~ScratchFolder() {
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
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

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

private:
    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};
