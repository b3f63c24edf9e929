#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/EngineExports.h"

namespace {

TEST(EngineLevels, DecibelsAndGainConvertBothWays)
{
    struct Case {
        float dB;
        float gain;
    };
    const Case cases[]
        = { { 0.0f, 1.0f }, { -6.0f, 0.501187f }, { 6.0f, 1.995262f }, { -20.0f, 0.1f }, { -96.0f, 1.584893e-5f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_NEAR(dbToGain(c.dB), c.gain, c.gain * 1e-5f);
        EXPECT_NEAR(GainTodB(c.gain), c.dB, 1e-4f);
    }
}

TEST(EngineLevels, SilenceAndNegativeGainAreTheFloor)
{
    EXPECT_EQ(GainTodB(0.0f), -96.0f);
    EXPECT_EQ(GainTodB(-1.0f), -96.0f);
    EXPECT_EQ(GainTodB(-0.0f), -96.0f);
    EXPECT_EQ(GainTodB(1.0f), 0.0f);
    // A tiny positive gain is computed, not floored.
    EXPECT_LT(GainTodB(1e-6f), -96.0f);
}

TEST(EngineNotifications, NamesAreTheOnesObserversListenFor)
{
    EXPECT_EQ(std::string(EngineFinishedPreviewingOneShotNotification), "Finished Previewing OneShot");
    EXPECT_EQ(std::string(EngineAudioThreadNearOverloadNotification), "Audio Thread Near Overload");
    EXPECT_EQ(std::string(EngineAudioThreadOverloadNotification), "Audio Thread Overload");
    EXPECT_EQ(std::string(EngineDiskOverloadNotification), "Disk Overload");
}

} // namespace
