#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestInterface.h"

namespace guitest {

// An offscreen interface of 200 x 100 with probes that write what happens to them into `log`.
struct ProbeFixture : ::testing::Test {
    TestInterface ui{200, 100};
    std::vector<std::string> log;

    Probe* probe(const std::string& name, gui::Control* parent, gui::Rect frame) {
        auto* p = new Probe(&ui, name, &log);
        p->frame = frame;
        p->setParent(parent);
        return p;
    }
};

} // namespace guitest
