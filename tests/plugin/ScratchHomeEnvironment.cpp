#include <gtest/gtest.h>

#include <memory>

#include "tests/foundation/ScratchFolder.h"

namespace {

// Plug-in objects read and write the user's settings and data folders as soon as they start.
// Every run of this binary gets a home of its own, so no test touches the real one or sees
// what an earlier run left there; tests that need a fresh home per test still set their own.
class ScratchHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<ScratchFolder>();
        folder->setEnv("HOME", folder->path().c_str());
        folder->setEnv("XDG_CONFIG_HOME", (*folder / "config").c_str());
        folder->setEnv("XDG_DATA_HOME", (*folder / "data").c_str());
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<ScratchFolder> folder;
};

[[maybe_unused]] ::testing::Environment* const scratchHome =
    ::testing::AddGlobalTestEnvironment(new ScratchHomeEnvironment);

} // namespace
