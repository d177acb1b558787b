/*
 * Checks the identity record that the static TorvexParameters::getPluginInfo fills. It overwrites
 * whatever kind, flags, code and name held, gives the same four values on a fresh record and on a
 * second call, and sets or clears the flag bits listed.
 */
#include <gtest/gtest.h>

#include "engine/TorvexParameters.h"

namespace {

TEST(ProductIdentity, FillsKindFlagsCodeAndNameOnly) {
    GenericPluginInfo info;
    info.kind = -5;
    info.flags = 0x7FFF0000;
    info.code = "xxxx";
    info.name = "stale";
    TorvexParameters::getPluginInfo(info);
    EXPECT_EQ(info.kind, 6);
    // 0x100A is exactly the bits 0x1000, 0x8 and 0x2, so the bits the next test expects clear
    // (0x4, 0x20, 0x100, 0x200) are clear here too.
    EXPECT_EQ(info.flags, 0x100A);
    EXPECT_EQ(info.code, "QTvx");
    EXPECT_EQ(info.name, "Torvex");

    // Filling again, or filling a fresh record, gives the same identity.
    GenericPluginInfo again;
    TorvexParameters::getPluginInfo(again);
    TorvexParameters::getPluginInfo(again);
    EXPECT_EQ(again.kind, info.kind);
    EXPECT_EQ(again.flags, info.flags);
    EXPECT_EQ(again.code, info.code);
    EXPECT_EQ(again.name, info.name);
}

TEST(ProductIdentity, FlagsOfferMonoAndSideChainWithoutTrackFollowing) {
    GenericPluginInfo info;
    TorvexParameters::getPluginInfo(info);
    EXPECT_NE(info.flags & 0x2, 0) << "mono layout";
    EXPECT_EQ(info.flags & 0x4, 0) << "multichannel layouts";
    EXPECT_NE(info.flags & GenericPluginInfo::HasSideChain, 0);
    EXPECT_EQ(info.flags & 0x20, 0) << "track following";
    EXPECT_EQ(info.flags & 0x100, 0) << "preset cache";
    EXPECT_EQ(info.flags & 0x200, 0) << "text presets";
    EXPECT_NE(info.flags & 0x1000, 0) << "plug-in id is the provider id";
}

} // namespace
