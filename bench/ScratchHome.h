#pragma once

// A home of its own for a benchmark that loads a CLAP library: settings and data (the factory
// presets a first instance installs) go to a scratch folder removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchHome {
public:
    ScratchHome() {
        char pattern[] = "/tmp/torvex-bench-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ignored;
        if (path != "/tmp") std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
