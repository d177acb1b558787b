#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestEnvironment.h"

// A fresh temporary folder for preset tests, removed with everything in it afterwards. Paths
// handed out end without a separator unless noted. Relative paths are written with "/" and
// come back with the platform's separator, as the product builds its paths.
class PresetTestFolder {
public:
    PresetTestFolder() {
        root = testenv::makeUniqueFolder(std::filesystem::temp_directory_path(), "torvex-presets-");
    }
    ~PresetTestFolder() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    PresetTestFolder(const PresetTestFolder&) = delete;
    PresetTestFolder& operator=(const PresetTestFolder&) = delete;

    std::string at(const std::string& relative) const {
        return root + kPathSeparatorString + testenv::nativePath(relative);
    }
    void makeFolder(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }
    void makeFile(const std::string& relative, const std::string& content = "x") const {
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string root;
};

// Points HOME and the XDG folders at a fresh temporary folder while it lives, so that plug-in
// objects built by a test keep their settings there.
class ScopedTestHome {
public:
    ScopedTestHome() {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(variable);
            saved_.emplace_back(variable, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            testenv::set(variable, home.root.c_str());
        }
    }
    ~ScopedTestHome() {
        for (const auto& [variable, value] : saved_) {
            if (value)
                testenv::set(variable.c_str(), value->c_str());
            else
                testenv::unset(variable.c_str());
        }
    }
    ScopedTestHome(const ScopedTestHome&) = delete;
    ScopedTestHome& operator=(const ScopedTestHome&) = delete;

    PresetTestFolder home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
