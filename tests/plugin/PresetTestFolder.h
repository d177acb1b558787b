#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A fresh temporary folder for preset tests, removed with everything in it afterwards. Paths
// handed out end without a separator unless noted.
class PresetTestFolder {
public:
    PresetTestFolder() {
        std::string base = (std::filesystem::temp_directory_path() / "torvex-presets-XXXXXX").string();
        if (::mkdtemp(base.data()) != nullptr) root = base;
    }
    ~PresetTestFolder() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    PresetTestFolder(const PresetTestFolder&) = delete;
    PresetTestFolder& operator=(const PresetTestFolder&) = delete;

    std::string at(const std::string& relative) const { return root + "/" + relative; }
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
