/*
 * Checks that Find keeps returning the first timer of an id while a second one comes and goes,
 * until the first is destroyed, and that starts are counted.
 */
#include <gtest/gtest.h>

#include "AudioUnitBase/CModuleTimer.h"

namespace {

TEST(ModuleTimer, TheFirstTimerOfAnIdStaysRegistered)
{
    auto first = std::make_unique<CModuleTimer>(17, "render");
    {
        CModuleTimer second(17, nullptr);
        EXPECT_EQ(CModuleTimer::Find(17), first.get());
        EXPECT_EQ(second.GetName(), nullptr);
    }
    EXPECT_EQ(CModuleTimer::Find(17), first.get());
    EXPECT_STREQ(first->GetName(), "render");
    first->start();
    first->pause();
    first->start();
    first->pause();
    EXPECT_EQ(first->GetStarts(), 2);
    EXPECT_GE(first->seconds(), 0.0);
    first.reset();
    EXPECT_EQ(CModuleTimer::Find(17), nullptr);
}

} // namespace
