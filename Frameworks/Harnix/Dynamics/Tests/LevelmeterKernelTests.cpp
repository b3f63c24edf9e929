// The Levelmeter's measurement: its bar scale, the clip lights and peak hold
// that follow the loudest sample, and the input passed through at each
// channel's stride. It links the effects' core alone.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CLMMeter.h"
#include "Harnix/Dynamics/LevelMeasurement.h"

using namespace dynamicstest;

namespace {

// One block of a constant level on the left and silence on the right.
void Play(LevelMeasurement& measurement, float left, long frames = 64)
{
    std::vector<float> l(static_cast<std::size_t>(frames), left), r(static_cast<std::size_t>(frames), 0.0f);
    SDXfer channels[2] = { Channel(l), Channel(r) };
    measurement.Measure(channels, channels);
}

} // namespace

TEST(LevelmeterKernel, BarScaleFromDecibels)
{
    const struct {
        float dB, pixel;
    } cases[] = { { -70.0f, 0.0f }, { -60.0f, 1.0f }, { -20.0f, 97.0f }, { -12.0f, 121.0f }, { -6.0f, 169.0f },
        { 0.0f, 217.0f }, { 6.0f, 217.0f } };
    CLMMeter meter;
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(meter.DBtoPixel(c.dB), c.pixel) << c.dB << " dB";
    EXPECT_EQ(meter.MaxPixel(), 217.0f);
}

TEST(LevelmeterKernel, ClipLightsAndPeakHoldFollowTheLoudestSample)
{
    const struct {
        float peak;
        bool clip;
        float readout;
    } cases[]
        = { { 1.0f, false, 0.0f }, { 1.0001f, true, -0.000868f }, { 0.5f, false, 6.0206f }, { 2.0f, true, -6.0206f } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        LevelMeasurement meter;
        EXPECT_EQ(meter.Readout(), 96.0f);
        Play(meter, -c.peak);
        EXPECT_EQ(meter.Clipped(0), c.clip);
        EXPECT_FALSE(meter.Clipped(1));
        EXPECT_NEAR(meter.Readout(), c.readout, 1e-4f);
        EXPECT_FLOAT_EQ(meter.PeakHold(), c.peak);
        // The hold only rises.
        Play(meter, 0.1f);
        EXPECT_FLOAT_EQ(meter.PeakHold(), c.peak);
    }
}

TEST(LevelmeterKernel, PassesItsInputThroughWithEachChannelsStride)
{
    LevelMeasurement meter;
    std::vector<float> interleaved(512), output(512, 7.0f);
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = 0.001f * static_cast<float>(i);
    SDXfer in[2] = { EffectRunner::Descriptor(interleaved.data(), 256, 2),
        EffectRunner::Descriptor(interleaved.data() + 1, 256, 2) };
    SDXfer out[2]
        = { EffectRunner::Descriptor(output.data(), 256, 2), EffectRunner::Descriptor(output.data() + 1, 256, 2) };
    meter.Measure(in, out);
    EXPECT_EQ(output, interleaved);
    EXPECT_FLOAT_EQ(meter.Meter(1).GetMeter(), 0.511f);
    // In place nothing is copied and the signal stays as it was.
    meter.Measure(in, in);
    EXPECT_FLOAT_EQ(interleaved[511], 0.511f);
}
