// The compressor kernel: its static curve against its formula, its attack and
// release on level steps, the side chain, detection, clipping and its meter. It
// links the effects' core alone, as a program that renders effects does.
#include "Harnix/Dynamics/Tests/DynamicsTestSupport.h"

#include "Harnix/Dynamics/CCompressor.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using namespace dynamicstest;

namespace {

// The kernel's arguments in its order, starting from a hard-knee 4:1 compressor that follows at once.
struct CompressorSettings {
    float threshold = -20.0f;
    float ratio = 4.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float gain = 0.0f;
    float knee = 0.0f;
    float detection = 0.0f;
    float autoGain = 0.0f;
    float reserved = 0.0f;
    float clip = 0.0f;
    float rate = kRate;

    long ApplyTo(CCompressor& kernel) const
    {
        return kernel.Coefficients(
            threshold, ratio, attack, release, gain, knee, detection, autoGain, reserved, clip, rate);
    }
};

// A mono compressor keyed by key (its own input when key is empty).
class MonoCompressor {
public:
    explicit MonoCompressor(const CompressorSettings& settings)
    {
        EXPECT_EQ(kernel.Setup(1, 1), 0);
        kernel.SetKeyInput(2);
        settings.ApplyTo(kernel);
    }
    std::vector<float> Run(std::vector<float> input, std::vector<float> key = {})
    {
        return RunMono(kernel, std::move(input), std::move(key));
    }

    CCompressor kernel;
};

} // namespace

TEST(CompressorKernel, SetupRefusesOtherChannelCountsAndCoefficientsClampEachArgument)
{
    CCompressor kernel;
    SDXfer none[4] {};
    EXPECT_EQ(kernel.OnProcess(none, none), 0) << "nothing happens before set-up";
    EXPECT_EQ(kernel.Setup(3, 3), CCompressor::kErrInputs);
    EXPECT_EQ(kernel.Setup(2, 1), CCompressor::kErrOutputs);
    ASSERT_EQ(kernel.Setup(2, 2), 0);
    EXPECT_EQ(CompressorSettings {}.ApplyTo(kernel), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float outside[11] = { 1, 31, 201, 2001, 61, 2, 2, 2, 2, 3, 10000 };
    for (int argument = 0; argument < 11; ++argument) {
        for (float bad : { outside[argument], nan }) {
            float v[11] = { -20, 4, 0, 0, 0, 0, 0, 0, 0, 0, kRate };
            v[argument] = bad;
            EXPECT_EQ(kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]),
                CCompressor::kClamped)
                << "argument " << argument << " at " << bad;
        }
    }
}

TEST(CompressorKernel, StaticCurveFollowsItsFormula)
{
    // Input 1.0 and a steady key: the output is the gain the curve gives the key's level.
    struct Case {
        float threshold, ratio, knee, gain, detection, autoGain;
    };
    const std::vector<Case> cases = { { -20, 4, 0, 0, 0, 0 }, { -20, 4, 1, 0, 0, 0 }, { -30, 2, 0.5f, 6, 0, 0 },
        { -10, 30, 0, 0, 0, 1 }, { -50, 10, 0.3f, -6, 0, 0 }, { -20, 4, 0, 0, 1, 0 }, { -20, 2, 0, 0, 1, 1 },
        { -20, 0.5f, 0, 0, 0, 0 }, { -20, 0.8f, 1, 0, 0, 1 }, { -40, 0.6f, 0.5f, 0, 1, 0 } };
    const std::vector<float> levelsDb = { -40, -30, -25, -20, -15, -10, -5, 0, 6 };
    std::ostringstream arguments;
    for (const Case& c : cases) {
        arguments << "curve " << c.threshold << ' ' << c.ratio << ' ' << c.knee << ' ' << c.gain << ' ' << c.detection
                  << ' ' << c.autoGain;
        for (float level : levelsDb)
            arguments << ' ' << std::pow(10.0, level / 20.0);
        arguments << " -- ";
    }
    const std::vector<double> expected = RunDynamicsReference(arguments.str());
    if (expected.empty()) {
        GTEST_SKIP() << "numpy is not available to /usr/bin/python3";
    }
    ASSERT_EQ(expected.size(), cases.size() * levelsDb.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        for (std::size_t l = 0; l < levelsDb.size(); ++l) {
            CompressorSettings settings { .threshold = k.threshold,
                .ratio = k.ratio,
                .gain = k.gain,
                .knee = k.knee,
                .detection = k.detection,
                .autoGain = k.autoGain };
            MonoCompressor compressor(settings);
            // The mean-square detector settles over its 160 ms; the peak detector at once.
            const std::size_t frames = k.detection != 0.0f ? 66150 : 64;
            const float key = static_cast<float>(std::pow(10.0, levelsDb[l] / 20.0));
            const std::vector<float> out = compressor.Run(Constant(frames, 1.0f), Constant(frames, key));
            EXPECT_NEAR(Decibels(out.back()), expected[c * levelsDb.size() + l], 0.05)
                << "threshold " << k.threshold << ", ratio " << k.ratio << ", knee " << k.knee << ", detection "
                << k.detection << ", auto " << k.autoGain << " at " << levelsDb[l] << " dB";
        }
    }
}

TEST(CompressorKernel, ExamplesOfItsCurveAndClipper)
{
    {
        SCOPED_TRACE("ratio 1: unity everywhere, the output is the input");
        CompressorSettings settings;
        settings.ratio = 1.0f;
        MonoCompressor compressor(settings);
        for (int i = 0; i < CompressorCurve::kEntries; ++i)
            ASSERT_EQ(compressor.kernel.Curve().Table()[i], 1.0f) << i;
        const std::vector<float> in = Sine(512, 1000.0f, 0.9f);
        const std::vector<float> out = compressor.Run(in);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i] + 1e-10f) << i;
    }
    {
        SCOPED_TRACE("threshold 0 dB without a knee: nothing is compressed");
        CompressorSettings settings;
        settings.threshold = 0.0f;
        MonoCompressor compressor(settings);
        for (int i = 0; i < CompressorCurve::kEntries; ++i)
            ASSERT_EQ(compressor.kernel.Curve().Table()[i], 1.0f) << i;
    }
    {
        SCOPED_TRACE("-20 dB, 4:1: a full-scale key settles at 10^-0.75, auto gain lifts it back");
        MonoCompressor compressor(CompressorSettings {});
        EXPECT_NEAR(compressor.Run(Constant(64, 1.0f)).back(), std::pow(10.0f, -0.75f), 1e-5f);
        // A key above full scale reads the last entry.
        EXPECT_NEAR(compressor.Run(Constant(64, 1.0f), Constant(64, 4.0f)).back(), std::pow(10.0f, -0.75f), 1e-5f);
        CompressorSettings automatic;
        automatic.autoGain = 1.0f;
        automatic.ApplyTo(compressor.kernel);
        EXPECT_NEAR(Decibels(compressor.kernel.Curve().OutputGain()), 15.0, 1e-3);
    }
    {
        SCOPED_TRACE("knee 1 at 4:1 starts the curve at 0.375 of the threshold level");
        CompressorSettings settings;
        settings.knee = 1.0f;
        MonoCompressor compressor(settings);
        EXPECT_NEAR(compressor.kernel.Curve().CurveStart(), 0.375f * 0.1f, 1e-7f);
    }
    // The clipper after the gain: ratio 1 passes the input to it unchanged.
    struct ClipCase {
        float clip, in, out;
    };
    for (const ClipCase& c : { ClipCase { 1, 0.5f, 0.6875f }, ClipCase { 1, 1.5f, 1.0f }, ClipCase { 1, -3.0f, -1.0f },
             ClipCase { 2, 0.5f, 7.0f / 12.0f - 1.0f / 768.0f }, ClipCase { 2, -0.5f, -(7.0f / 12.0f - 1.0f / 768.0f) },
             ClipCase { 0, 1.5f, 1.5f } }) {
        CompressorSettings settings;
        settings.ratio = 1.0f;
        settings.clip = c.clip;
        MonoCompressor compressor(settings);
        EXPECT_NEAR(compressor.Run(Constant(8, c.in)).back(), c.out, 1e-6f) << "clip " << c.clip << " of " << c.in;
    }
}

TEST(CompressorKernel, AttackAndReleaseTimesOnLevelSteps)
{
    // Input 1.0, so the output is the smoothed gain. After a reset the gain starts at 0 and rises
    // to its resting level; a step of the key then moves it again. The time to 90 % of each way is
    // the time of the gain's side: for a compressor the release rising and the attack falling.
    // 1 - exp(-2300 / (rate × ms)) per frame leaves a tenth after ln(10) / 2.3 × ms milliseconds.
    auto frames = [](float ms) { return std::max(1l, std::lround(std::ceil(std::log(10.0) * kRate * ms / 2300.0))); };
    struct Case {
        float attack, release;
    };
    for (const Case& c : { Case { 10, 100 }, Case { 1, 500 }, Case { 0, 0 } }) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", release " << c.release);
        CompressorSettings settings;
        settings.attack = c.attack;
        settings.release = c.release;
        MonoCompressor compressor(settings);
        // A key below the threshold rests at unity; a full-scale one pulls the gain down at once.
        const std::vector<float> rising = compressor.Run(Constant(30000, 1.0f), Constant(30000, 0.01f));
        const std::vector<float> falling = compressor.Run(Constant(30000, 1.0f), Constant(30000, 1.0f));
        EXPECT_NEAR(FramesToNinetyPercent(rising, 0.0f, 1.0f), frames(c.release), 2);
        EXPECT_NEAR(FramesToNinetyPercent(falling, 1.0f, falling.back()), frames(c.attack), 2);
    }
    // An expander's gain rises on a loud key: there the attack is the rising side.
    CompressorSettings expanding;
    expanding.ratio = 0.5f;
    expanding.attack = 10.0f;
    expanding.release = 100.0f;
    MonoCompressor expander(expanding);
    const std::vector<float> rising = expander.Run(Constant(30000, 1.0f), Constant(30000, 0.5f));
    ASSERT_GT(rising.back(), 2.0f);
    EXPECT_NEAR(FramesToNinetyPercent(rising, 0.0f, rising.back()), frames(10.0f), 2);
    CompressorSettings compressing = expanding;
    compressing.ratio = 4.0f;
    MonoCompressor compressor(compressing);
    EXPECT_EQ(expander.kernel.FallCoefficient(), compressor.kernel.RiseCoefficient()) << "and the release falling";
}

TEST(CompressorKernel, KeysOnItsSideChain)
{
    const std::vector<float> quiet = Sine(4096, 440.0f, 0.05f);
    const float reduced = std::pow(10.0f, -0.75f);
    {
        SCOPED_TRACE("mono: a loud key compresses a quiet signal; without a key it keys on itself");
        MonoCompressor keyed(CompressorSettings {});
        EXPECT_NEAR(Peak(keyed.Run(quiet, Constant(4096, 1.0f)), 2048) / 0.05f, reduced, 1e-3f);
        MonoCompressor unkeyed(CompressorSettings {});
        EXPECT_NEAR(Peak(unkeyed.Run(quiet), 2048) / 0.05f, 1.0f, 1e-3f);
    }
    auto runStereo = [&](std::vector<float> keyL, std::vector<float> keyR) {
        CCompressor kernel;
        EXPECT_EQ(kernel.Setup(2, 2), 0);
        kernel.SetKeyInput(2);
        CompressorSettings {}.ApplyTo(kernel);
        std::vector<float> l = quiet, r = Sine(4096, 700.0f, 0.05f), outL(4096), outR(4096);
        SDXfer in[4] = { Channel(l), Channel(r), keyL.empty() ? SDXfer {} : Channel(keyL),
            keyR.empty() ? SDXfer {} : Channel(keyR) };
        SDXfer out[2] = { Channel(outL), Channel(outR) };
        kernel.Process(in, out, 0);
        return std::make_pair(Peak(outL, 2048) / 0.05f, Peak(outR, 2048) / 0.05f);
    };
    {
        SCOPED_TRACE("stereo: a loud key on one side reduces both sides alike");
        const auto [left, right] = runStereo(Constant(4096, 1.0f), Constant(4096, 0.0f));
        EXPECT_NEAR(left, reduced, 1e-3f);
        EXPECT_NEAR(right, reduced, 1e-3f);
        const auto [onlyRightL, onlyRightR] = runStereo({}, Constant(4096, 1.0f));
        EXPECT_NEAR(onlyRightL, reduced, 1e-3f) << "a right key alone serves both sides";
        EXPECT_NEAR(onlyRightR, reduced, 1e-3f);
    }
    {
        SCOPED_TRACE("stereo without key buffers keys on its inputs");
        const auto [left, right] = runStereo({}, {});
        EXPECT_NEAR(left, 1.0f, 1e-3f);
        EXPECT_NEAR(right, 1.0f, 1e-3f);
    }
}

TEST(CompressorKernel, SwitchingTheDetectionConvertsTheHeldEnvelope)
{
    MonoCompressor compressor(CompressorSettings {});
    compressor.Run(Constant(100, 1.0f), Constant(100, 0.5f));
    const float peak = compressor.kernel.Envelope(0);
    ASSERT_NEAR(peak, 0.5f, 1e-6f);
    const float gain = compressor.kernel.SmoothedGain(0);
    CompressorSettings meanSquare;
    meanSquare.detection = 1.0f;
    meanSquare.ApplyTo(compressor.kernel);
    EXPECT_FLOAT_EQ(compressor.kernel.Envelope(0), peak * peak);
    EXPECT_EQ(compressor.kernel.SmoothedGain(0), gain) << "the gain is left alone";
    // The level the detector reports stays where it was, so the gain does not jump.
    EXPECT_NEAR(compressor.Run(Constant(1, 1.0f), Constant(1, 0.5f)).back(), gain, 1e-4f);
    CompressorSettings {}.ApplyTo(compressor.kernel);
    EXPECT_NEAR(compressor.kernel.Envelope(0), 0.5f, 1e-4f);
}

TEST(CompressorKernel, MeterHoldsTheDeepestGainOfEachBlock)
{
    CompressorSettings settings;
    settings.release = 100.0f;
    MonoCompressor compressor(settings);
    // After set-up the smoothed gain starts from silence: the first block's deepest gain is about 0.
    compressor.Run(Constant(64, 1.0f), Constant(64, 0.01f));
    EXPECT_EQ(compressor.kernel.GetGainReduction(), 216);
    // A quick release lets the single-precision gain reach unity itself.
    settings.release = 2.0f;
    settings.ApplyTo(compressor.kernel);
    compressor.Run(Constant(4410, 1.0f), Constant(4410, 0.01f));
    compressor.kernel.GetGainReduction();
    compressor.Run(Constant(64, 1.0f), Constant(64, 0.01f));
    EXPECT_EQ(compressor.kernel.GetGainReduction(), 0) << "a quiet key: no reduction";
    compressor.Run(Constant(64, 1.0f), Constant(64, 1.0f));
    // 10^-0.75 is -15 dB: row -50 < dB <= -13.3 of the scale.
    EXPECT_EQ(compressor.kernel.GetGainReduction(), std::lround(2.0 * (15.0 * 1.2 + 48.0)));
    compressor.kernel.Reset();
    EXPECT_EQ(compressor.kernel.GetGainReduction(), 0) << "no reduction shown after a reset";
}
