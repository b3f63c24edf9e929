// The dynamics kernels' meter: decibels through its table, the pixel scale, and
// the bar that keeps moving between two block values.
#include "Harnix/Dynamics/CDspMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A meter whose scale answers one fixed position, to watch the bar's movement alone.
class FixedScaleMeter : public CDspMeter {
public:
    float DBtoPixel(float) override { return pixel; }
    float pixel = 0.0f;
};

} // namespace

TEST(Meter, LinToDBReadsTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float linear;
        float dB;
        float tolerance;
    };
    for (const Case& c : { Case { 1.0f, 0.0f, 0.0f }, Case { 0.5f, -6.0206f, 1e-4f }, Case { 0.1f, -20.0f, 0.0f },
             Case { 0.9f, -0.9635f, 1e-4f }, Case { 2.0f, 6.0206f, 1e-4f }, Case { 0.0f, -100.0f, 0.0f },
             Case { -1.0f, -100.0f, 0.0f }, Case { 0.00001f, -100.04f, 0.01f }, Case { nan, -100.0f, 0.0f } }) {
        CDspMeter meter;
        EXPECT_NEAR(meter.LinToDB(c.linear), c.dB, c.tolerance) << c.linear;
    }
    // Infinity once hung the decade loop; it reads as the largest float does.
    CDspMeter meter;
    EXPECT_NEAR(meter.LinToDB(inf), meter.LinToDB(3.0e38f), 1e-3f);
}

TEST(Meter, DBtoPixelFollowsTheScale)
{
    CDspMeter meter;
    struct Case {
        float dB;
        float pixel;
    };
    for (const Case& c : { Case { 3.0f, 0.0f }, Case { 0.0f, 0.0f }, Case { -1.0f, 24.0f }, Case { -3.0f, 48.0f },
             Case { -6.0f, 84.0f }, Case { -13.3f, 127.92f }, Case { -50.0f, 216.0f }, Case { -80.0f, 216.0f },
             Case { std::numeric_limits<float>::quiet_NaN(), 216.0f } })
        EXPECT_NEAR(meter.DBtoPixel(c.dB), c.pixel, 1e-3f) << c.dB;
    EXPECT_EQ(meter.MaxPixel(), 216.0f);
}

TEST(Meter, TheBarContinuesItsLastMovementThenStands)
{
    FixedScaleMeter meter;
    meter.Reset();
    // Two reads without a value after the first target (0) ...
    meter.SetMeter(0.5f);
    EXPECT_EQ(meter.GetDisplay(), 0);
    EXPECT_EQ(meter.GetDisplay(), 0);
    EXPECT_EQ(meter.GetDisplay(), 0);
    // ... so a new target of 60 moves 20 per read, for as many reads.
    meter.pixel = 60.0f;
    meter.SetMeter(0.5f);
    EXPECT_EQ(meter.GetDisplay(), 60);
    EXPECT_EQ(meter.GetDisplay(), 80);
    EXPECT_EQ(meter.GetDisplay(), 100);
    EXPECT_EQ(meter.GetDisplay(), 100);

    // The bar ends at the scale's end.
    meter.pixel = 400.0f;
    meter.SetMeter(0.5f);
    EXPECT_EQ(meter.GetDisplay(), 216);
}

TEST(Meter, EveryReadStartsANewHoldFromTheResetValue)
{
    CDspMeter meter;
    meter.SetResetValue(1.0f);
    meter.Reset();
    EXPECT_EQ(meter.GetMeter(), 1.0f);
    EXPECT_EQ(meter.GetDisplay(), 0) << "no reduction after a reset";
    meter.SetMeter(0.5f);
    EXPECT_EQ(meter.GetMeter(), 0.5f);
    EXPECT_EQ(meter.GetDisplay(), 84) << "half the amplitude, -6.02 dB";
    EXPECT_EQ(meter.GetMeter(), 1.0f);
    // A meter set to 0 shows the end of the scale: 0.00001 is added before the conversion.
    meter.SetMeter(0.0f);
    EXPECT_EQ(meter.GetDisplay(), 216);
    meter.Reset();
    EXPECT_EQ(meter.GetDisplay(), 0) << "the bar starts afresh";
}
