#include <gtest/gtest.h>

#include <string>

#include "Engine/CEngineTrack.h"
#include "Zeltrix/CException.h"

namespace {

// This program's resources hold no "Wendrel.bundle", so no track can be built.
TEST(EngineTrackWithoutBundle, ConstructionFailsWithResourceNotFound)
{
    try {
        loop::CEngineTrackRef track(new loop::CEngineTrack(nullptr, nullptr));
        FAIL() << "a track was built without its bundle";
    } catch (const zeltrix::CParamException& error) {
        EXPECT_EQ(error.getMessage(), "CFBundleCopyResourceURL failed with -43");
    }
}

} // namespace
