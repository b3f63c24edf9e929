// The PhaseDistortion's kernel: its delay line and base delay at the usual
// rates, the latency it reports, its dry and modulated paths, monitor and
// phase reverse. It links the effects' core alone, as a program that renders
// effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"
#include "Harnix/Tests/TestSignals.h"

#include "Harnix/Distortion/CPhaseDistortion.h"

#include <gtest/gtest.h>

using namespace dynamicstest;

namespace {

// Each test names just the settings it changes and takes the defaults for the rest. Designated
// initialisers must follow the order of these members, so reordering them breaks the tests'
// initialisers.
struct PhaseSettings {
    float mix = 100.0f;
    float maxModulation = 10.0f;
    float intensity = 50.0f;
    float cutoff = 4000.0f;
    float resonance = 0.0f;
    float monitor = 0.0f;
    float phaseReverse = 0.0f;
    float rate = kRate;

    long ApplyTo(CPhaseDistortion& kernel) const
    {
        return kernel.Coefficients(mix, maxModulation, intensity, cutoff, resonance, monitor, phaseReverse, rate);
    }
};

// Makes a mono kernel ready to run. Setup comes first because its rate fixes the length of the
// delay line. Both calls are expected to answer 0, so settings that get clamped fail here; tests
// of clamping call ApplyTo on a finished kernel instead.
std::unique_ptr<CPhaseDistortion> MonoPhase(const PhaseSettings& settings)
{
    auto kernel = std::make_unique<CPhaseDistortion>();
    EXPECT_EQ(kernel->Setup(1, 1, settings.rate), 0);
    EXPECT_EQ(settings.ApplyTo(*kernel), 0);
    return kernel;
}

using harnixtest::Impulse;

} // namespace

TEST(PhaseDistortionKernel, LineAndBaseDelayFollowTheRateAtSetupAndMaxModulation)
{
    // Three channels are refused for their inputs, and one input with two outputs for its outputs;
    // each has its own error code.
    CPhaseDistortion refused;
    EXPECT_EQ(refused.Setup(3, 3, kRate), CPhaseDistortion::kErrInputs);
    EXPECT_EQ(refused.Setup(1, 2, kRate), CPhaseDistortion::kErrOutputs);
    SDXfer none[1] {};
    EXPECT_EQ(refused.OnProcess(none, none), 0) << "a refused set-up leaves the kernel inert";
    EXPECT_EQ(refused.LineLength(), 0);

    struct Case {
        float rate;
        float maxModulation;
        long length;
        float delay;
    };
    // The base delay is half the line times the percentage: at 44100 Hz, 8192 / 2 × 0.25 gives
    // 1024 frames. At 48000 Hz the line is still 8192 frames, while 96000 Hz doubles it and so
    // doubles the delay.
    for (const Case& c : {
             Case { 44100.0f, 100.0f, 8192, 4096.0f },
             Case { 44100.0f, 25.0f, 8192, 1024.0f },
             Case { 44100.0f, 10.0f, 8192, 409.6f },
             Case { 44100.0f, 50.0f, 8192, 2048.0f },
             Case { 44100.0f, 1.0f, 8192, 40.96f },
             Case { 48000.0f, 100.0f, 8192, 4096.0f },
             Case { 96000.0f, 100.0f, 16384, 8192.0f },
         }) {
        auto kernel = MonoPhase({ .maxModulation = c.maxModulation, .rate = c.rate });
        EXPECT_EQ(kernel->LineLength(), c.length) << c.rate;
        EXPECT_EQ(kernel->RegionGate(), c.length);
        EXPECT_NEAR(kernel->Delay(), c.delay, 1e-3f) << c.maxModulation << " % at " << c.rate;
        // With the default intensity of 50 the depth is half the base delay, such as 204.8 frames
        // for a delay of 409.6.
        EXPECT_NEAR(kernel->Depth(), 0.5f * c.delay, 1e-3f);
    }

    // A rate change keeps the line of the set-up rate; the clamps report.
    auto kernel = MonoPhase({});
    // The line was set up at the default rate, so 100 % gives half of 8192 and not the 8192 frames
    // that a set-up at 96000 Hz would give. The extra parentheses keep the macro from splitting
    // its argument at the commas within the braces.
    EXPECT_EQ((PhaseSettings { .maxModulation = 100.0f, .rate = 96000.0f }.ApplyTo(*kernel)), 0);
    EXPECT_EQ(kernel->LineLength(), 8192);
    EXPECT_FLOAT_EQ(kernel->Delay(), 4096.0f);
    // 150 % is cut to 100 %, which leaves the delay where the previous call put it.
    EXPECT_EQ((PhaseSettings { .maxModulation = 150.0f }.ApplyTo(*kernel)), CPhaseDistortion::kClamped);
    EXPECT_FLOAT_EQ(kernel->Delay(), 4096.0f);
    // A NaN compares false with both limits of a range, so it needs its own case to show that it
    // is reported too.
    EXPECT_EQ((PhaseSettings { .cutoff = std::numeric_limits<float>::quiet_NaN() }.ApplyTo(*kernel)),
        CPhaseDistortion::kClamped);
}

TEST(PhaseDistortionKernel, DryAndModulatedPathsMonitorAndPhaseReverse)
{
    {
        SCOPED_TRACE("intensity 0: the modulated copy sits at the base delay beside the dry signal");
        auto kernel = MonoPhase({ .mix = 60.0f, .maxModulation = 50.0f, .intensity = 0.0f });
        const std::vector<float> out = RunMono(*kernel, Impulse(4096));
        // Half of the 4096 frames that 100 % would give is 2048. The dry impulse of 1 and the copy
        // of 0.6 land on that same frame and add up.
        EXPECT_NEAR(out[2048], 1.6f, 1e-5f);
        EXPECT_NEAR(Peak(out, 0, 2048), 0.0f, 1e-6f);
        EXPECT_NEAR(Peak(out, 2049), 0.0f, 1e-6f);
    }
    {
        SCOPED_TRACE("a base delay of 409.6 frames: the dry path at 409, the copy between 409 and 410");
        auto kernel = MonoPhase({ .mix = 100.0f, .maxModulation = 10.0f, .intensity = 0.0f });
        const std::vector<float> out = RunMono(*kernel, Impulse(1024));
        // The dry path drops the fraction of the delay. The copy is interpolated linearly between
        // two frames, so a delay of 409.6 puts 0.4 of it on frame 409 and 0.6 on frame 410.
        EXPECT_NEAR(out[409], 1.0f + 0.4f, 1e-4f);
        EXPECT_NEAR(out[410], 0.6f, 1e-4f);
    }
    {
        SCOPED_TRACE("mix 0: the dry signal alone, still delayed");
        auto kernel = MonoPhase({ .mix = 0.0f, .maxModulation = 50.0f });
        const std::vector<float> out = RunMono(*kernel, Impulse(4096));
        // Intensity stays at its default here, which shows that the modulated copy adds nothing at
        // mix 0.
        EXPECT_NEAR(out[2048], 1.0f, 1e-6f);
        EXPECT_NEAR(Peak(out, 0, 2048), 0.0f, 1e-6f);
    }
    {
        SCOPED_TRACE("max modulation 0: no delay at all");
        auto kernel = MonoPhase({ .mix = 50.0f, .maxModulation = 0.0f });
        const std::vector<float> out = RunMono(*kernel, Impulse(16));
        // Without a base delay there is no depth either, so the copy of 0.5 falls on the dry
        // impulse at frame 0 although intensity is 50.
        EXPECT_NEAR(out[0], 1.5f, 1e-6f);
        EXPECT_NEAR(Peak(out, 1), 0.0f, 1e-6f);
    }
    {
        SCOPED_TRACE("monitor: the filtered input without delay; the line keeps what it held");
        auto kernel = MonoPhase({ .maxModulation = 1.0f, .intensity = 0.0f });
        // The run of 20 frames is shorter than the delay of 40.96, so the impulse is still inside
        // the line when monitoring starts.
        RunMono(*kernel, Impulse(20));
        ASSERT_EQ((PhaseSettings { .maxModulation = 1.0f, .intensity = 0.0f, .monitor = 1.0f }.ApplyTo(*kernel)), 0);
        const std::vector<float> monitored = RunMono(*kernel, Constant(2000, 0.5f));
        // The low-pass at resonance 0 passes a constant with its volume √1.4.
        EXPECT_NEAR(monitored.back(), 0.5f * std::sqrt(1.4f), 1e-3f);
        ASSERT_EQ((PhaseSettings { .maxModulation = 1.0f, .intensity = 0.0f }.ApplyTo(*kernel)), 0);
        // The impulse is due 40 frames after it went in, of which 20 have passed, so it appears at
        // index 20 here. Had the 2000 monitored frames moved the line on, it would be missing.
        const std::vector<float> resumed = RunMono(*kernel, Constant(40, 0.0f));
        // The dry path and 0.04 of the copy, whose base delay is 40.96 frames.
        EXPECT_NEAR(Peak(resumed), 1.04f, 1e-3f) << "the impulse still comes out 40 frames after it went in";
    }
    {
        SCOPED_TRACE("phase reverse in mono changes nothing; in stereo it inverts the second channel's modulation");
        const std::vector<float> sine = Sine(8192, 300.0f, 0.8f);
        auto plain = MonoPhase({ .intensity = 100.0f, .cutoff = 200.0f });
        auto reversed = MonoPhase({ .intensity = 100.0f, .cutoff = 200.0f, .phaseReverse = 1.0f });
        // The outputs are compared for exact equality, so in mono the switch may not alter even
        // the rounding.
        EXPECT_EQ(RunMono(*plain, sine), RunMono(*reversed, sine));

        CPhaseDistortion stereo;
        ASSERT_EQ(stereo.Setup(2, 2, kRate), 0);
        PhaseSettings { .intensity = 100.0f, .cutoff = 200.0f, .phaseReverse = 1.0f }.ApplyTo(stereo);
        // Both channels get the same sine, so a difference between the outputs can only come from
        // the way the channels are treated.
        std::vector<float> left = sine, right = sine, outLeft(sine.size()), outRight(sine.size());
        SDXfer in[2] = { Channel(left), Channel(right) };
        SDXfer out[2] = { Channel(outLeft), Channel(outRight) };
        stereo.Process(in, out, 0);
        double difference = 0.0;
        for (std::size_t i = 0; i < sine.size(); ++i)
            difference = std::max(difference, double(std::fabs(outLeft[i] - outRight[i])));
        EXPECT_GT(difference, 0.05) << "the channels' read points move apart";
    }
}

TEST(PhaseDistortionKernel, MonitorStaysWithinTwentyFourDecibelsOverFullScaleWhereItsResonanceMeetsNyquist)
{
    // Where the filter's resonance reaches the top of the band it once rang up to +54 dBFS on noise.
    struct Case {
        float rate;
        float cutoff;
        float resonance;
    };
    // The noise holds one second of samples at the default rate. The same count is used for each
    // case, so at higher rates it covers less time.
    const std::vector<float> noise = harnixtest::Noise(static_cast<std::size_t>(kRate), 196, 1.0f);
    for (const Case& c : {
             Case { 44100.0f, 15000.0f, 70.0f },
             Case { 44100.0f, 18000.0f, 90.0f },
             Case { 44100.0f, 20000.0f, 99.0f },
             Case { 44100.0f, 20000.0f, 100.0f },
             Case { 44100.0f, 10000.0f, 0.0f },
             Case { 96000.0f, 20000.0f, 99.0f },
             Case { 192000.0f, 20000.0f, 100.0f },
         }) {
        // Monitoring puts the filter's own output where the test can measure it, without the delay
        // paths.
        auto kernel = MonoPhase({ .cutoff = c.cutoff, .resonance = c.resonance, .monitor = 1.0f, .rate = c.rate });
        const float peak = Peak(RunMono(*kernel, noise));
        // The limit is 24 dB as a factor: 10 to the power of 24 / 20 is about 15.85.
        EXPECT_LE(peak, 15.85f) << c.cutoff << " Hz, " << c.resonance << " % at " << c.rate
                                << " Hz: " << 20.0f * std::log10(peak) << " dBFS";
    }
}
